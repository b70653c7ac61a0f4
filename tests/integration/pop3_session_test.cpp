/*
 * Drives complete POP3 sessions through the proxy: a client socket talks to the listener, whose
 * session talks to a fake server on the other side. The fixture holds both ends, so a test can
 * compare what the client received with the commands the fake recorded, the messages left on it
 * and the texts shown to the user. The account and options are set first, then startProxy() builds
 * the context and starts the listener, and only then can a client connect. Many tests watch for
 * QUIT, because deletions take effect on the server only when it arrives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts.h"
#include "core/options.h"
#include "platform/net_listener.h"
#include "platform/net_tcp_client.h"
#include "platform/user_interface.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_listener_events.h"
#include "support/fake_pop3_server.h"
#include "support/incoming_lists_fixture.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakePop3Server;
using FaultAction = FakePop3Server::FaultAction;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The line starting with a dot is stored unstuffed. It must reach the client as "..dotted", while
// the sizes reported for the message count the single dot.
const char kFirst[] = "From: alice@example.org\r\nSubject: one\r\n\r\n.dotted\r\nbody\r\n";
const char kSecond[] = "From: bob@example.org\r\nSubject: two\r\n\r\nsecond\r\n";

// Polls for a state that another thread brings about, and gives up after ten seconds with false.
// The predicate may run many times, so it must not change anything.
template <typename Predicate>
bool waitUntil(Predicate predicate) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The whole proxy between a client socket and a fake POP3 server: a listener for
// account slot 0 whose sessions talk to the fake.
class Pop3ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override { useServer({}); }

    // Replaces the fake server and points account slot 0 at its port. Call it while no proxy is
    // running and before startProxy(). The two standard messages always get numbers 1 and 2, so
    // one added afterwards is number 3.
    void useServer(FakePop3Server::Options options) {
        m_server = std::make_unique<FakePop3Server>(std::move(options));
        m_server->addMessage(kFirst, "uid-a");
        m_server->addMessage(kSecond, "uid-b");
        TypeAccountRecord& account = m_accounts[0];
        account.Name = "Home";
        account.AccountId = "0007";
        account.POP3ServerAddress = "127.0.0.1";
        account.POP3ServerPort = m_server->port();
        account.POP3ServerTimeout = 1;
    }

    // Ends the sessions while the accounts, options, user interface and fake server they work with
    // still exist.
    void TearDown() override { m_listener.stop(); }

    // Builds a new context each time, so a test may call it again once the listener has been
    // stopped. Settings such as EnablePOP3Ext are made before the call.
    void startProxy(std::string caFile = {}) {
        m_context = std::make_shared<Pop3Context>(m_accounts, m_options, m_ui);
        m_context->tlsCaFile = std::move(caFile);
        // Sleep passes every message: these tests are about the relay, not the decisions.
        m_incoming.modes.SleepMode = true;
        m_context->lists = &m_incoming.lists;
        m_listener.setEvents(makePop3ListenerEvents(m_context));
        m_listener.setSettings(pop3ListenerSettings());
        m_listener.setTag(0);
        // An empty text from start() means success; otherwise the text ends up in the failure
        // output.
        ASSERT_EQ(m_listener.start(), "");
    }

    // Connects a client to the proxy; the greeting is read by the caller.
    void connectClient() {
        ConnectionSettings settings;
        settings.timeout = 10s;
        ConnectResult result = connectTcp("127.0.0.1", m_listener.port(), settings, 5s);
        ASSERT_TRUE(result.status.ok()) << result.status.text;
        // Taking over the new connection drops the client of an earlier round.
        m_client = std::move(result.connection);
    }

    void loginThroughProxy() {
        startProxy();
        connectClient();
        EXPECT_EQ(read(), m_server->greeting());
        EXPECT_EQ(command("USER user"), "+OK");
        // The proxy lists the mailbox between the server's answer to PASS and this reply, so once
        // the line has arrived the listing is complete.
        EXPECT_EQ(command("PASS secret"), "+OK maildrop ready");
    }

    // A failure comes back as its text in angle brackets. It then cannot equal an expected reply,
    // and the comparison prints the reason.
    std::string read() {
        std::string line;
        LineStatus status = m_client->readLine(line);
        return status.ok() ? line : "<" + status.text + ">";
    }

    std::string command(const std::string& line) {
        EXPECT_TRUE(m_client->writeLine(line).ok());
        return read();
    }

    // On failure, the part of the reply that did arrive is kept in front of the error text.
    std::string multiLine(const std::string& line) {
        EXPECT_TRUE(m_client->writeLine(line).ok());
        std::string reply;
        LineStatus status = m_client->readMultiLineReply(reply);
        return status.ok() ? reply : reply + "<" + status.text + ">";
    }

    // True once the proxy closed the client connection.
    bool clientSeesClosed() {
        std::string line;
        LineStatus status = m_client->readLine(line);
        EXPECT_EQ(status.error, LineError::Closed) << line << status.text;
        return status.error == LineError::Closed;
    }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : m_ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    std::unique_ptr<FakePop3Server> m_server;
    AccountTable m_accounts;
    Options m_options;
    ScriptedUserInterface m_ui;
    test::IncomingListsFixture m_incoming;
    std::shared_ptr<Pop3Context> m_context;
    Listener m_listener;
    std::unique_ptr<SocketConnection> m_client;
};

TEST_F(Pop3ProxyTest, WholeSessionThroughTheProxy) {
    loginThroughProxy();
    // sizeof counts the terminating zero, so one is taken off per message and two off the total.
    // The sizes are 56 and 47 bytes, and STAT must answer "+OK 2 103".
    const std::string firstSize = std::to_string(sizeof kFirst - 1);
    const std::string secondSize = std::to_string(sizeof kSecond - 1);
    const std::string total = std::to_string(sizeof kFirst + sizeof kSecond - 2);
    EXPECT_EQ(command("STAT"), "+OK 2 " + total);
    EXPECT_EQ(multiLine("LIST"),
              "+OK 2 " + total + "\r\n1 " + firstSize + "\r\n2 " + secondSize + "\r\n.\r\n");
    EXPECT_EQ(multiLine("UIDL"), "+OK\r\n1 uid-a\r\n2 uid-b\r\n.\r\n");
    EXPECT_EQ(multiLine("RETR 1"), "+OK " + firstSize +
                                       " octets\r\nFrom: alice@example.org\r\nSubject: "
                                       "one\r\n\r\n..dotted\r\nbody\r\n.\r\n");
    EXPECT_EQ(command("DELE 2"), "+OK message deleted");
    EXPECT_EQ(command("STAT"), "+OK 1 " + firstSize);
    EXPECT_EQ(command("QUIT"), "+OK bye");
    EXPECT_TRUE(clientSeesClosed());
    // The session ends on other threads, so its commands and deletions are looked at only after
    // this wait.
    ASSERT_TRUE(m_server->waitForSessionsEnded(1));
    // STAT, LIST, UIDL and both TOP commands are the proxy's own, sent after PASS. The client's
    // STAT (asked twice), LIST and UIDL add no further entries: the proxy answers them from what
    // it gathered. RETR, DELE and QUIT are passed on.
    EXPECT_THAT(m_server->commands(),
                ElementsAre("USER user", "PASS secret", "STAT", "LIST", "UIDL", "TOP 1 0",
                            "TOP 2 0", "RETR 1", "DELE 2", "QUIT"));
    ASSERT_EQ(m_server->remaining().size(), 1u);
    EXPECT_EQ(m_server->remaining()[0].uid, "uid-a");
    EXPECT_TRUE(m_ui.messages().empty());
}

// About 220 KB, every seventh line starting with a dot: more than one read of the
// connection, and many TLS records.
std::string bigMessage() {
    std::string big = "From: big@example.org\r\n\r\n";
    for (int i = 0; i < 5000; ++i) {
        big += (i % 7 == 0 ? "." : "") + std::string(40, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    return big;
}

TEST_F(Pop3ProxyTest, MessageLargerThanOnePieceArrivesWhole) {
    const std::string big = bigMessage();
    // Added before the login, because the proxy takes its list of messages at that point.
    m_server->addMessage(big, "uid-big");
    loginThroughProxy();
    std::string reply;
    ASSERT_TRUE(m_client->writeLine("RETR 3").ok());
    ASSERT_TRUE(m_client->readLine(reply).ok());
    EXPECT_EQ(reply, "+OK " + std::to_string(big.size()) + " octets");
    std::string text;
    ASSERT_TRUE(m_client->readMultiLine(text, 10s).ok());
    EXPECT_EQ(text, big);
    // A correct answer here shows that the end line of the large message was consumed and nothing
    // of it was left in either direction.
    EXPECT_EQ(command("NOOP"), "+OK");
}

TEST_F(Pop3ProxyTest, AuthContinuationIsRelayedAndFiltersOnSuccess) {
    m_options.general.EnablePOP3Ext = true;
    startProxy();
    connectClient();
    EXPECT_EQ(read(), m_server->greeting());
    EXPECT_EQ(multiLine("CAPA"),
              "+OK capability list follows\r\nUSER\r\nTOP\r\nUIDL\r\nSASL "
              "PLAIN\r\n.\r\n");
    EXPECT_EQ(command("AUTH PLAIN"), "+ ");
    // This line answers the "+ " prompt and is passed on unchanged rather than read as a command.
    // The +OK that follows starts the same listing as a successful PASS, as the recorded commands
    // show.
    EXPECT_EQ(command("AHVzZXIAc2VjcmV0"), "+OK maildrop ready");
    EXPECT_THAT(command("STAT"), HasSubstr("+OK 2 "));
    EXPECT_THAT(m_server->commands(), ElementsAre("CAPA", "AUTH PLAIN", "AHVzZXIAc2VjcmV0", "STAT",
                                                  "LIST", "UIDL", "TOP 1 0", "TOP 2 0"));
}

TEST_F(Pop3ProxyTest, ServerDroppingAtAnyStepClosesTheClient) {
    struct Case {
        const char* command;
        FaultAction action;
        bool transferMessage;  // a listing failure shows its own messages instead
    };
    // The client script below never sends STAT, LIST or UIDL, so those three faults hit the
    // proxy's own listing after PASS. The others hit a command passed on for the client.
    const Case cases[] = {
        {"USER", FaultAction::Drop, false}, {"PASS", FaultAction::Drop, false},
        {"STAT", FaultAction::Drop, false}, {"LIST", FaultAction::DropMidReply, false},
        {"UIDL", FaultAction::Drop, false}, {"RETR", FaultAction::DropMidReply, false},
        {"DELE", FaultAction::Drop, false}, {"NOOP", FaultAction::Drop, false},
    };
    startProxy();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.command);
        m_server->addFault({item.command, 1, item.action});
        m_ui.clear();
        connectClient();
        ASSERT_EQ(read(), m_server->greeting());
        const char* script[] = {"USER user", "PASS secret", "RETR 1", "DELE 2", "NOOP", "QUIT"};
        bool closed = false;
        for (const char* line : script) {
            // Depending on timing, a closed connection shows up either in this write or in the
            // read after it, and both count.
            if (!m_client->writeLine(line).ok()) {
                closed = true;
                break;
            }
            std::string reply;
            LineStatus status = std::string_view(line) == "RETR 1"
                                    ? m_client->readMultiLineReply(reply)
                                    : m_client->readLine(reply);
            if (status.error == LineError::Closed) {
                closed = true;
                break;
            }
            ASSERT_TRUE(status.ok()) << status.text;
        }
        EXPECT_TRUE(closed);
        // The session must be gone before its texts are checked and before the next case clears
        // them and adds its fault.
        EXPECT_TRUE(waitUntil([&] { return m_listener.connectionCount() == 0; }));
        for (const std::string& text : shownTexts()) {
            EXPECT_THAT(text, Not(HasSubstr("Can't transfer data")));
        }
    }
    // One fake server serves all the cases. In the NOOP case DELE 2 had already been accepted, yet
    // both messages remain, because the proxy did not send a QUIT of its own.
    EXPECT_THAT(m_server->commands(), Not(Contains("QUIT")));
    EXPECT_EQ(m_server->remaining().size(), 2u);
}

TEST_F(Pop3ProxyTest, ListingFailureIsShownAndClosesBoth) {
    m_server->addFault({"LIST", 1, FaultAction::Drop});
    startProxy();
    connectClient();
    EXPECT_EQ(read(), m_server->greeting());
    EXPECT_EQ(command("USER user"), "+OK");
    // Only the write is checked. The server accepts the password, but the client must get the
    // close and not that +OK, since the listing failed in between.
    EXPECT_TRUE(m_client->writeLine("PASS secret").ok());
    EXPECT_TRUE(clientSeesClosed());
    EXPECT_THAT(shownTexts(),
                ElementsAre(HasSubstr("Error checking input messages.\n\rAccount name: Home\n\r"),
                            "Connection's closed because of error!"));
}

TEST_F(Pop3ProxyTest, ClientDroppingNeverSendsQuit) {
    loginThroughProxy();
    EXPECT_EQ(command("DELE 1"), "+OK message deleted");
    m_client->close();
    ASSERT_TRUE(m_server->waitForSessionsEnded(1));
    // The client left without QUIT, so the proxy must not send one in its place: that would carry
    // out the deletion of message 1.
    EXPECT_THAT(m_server->commands(), Not(Contains("QUIT")));
    EXPECT_EQ(m_server->remaining().size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return m_listener.connectionCount() == 0; }));
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(Pop3ProxyTest, RefusedStlsEndsTheConnectionBeforeTheGreeting) {
    // The fake server has no TLS: it refuses STLS, which must end the session.
    m_accounts[0].POP3Security = UpstreamSecurity::StartTls;
    startProxy();
    connectClient();
    EXPECT_TRUE(clientSeesClosed());
    ASSERT_TRUE(m_server->waitForSessionsEnded(1));
    // STLS is the only command sent: the session ends without falling back to a plain login, and
    // the server's greeting is never passed to the client.
    EXPECT_THAT(m_server->commands(), ElementsAre("STLS"));
    EXPECT_THAT(shownTexts(), ElementsAre("Can't connect to POP3 server at address: "
                                          "127.0.0.1\r\nThe server refused STLS: -ERR STLS not "
                                          "available"));
}

TEST_F(Pop3ProxyTest, UpstreamTlsIsHiddenFromTheClient) {
    struct Case {
        const char* name;
        FakePop3Server::TlsMode mode;
        UpstreamSecurity security;
        // Decides whether the proxy is given the fake server's certificate as its CA file; verify
        // decides whether the certificate is checked at all. With both false the connection still
        // works.
        bool trustCertificate;
        bool verify;
        bool works;
    };
    using Mode = FakePop3Server::TlsMode;
    const Case cases[] = {
        {"STLS", Mode::StartTls, UpstreamSecurity::StartTls, true, true, true},
        {"implicit", Mode::Implicit, UpstreamSecurity::Tls, true, true, true},
        {"STLS, untrusted", Mode::StartTls, UpstreamSecurity::StartTls, false, true, false},
        {"implicit, untrusted", Mode::Implicit, UpstreamSecurity::Tls, false, true, false},
        {"STLS, unchecked", Mode::StartTls, UpstreamSecurity::StartTls, false, false, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakePop3Server::Options options;
        options.tls = item.mode;
        useServer(options);
        const std::string big = bigMessage();
        m_server->addMessage(big, "uid-big");
        m_accounts[0].POP3Security = item.security;
        m_accounts[0].POP3VerifyCert = item.verify;
        test::TempDataDir dir;
        dir.write("ca.pem", m_server->certificatePem());
        m_ui.clear();
        startProxy(item.trustCertificate ? dir.path("ca.pem").string() : std::string());
        // The client side stays a plain connection in all cases; only the proxy's link to the
        // server uses TLS.
        connectClient();
        if (item.works) {
            EXPECT_EQ(read(), m_server->greeting());
            EXPECT_EQ(command("USER user"), "+OK");
            EXPECT_EQ(command("PASS secret"), "+OK maildrop ready");
            EXPECT_THAT(command("STAT"), HasSubstr("+OK 3 "));
            EXPECT_EQ(command("RETR 3"), "+OK " + std::to_string(big.size()) + " octets");
            std::string text;
            EXPECT_TRUE(m_client->readMultiLine(text, 10s).ok());
            EXPECT_EQ(text, big);
            EXPECT_TRUE(m_ui.messages().empty());
        } else {
            EXPECT_TRUE(clientSeesClosed());
            EXPECT_THAT(
                shownTexts(),
                ElementsAre(HasSubstr("Can't connect to POP3 server at address: 127.0.0.1\r\n")));
        }
        std::vector<std::string> commands = m_server->commands();
        // STLS goes out before the handshake, so it is recorded even when the certificate is then
        // refused. With implicit TLS the handshake comes first: the first command is "USER user"
        // if it succeeds, and there is none if it fails.
        EXPECT_EQ(commands.empty() ? "" : commands.front(), item.mode == Mode::StartTls ? "STLS"
                                                            : item.works ? "USER user"
                                                                         : "");
        // The next round replaces the fake server and starts the listener again, so this one has
        // to end here.
        m_listener.stop();
    }
}

TEST_F(Pop3ProxyTest, UnreachableServerIsShownAndTheClientClosed) {
    m_accounts[0].POP3ServerPort = 1;  // nothing listens on a privileged port here
    startProxy();
    // The listener still takes the client, so the failure reaches it as a close without a
    // greeting, not as a refused connection.
    connectClient();
    EXPECT_TRUE(clientSeesClosed());
    EXPECT_THAT(shownTexts(),
                ElementsAre(HasSubstr("Can't connect to POP3 server at address: 127.0.0.1\r\n")));
}

TEST_F(Pop3ProxyTest, StoppingEndsHangingSessionsWithoutQuit) {
    struct Case {
        const char* name;
        bool stallServer;  // the session waits on the real server, else on the client
    };
    for (const Case item : {Case{"server stalls", true}, Case{"client hangs", false}}) {
        SCOPED_TRACE(item.name);
        if (item.stallServer) {
            m_server->addFault({"NOOP", 1, FaultAction::Stall});
        }
        loginThroughProxy();
        if (item.stallServer) {
            EXPECT_TRUE(m_client->writeLine("NOOP").ok());
            // Without this wait stop() could run before the session has passed NOOP on, and the
            // case of a session blocked on the server would not be tested.
            ASSERT_TRUE(m_server->waitForStalled());
        }
        // Must end a session that is blocked in a read, whichever side it waits for. Stopping is
        // not an error, so no text may be shown, and no QUIT may reach the server.
        EXPECT_EQ(m_listener.stop(), StopResult::Stopped);
        EXPECT_TRUE(clientSeesClosed());
        EXPECT_THAT(m_server->commands(), Not(Contains("QUIT")));
        EXPECT_TRUE(m_ui.messages().empty());
        if (item.stallServer) {
            m_server->releaseStall();  // for good: later stalls would not wait
        }
    }
}

}  // namespace
}  // namespace kestrova
