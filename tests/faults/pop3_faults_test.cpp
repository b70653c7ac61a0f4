#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pop3_proxy_run.h"
#include "process_resources.h"

namespace kestrova {
namespace {

using test::FakePop3Server;
using test::Pop3ProxyRun;
using test::ProcessResources;
using FaultAction = FakePop3Server::FaultAction;

const char* actionName(FaultAction action) {
    switch (action) {
        case FaultAction::Drop:
            return "Drop";
        case FaultAction::DropMidReply:
            return "DropMidReply";
        case FaultAction::Error:
            return "Error";
        case FaultAction::Garbage:
            return "Garbage";
        case FaultAction::Stall:
            return "Stall";
    }
    return "?";
}

// What must hold after any fault of either peer, and the next check must work.
void expectInvariants(Pop3ProxyRun& run, const Pop3ProxyRun::ClientSession& session,
                      const ProcessResources& before, bool challengesOff = false) {
    ASSERT_TRUE(run.waitForSessionsOver(1));
    // Only the client's own QUIT reaches the server: an abort never commits deletions.
    for (const std::string& line : run.server.commands()) {
        if (line == "QUIT") {
            EXPECT_TRUE(session.sentQuit);
        }
    }
    EXPECT_TRUE(run.deletionsHadTheirCopies());
    EXPECT_TRUE(run.filesLoadWhole());
    ProcessResources after;
    EXPECT_TRUE(test::waitForResourcesBack(before, after))
        << "before: " << before.describe() << ", after: " << after.describe();
    EXPECT_TRUE(run.healthyCheckAfterwards(1, challengesOff));
    EXPECT_TRUE(run.deletionsHadTheirCopies());
    EXPECT_TRUE(run.filesLoadWhole());
}

// ---------------------------------------------------------------------------------------
// The real server fails at one step of a session: the check's own commands, the copy of
// a message before its deletion, the relay of the client's RETR and its QUIT. A stall
// lasts until the client gives up (the account's time-out is whole minutes).

struct ServerFault {
    std::string step;
    FakePop3Server::Fault fault;
    bool pipelined = false;  // 36 messages on a server that pipelines
};

// Notes of the known addressee that make a mailbox large enough for the check to ask
// for the capabilities and pipeline its header requests.
constexpr int kPipelinedNotes = 32;

std::vector<ServerFault> serverFaults() {
    struct Step {
        const char* name;
        const char* command;
        int occurrence;
        bool multiLine;
    };
    const int lastTop = 4 + kPipelinedNotes;
    const Step pipelinedSteps[] = {
        {"CAPA", "CAPA", 1, true},
        {"first TOP", "TOP", 1, true},
        {"middle TOP", "TOP", lastTop / 2, true},
        {"last TOP", "TOP", lastTop, true},
        {"first copy RETR", "RETR", 1, true},
        {"client's RETR", "RETR", 3, true},
    };
    std::vector<ServerFault> faults;
    for (const Step& step : pipelinedSteps) {
        for (FaultAction action : {FaultAction::Drop, FaultAction::DropMidReply, FaultAction::Error,
                                   FaultAction::Garbage, FaultAction::Stall}) {
            faults.push_back({std::string("pipelined ") + step.name,
                              {step.command, step.occurrence, action},
                              true});
        }
    }
    const Step steps[] = {
        {"greeting", "CONNECT", 1, false},   {"USER", "USER", 1, false},
        {"PASS", "PASS", 1, false},          {"STAT", "STAT", 1, false},
        {"LIST", "LIST", 1, true},           {"UIDL", "UIDL", 1, true},
        {"first TOP", "TOP", 1, true},       {"middle TOP", "TOP", 2, true},
        {"last TOP", "TOP", 4, true},        {"first copy RETR", "RETR", 1, true},
        {"last copy RETR", "RETR", 2, true}, {"first DELE", "DELE", 1, false},
        {"last DELE", "DELE", 2, false},     {"client's RETR", "RETR", 3, true},
        {"QUIT", "QUIT", 1, false},
    };
    for (const Step& step : steps) {
        for (FaultAction action : {FaultAction::Drop, FaultAction::DropMidReply, FaultAction::Error,
                                   FaultAction::Garbage, FaultAction::Stall}) {
            if (action == FaultAction::DropMidReply && !step.multiLine) {
                continue;
            }
            faults.push_back({step.name, {step.command, step.occurrence, action}});
        }
    }
    return faults;
}

// Names the case in test listings instead of the bytes of the parameter.
void PrintTo(const ServerFault& fault, std::ostream* out) {
    *out << fault.step << ", " << actionName(fault.fault.action);
}

class Pop3ServerFault : public ::testing::TestWithParam<ServerFault> {};

TEST_P(Pop3ServerFault, LeavesTheMailboxAndTheFilesSound) {
    const ServerFault& c = GetParam();
    Pop3ProxyRun run(c.pipelined ? kPipelinedNotes : 0, c.pipelined);
    run.server.addFault(c.fault);
    const ProcessResources before = ProcessResources::now();

    // A stalled server is waited on until the client gives up.
    const Pop3ProxyRun::ClientSession session =
        run.fetchAll({}, c.fault.action == FaultAction::Stall);
    run.server.releaseStall();
    // A server that refuses UIDL cannot serve challenges: they are turned off for good.
    const bool uidlRefused = c.fault.command == "UIDL" && c.fault.action == FaultAction::Error;
    expectInvariants(run, session, before, uidlRefused);
}

std::string caseName(const std::string& text) {
    std::string name;
    for (char c : text) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, Pop3ServerFault, ::testing::ValuesIn(serverFaults()),
                         [](const ::testing::TestParamInfo<ServerFault>& info) {
                             return caseName(info.param.step + "_" +
                                             actionName(info.param.fault.action));
                         });

// ---------------------------------------------------------------------------------------
// The mail client goes away at one step.

enum class ClientDrop {
    BeforePassAnswer,  // sends PASS and leaves while the check runs
    DuringTheCheck,    // leaves while the server keeps a header request waiting
    DuringRetrRelay,   // leaves after the first line of a long message
    BeforeQuit,        // fetches everything and leaves without QUIT
};

struct ClientFault {
    const char* name;
    ClientDrop drop;
};

void PrintTo(const ClientFault& fault, std::ostream* out) {
    *out << fault.name;
}

class Pop3ClientFault : public ::testing::TestWithParam<ClientFault> {};

TEST_P(Pop3ClientFault, LeavesTheMailboxAndTheFilesSound) {
    const ClientFault& c = GetParam();
    Pop3ProxyRun run;
    if (c.drop == ClientDrop::DuringTheCheck) {
        run.server.addFault({"TOP", 2, FaultAction::Stall});
    }
    const ProcessResources before = ProcessResources::now();

    Pop3ProxyRun::ClientSession session;
    if (c.drop == ClientDrop::BeforeQuit) {
        session = run.fetchAll("QUIT");
    } else {
        std::unique_ptr<SocketConnection> client = run.connectClient();
        ASSERT_TRUE(client);
        std::string line;
        ASSERT_TRUE(client->readLine(line).ok());
        ASSERT_TRUE(client->writeLine("USER user").ok());
        ASSERT_TRUE(client->readLine(line).ok());
        ASSERT_TRUE(client->writeLine("PASS secret").ok());
        switch (c.drop) {
            case ClientDrop::BeforePassAnswer:
                break;
            case ClientDrop::DuringTheCheck:
                ASSERT_TRUE(run.server.waitForStalled());
                break;
            case ClientDrop::DuringRetrRelay:
                ASSERT_TRUE(client->readLine(line).ok());
                ASSERT_EQ(line, "+OK maildrop ready");
                ASSERT_TRUE(client->writeLine("RETR 1").ok());
                ASSERT_TRUE(client->readLine(line).ok());
                ASSERT_EQ(line, "+OK " + std::to_string(run.text(2).size()) + " octets");
                break;
            case ClientDrop::BeforeQuit:
                break;
        }
        client->close();
        run.server.releaseStall();
    }
    expectInvariants(run, session, before);
    // Without the client's QUIT the server deleted nothing in that session.
    EXPECT_FALSE(session.sentQuit);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, Pop3ClientFault,
    ::testing::Values(ClientFault{"BeforePassAnswer", ClientDrop::BeforePassAnswer},
                      ClientFault{"DuringTheCheck", ClientDrop::DuringTheCheck},
                      ClientFault{"DuringRetrRelay", ClientDrop::DuringRetrRelay},
                      ClientFault{"BeforeQuit", ClientDrop::BeforeQuit}),
    [](const ::testing::TestParamInfo<ClientFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova
