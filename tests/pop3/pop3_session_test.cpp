/*
 * Runs a Pop3Session between a scripted mail client and a scripted server and checks which lines
 * reach each side. Tests queue the server's replies, feed client commands one per pass and compare
 * what both peers received. Before login, listings come back empty; after it the work list decides
 * what the client sees, and visible numbers are translated to server numbers on the way out. The
 * fixture creates its session on first use, while the tables of failures build fresh peers and a
 * fresh session per case, since a failure closes the links.
 */
#include "pop3/pop3_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pop3/fake_pop3_link.h"
#include "pop3/filter_mailbox.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using test::FakePeer;
using test::FakePop3Link;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

// Records progress rows besides messages.
class RecordingUi : public ScriptedUserInterface {
  public:
    // Each call becomes one text line, such as "set 0042 0 Connecting...", so that tests can
    // compare order and content together. Rows with a challenge carry an extra "c", and the
    // counter is left out.
    void setProgressRow(const ProgressRowId& row, const std::string& text,
                        const std::string& /*counter*/) override {
        rows.push_back("set " + row.accountId + " " + row.kind + (row.challenge ? " c " : " ") +
                       text);
    }
    void removeProgressRow(const ProgressRowId& row) override {
        rows.push_back("remove " + row.accountId + " " + row.kind);
    }
    std::vector<std::string> rows;
};

class Pop3SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Sleep passes every message: these tests are about the relay, not the decisions.
        incoming.modes.SleepMode = true;
        TypeAccountRecord& account = accounts[2];
        account.Name = "Home";
        account.AccountId = "0042";
        account.POP3ServerAddress = "pop.example";
        account.POP3ServerPort = 110;
        // Counted in minutes: the connect test expects this 5 to arrive as
        // std::chrono::minutes(5).
        account.POP3ServerTimeout = 5;
    }

    Pop3Session& session() {
        // Built on the first call, so a test can set filter before it. Later changes to filter
        // have no effect, because it is assigned to the context once; context itself is null until
        // this has run.
        if (!m_session) {
            context = std::make_unique<Pop3Context>(accounts, options, ui);
            context->lists = &incoming.lists;
            // Runs when the session connects, not here, so connectFailure is read at that time.
            // Each link it returns talks to the same server peer, which lets a test script the
            // greeting before connecting.
            context->connector = [this](const Pop3ConnectRequest& request) -> Pop3ConnectOutcome {
                requests.push_back(request);
                if (!connectFailure.ok()) {
                    return {nullptr, connectFailure};
                }
                return {std::make_unique<FakePop3Link>(server), {}};
            };
            context->filter = filter;
            m_session =
                std::make_unique<Pop3Session>(*context, std::make_unique<FakePop3Link>(client), 2);
        }
        return *m_session;
    }

    // A session already past the login whose engine hid messages 2 and 4 of five.
    void loggedInWithHiddenTwoAndFour() {
        TPOP3ConnectionState& state = session().state();
        state.ServerConnection = std::make_unique<FakePop3Link>(server);
        // Index i is server number i + 1 and the value is the number the client uses, so visible 2
        // is server message 3 and visible 3 is server message 5.
        const int visible[] = {1, -1, 2, -1, 3};
        for (int i = 0; i < 5; ++i) {
            AWorkMsg message;
            message.ServerNumber = i + 1;
            message.VisibleNumber = visible[i];
            message.Visible = visible[i] > 0;
            message.Size = 100 * (i + 1);
            message.UniqueId = "u" + std::to_string(i + 1);
            state.WorkList.push_back(message);
        }
        // STAT is answered from these two totals, not by walking the list, so they must agree with
        // the entries above: messages 1, 3 and 5 with 900 bytes.
        state.VisibleCount = 3;
        state.VisibleSize = 100 + 300 + 500;
        state.LastCommand = "PASS";
        state.LastStatus = "+OK";
        state.Phase = kPhaseLoggedIn;
    }

    // Sends the client's lines one command per pass, as the listener does; returns
    // every line the client received during them.
    Lines exchange(std::initializer_list<std::string_view> lines) {
        // The peer keeps everything it has received, so the old length marks where this exchange
        // begins.
        std::size_t before = client->written().size();
        for (std::string_view line : lines) {
            client->lines.addLine(std::string(line));
        }
        // The second condition ends the loop when a command closes the session while lines are
        // still queued.
        while (client->lines.pending() > 0 && session().clientConnected()) {
            session().OnExecute();
        }
        return Lines(client->written().begin() + static_cast<long>(before),
                     client->written().end());
    }

    bool serverGot(std::string_view line) const {
        return std::find(server->written().begin(), server->written().end(), line) !=
               server->written().end();
    }

    AccountTable accounts;
    Options options;
    RecordingUi ui;
    // Shared with the links handed to the session, so what was written and whether the link was
    // closed can still be read after the session has dropped its link.
    std::shared_ptr<FakePeer> client = std::make_shared<FakePeer>();
    std::shared_ptr<FakePeer> server = std::make_shared<FakePeer>();
    LineStatus connectFailure;
    Pop3Filter filter;  // empty: the real FilterMailbox
    std::vector<Pop3ConnectRequest> requests;
    test::IncomingListsFixture incoming;
    std::unique_ptr<Pop3Context> context;

  private:
    // Declared after context and so destroyed before it; the session is built on *context and must
    // not outlive it.
    std::unique_ptr<Pop3Session> m_session;
};

