/*
 * Runs SmtpClient against a scripted FakeSmtpServer on loopback and checks both ends: the
 * SmtpResult the caller gets and the commands and messages the server recorded. A test usually
 * builds the server first, because settingsFor needs its port, then connects, sends and compares.
 * Overrides make the server refuse, stall or drop at a chosen command, which is how failures are
 * tied to a step and a kind. The TLS tests share one certificate through a fixture, and the last
 * test checks the fake server itself with a plain socket.
 */
#include "platform/smtp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_debug_trace.h"
#include "platform/net_tcp_client.h"
#include "support/fake_smtp_server.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakeSmtpServer;

std::string upper(std::string text) {
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char may hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// SMTP verbs are case-insensitive, so both sides are upper-cased. Searching backwards from
// position 0 can match at the start alone, so "AUTH" inside a later argument does not count.
bool sawCommandStartingWith(const FakeSmtpServer& server, const std::string& prefix) {
    std::vector<std::string> commands = server.commands();
    return std::any_of(commands.begin(), commands.end(), [&](const std::string& command) {
        return upper(command).rfind(upper(prefix), 0) == 0;
    });
}

// Baseline that the tests adjust. The local name is what shows up as "EHLO client.test" in the
// expected command lists, so changing it here breaks those comparisons. The ten seconds bound a
// hanging test; tests about timeouts set their own value.
SmtpSettings settingsFor(const FakeSmtpServer& server) {
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = server.port();
    settings.timeout = 10s;
    settings.localName = "client.test";
    return settings;
}

const std::vector<std::string> kTwoRecipients = {"b@y.test", "<c@z.test>"};
constexpr std::string_view kMessage = "Subject: hello\r\n\r\nbody line\r\n";

TEST(SmtpClient, SendsMessagesToEveryRecipientOverOneConnection) {
    FakeSmtpServer server;
    SmtpClient client(settingsFor(server));
    SmtpResult result = client.connect();
    ASSERT_TRUE(result.ok()) << result.text;
    EXPECT_TRUE(client.connected());
    EXPECT_NE(std::find(client.capabilities().begin(), client.capabilities().end(), "PIPELINING"),
              client.capabilities().end());

    result = client.send("a@x.test", kTwoRecipients, kMessage);
    ASSERT_TRUE(result.ok()) << result.text;
    // A second message on the open connection, this time with a bracketed sender and no body after
    // the headers.
    result = client.send("<a@x.test>", {"d@y.test"}, "Subject: second\r\n\r\n");
    ASSERT_TRUE(result.ok()) << result.text;
    result = client.quit();
    EXPECT_TRUE(result.ok()) << result.text;
    EXPECT_FALSE(client.connected());

    // Waits for the server's side of the session to end before its records are compared.
    ASSERT_TRUE(server.waitForSessionsEnded(1));
    std::vector<FakeSmtpServer::Message> messages = server.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].from, "a@x.test");
    EXPECT_EQ(messages[0].recipients, (std::vector<std::string>{"b@y.test", "c@z.test"}));
    EXPECT_EQ(messages[0].data, kMessage);
    EXPECT_EQ(messages[1].recipients, std::vector<std::string>{"d@y.test"});
    EXPECT_EQ(server.connections(), 1u);
    // The comparison is exact, so it also rules out extra commands: the second message starts
    // directly with MAIL, with no new EHLO and no reset in between.
    std::vector<std::string> expected = {"EHLO client.test",
                                         "MAIL FROM:<a@x.test>",
                                         "RCPT TO:<b@y.test>",
                                         "RCPT TO:<c@z.test>",
                                         "DATA",
                                         "MAIL FROM:<a@x.test>",
                                         "RCPT TO:<d@y.test>",
                                         "DATA",
                                         "QUIT"};
    EXPECT_EQ(server.commands(), expected);
}

// A line holding a single dot ends the data in SMTP, so a dot at the start of a line is doubled on
// the way out and removed again by the server. Bare CR or LF must also become CRLF, or the line
// starts would be judged differently at the two ends.
TEST(SmtpClient, DataIsDotStuffedWithCrLfLineEnds) {
    struct Case {
        const char* name;
        std::string_view message;
        std::string_view encoded;   // what goes over the wire after DATA
        std::string_view received;  // what the server has after undoing the stuffing
    };
    // In "bare line feeds", "a\n.b" becomes "a\r\n..b": the line feed is completed first, which
    // puts the dot at a line start and so doubles it. In "no final line end" the last "." becomes
    // "..", gets the missing CRLF, and then the closing ".\r\n" follows. An empty message is the
    // closing line alone.
    const std::array cases = {
        Case{"dot lines", ".\r\n..\r\n..x\r\nend\r\n", "..\r\n...\r\n...x\r\nend\r\n.\r\n",
             ".\r\n..\r\n..x\r\nend\r\n"},
        Case{"bare line feeds", "a\n.b\n\nc\n", "a\r\n..b\r\n\r\nc\r\n.\r\n",
             "a\r\n.b\r\n\r\nc\r\n"},
        Case{"bare carriage return", "a\rb\r\n", "a\r\nb\r\n.\r\n", "a\r\nb\r\n"},
        Case{"no final line end", "a\r\n.", "a\r\n..\r\n.\r\n", "a\r\n.\r\n"},
        Case{"dots inside lines stay", "a.b\r\n x.\r\n", "a.b\r\n x.\r\n.\r\n", "a.b\r\n x.\r\n"},
        Case{"empty", "", ".\r\n", ""},
    };
    FakeSmtpServer server;
    SmtpClient client(settingsFor(server));
    ASSERT_TRUE(client.connect().ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the encoder by itself first; the send below then shows that the server gets the
        // intended text back.
        EXPECT_EQ(SmtpClient::encodeData(c.message), c.encoded);

        // All cases share one server and connection, so the message list keeps growing and the
        // count is compared with its size before this send.
        std::size_t before = server.messages().size();
        SmtpResult result = client.send("a@x.test", {"b@y.test"}, c.message);
        ASSERT_TRUE(result.ok()) << result.text;
        std::vector<FakeSmtpServer::Message> messages = server.messages();
        ASSERT_EQ(messages.size(), before + 1);
        EXPECT_EQ(messages.back().data, c.received);
    }
}

// Covers the choice of mechanism, the outcome of a login, and what a failed login may reveal in
// its text.
TEST(SmtpClient, AuthenticatesWithLoginOrPlainAndNeverShowsTheCredentials) {
    struct Case {
        const char* name;
        std::vector<std::string> mechanisms;
        std::string password;
        SmtpFailure failure;
        std::string command;  // the AUTH command the server saw, up to its mechanism
    };
    // The first case lists PLAIN before LOGIN, so choosing LOGIN shows that the client follows its
    // own preference and not the server's order. The last case offers no mechanism the client can
    // use, which is a Local failure and not a refusal by the server.
    const std::vector<Case> cases = {
        {"LOGIN preferred", {"PLAIN", "LOGIN"}, "secret", SmtpFailure::None, "AUTH LOGIN"},
        {"PLAIN without LOGIN", {"PLAIN", "CRAM-MD5"}, "secret", SmtpFailure::None, "AUTH PLAIN"},
        {"LOGIN wrong password", {"LOGIN"}, "wrong-pw", SmtpFailure::Permanent, "AUTH LOGIN"},
        {"PLAIN wrong password", {"PLAIN"}, "wrong-pw", SmtpFailure::Permanent, "AUTH PLAIN"},
        {"no method we speak", {"CRAM-MD5"}, "secret", SmtpFailure::Local, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSmtpServer::Options options;
        options.authMechanisms = c.mechanisms;
        options.requireAuth = true;
        FakeSmtpServer server(options);
        SmtpSettings settings = settingsFor(server);
        settings.authenticate = true;
        settings.user = "user";
        settings.password = c.password;
        SmtpClient client(settings);

        SmtpResult result = client.connect();
        EXPECT_EQ(result.failure, c.failure) << result.text;
        // An empty command stands for "no AUTH at all": the client has to give up before it starts
        // a login it cannot finish.
        if (c.command.empty()) {
            EXPECT_FALSE(sawCommandStartingWith(server, "AUTH"));
        } else {
            EXPECT_TRUE(sawCommandStartingWith(server, c.command));
        }
        if (result.ok()) {
            result = client.send("a@x.test", {"b@y.test"}, kMessage);
            EXPECT_TRUE(result.ok()) << result.text;
            EXPECT_TRUE(server.waitForMessages(1));
            // The checks after this point describe a failed login, so a successful case must leave
            // the loop body here.
            continue;
        }
        EXPECT_EQ(result.step, SmtpStep::Auth);
        // A failed login ends the connection as well, so a caller cannot go on to send mail
        // unauthenticated on it.
        EXPECT_FALSE(client.connected());
        EXPECT_FALSE(sawCommandStartingWith(server, "MAIL"));
        // Only a refusal by the server has a reply code and reply text to check; the Local case
        // was decided without one.
        if (c.failure == SmtpFailure::Permanent) {
            EXPECT_EQ(result.code, 535);
            EXPECT_TRUE(contains(result.text, "535 5.7.8")) << result.text;
        }
        // The failure text quotes the server, so it is searched for the clear password and for the
        // other two listed strings, none of which may come through.
        for (const std::string& secret :
             {std::string("wrong-pw"), std::string("d3JvbmctcHc="), std::string("dXNlcg==")}) {
            EXPECT_FALSE(contains(result.text, secret)) << result.text;
        }
    }
}

// Makes one certificate for the whole suite and writes it into a fresh directory for each test,
// since GoogleTest builds a new fixture object every time. The servers get the certificate itself,
// and clients that should trust it get the path of the written file.
class SmtpClientTls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The suite owns this object through a raw static pointer. It is created before the first
        // SetUp, which dereferences it, and freed after the last test.
        s_certificate = new FakeSmtpServer::Certificate(FakeSmtpServer::makeCertificate());
    }
    static void TearDownTestSuite() {
        delete s_certificate;
        s_certificate = nullptr;
    }
    void SetUp() override { m_dir.write("test-ca.pem", s_certificate->certificatePem); }
    // The server's own certificate doubles as the CA file, so a client given this path can verify
    // the server without any system trust store. SetUp has to have written the file first.
    std::string caFile() const { return m_dir.path("test-ca.pem").string(); }

    static FakeSmtpServer::Certificate* s_certificate;
    test::TempDataDir m_dir;
};

FakeSmtpServer::Certificate* SmtpClientTls::s_certificate = nullptr;

