#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/net_listener.h"
#include "platform/net_socket_connection.h"
#include "pop3/pop3_context.h"
#include "support/fake_pop3_server.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova::test {

// The whole POP3 proxy for account 0 in front of a fake server whose mailbox holds one
// message of each outcome the check can reach without a person:
//   1 a blocked sender          deleted, its whole text copied to the trash first
//   2 a known addressee         handed to the client (large, so relaying it takes many writes)
//   3 a disabled key            held in the quarantine, challenge on
//   4 a blocked sender          deleted like 1
//   5.. short notes of the known addressee, handed to the client (`moreNotes` of them)
// With `pipelining` the server offers it, and the check pipelines its header requests
// once there are enough messages.
class Pop3ProxyRun {
  public:
    explicit Pop3ProxyRun(int moreNotes = 0, bool pipelining = false);
    ~Pop3ProxyRun();
    Pop3ProxyRun(const Pop3ProxyRun&) = delete;
    Pop3ProxyRun& operator=(const Pop3ProxyRun&) = delete;

    // The texts as the server stores them, by server number from 1.
    const std::string& text(int number) const { return m_texts.at(number - 1); }
    int messageCount() const { return static_cast<int>(m_texts.size()); }
    std::string uid(int number) const { return "uid-" + std::to_string(number); }

    // What a client saw of one session: every reply line it read, and whether the proxy
    // closed the connection before the script was through.
    struct ClientSession {
        std::vector<std::string> replies;
        bool closedEarly = false;
        bool sentQuit = false;
    };
    // Greeting, USER, PASS, STAT, RETR of every message offered, QUIT: the session of a
    // mail client that fetches and deletes nothing, stopping at the first failure.
    // `stopBefore` leaves the script, closing the connection, before that command;
    // with `giveUpWhenStalled` the client stops waiting once the server stalls.
    ClientSession fetchAll(const std::string& stopBefore = {}, bool giveUpWhenStalled = false);

    // Connects a client; the caller drives it.
    std::unique_ptr<SocketConnection> connectClient();

    // Waits until the proxy holds no session and the server saw every session end.
    ::testing::AssertionResult waitForSessionsOver(std::size_t serverSessions);

    // Each "DELE n" of the first session had a whole copy of message n in the trash,
    // and each message missing from the mailbox has its copy there.
    ::testing::AssertionResult deletionsHadTheirCopies() const;
    // quarantine.dat read into an empty list gives exactly the live records in memory,
    // without a complaint; each trash file is the whole text of a message.
    ::testing::AssertionResult filesLoadWhole();
    // A check after the fault: the client is offered message 2 and the notes; after QUIT
    // the server holds those and message 3, message 3 under one record. With challenges
    // turned off by the fault, message 3 is deleted like 1 and 4.
    ::testing::AssertionResult healthyCheckAfterwards(std::size_t serverSessionsSoFar,
                                                      bool challengesOff = false);

    FakePop3Server server;
    IncomingListsFixture fx;
    std::shared_ptr<Pop3Context> context;
    Listener listener;

  private:
    void saveLists();

    std::vector<std::string> m_texts;
};

}  // namespace kestrova::test