AWorkMsg oneVisibleMessage() {
    AWorkMsg message;
    message.ServerNumber = 1;
    message.VisibleNumber = 1;
    return message;
}

struct LocalCase {
    const char* command;
    Lines serverReplies;  // queued before the command
    Lines toClient;
    Lines toServer;
};

// Visible 2 is server message 3, so RETR 2 goes out as RETR 3 and LIST 2 gives 300 bytes. There is
// no visible 4, though the server has a message 4; relaying that number would expose a message
// that was filtered out. Message bodies pass through as they came, doubled dots included.
TEST_F(Pop3SessionTest, CommandsAfterFilteringSeeOnlyPassedMessages) {
    // Numbers are read from the leading digits, so "3abc" is 3. LIST and UIDL pass a 0 on to the
    // server unchanged, while RETR, DELE and RSET refuse it themselves, and "LIST -1" acts as a
    // bare LIST. TOP with a line count that is no number asks for 0 lines, but a missing count
    // stays missing and the server judges the syntax. The bad command refusals repeat the command
    // word in upper case without its arguments.
    const LocalCase cases[] = {
        {"STAT", {}, {"+OK 3 900"}, {}},
        {"LIST", {}, {"+OK 3 900", "1 100", "2 300", "3 500", "."}, {}},
        {"LIST -1", {}, {"+OK 3 900", "1 100", "2 300", "3 500", "."}, {}},
        {"list", {}, {"+OK 3 900", "1 100", "2 300", "3 500", "."}, {}},
        {"LIST 2", {}, {"+OK 2 300"}, {}},
        {"LIST 3abc", {}, {"+OK 3 500"}, {}},
        {"LIST 4", {}, {"-ERR no such message"}, {}},
        {"LIST 0", {"-ERR no such message"}, {"-ERR no such message"}, {"LIST 0"}},
        {"UIDL", {}, {"+OK", "1 u1", "2 u3", "3 u5", "."}, {}},
        {"UIDL 3", {}, {"+OK 3 u5"}, {}},
        {"UIDL 4", {}, {"-ERR no such message"}, {}},
        {"UIDL 0", {"-ERR no such message"}, {"-ERR no such message"}, {"UIDL 0"}},
        {"RETR 2",
         {"+OK 300 octets", "Subject: x", "", "..dot line", "."},
         {"+OK 300 octets", "Subject: x", "", "..dot line", "."},
         {"RETR 3"}},
        {"RETR 4", {}, {"-ERR no such message"}, {}},
        {"RETR 0", {}, {"-ERR bad parameter"}, {}},
        {"RETR", {}, {"-ERR bad parameter"}, {}},
        {"RETR x", {}, {"-ERR bad parameter"}, {}},
        {"RETR 2", {"-ERR gone"}, {"-ERR gone"}, {"RETR 3"}},
        {"TOP 2 10", {"+OK", "Subject: x", "."}, {"+OK", "Subject: x", "."}, {"TOP 3 10"}},
        {"TOP 2 x", {"+OK", "."}, {"+OK", "."}, {"TOP 3 0"}},
        {"TOP 2", {"-ERR syntax"}, {"-ERR syntax"}, {"TOP 3"}},
        {"top 3 1", {"+OK", "."}, {"+OK", "."}, {"TOP 5 1"}},
        {"TOP 4 1", {}, {"-ERR no such message"}, {}},
        {"DELE 4", {}, {"-ERR no such message"}, {}},
        {"DELE 0", {}, {"-ERR bad parameter"}, {}},
        {"DELE", {}, {"-ERR bad parameter"}, {}},
        {"RSET 0", {}, {"-ERR bad parameter"}, {}},
        {"RSET x", {}, {"-ERR bad parameter"}, {}},
        {"NOOP", {"+OK"}, {"+OK"}, {"NOOP"}},
        {"XTND", {}, {"-ERR bad command: XTND"}, {}},
        {"xtnd xlst", {}, {"-ERR bad command: XTND"}, {}},
        {"STA", {}, {"-ERR bad command: STA"}, {}},
        {"LAST", {}, {"-ERR bad command: LAST"}, {}},
        {"CAPA", {}, {"-ERR bad command: CAPA"}, {}},
        {"AUTH", {}, {"-ERR bad command: AUTH"}, {}},
        {"AUTH PLAIN", {}, {"-ERR bad command: AUTH"}, {}},
    };
    for (const LocalCase& item : cases) {
        SCOPED_TRACE(item.command);
        loggedInWithHiddenTwoAndFour();
        std::size_t serverBefore = server->written().size();
        for (const std::string& line : item.serverReplies) {
            server->lines.addLine(line);
        }
        EXPECT_THAT(exchange({item.command}), ElementsAreArray(item.toClient));
        EXPECT_THAT(Lines(server->written().begin() + static_cast<long>(serverBefore),
                          server->written().end()),
                    ElementsAreArray(item.toServer));
        // A reply left unread would be taken as the answer to the next case's command.
        EXPECT_EQ(server->lines.pending(), 0u);
        EXPECT_TRUE(session().clientConnected());
        // The setup appends to the work list, so without this reset the next case would add five
        // more entries to the old ones.
        session().state() = {};
    }
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(Pop3SessionTest, ClientDeletionsChangeTheListingAndRsetNumberBringsThemBack) {
    loggedInWithHiddenTwoAndFour();
    server->lines.addLines({"+OK deleted", "-ERR already deleted", "+OK undeleted"});
    // DELE 2 reaches the server as DELE 3 and takes 300 bytes off the totals: 900 becomes 600. The
    // remaining messages keep the numbers 1 and 3, as POP3 numbers stay fixed for the session. The
    // second DELE 2 is still relayed, unlike RETR 2, and its refusal must not subtract the 300
    // again.
    EXPECT_THAT(exchange({"DELE 2", "STAT", "LIST", "RETR 2", "DELE 2", "STAT"}),
                ElementsAre("+OK deleted", "+OK 2 600", "+OK 2 600", "1 100", "3 500", ".",
                            "-ERR no such message", "-ERR already deleted", "+OK 2 600"));
    EXPECT_THAT(exchange({"RSET 2", "STAT", "LIST 2"}),
                ElementsAre("+OK undeleted", "+OK 3 900", "+OK 2 300"));
    EXPECT_THAT(server->written(), ElementsAre("DELE 3", "DELE 3", "RSET 3"));
}

TEST_F(Pop3SessionTest, RsetNumberOfAMessageNotDeletedKeepsTheCounts) {
    loggedInWithHiddenTwoAndFour();
    server->lines.addLines({"+OK"});
    // Message 1 already counts, so adding its 100 bytes again would report four messages and 1000
    // bytes.
    EXPECT_THAT(exchange({"RSET 1", "STAT"}), ElementsAre("+OK", "+OK 3 900"));
}

TEST_F(Pop3SessionTest, BareRsetIsRelayedAndTheEngineDeletionsAreSentAgain) {
    loggedInWithHiddenTwoAndFour();
    // These are server numbers, unlike the visible numbers the client sends: 2 and 4 are the
    // hidden messages.
    session().state().EngineDeletions = {2, 4};
    server->lines.addLines({"+OK deleted", "+OK maildrop has 5 messages", "+OK", "+OK"});
    EXPECT_THAT(exchange({"DELE 1", "RSET", "STAT"}),
                ElementsAre("+OK deleted", "+OK maildrop has 5 messages", "+OK 3 900"));
    // A bare RSET makes the server undelete everything, the engine's deletions included, so these
    // are repeated at once. Their two replies are read but kept from the client, which sent one
    // RSET and must get one answer.
    EXPECT_THAT(server->written(), ElementsAre("DELE 1", "RSET", "DELE 2", "DELE 4"));
}

TEST_F(Pop3SessionTest, RefusedBareRsetChangesNothing) {
    loggedInWithHiddenTwoAndFour();
    session().state().EngineDeletions = {2};
    server->lines.addLines({"+OK deleted", "-ERR no"});
    // The server still holds message 1 as deleted, so the totals stay reduced: 900 - 100 = 800
    // over two messages. The engine's deletion was not undone either, so DELE 2 is not repeated.
    EXPECT_THAT(exchange({"DELE 1", "RSET", "STAT"}),
                ElementsAre("+OK deleted", "-ERR no", "+OK 2 800"));
    EXPECT_THAT(server->written(), ElementsAre("DELE 1", "RSET"));
}

TEST_F(Pop3SessionTest, BeforeLoginListingsAreEmpty) {
    // No server connection has been set up here, so the answers come from the session and its
    // empty work list.
    EXPECT_THAT(exchange({"STAT", "LIST", "UIDL", "LIST 1", "RETR 1"}),
                ElementsAre("+OK 0 0", "+OK 0 0", ".", "+OK", ".", "-ERR no such message",
                            "-ERR no such message"));
}

TEST_F(Pop3SessionTest, LoginListsTheMailboxBeforeTheClientHearsOfIt) {
    ASSERT_TRUE((server->lines.addLine("+OK ready"), session().OnConnect()));
    // First the replies to USER and PASS, then the STAT, LIST and UIDL answers, then one header
    // per message. The UIDL answer has no line for message 2, which is why the client later gets
    // "2 " with nothing after the space.
    server->lines.addLines({"+OK", "+OK maildrop ready"});
    server->lines.addLines({"+OK 3 60", "+OK", "1 10", "2 20", "3 30", "."});
    server->lines.addLines({"+OK", "1 a", "3 c", "."});
    for (int message = 1; message <= 3; ++message) {
        server->lines.addLines({"+OK", "From: sender@example.org", "."});
    }
    EXPECT_THAT(exchange({"USER user", "PASS secret", "LIST", "UIDL"}),
                ElementsAre("+OK", "+OK maildrop ready", "+OK 3 60", "1 10", "2 20", "3 30", ".",
                            "+OK", "1 a", "2 ", "3 c", "."));
    // The client's own LIST and UIDL add nothing here, as they are answered from the list fetched
    // during PASS. The headers are fetched although sleep mode passes every message.
    EXPECT_THAT(server->written(), ElementsAre("USER user", "PASS secret", "STAT", "LIST", "UIDL",
                                               "TOP 1 0", "TOP 2 0", "TOP 3 0"));
    EXPECT_EQ(client->written().front(), "+OK ready");
    EXPECT_EQ(session().state().LastStatus, "+OK");
    EXPECT_EQ(session().state().Phase, kPhaseLoggedIn);
    ASSERT_GE(ui.rows.size(), 3u);
    EXPECT_EQ(ui.rows[0], "set 0042 0 Connecting...");
    EXPECT_EQ(ui.rows[1], "set 0042 0 Downloading messages list...");
    EXPECT_EQ(ui.rows.back(), "remove 0042 0");
}

TEST_F(Pop3SessionTest, ServerWithoutUidlLeavesUniqueIdsEmpty) {
    loggedInWithHiddenTwoAndFour();
    // The five entries from the setup are replaced, not extended, hence the size of 1 below. A
    // refused UIDL still ends in Done, since the command is optional in POP3.
    server->lines.addLines({"+OK 1 10", "+OK", "1 10", ".", "-ERR unknown command"});
    server->lines.addLines({"+OK", "From: a@example.org", "."});
    EXPECT_EQ(FilterMailbox(session().state(), *session().state().ServerConnection, *context),
              FilterResult::Done);
    ASSERT_EQ(session().state().WorkList.size(), 1u);
    EXPECT_EQ(session().state().WorkList[0].UniqueId, "");
    EXPECT_EQ(session().state().VisibleCount, 1);
}

TEST_F(Pop3SessionTest, EmptyMailboxIsListedWithStatAlone) {
    loggedInWithHiddenTwoAndFour();
    server->lines.addLines({"+OK 0 0"});
    EXPECT_EQ(FilterMailbox(session().state(), *session().state().ServerConnection, *context),
              FilterResult::Done);
    EXPECT_TRUE(session().state().WorkList.empty());
    EXPECT_EQ(session().state().VisibleCount, 0);
    // LIST and UIDL are skipped when STAT reports 0 messages, and the entries left by the setup
    // are cleared as well.
    EXPECT_THAT(server->written(), ElementsAre("STAT"));
}

TEST_F(Pop3SessionTest, RefusedLoginRunsNoFilteringAndStaysInAuthorisation) {
    bool filtered = false;
    // Must be set before the first session() call, which hands it to the context.
    filter = [&](TPOP3ConnectionState&, Pop3Link&, const Pop3Context&) {
        filtered = true;
        return FilterResult::Done;
    };
    session().state().ServerConnection = std::make_unique<FakePop3Link>(server);
    server->lines.addLines({"+OK", "-ERR invalid login"});
    EXPECT_THAT(exchange({"USER user", "PASS wrong", "STAT"}),
                ElementsAre("+OK", "-ERR invalid login", "+OK 0 0"));
    EXPECT_FALSE(filtered);
    EXPECT_EQ(session().state().Phase, kPhaseIdle);
    EXPECT_EQ(session().state().LastStatus, "");
}

TEST_F(Pop3SessionTest, FailedListingClosesBothWithoutQuit) {
    struct Case {
        const char* name;
        Lines serverLines;
        Lines messages;
    };
    // In all three the server has already accepted PASS. The third reply breaks off before its
    // closing dot: with no line left the read fails, so an error naming the account is shown ahead
    // of the general one.
    const Case cases[] = {
        {"STAT refused", {"-ERR locked"}, {"Connection's closed because of error!"}},
        {"LIST refused", {"+OK 1 10", "-ERR busy"}, {"Connection's closed because of error!"}},
        {"dropped in LIST",
         {"+OK 1 10", "+OK", "1 10"},
         {"Error checking input messages.\n\rAccount name: Home\n\rConnection closed.",
          "Connection's closed because of error!"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        auto freshClient = std::make_shared<FakePeer>();
        auto freshServer = std::make_shared<FakePeer>();
        ui.clear();
        Pop3Context local{accounts, options, ui};
        local.lists = &incoming.lists;
        Pop3Session fresh(local, std::make_unique<FakePop3Link>(freshClient), 2);
        fresh.state().ServerConnection = std::make_unique<FakePop3Link>(freshServer);
        freshServer->lines.addLine("+OK maildrop ready");
        for (const std::string& line : item.serverLines) {
            freshServer->lines.addLine(line);
        }
        freshClient->lines.addLines({"PASS secret", "STAT"});
        while (freshClient->lines.pending() > 0 && fresh.clientConnected()) {
            fresh.OnExecute();
        }
        // Not even the reply to PASS is passed on, so the client never believes it is logged in to
        // a mailbox that could not be listed.
        EXPECT_TRUE(freshClient->written().empty());
        EXPECT_TRUE(freshClient->closed);
        EXPECT_TRUE(freshServer->closed);
        // QUIT tells a POP3 server to carry out the deletions marked so far; dropping the
        // connection leaves the mailbox as it was.
        EXPECT_EQ(std::count(freshServer->written().begin(), freshServer->written().end(), "QUIT"),
                  0);
        std::vector<std::string> shown;
        for (const auto& message : ui.messages()) {
            shown.push_back(message.text);
            EXPECT_EQ(message.caption, "Error");
        }
        EXPECT_THAT(shown, ElementsAreArray(item.messages));
    }
}

TEST_F(Pop3SessionTest, CapaAndBareAuthCopyTheServersListWhenExtensionsAreOn) {
    options.general.EnablePOP3Ext = true;
    session().state().ServerConnection = std::make_unique<FakePop3Link>(server);
    server->lines.addLines({"+OK", "USER", "SASL PLAIN", "."});
    server->lines.addLines({"+OK", "PLAIN", "."});
    server->lines.addLines({"+OK", "TOP", "."});
    // Both kinds of listing are copied up to the closing dot, and "capa" reaches the server in the
    // client's own spelling. None of this is a login, so STAT still reports 0 messages.
    EXPECT_THAT(exchange({"CAPA", "AUTH", "capa", "STAT"}),
                ElementsAre("+OK", "USER", "SASL PLAIN", ".", "+OK", "PLAIN", ".", "+OK", "TOP",
                            ".", "+OK 0 0"));
    EXPECT_THAT(server->written(), ElementsAre("CAPA", "AUTH", "capa"));
    EXPECT_EQ(session().state().LastStatus, "+OK");
    EXPECT_EQ(session().state().Phase, kPhaseIdle);
    EXPECT_TRUE(session().state().CapabilitiesKnown);
    EXPECT_FALSE(session().state().ServerPipelining);
}

// The server's answer to the client's CAPA tells the check whether it may pipeline.
TEST_F(Pop3SessionTest, RelayedCapabilitiesListingPipeliningAreNoted) {
    options.general.EnablePOP3Ext = true;
    session().state().ServerConnection = std::make_unique<FakePop3Link>(server);
    // The keyword is recognised in lower case and with spaces around it, while the client gets the
    // line exactly as sent.
    server->lines.addLines({"+OK", "TOP", " pipelining ", "UIDL", "."});
    EXPECT_THAT(exchange({"CAPA"}), ElementsAre("+OK", "TOP", " pipelining ", "UIDL", "."));
    EXPECT_TRUE(session().state().CapabilitiesKnown);
    EXPECT_TRUE(session().state().ServerPipelining);
}

TEST_F(Pop3SessionTest, AuthExchangeRelaysContinuationLinesAndFiltersOnSuccess) {
    options.general.EnablePOP3Ext = true;
    int filtered = 0;
    filter = [&](TPOP3ConnectionState& state, Pop3Link&, const Pop3Context&) {
        ++filtered;
        state.VisibleCount = 7;
        return FilterResult::Done;
    };
    session().state().ServerConnection = std::make_unique<FakePop3Link>(server);
    server->lines.addLines({"+OK", "USER", ".", "+ ", "+ again", "+OK logged in"});
    // While the exchange is open, client lines go to the server as they are, so the first STAT is
    // sent as a response and brings "+OK logged in". That closes the exchange and runs the filter;
    // the second STAT is a command again and gets "+OK 7 0" from the count the filter set.
    EXPECT_THAT(exchange({"CAPA", "AUTH PLAIN", "AGZvbwBiYXI=", "STAT", "STAT"}),
                ElementsAre("+OK", "USER", ".", "+ ", "+ again", "+OK logged in", "+OK 7 0"));
    EXPECT_THAT(server->written(), ElementsAre("CAPA", "AUTH PLAIN", "AGZvbwBiYXI=", "STAT"));
    EXPECT_EQ(filtered, 1);
}

TEST_F(Pop3SessionTest, RefusedAuthExchangeEndsIt) {
    options.general.EnablePOP3Ext = true;
    session().state().ServerConnection = std::make_unique<FakePop3Link>(server);
    server->lines.addLines({"+ ", "-ERR cancelled"});
    // The -ERR ends the exchange, so the next line is taken for a command. It is refused here, in
    // upper case, and does not reach the server.
    EXPECT_THAT(exchange({"AUTH PLAIN", "*", "dGVzdA=="}),
                ElementsAre("+ ", "-ERR cancelled", "-ERR bad command: DGVZDA=="));
    EXPECT_FALSE(session().state().authExchangeOpen());
    EXPECT_THAT(server->written(), ElementsAre("AUTH PLAIN", "*"));
}

TEST_F(Pop3SessionTest, QuitIsRelayedAndEndsTheSession) {
    loggedInWithHiddenTwoAndFour();
    server->lines.addLine("+OK bye");
    EXPECT_THAT(exchange({"QUIT"}), ElementsAre("+OK bye"));
    EXPECT_THAT(server->written(), ElementsAre("QUIT"));
    EXPECT_TRUE(client->closed);
    EXPECT_TRUE(server->closed);
}

TEST_F(Pop3SessionTest, TransferFailuresCloseBothAndNeverSendQuit) {
    struct Case {
        const char* name;
        Lines serverLines;
        LineStatus serverError;  // after the lines, when set
        LineStatus clientError;  // instead of the client's next command, when set
        Lines messages;
    };
    const std::string prefix =
        "Can't transfer data between mail client and POP3 server.\n\rAccount name: Home\n\r";
    // A failed read, a timeout and an overlong line are shown with their text after the prefix. A
    // plain close from either side, or a stop, ends the session silently.
    const Case cases[] = {
        {"server resets during RETR",
         {"+OK", "line"},
         {LineError::Failed, "Connection reset by peer", false},
         {},
         {prefix + "Connection reset by peer"}},
        {"server times out",
         {},
         {LineError::TimedOut, "Timed out", false},
         {},
         {prefix + "Timed out"}},
        {"server closes during RETR", {"+OK"}, {}, {}, {}},
        {"stopped", {}, {LineError::Closed, "Interrupted", true}, {}, {}},
        {"client leaves", {}, {}, {LineError::Closed, "Connection closed.", false}, {}},
        {"client line too long",
         {},
         {},
         {LineError::TooLong, "Line too long.", false},
         {prefix + "Line too long."}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        auto freshClient = std::make_shared<FakePeer>();
        auto freshServer = std::make_shared<FakePeer>();
        ui.clear();
        Pop3Context local{accounts, options, ui};
        local.lists = &incoming.lists;
        Pop3Session fresh(local, std::make_unique<FakePop3Link>(freshClient), 2);
        fresh.state().ServerConnection = std::make_unique<FakePop3Link>(freshServer);
        fresh.state().WorkList.push_back(oneVisibleMessage());
        for (const std::string& line : item.serverLines) {
            freshServer->lines.addLine(line);
        }
        if (!item.serverError.ok()) {
            freshServer->lines.addReadError(item.serverError);
        }
        if (!item.clientError.ok()) {
            freshClient->lines.addReadError(item.clientError);
        } else {
            // With a client error the command is never queued, so the failure strikes while
            // waiting for the client; otherwise RETR 1 moves the session on to the server's side.
            freshClient->lines.addLine("RETR 1");
        }
        fresh.OnExecute();
        EXPECT_TRUE(freshClient->closed);
        EXPECT_TRUE(freshServer->closed);
        EXPECT_EQ(std::count(freshServer->written().begin(), freshServer->written().end(), "QUIT"),
                  0);
        std::vector<std::string> shown;
        for (const auto& message : ui.messages()) {
            shown.push_back(message.text);
        }
        EXPECT_THAT(shown, ElementsAreArray(item.messages));
    }
}

TEST_F(Pop3SessionTest, ConnectRelaysTheGreetingAndSetsUpTheServerConnection) {
    options.general.SaveDebugInfo = true;
    server->lines.addLine("+OK POP3 ready <1.2@x>");
    // The context exists only after this call, and the trace has to be in it before OnConnect
    // builds the request.
    session();
    auto trace = std::make_shared<DebugTrace>();
    context->trace = trace;
    ASSERT_TRUE(session().OnConnect());
    EXPECT_THAT(client->written(), ElementsAre("+OK POP3 ready <1.2@x>"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "pop.example");
    EXPECT_EQ(requests[0].port, 110);
    EXPECT_EQ(requests[0].security, Security::None);
    EXPECT_EQ(requests[0].settings.timeout, std::chrono::minutes(5));
    EXPECT_EQ(requests[0].settings.receiveBufferSize, 131072);
    EXPECT_EQ(requests[0].settings.sendBufferSize, 65536);
    EXPECT_EQ(requests[0].settings.maxLineLength, 1048576u);
    EXPECT_EQ(requests[0].trace, trace);
    EXPECT_EQ(requests[0].traceLabel, "POP3 Home");
    EXPECT_EQ(server->lines.readTimeouts().back(), std::chrono::minutes(5));
    session().OnDisconnect();
    EXPECT_TRUE(server->closed);
    EXPECT_TRUE(server->traceDetached);
    // A client that leaves without QUIT must not have its deletions carried out, so the server
    // link is just closed.
    EXPECT_FALSE(serverGot("QUIT"));
    EXPECT_THAT(ui.rows, ElementsAre("set 0042 0 Connecting...", "remove 0042 0"));
}

TEST_F(Pop3SessionTest, StartTlsIsHiddenFromTheClient) {
    accounts[2].POP3Security = UpstreamSecurity::StartTls;
    // The second line answers STLS. It must not reach the client, which never asked for TLS.
    server->lines.addLines({"+OK ready", "+OK begin TLS"});
    ASSERT_TRUE(session().OnConnect());
    EXPECT_THAT(client->written(), ElementsAre("+OK ready"));
    EXPECT_THAT(server->written(), ElementsAre("STLS"));
    EXPECT_THAT(server->tlsHosts, ElementsAre("pop.example"));
    EXPECT_EQ(requests[0].security, Security::StartTls);
    EXPECT_EQ(requests[0].trace, nullptr);  // SaveDebugInfo is off
}

TEST_F(Pop3SessionTest, ImplicitTlsIsAskedOfTheConnector) {
    accounts[2].POP3Security = UpstreamSecurity::Tls;
    accounts[2].POP3VerifyCert = false;
    server->lines.addLine("+OK ready");
    ASSERT_TRUE(session().OnConnect());
    EXPECT_EQ(requests[0].security, Security::Tls);
    EXPECT_FALSE(requests[0].tls.verify);
    // With implicit TLS the connection is encrypted from the start, so no STLS is sent.
    EXPECT_TRUE(server->written().empty());
}

TEST_F(Pop3SessionTest, FailedConnectIsShownUnlessSuppressed) {
    struct Case {
        const char* name;
        UpstreamSecurity security;
        Lines serverLines;
        LineStatus connectFailure;
        LineStatus tlsResult;
        bool suppress;
        std::string message;  // empty: none
    };
    const std::string prefix = "Can't connect to POP3 server at address: pop.example\r\n";
    // The cases follow the connect sequence: connecting, greeting, STLS, certificate. Suppressing
    // drops only the message; the client is still closed and OnConnect still returns false.
    const Case cases[] = {
        {"refused",
         UpstreamSecurity::None,
         {},
         {LineError::Failed, "Connection refused", false},
         {},
         false,
         prefix + "Connection refused"},
        {"refused, suppressed",
         UpstreamSecurity::None,
         {},
         {LineError::Failed, "Connection refused", false},
         {},
         true,
         ""},
        {"no greeting", UpstreamSecurity::None, {}, {}, {}, false, prefix + "Connection closed."},
        {"STLS refused",
         UpstreamSecurity::StartTls,
         {"+OK hi", "-ERR no TLS"},
         {},
         {},
         false,
         prefix + "The server refused STLS: -ERR no TLS"},
        {"bad certificate",
         UpstreamSecurity::StartTls,
         {"+OK hi", "+OK go"},
         {},
         {LineError::Failed, "certificate verify failed", false},
         false,
         prefix + "certificate verify failed"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        auto freshClient = std::make_shared<FakePeer>();
        auto freshServer = std::make_shared<FakePeer>();
        freshServer->tlsResult = item.tlsResult;
        for (const std::string& line : item.serverLines) {
            freshServer->lines.addLine(line);
        }
        ui.clear();
        accounts[2].POP3Security = item.security;
        options.general.NotShowConnectionError = item.suppress;
        Pop3Context local{accounts, options, ui};
        local.lists = &incoming.lists;
        local.connector = [&](const Pop3ConnectRequest&) -> Pop3ConnectOutcome {
            if (!item.connectFailure.ok()) {
                return {nullptr, item.connectFailure};
            }
            return {std::make_unique<FakePop3Link>(freshServer), {}};
        };
        Pop3Session fresh(local, std::make_unique<FakePop3Link>(freshClient), 2);
        EXPECT_FALSE(fresh.OnConnect());
        // The two StartTls cases did receive "+OK hi", yet the client must not see it: the
        // greeting is held back until TLS is up.
        EXPECT_TRUE(freshClient->written().empty());
        EXPECT_TRUE(freshClient->closed);
        EXPECT_EQ(fresh.state().ServerConnection, nullptr);
        std::vector<std::string> shown;
        for (const auto& message : ui.messages()) {
            shown.push_back(message.text);
        }
        // An empty text stands for no message at all, so it must become an empty list and not a
        // list with one empty string.
        EXPECT_THAT(shown, item.message.empty() ? Lines{} : Lines{item.message});
    }
}

}  // namespace
}  // namespace kestrova