// Only the second case names the test CA. With verification off the same certificate is accepted
// without it; with verification on, the missing trust must stop the session during STARTTLS.
TEST_F(SmtpClientTls, StartTlsComesBeforeCredentialsAndChecksTheCertificate) {
    struct Case {
        const char* name;
        bool verify;
        bool trustTestCa;
        SmtpFailure failure;
    };
    const std::array cases = {
        Case{"verification off", false, false, SmtpFailure::None},
        Case{"verified against the test CA", true, true, SmtpFailure::None},
        Case{"untrusted certificate", true, false, SmtpFailure::Transport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSmtpServer::Options options;
        options.startTls = *s_certificate;
        options.requireAuth = true;
        FakeSmtpServer server(options);
        SmtpSettings settings = settingsFor(server);
        settings.security = Security::StartTls;
        settings.tls.verify = c.verify;
        settings.tls.caFile = c.trustTestCa ? caFile() : std::string();
        settings.authenticate = true;
        settings.user = "user";
        settings.password = "secret";
        SmtpClient client(settings);

        SmtpResult result = client.connect();
        EXPECT_EQ(result.failure, c.failure) << result.text;
        // After a failed handshake the server must have seen just the two clear-text commands. An
        // AUTH or MAIL in this list would mean that the client had carried on in spite of the
        // certificate.
        if (!result.ok()) {
            EXPECT_EQ(result.step, SmtpStep::StartTls);
            EXPECT_TRUE(contains(result.text, "certificate")) << result.text;
            ASSERT_TRUE(server.waitForSessionsEnded(1));
            EXPECT_EQ(server.commands(),
                      (std::vector<std::string>{"EHLO client.test", "STARTTLS"}));
            continue;
        }
        result = client.send("a@x.test", {"b@y.test"}, kMessage);
        EXPECT_TRUE(result.ok()) << result.text;
        client.quit();
        ASSERT_TRUE(server.waitForSessionsEnded(1));
        std::vector<std::string> commands = server.commands();
        // Guards the fixed indexes below; a shorter list would otherwise be read past its end.
        ASSERT_GE(commands.size(), 4u);
        EXPECT_EQ(commands[1], "STARTTLS");
        // The second EHLO is required because what the server announced before TLS no longer
        // counts. Credentials may follow only then, which is why AUTH is expected at index 3.
        EXPECT_EQ(commands[2], "EHLO client.test");
        EXPECT_EQ(commands[3], "AUTH LOGIN");
        EXPECT_EQ(server.messages().size(), 1u);
    }
}

// When StartTls is demanded and cannot be had, the client must not fall back to clear text.
// Credentials are configured in every case, so a fallback would show as an AUTH command.
TEST_F(SmtpClientTls, StartTlsMissingOrRefusedStopsBeforeAnythingElse) {
    struct Case {
        const char* name;
        bool offered;
        bool ehlo;
        std::optional<std::string> starttlsReply;
        SmtpFailure failure;
    };
    // The first two cases fail by the client's own decision, hence Local. In the third the server
    // offers STARTTLS but answers it with 454, and a 4xx reply counts as Temporary.
    const std::array cases = {
        Case{"not offered", false, true, std::nullopt, SmtpFailure::Local},
        Case{"old server without EHLO", false, false, std::nullopt, SmtpFailure::Local},
        Case{"refused for now", true, true, "454 4.7.0 TLS not available", SmtpFailure::Temporary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSmtpServer::Options options;
        if (c.offered) {
            options.startTls = *s_certificate;
        }
        options.ehlo = c.ehlo;
        FakeSmtpServer server(options);
        if (c.starttlsReply) {
            server.addOverride({"STARTTLS", 0, FakeSmtpServer::Action::Reply, *c.starttlsReply});
        }
        SmtpSettings settings = settingsFor(server);
        settings.security = Security::StartTls;
        // With verification off, a certificate problem cannot be the reason for the failure.
        settings.tls.verify = false;
        settings.authenticate = true;
        settings.user = "user";
        settings.password = "secret";
        SmtpClient client(settings);

        SmtpResult result = client.connect();
        EXPECT_EQ(result.failure, c.failure) << result.text;
        EXPECT_EQ(result.step, SmtpStep::StartTls);
        EXPECT_TRUE(contains(result.text, "STARTTLS")) << result.text;
        // If the server gave a reason, its reply has to survive in the text next to the name of
        // the command.
        if (c.starttlsReply) {
            EXPECT_TRUE(contains(result.text, *c.starttlsReply)) << result.text;
        }
        ASSERT_TRUE(server.waitForSessionsEnded(1));
        EXPECT_FALSE(sawCommandStartingWith(server, "AUTH"));
        EXPECT_FALSE(sawCommandStartingWith(server, "MAIL"));
        // The connection itself still works here, so the client takes leave with QUIT, unlike
        // after a failed handshake.
        EXPECT_TRUE(sawCommandStartingWith(server, "QUIT"));
    }
}

// TLS starts with the first byte here, with no STARTTLS command. The verify setting keeps its
// default, and the CA file is supplied so that the connection succeeds whether or not that default
// checks certificates.
TEST_F(SmtpClientTls, ImplicitTlsSends) {
    FakeSmtpServer::Options options;
    options.implicitTls = *s_certificate;
    FakeSmtpServer server(options);
    SmtpSettings settings = settingsFor(server);
    settings.security = Security::Tls;
    settings.tls.caFile = caFile();
    SmtpClient client(settings);
    SmtpResult result = client.connect();
    ASSERT_TRUE(result.ok()) << result.text;
    result = client.send("a@x.test", {"b@y.test"}, kMessage);
    EXPECT_TRUE(result.ok()) << result.text;
    EXPECT_TRUE(server.waitForMessages(1));
}

TEST(SmtpClient, TraceHoldsTheDialogueWithoutCredentials) {
    test::TempDataDir dir;
    // Both mechanisms are run because they carry the password differently: LOGIN sends user and
    // password as separate lines, PLAIN packs them into one response. Hiding one form would not
    // hide the other.
    for (const char* mechanism : {"LOGIN", "PLAIN"}) {
        SCOPED_TRACE(mechanism);
        FakeSmtpServer::Options options;
        options.authMechanisms = {mechanism};
        FakeSmtpServer server(options);
        auto trace = std::make_shared<DebugTrace>();
        std::string file = std::string("trace-") + mechanism + ".log";
        ASSERT_EQ(trace->open(dir.path(file)), "");
        SmtpSettings settings = settingsFor(server);
        settings.authenticate = true;
        settings.user = "user";
        settings.password = "secret";
        settings.trace = trace;
        SmtpClient client(settings);
        SmtpResult result = client.connect();
        ASSERT_TRUE(result.ok()) << result.text;
        ASSERT_TRUE(client.send("a@x.test", {"b@y.test"}, kMessage).ok());
        client.quit();
        // The trace is closed before its file is read back, so the search below covers the
        // finished log.
        trace->close();

        std::string text = dir.read(file);
        // This positive check gives the negative ones their meaning: an empty trace would also
        // contain no secret.
        EXPECT_TRUE(contains(text, "MAIL FROM:<a@x.test>")) << text;
        // "secret", its Base64, and the PLAIN response for user/secret
        for (const char* secret : {"secret", "c2VjcmV0", "AHMyIYPRs7KhncL7"}) {
            EXPECT_FALSE(contains(text, secret)) << text;
        }
    }
}

// A hyphen after the code means that more lines follow. A client that stopped at the first "220-"
// line would take the next one for the answer to EHLO and from then on be one reply behind, so the
// capabilities below would be wrong.
TEST(SmtpClient, ReadsAMultiLineGreetingWhole) {
    FakeSmtpServer server;
    server.addOverride({"CONNECT", 0, FakeSmtpServer::Action::Reply,
                        "220-fake.example ESMTP\r\n220-no bulk mail\r\n220 ready"});
    SmtpClient client(settingsFor(server));
    SmtpResult result = client.connect();
    ASSERT_TRUE(result.ok()) << result.text;
    EXPECT_NE(std::find(client.capabilities().begin(), client.capabilities().end(), "PIPELINING"),
              client.capabilities().end());
    result = client.send("a@x.test", {"b@y.test"}, kMessage);
    EXPECT_TRUE(result.ok()) << result.text;
}

TEST(SmtpClient, FallsBackToHeloWhenEhloIsRefused) {
    FakeSmtpServer::Options options;
    options.ehlo = false;
    FakeSmtpServer server(options);
    SmtpClient client(settingsFor(server));
    SmtpResult result = client.connect();
    ASSERT_TRUE(result.ok()) << result.text;
    // A HELO reply lists no extensions, so the capabilities must be empty after the fallback.
    EXPECT_TRUE(client.capabilities().empty());
    result = client.send("a@x.test", {"b@y.test"}, kMessage);
    ASSERT_TRUE(result.ok()) << result.text;
    std::vector<std::string> commands = server.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "EHLO client.test");
    EXPECT_EQ(commands[1], "HELO client.test");
    EXPECT_EQ(server.messages().size(), 1u);
}

// Checks how a server's reply is turned into a step, a kind and a text, and whether the connection
// can still be used afterwards.
TEST(SmtpClient, RefusalsCarryTheServerLinesAndTheirKind) {
    struct Case {
        const char* name;
        std::string command;
        std::string reply;
        SmtpStep step;
        SmtpFailure failure;
        std::string text;  // the whole failure text, or a part of it when `exact` is off
        bool exact;
        bool usableAfter;  // the next message goes through on the same connection
    };
    // The kind follows the first digit: 5xx is Permanent and 4xx Temporary. A reply that does not
    // fit the step, such as 354 to MAIL, or that has no code at all is Protocol. The "." entries
    // stand for the reply after the message data. In the multi-line case the CRLF between reply
    // lines becomes a single line feed in the text.
    const std::vector<Case> cases = {
        {"unknown user", "RCPT", "550 5.1.1 <b@y.test>: Recipient address rejected: User unknown",
         SmtpStep::RecipientTo, SmtpFailure::Permanent,
         "RCPT TO:<b@y.test> refused: 550 5.1.1 <b@y.test>: Recipient address rejected: User "
         "unknown",
         true, true},
        {"multi-line refusal", "RCPT",
         "550-5.1.2 Bad destination mailbox\r\n550 5.1.2 Check MX records", SmtpStep::RecipientTo,
         SmtpFailure::Permanent, "550-5.1.2 Bad destination mailbox\n550 5.1.2 Check MX records",
         false, true},
        {"sender deferred", "MAIL", "451 4.3.0 try later", SmtpStep::MailFrom,
         SmtpFailure::Temporary, "MAIL FROM:<a@x.test> refused: 451 4.3.0 try later", true, true},
        {"recipient deferred", "RCPT", "450 4.2.0 mailbox busy", SmtpStep::RecipientTo,
         SmtpFailure::Temporary, "450 4.2.0 mailbox busy", false, true},
        {"DATA refused", "DATA", "554 5.5.1 Error: no valid recipients", SmtpStep::Data,
         SmtpFailure::Permanent, "DATA refused: 554 5.5.1 Error: no valid recipients", true, true},
        {"message refused", ".", "552 5.3.4 Message too big", SmtpStep::Message,
         SmtpFailure::Permanent, "Message refused: 552 5.3.4 Message too big", true, true},
        {"message deferred", ".", "451 4.3.0 queue full", SmtpStep::Message, SmtpFailure::Temporary,
         "451 4.3.0 queue full", false, true},
        {"server closing", "RCPT", "421 4.4.2 closing connection", SmtpStep::RecipientTo,
         SmtpFailure::Temporary, "421 4.4.2 closing connection", false, false},
        {"unexpected code", "MAIL", "354 go ahead", SmtpStep::MailFrom, SmtpFailure::Protocol,
         "354 go ahead", false, false},
        {"not SMTP", "RCPT", "hello there", SmtpStep::RecipientTo, SmtpFailure::Protocol,
         "hello there", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSmtpServer server;
        // The 1 limits the override to the first such command, so the second send below gets the
        // server's normal answer.
        server.addOverride({c.command, 1, FakeSmtpServer::Action::Reply, c.reply});
        SmtpClient client(settingsFor(server));
        ASSERT_TRUE(client.connect().ok());

        SmtpResult result = client.send("a@x.test", {"b@y.test"}, kMessage);
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(result.failure, c.failure);
        if (c.exact) {
            EXPECT_EQ(result.text, c.text);
        } else {
            EXPECT_TRUE(contains(result.text, c.text)) << result.text;
        }
        EXPECT_TRUE(server.messages().empty());
        // A plain refusal leaves the connection open. After 421 the server is closing, and after a
        // Protocol failure the two sides may no longer agree on where they are, so both must leave
        // the client disconnected.
        EXPECT_EQ(client.connected(), c.usableAfter);
        if (c.usableAfter) {
            // Sends again without reconnecting, which works only if the refused transaction left
            // nothing behind on either side.
            result = client.send("a@x.test", {"b@y.test"}, kMessage);
            EXPECT_TRUE(result.ok()) << result.text;
            EXPECT_EQ(server.messages().size(), 1u);
        }
    }
}

// Shows that the wording alone is not enough. The 450 reply also says "User unknown", but it is
// temporary and the address may work later, so it must not count as undeliverable.
TEST(SmtpClient, UnknownUserIsRecognisedOnlyInPermanentRefusals) {
    struct Case {
        const char* reply;
        bool undeliverable;
    };
    const std::array cases = {
        Case{"550 5.1.1 <b@y.test>: Recipient address rejected: User unknown", true},
        Case{"550 5.1.1 user unknown", true},
        Case{"450 4.1.1 <b@y.test>: User unknown in local recipient table (try later)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeSmtpServer server;
        server.addOverride({"RCPT", 0, FakeSmtpServer::Action::Reply, c.reply});
        SmtpClient client(settingsFor(server));
        ASSERT_TRUE(client.connect().ok());
        SmtpResult result = client.send("a@x.test", {"b@y.test"}, kMessage);
        ASSERT_FALSE(result.ok());
        // Compares in upper case because the replies differ in spelling: "User unknown" in one,
        // "user unknown" in another.
        EXPECT_TRUE(contains(upper(result.text), "USER UNKNOWN")) << result.text;
        EXPECT_EQ(result.permanent() && contains(upper(result.text), "USER UNKNOWN"),
                  c.undeliverable);
    }
}

// A stall or a drop must be reported as Transport, with the step at which it happened, and must
// leave the client disconnected.
TEST(SmtpClient, AFailingConnectionIsATransportFailureOfItsStep) {
    struct Case {
        const char* name;
        std::string command;
        FakeSmtpServer::Action action;
        SmtpStep step;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"greeting stalls", "CONNECT", FakeSmtpServer::Action::Stall, SmtpStep::Greeting,
         "timed out"},
        {"drop at EHLO", "EHLO", FakeSmtpServer::Action::Drop, SmtpStep::Hello, "EHLO"},
        {"stall at RCPT", "RCPT", FakeSmtpServer::Action::Stall, SmtpStep::RecipientTo,
         "RCPT TO:<b@y.test>"},
        {"drop at DATA", "DATA", FakeSmtpServer::Action::Drop, SmtpStep::Data, "DATA"},
        {"drop after the data", ".", FakeSmtpServer::Action::Drop, SmtpStep::Message,
         "the message"},
        {"stall after the data", ".", FakeSmtpServer::Action::Stall, SmtpStep::Message,
         "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSmtpServer server;
        server.addOverride({c.command, 0, c.action, ""});
        SmtpSettings settings = settingsFor(server);
        // Short enough that the stalling cases, which last until the timeout, do not hold up the
        // run.
        settings.timeout = 300ms;
        SmtpClient client(settings);

        SmtpResult result = client.connect();
        // The greeting and EHLO cases already fail in connect, and that result is the one checked.
        // The others get through connect and fail in send.
        if (result.ok()) {
            result = client.send("a@x.test", {"b@y.test"}, kMessage);
        }
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(result.failure, SmtpFailure::Transport);
        EXPECT_TRUE(contains(result.text, c.text)) << result.text;
        EXPECT_FALSE(client.connected());
        EXPECT_TRUE(server.messages().empty());
        // Sending on the dead connection has to fail as Transport again; the client does not
        // reconnect by itself.
        EXPECT_TRUE(client.send("a@x.test", {"b@y.test"}, kMessage).failure ==
                    SmtpFailure::Transport);
    }
}

TEST(SmtpClient, NoServerListeningFailsAtConnect) {
    int port = 0;
    {
        // The server exists just long enough to be given a port. Once the block ends it is
        // destroyed, leaving a port number on which nothing should be listening.
        FakeSmtpServer gone;
        port = gone.port();
    }
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.timeout = 2s;
    SmtpClient client(settings);
    SmtpResult result = client.connect();
    EXPECT_EQ(result.step, SmtpStep::Connect);
    EXPECT_EQ(result.failure, SmtpFailure::Transport);
    // The text must name host and port together, so that a wrong setting can be recognised from
    // the message.
    EXPECT_TRUE(contains(result.text, "127.0.0.1:" + std::to_string(port))) << result.text;
}

// Addresses are placed inside "MAIL FROM:<...>" and "RCPT TO:<...>", so a line break or a closing
// bracket within one would change the command.
TEST(SmtpClient, AddressesThatCouldInjectCommandsAreRefusedUnsent) {
    struct Case {
        const char* name;
        std::string from;
        std::vector<std::string> recipients;
        SmtpStep step;
    };
    const std::vector<Case> cases = {
        {"line break in sender",
         "a@x.test>\r\nRCPT TO:<evil@z.test",
         {"b@y.test"},
         SmtpStep::MailFrom},
        {"line break in recipient", "a@x.test", {"b@y.test\r\nDATA"}, SmtpStep::RecipientTo},
        {"bracket in recipient", "a@x.test", {"b@y.test> NOTIFY=NEVER"}, SmtpStep::RecipientTo},
        {"no recipient", "a@x.test", {}, SmtpStep::RecipientTo},
        {"empty recipient", "a@x.test", {"<>"}, SmtpStep::RecipientTo},
    };
    FakeSmtpServer server;
    SmtpClient client(settingsFor(server));
    ASSERT_TRUE(client.connect().ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpResult result = client.send(c.from, c.recipients, kMessage);
        EXPECT_EQ(result.failure, SmtpFailure::Local);
        EXPECT_EQ(result.step, c.step);
    }
    // Holds for the bad recipients too, so the recipients must be checked before MAIL is sent and
    // not when their turn comes. Since nothing went out, the connection remains usable.
    EXPECT_FALSE(sawCommandStartingWith(server, "MAIL"));
    EXPECT_TRUE(client.connected());
}

TEST(SmtpClient, InterruptEndsAWaitingCall) {
    FakeSmtpServer server;
    server.addOverride({"RCPT", 0, FakeSmtpServer::Action::Stall, ""});
    SmtpSettings settings = settingsFor(server);
    settings.timeout = 0ms;  // would wait for ever
    SmtpClient client(settings);
    ASSERT_TRUE(client.connect().ok());
    // The interrupt has to come from another thread because send blocks this one. Waiting for the
    // stall first makes sure that the client has sent RCPT and is not interrupted at an earlier
    // step.
    std::thread stopper([&] {
        if (server.waitForStalled()) {
            client.interrupt();
        }
    });
    SmtpResult result = client.send("a@x.test", {"b@y.test"}, kMessage);
    // Joined before the client and server go out of scope, as the thread uses both by reference;
    // destroying a joinable std::thread would also end the program.
    stopper.join();
    EXPECT_EQ(result.failure, SmtpFailure::Transport);
    EXPECT_EQ(result.step, SmtpStep::RecipientTo);
}

// Checks the fake server without SmtpClient, so that a fault in the double is not mistaken for one
// in the client.
TEST(FakeSmtpServer, AnswersPipelinedCommandsInOrder) {
    FakeSmtpServer server;
    ConnectionSettings settings;
    settings.timeout = 10s;
    ConnectResult connected = connectTcp("127.0.0.1", server.port(), settings, 10s);
    ASSERT_TRUE(connected.connection) << connected.status.text;
    SocketConnection& connection = *connected.connection;
    std::string line;
    // Takes the greeting off the stream first, so that the list below starts with the answer to
    // HELO.
    ASSERT_TRUE(connection.readLine(line).ok());
    // The whole dialogue goes out in one write, message data included. The server has to split it
    // itself and switch to reading data and back at the right lines.
    ASSERT_TRUE(connection
                    .writeBlock("HELO c\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nDATA\r\n"
                                "..x\r\n.\r\nQUIT\r\n")
                    .ok());
    std::vector<std::string> replies;
    // Ends when the server closes the connection after QUIT. Only the three-digit codes are kept,
    // as the wording of the replies does not matter here.
    while (connection.readLine(line).ok()) {
        replies.push_back(line.substr(0, 3));
    }
    // In order: HELO, MAIL and RCPT give 250, DATA gives 354, the closing dot 250 and QUIT 221.
    EXPECT_EQ(replies, (std::vector<std::string>{"250", "250", "250", "354", "250", "221"}));
    ASSERT_TRUE(server.waitForMessages(1));
    // The line went out as "..x" and is stored as ".x", so the server removes one dot; the closing
    // "." line is not part of the message.
    EXPECT_EQ(server.messages()[0].data, ".x\r\n");
}

}  // namespace
}  // namespace kestrova
