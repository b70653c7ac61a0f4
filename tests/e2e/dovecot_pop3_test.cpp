/*
 * Real mail clients fetch from a real Dovecot, first directly and then through a listener running
 * inside the test process, and the results are compared byte for byte. One fixture starts the
 * server with a known set of messages and keeps that set as the expected value; the derived
 * fixture puts a proxy in front of the same server. A test typically builds a request, lets a
 * client download, then reads the server's mailbox back to see what was kept or deleted. Tests
 * that reach the proxy must call startProxy before proxyRequest, because the port exists only once
 * the listener runs. Texts collected by the scripted user interface show whether the proxy
 * reported anything to its user.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts.h"
#include "core/options.h"
#include "e2e/pop3_client.h"
#include "platform/net_listener.h"
#include "platform/user_interface.h"
#include "pop3/filter_mailbox.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_listener_events.h"
#include "support/dovecot_fixture.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using test::ClientSecurity;
using test::DovecotServer;
using test::Pop3Client;
using test::Pop3ClientRequest;
using test::Pop3ClientResult;

// Loops over this array run the clients one after the other against one server, so a pass that
// deletes mail has to refill the mailbox before the next client's turn.
constexpr Pop3Client kClients[] = {Pop3Client::Mpop, Pop3Client::Fetchmail};

// Messages as a Maildir holds them (LF line ends), chosen for what a relay can get
// wrong: lines that need dot-stuffing, a lone "." line, 8-bit text, a line of the
// longest length mail allows (998 octets), no body at all, and a message of several
// hundred kilobytes.
std::vector<std::string> mailboxMessages() {
    std::string longLine(998, 'x');
    std::string bigBody;
    // A line is 50 to 53 bytes depending on the digits in its number, which gives 316,890 bytes in
    // all. The running number makes the lines differ, so a lost, repeated or swapped block shows
    // up as a mismatch.
    for (int line = 0; line < 6000; ++line) {
        bigBody += "Line " + std::to_string(line) + " of a long message, with some padding text.\n";
    }
    // The order matters: position plus one is the message's number on the server.
    // HiddenMessagesStayOnTheServerWhateverTheClientDoes hides numbers 2 and 4, which are the dots
    // message and the long line.
    return {
        "From: Alice <alice@example.org>\nTo: user@example.org\nSubject: first\n\nHello.\n",
        "From: bob@example.org\nSubject: dots\n\n.leading dot\n..two dots\n.\nafter a lone dot\n",
        "From: =?UTF-8?B?0JLQsNGB0Y8=?= <vasya@example.ru>\nSubject: 8bit\nContent-Type: "
        "text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\nПривет, мир\n",
        "From: carol@example.org\nSubject: long line\n\n" + longLine + "\nend\n",
        "From: dave@example.org\nSubject: no body\n\n",
        "From: erin@example.org\nSubject: big\n\n" + bigBody,
    };
}

// Compares delivered messages with the expected ones, naming the first difference
// instead of printing hundreds of kilobytes.
::testing::AssertionResult sameMessages(const std::vector<std::string>& actual,
                                        const std::vector<std::string>& expected) {
    // Settled first because the loop below uses one index for both vectors. Order counts too: the
    // same messages in another sequence are a failure.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " messages instead of " << expected.size();
    }
    for (size_t index = 0; index < actual.size(); ++index) {
        const std::string& got = actual[index];
        const std::string& want = expected[index];
        if (got == want) {
            continue;
        }
        // The scan stops at the shorter length, so it never reads past the end of `want`. When one
        // message is a prefix of the other, the result is that shorter length: "abc" against
        // "abcd" differs at byte 3.
        size_t at = static_cast<size_t>(
            std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()),
                          want.begin())
                .first -
            got.begin());
        // Starts the excerpt up to 30 bytes before the difference: at byte 100 it shows bytes 70
        // to 129, at byte 12 it starts from 0. The test avoids wrapping the unsigned subtraction,
        // and `from` never exceeds either size, which substr would answer with an exception.
        size_t from = at < 30 ? 0 : at - 30;
        return ::testing::AssertionFailure()
               << "message " << index + 1 << " (" << got.size() << " bytes, expected "
               << want.size() << ") differs at byte " << at << ": "
               << ::testing::PrintToString(got.substr(from, 60)) << " instead of "
               << ::testing::PrintToString(want.substr(from, 60));
    }
    return ::testing::AssertionSuccess();
}

// A real Dovecot holding mailboxMessages(), and a folder for the client's files.
class DovecotPop3Test : public ::testing::Test {
  protected:
    // A skip or a failed assertion here returns from SetUp and keeps the test body from running,
    // but TearDown still runs. After a skip m_server is null, so teardown code must not rely on
    // it.
    void SetUp() override {
        for (const std::string& reason :
             {DovecotServer::unavailableReason(),
              test::pop3ClientUnavailableReason(Pop3Client::Mpop),
              test::pop3ClientUnavailableReason(Pop3Client::Fetchmail)}) {
            // An empty reason means the program can be used; the first non-empty one becomes the
            // skip text.
            if (!reason.empty()) {
                GTEST_SKIP() << reason;
            }
        }
        m_messages = mailboxMessages();
        m_server = std::make_unique<DovecotServer>(m_messages);
        std::string started = m_server->start();
        // start() reports failure as text, so comparing with "" puts the reason into the test
        // output.
        ASSERT_EQ(started, "");
        m_clientFolder = m_server->folder() / "client";
        std::filesystem::create_directories(m_clientFolder);
    }

    // Leaves `keep` and `caFile` at their defaults. Callers rely on the default `keep` leaving the
    // mail on the server, and set `caFile` themselves when the certificate is to be checked.
    Pop3ClientRequest directRequest(ClientSecurity security, int port) const {
        Pop3ClientRequest request;
        request.port = port;
        request.user = m_server->user();
        request.password = m_server->password();
        request.security = security;
        return request;
    }

    // For downloads that must succeed. A failure is recorded without ending the test, and the
    // result is still returned so the caller's comparison runs as well. Tests that expect the
    // client to fail call test::fetchMail directly.
    Pop3ClientResult fetch(Pop3Client client, const Pop3ClientRequest& request) {
        Pop3ClientResult result = test::fetchMail(client, request, m_clientFolder);
        if (!result.ok()) {
            ADD_FAILURE() << test::pop3ClientName(client) << " exit " << result.exitCode << ": "
                          << result.output << "\nDovecot's log:\n"
                          << m_server->logTail();
        }
        return result;
    }

    // Puts the original messages back after a client deleted them.
    void refillMailbox() {
        // Checks the deletion before the refill would cover it up. The assertion returns only from
        // this helper, so on failure the mailbox stays as it is and the calling test goes on.
        ASSERT_TRUE(m_server->messages().empty());
        m_server->replaceMessages(m_messages);
    }

    // The expected content of the mailbox. A test that adds a message to the server must append it
    // here too.
    std::vector<std::string> m_messages;
    std::unique_ptr<DovecotServer> m_server;
    std::filesystem::path m_clientFolder;
};

TEST_F(DovecotPop3Test, ClientDownloadsTheMailboxExactlyThenDeletesIt) {
    for (Pop3Client client : kClients) {
        SCOPED_TRACE(test::pop3ClientName(client));
        Pop3ClientRequest request = directRequest(ClientSecurity::Plain, m_server->pop3Port());
        EXPECT_TRUE(sameMessages(fetch(client, request).messages, m_messages));
        EXPECT_TRUE(sameMessages(m_server->messages(), m_messages));

        // The same client has just downloaded everything with the mail kept, and must now get the
        // full set again before deleting it.
        request.keep = false;
        EXPECT_TRUE(sameMessages(fetch(client, request).messages, m_messages));
        // Also the check that the deletion reached the server, which is why it runs after the last
        // client too.
        refillMailbox();
    }
}

TEST_F(DovecotPop3Test, ClientDownloadsOverTls) {
    struct Case {
        const char* name;
        ClientSecurity security;
        bool implicitTlsPort;
        bool checkCertificate;
    };
    // STLS begins as a plain session and is upgraded, so it uses the ordinary POP3 port; implicit
    // TLS needs the separate one.
    const Case cases[] = {
        {"STLS, certificate checked", ClientSecurity::StartTls, false, true},
        {"implicit TLS, certificate checked", ClientSecurity::Tls, true, true},
        {"implicit TLS, certificate not checked", ClientSecurity::Tls, true, false},
    };
    for (Pop3Client client : kClients) {
        for (const Case& item : cases) {
            SCOPED_TRACE(std::string(test::pop3ClientName(client)) + ", " + item.name);
            Pop3ClientRequest request = directRequest(
                item.security, item.implicitTlsPort ? m_server->pop3sPort() : m_server->pop3Port());
            // Without a CA file in the request, the unchecked case leaves that field at its
            // default.
            if (item.checkCertificate) {
                request.caFile = m_server->caFile();
            }
            EXPECT_TRUE(sameMessages(fetch(client, request).messages, m_messages));
            EXPECT_TRUE(sameMessages(m_server->messages(), m_messages));
        }
    }
}

// The client talks plain POP3 to a Kestrova listener in this process, whose sessions
// log in to Dovecot with the account's upstream security.
class KestrovaPop3Test : public DovecotPop3Test {
  protected:
    // Tests fill this by position, as in {StartTls, true, true}, so reordering the two flags would
    // swap their meaning without a compile error.
    struct Upstream {
        UpstreamSecurity security = UpstreamSecurity::None;
        bool verifyCertificate = true;
        bool trustTestCertificate = true;  // off: only the system's trust store
    };

    void TearDown() override { stopProxy(); }

    // `filter` empty: the engine's own.
    void startProxy(const Upstream& upstream, Pop3Filter filter = {}) {
        // A test may call startProxy repeatedly, so the old listener is stopped before the account
        // it serves is rewritten. The new context built below keeps an earlier case's CA file or
        // filter from carrying over.
        stopProxy();
        TypeAccountRecord& account = m_accounts[0];
        account.Name = "Dovecot";
        account.AccountId = "0001";
        account.POP3ServerAddress = "127.0.0.1";
        // Only implicit TLS gets its own port; None and StartTls both connect to the ordinary one.
        account.POP3ServerPort = upstream.security == UpstreamSecurity::Tls ? m_server->pop3sPort()
                                                                            : m_server->pop3Port();
        account.POP3ServerTimeout = 1;
        account.POP3Security = upstream.security;
        account.POP3VerifyCert = upstream.verifyCertificate;
        m_context = std::make_shared<Pop3Context>(m_accounts, m_options, m_ui);
        m_context->filter = std::move(filter);
        // Sleep passes every message: these tests are about the relay, not the decisions.
        m_incoming.modes.SleepMode = true;
        // The context holds a pointer into the fixture, so m_incoming has to outlive the sessions.
        m_context->lists = &m_incoming.lists;
        if (upstream.trustTestCertificate) {
            m_context->tlsCaFile = m_server->caFile().string();
        }
        // Port 0 lets the system pick a free port, which proxyRequest later reads from the
        // listener.
        m_listener = std::make_unique<Listener>(makePop3ListenerEvents(m_context), 0);
        m_listener->setSettings(pop3ListenerSettings());
        ASSERT_EQ(m_listener->start(), "");
    }

    void stopProxy() {
        // Resetting the pointer makes a second call do nothing. That is needed because startProxy
        // calls this first and TearDown calls it again, even for a test that never started a
        // proxy.
        if (m_listener) {
            m_listener->stop();
            m_listener.reset();
        }
    }

    // The client's own leg stays plain whatever the upstream uses, since upstream security is set
    // in startProxy.
    Pop3ClientRequest proxyRequest(bool keep) const {
        Pop3ClientRequest request = directRequest(ClientSecurity::Plain, m_listener->port());
        request.keep = keep;
        return request;
    }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : m_ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    // Members are destroyed in reverse order, so the listener and the context go before the lists,
    // user interface, options and accounts declared above them.
    AccountTable m_accounts;
    Options m_options;
    ScriptedUserInterface m_ui;
    test::IncomingListsFixture m_incoming;
    std::shared_ptr<Pop3Context> m_context;
    std::unique_ptr<Listener> m_listener;
};

TEST_F(KestrovaPop3Test, ClientDownloadsTheMailboxThroughKestrova) {
    struct Case {
        const char* name;
        Upstream upstream;
    };
    const Case cases[] = {
        {"plain upstream", {UpstreamSecurity::None, true, true}},
        {"STLS upstream, certificate verified", {UpstreamSecurity::StartTls, true, true}},
        {"implicit TLS upstream, certificate verified", {UpstreamSecurity::Tls, true, true}},
        {"implicit TLS upstream, no verification", {UpstreamSecurity::Tls, false, false}},
    };
    for (Pop3Client client : kClients) {
        for (const Case& item : cases) {
            SCOPED_TRACE(std::string(test::pop3ClientName(client)) + ", " + item.name);
            // Messages pile up across proxy restarts, so they are cleared to tie the check at the
            // end of the loop to this case alone.
            m_ui.clear();
            startProxy(item.upstream);
            EXPECT_TRUE(sameMessages(fetch(client, proxyRequest(true)).messages, m_messages));
            EXPECT_TRUE(sameMessages(m_server->messages(), m_messages));
            EXPECT_TRUE(shownTexts().empty()) << ::testing::PrintToString(shownTexts());
        }
    }
}

TEST_F(KestrovaPop3Test, ClientDeletingThroughKestrovaEmptiesTheMaildir) {
    startProxy({UpstreamSecurity::StartTls, true, true});
    for (Pop3Client client : kClients) {
        SCOPED_TRACE(test::pop3ClientName(client));
        EXPECT_TRUE(sameMessages(fetch(client, proxyRequest(false)).messages, m_messages));
        EXPECT_TRUE(shownTexts().empty()) << ::testing::PrintToString(shownTexts());
        // The listener keeps running during the refill, so the second client's session has to see
        // the mailbox anew.
        refillMailbox();
    }
}

// One refused login per server: Dovecot answers every later one from the same address
// seconds later.
TEST_F(KestrovaPop3Test, RefusedLoginReachesTheClientAndTouchesNothing) {
    startProxy({UpstreamSecurity::StartTls, true, true});
    // Asks for deletion on purpose: had the login gone through, the mailbox would no longer match
    // below.
    Pop3ClientRequest request = proxyRequest(false);
    request.password = "wrong";
    Pop3ClientResult result = test::fetchMail(Pop3Client::Mpop, request, m_clientFolder);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.output.find("-ERR [AUTH] Authentication failed."), std::string::npos)
        << result.output;
    EXPECT_TRUE(result.messages.empty());
    EXPECT_TRUE(sameMessages(m_server->messages(), m_messages));
    EXPECT_TRUE(shownTexts().empty()) << ::testing::PrintToString(shownTexts());
}

// Two clients of one account at the same time: each session has its own connection to
// the server and its own view of the mailbox.
TEST_F(KestrovaPop3Test, ConcurrentClientsOfOneAccountEachGetTheMailbox) {
    startProxy({UpstreamSecurity::Tls, true, true});
    // Sized up front so each thread writes to its own element and the vector never reallocates
    // under them.
    std::vector<Pop3ClientResult> results(std::size(kClients));
    std::vector<std::thread> threads;
    for (size_t index = 0; index < std::size(kClients); ++index) {
        // Separate folders keep the files of the two simultaneous clients apart.
        const std::filesystem::path folder = m_clientFolder / test::pop3ClientName(kClients[index]);
        std::filesystem::create_directories(folder);
        // `index` and `folder` are captured by value because they end with the loop iteration,
        // while `results` outlives the threads, which are joined below.
        threads.emplace_back([this, index, folder, &results] {
            results[index] = test::fetchMail(kClients[index], proxyRequest(true), folder);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t index = 0; index < std::size(kClients); ++index) {
        SCOPED_TRACE(test::pop3ClientName(kClients[index]));
        EXPECT_TRUE(results[index].ok()) << results[index].output;
        EXPECT_TRUE(sameMessages(results[index].messages, m_messages));
    }
    EXPECT_TRUE(sameMessages(m_server->messages(), m_messages));
    EXPECT_TRUE(shownTexts().empty()) << ::testing::PrintToString(shownTexts());
}

// The engine hides messages 2 and 4 of six: the clients see four, numbered 1..4, and
// every command they send reaches the right message at the real server.
TEST_F(KestrovaPop3Test, HiddenMessagesStayOnTheServerWhateverTheClientDoes) {
    const std::vector<int> hidden = {2, 4};
    auto hidingFilter = [hidden](TPOP3ConnectionState& state, Pop3Link& server,
                                 const Pop3Context& context) {
        // The listing comes first because it fills WorkList, which the loop then walks.
        if (ListMailbox(state, server, context) != ListOutcome::Listed) {
            return FilterResult::Failed;
        }
        for (AWorkMsg& message : state.WorkList) {
            if (std::find(hidden.begin(), hidden.end(), message.ServerNumber) == hidden.end()) {
                message.Visible = true;
                // Visible numbers close the gaps: server messages 1, 3, 5 and 6 become 1, 2, 3 and
                // 4. The count and total size take in visible messages only.
                message.VisibleNumber = ++state.VisibleCount;
                state.VisibleSize += message.Size;
            }
        }
        return FilterResult::Done;
    };
    startProxy({UpstreamSecurity::None, true, true}, hidingFilter);
    std::vector<std::string> shown;
    std::vector<std::string> kept;
    for (size_t index = 0; index < m_messages.size(); ++index) {
        bool isHidden =
            std::find(hidden.begin(), hidden.end(), static_cast<int>(index) + 1) != hidden.end();
        (isHidden ? kept : shown).push_back(m_messages[index]);
    }
    for (Pop3Client client : kClients) {
        SCOPED_TRACE(test::pop3ClientName(client));
        EXPECT_TRUE(sameMessages(fetch(client, proxyRequest(true)).messages, shown));
        EXPECT_TRUE(sameMessages(m_server->messages(), m_messages));
        EXPECT_TRUE(sameMessages(fetch(client, proxyRequest(false)).messages, shown));
        EXPECT_TRUE(sameMessages(m_server->messages(), kept));
        // refillMailbox would fail here, because it demands an empty mailbox and the two hidden
        // messages are still in it.
        m_server->replaceMessages(m_messages);
    }
    EXPECT_TRUE(shownTexts().empty()) << ::testing::PrintToString(shownTexts());
}

// Longer than mail allows and than one read of any buffer on the way; fetchmail cuts
// such lines itself, so only mpop takes part.
TEST_F(KestrovaPop3Test, OverlongLinePassesWhole) {
    const std::string overlong =
        "From: frank@example.org\nSubject: overlong\n\n" + std::string(200000, 'y') + "\nend\n";
    m_server->addMessage(overlong);
    // Keeps the expected set in step with the server, which now holds seven messages.
    m_messages.push_back(overlong);
    startProxy({UpstreamSecurity::StartTls, true, true});
    EXPECT_TRUE(sameMessages(fetch(Pop3Client::Mpop, proxyRequest(true)).messages, m_messages));
}

TEST_F(KestrovaPop3Test, UntrustedServerCertificateFailsTheCheckAndKeepsTheMail) {
    // Verification is on but the test CA is not handed over, so the server's certificate has
    // nothing to vouch for it.
    startProxy({UpstreamSecurity::Tls, true, false});
    Pop3ClientResult result =
        test::fetchMail(Pop3Client::Mpop, proxyRequest(false), m_clientFolder);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_TRUE(sameMessages(m_server->messages(), m_messages));
    std::vector<std::string> texts = shownTexts();
    // Must stop the test on a mismatch, since the next line reads the first element.
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 matches only at the very start, so this is a prefix test that leaves
    // the rest of the text open.
    EXPECT_EQ(texts[0].rfind("Can't connect to POP3 server at address: 127.0.0.1\r\n", 0), 0u)
        << texts[0];
}

}  // namespace
}  // namespace kestrova
