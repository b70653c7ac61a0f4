/*
 * Drives outgoing mail sessions end to end over loopback sockets: a test client talks to the
 * listener, the relay passes its commands on to a fake SMTP server, and the replies come back the
 * same way. A test may script a server answer, then sends envelope and text and compares the codes
 * the client read with what the server stored and what reached the sent list, known list, progress
 * rows or trace. Relay and test share the fixture's lists and options, so options are changed
 * before the client connects. Replies are read by count; one left unread would be taken for the
 * answer to the next command.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lists/known_list.h"
#include "platform/net_debug_trace.h"
#include "platform/net_listener.h"
#include "platform/net_tcp_client.h"
#include "pop3/sent_list.h"
#include "smtp/outgoing_header.h"
#include "smtp/smtp_relay.h"
#include "support/fake_smtp_server.h"
#include "support/incoming_lists_fixture.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using test::FakeSmtpServer;

// The whole outgoing side: a listener with the relay, the outgoing processing over the
// lists of a fixture, and a fake SMTP server behind it.
class SmtpSessionTest : public ::testing::Test {
  protected:
    // The initializers run in the order the members are declared: the lists in f exist before the
    // outgoing processing that is built from them, and the server is up before its port is read in
    // the body. The clock is passed as a lambda on f.now, so a later change of f.now is seen.
    explicit SmtpSessionTest(FakeSmtpServer::Options serverOptions = {})
        : server(std::move(serverOptions)),
          outgoing(f.keys, f.known, f.logs, f.sentList, f.options, f.modes, f.ui, f.random,
                   [this] { return f.now; }) {
        TypeAccountRecord& account = f.accounts[0];
        account.SMTPServerAddress = "127.0.0.1";
        account.SMTPServerPort = server.port();
        account.SMTPServerTimeout = 1;
        f.options.outgoing.AddToKnown = "AUTO";
        f.options.outgoing.AutoKeyGeneration = false;
        auto context = std::make_shared<SmtpRelayContext>(f.accounts, f.options, f.ui);
        // A plain pointer to a member, so the context does not keep the processing alive; the
        // fixture has to outlive whatever uses the context.
        context->outgoing = &outgoing;
        context->trace = trace;
        // The context is filled in through the non-const pointer first, because the member gives
        // const access only.
        relayContext = context;
        listener.setEvents(makeSmtpRelayEvents(context));
        listener.setSettings(smtpListenerSettings());
    }

    // Starting here and not in the constructor allows a fatal assertion, which a constructor
    // cannot use. An empty string means success; on failure the test body is skipped.
    void SetUp() override { ASSERT_EQ(listener.start(), ""); }

    // A client connected to the relay, past the greeting and (with `greet`) EHLO.
    std::unique_ptr<SocketConnection> connect(bool greet = true) {
        ConnectionSettings settings;
        settings.timeout = 10s;
        ConnectResult result = connectTcp("127.0.0.1", listener.port(), settings, 5s);
        EXPECT_TRUE(result.status.ok()) << result.status.text;
        // On failure the checks above are recorded but the function goes on and returns null,
        // which is why callers assert the result before they use it.
        if (result.connection) {
            // The greeting is read even without `greet`; otherwise it would be taken for the reply
            // to the caller's first command.
            EXPECT_EQ(reply(*result.connection).substr(0, 3), "220");
            if (greet) {
                EXPECT_EQ(exchange(*result.connection, "EHLO me\r\n", 1)[0], "250");
            }
        }
        // The connection is a member of a local object, so it is not moved implicitly on return.
        return std::move(result.connection);
    }

    // One complete reply, continuation lines included, each line ended by "\n".
    static std::string reply(SocketConnection& client) {
        std::string text;
        for (;;) {
            std::string line;
            if (!client.readLine(line).ok()) {
                // The marker makes a lost connection fail a comparison: with nothing read before
                // it, the first three characters are "<cl", which equals no reply code.
                return text + "<closed>";
            }
            text += line + "\n";
            // A hyphen in the fourth column announces another line of the same reply. "250-first"
            // reads on, while "250 last" or a bare "250" ends the reply.
            if (line.size() < 4 || line[3] != '-') {
                return text;
            }
        }
    }

    // Sends `block` as it is and answers the first three characters of each of the
    // `count` replies that follow.
    static std::vector<std::string> exchange(SocketConnection& client, const std::string& block,
                                             int count) {
        // The block may hold several pipelined commands or a whole message, so `count` must equal
        // the number of replies it causes. Callers that index [0] need at least one.
        EXPECT_TRUE(client.writeBlock(block).ok());
        std::vector<std::string> codes;
        for (int i = 0; i < count; ++i) {
            codes.push_back(reply(client).substr(0, 3));
        }
        return codes;
    }

    // The envelope of one message for `recipients`, sent one command at a time.
    static void envelope(SocketConnection& client, const std::string& from,
                         const std::vector<std::string>& recipients) {
        EXPECT_EQ(exchange(client, "MAIL FROM:<" + from + ">\r\n", 1)[0], "250");
        for (const std::string& to : recipients) {
            EXPECT_EQ(exchange(client, "RCPT TO:<" + to + ">\r\n", 1)[0], "250");
        }
        // Code 354 means the server side now expects message text, so the next thing the caller
        // sends must be the text with its closing dot line.
        EXPECT_EQ(exchange(client, "DATA\r\n", 1)[0], "354");
    }

    std::vector<ASentAddress> sentRecords() const { return f.sentList.snapshot(); }

    // The order of these members matters. Destruction runs backwards, so the listener goes first,
    // while the context, the trace, the outgoing processing, the server and the lists still exist.
    test::IncomingListsFixture f;
    FakeSmtpServer server;
    OutgoingContext outgoing;
    std::shared_ptr<DebugTrace> trace = std::make_shared<DebugTrace>();
    std::shared_ptr<const SmtpRelayContext> relayContext;
    Listener listener;
};

TEST_F(SmtpSessionTest, PipelinedCommandsGetTheirRepliesInOrderAndARefusedRecipientIsDropped) {
    server.addOverride({"RCPT", 1, FakeSmtpServer::Action::Reply, "550 5.1.1 no such user"});
    auto client = connect(false);
    ASSERT_TRUE(client);
    // Five commands go out in one write, before any reply is read, so the relay has to keep the
    // unread commands and answer them one after another.
    ASSERT_TRUE(client
                    ->writeBlock("EHLO me\r\nMAIL FROM:<me@home.example>\r\n"
                                 "RCPT TO:<bad@x.example>\r\nRCPT TO:<good@y.example>\r\n"
                                 "DATA\r\n")
                    .ok());
    const std::string ehlo = reply(*client);
    EXPECT_EQ(ehlo.substr(0, 4), "250-");
    // PIPELINING is not offered in the EHLO reply, yet the commands already sent together are
    // still answered in order.
    EXPECT_EQ(ehlo.find("PIPELINING"), std::string::npos) << ehlo;
    std::vector<std::string> codes;
    for (int i = 0; i < 4; ++i) {
        codes.push_back(reply(*client).substr(0, 3));
    }
    // The replies belong to MAIL, the refused RCPT, the accepted RCPT and DATA. One accepted
    // recipient is enough for DATA to go through.
    EXPECT_EQ(codes, (std::vector<std::string>{"250", "550", "250", "354"}));
    EXPECT_EQ(exchange(*client,
                       "From: me@home.example\r\nTo: bad@x.example, good@y.example\r\n"
                       "Message-ID: <m1@home.example>\r\n\r\nbody\r\n.\r\n",
                       1),
              std::vector<std::string>{"250"});
    ASSERT_TRUE(server.waitForMessages(1));
    // The To header names both addresses, so this and the records below show that the accepted
    // envelope recipients decide, not the header.
    EXPECT_EQ(server.messages()[0].recipients, std::vector<std::string>{"good@y.example"});

    const std::vector<ASentAddress> sent = sentRecords();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ToAddress, "good@y.example");
    EXPECT_EQ(sent[0].FromAddress, "me@home.example");
    EXPECT_EQ(sent[0].MessageId, "<m1@home.example>");
    // The flag is a character, so '0' is compared and not the number 0.
    EXPECT_EQ(sent[0].IsChallenge, '0');
    const std::vector<AFriend> known = f.known.snapshot();
    // With AddToKnown set to "AUTO" the accepted addressee joins the known list, which was empty
    // before; the refused one must not appear.
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].FriendEMail, "good@y.example");
}

TEST_F(SmtpSessionTest, AHeaderSplitAcrossPiecesIsProcessedOnce) {
    // The known entry supplies two keys. In the expected header below, the sixth field becomes the
    // display name of the sender and the fifth that of the addressee.
    f.known.append({"Friend", "a@x.example", "H", "TO", "KEY777777", "KEY654321", ""});
    auto client = connect();
    ASSERT_TRUE(client);
    envelope(*client, "me@home.example", {"a@x.example"});
    // The cuts fall at awkward places: inside an address, inside a field name, between CR and LF,
    // inside the body, and between the final dot and its line end. A parser that looks at one
    // piece at a time would miss the header end or the message end.
    const std::vector<std::string> pieces = {"From: me@home.example\r\nTo: a@",
                                             "x.example\r\nSubj",
                                             "ect: s\r",
                                             "\n\r\nbo",
                                             "dy\r\n.",
                                             "\r\n"};
    for (const std::string& piece : pieces) {
        ASSERT_TRUE(client->writeBlock(piece).ok());
        std::this_thread::sleep_for(20ms);  // let each piece arrive on its own
    }
    // Six writes make one message and therefore give a single reply.
    EXPECT_EQ(reply(*client).substr(0, 3), "250");
    ASSERT_TRUE(server.waitForMessages(1));
    // An exact comparison also proves that processing ran once, since a second pass would show as
    // another X-Mailer line or a changed name.
    EXPECT_EQ(server.messages()[0].data,
              "From: \"KEY654321\" <me@home.example>\r\nTo: \"KEY777777\" <a@x.example>\r\n"
              "Subject: s\r\nX-Mailer: " +
                  outgoingMailerName() + "\r\n\r\nbody\r\n");
    EXPECT_EQ(sentRecords().size(), 1u);
}

TEST_F(SmtpSessionTest, MessageTextPassesAsItCame) {
    struct Case {
        const char* name;
        std::string text;      // as the client sends it, after DATA, without the "." line
        std::string received;  // as the server keeps it (dot-stuffing undone)
        std::size_t known;     // known addressees afterwards
    };
    const std::string longLine = "X-Long: " + std::string(1000, 'a') + "\r\n";
    std::string hugeHeader = "From: me@home.example\r\nTo: n@x.example\r\n";
    // Each added line is 1010 bytes long, 8 for the name, 1000 for the value and 2 for the line
    // end, so the header ends just over the limit, by at most that much.
    while (hugeHeader.size() <= kMaxOutgoingHeader) {
        hugeHeader += longLine;
    }
    const std::string mailer = "X-Mailer: " + outgoingMailerName() + "\r\n";
    // In the first case "..one", "..." and ".." lose one dot each and arrive as ".one", ".." and
    // ".", and the X-Mailer line goes before the blank line. Without a body it simply ends the
    // text. The oversized header gets no X-Mailer line and its addressee does not become known.
    const std::vector<Case> cases = {
        {"dot-stuffed body lines", "To: n@x.example\r\n\r\n..one\r\n...\r\n..\r\nend\r\n",
         "To: n@x.example\r\n" + mailer + "\r\n.one\r\n..\r\n.\r\nend\r\n", 1},
        {"header without body", "To: n@x.example\r\n", "To: n@x.example\r\n" + mailer, 1},
        {"header over the limit passes unmodified", hugeHeader + "\r\nbody\r\n",
         hugeHeader + "\r\nbody\r\n", 0},
    };
    auto client = connect();
    ASSERT_TRUE(client);
    // The cases share one connection, so the server's messages and the sent records add up, and
    // this counter is the expected total for both.
    std::size_t messages = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The known list, in contrast, is emptied so that its size shows the effect of one case.
        f.known.assign({});
        envelope(*client, "me@home.example", {"n@x.example"});
        // The texts end with a line break, so the dot added here stands on its own line and ends
        // the message.
        EXPECT_EQ(exchange(*client, c.text + ".\r\n", 1)[0], "250");
        ASSERT_TRUE(server.waitForMessages(++messages));
        // Comparing inside EXPECT_TRUE keeps a failure from printing the oversized text.
        EXPECT_TRUE(server.messages().back().data == c.received);
        EXPECT_EQ(f.known.size(), c.known);
        // A message that passes unmodified is registered as sent all the same.
        EXPECT_EQ(sentRecords().size(), messages);
        EXPECT_EQ(sentRecords().back().ToAddress, "n@x.example");
    }
}

TEST_F(SmtpSessionTest, OnlyAMessageTheServerAcceptsIsRegistered) {
    // The override answers the first end of message, so the envelope is accepted and the refusal
    // comes only after the text.
    server.addOverride({".", 1, FakeSmtpServer::Action::Reply, "554 5.7.1 rejected"});
    auto client = connect();
    ASSERT_TRUE(client);
    const std::string text = "From: me@home.example\r\nTo: a@x.example\r\n\r\nhi\r\n.\r\n";
    envelope(*client, "me@home.example", {"a@x.example"});
    EXPECT_EQ(exchange(*client, text, 1)[0], "554");
    EXPECT_TRUE(sentRecords().empty());
    // The same session carries on after the refusal. The second recipient is missing from the To
    // header, yet it must get a record of its own.
    envelope(*client, "me@home.example", {"a@x.example", "b@y.example"});
    EXPECT_EQ(exchange(*client, text, 1)[0], "250");
    const std::vector<ASentAddress> sent = sentRecords();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].ToAddress, "a@x.example");
    EXPECT_EQ(sent[1].ToAddress, "b@y.example");
    // Registered records reach the file at once.
    SentList reloaded(f.data.path("SentAddress.dat"), f.options, f.ui, [this] { return f.now; });
    ASSERT_TRUE(reloaded.LoadSentList());
    EXPECT_EQ(reloaded.snapshot().size(), 2u);
}

TEST_F(SmtpSessionTest, EnvelopeAddressesAreTakenFromThePaths) {
    f.options.outgoing.AddToKnown = "NOT";
    auto client = connect();
    ASSERT_TRUE(client);
    const std::string text = "To: a@x.example\r\n\r\nhi\r\n.\r\n";
    // Parameters after the closing bracket must not end up in the address, and a recipient without
    // a domain, such as postmaster, is kept as it is.
    EXPECT_EQ(exchange(*client,
                       "MAIL FROM:<me@home.example> SIZE=100\r\n"
                       "RCPT TO:<a@x.example> NOTIFY=SUCCESS,FAILURE\r\n"
                       "RCPT TO:<postmaster>\r\nDATA\r\n",
                       4),
              (std::vector<std::string>{"250", "250", "250", "354"}));
    EXPECT_EQ(exchange(*client, text, 1)[0], "250");
    // A null sender keeps the sender of the message before.
    EXPECT_EQ(exchange(*client, "MAIL FROM:<>\r\nRCPT TO:<b@y.example>\r\nDATA\r\n", 3),
              (std::vector<std::string>{"250", "250", "354"}));
    EXPECT_EQ(exchange(*client, text, 1)[0], "250");
    const std::vector<ASentAddress> sent = sentRecords();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].ToAddress, "a@x.example");
    EXPECT_EQ(sent[1].ToAddress, "postmaster");
    EXPECT_EQ(sent[2].ToAddress, "b@y.example");
    // This covers the third record too, whose message was sent with an empty path.
    for (const ASentAddress& record : sent) {
        EXPECT_EQ(record.FromAddress, "me@home.example");
    }
}

TEST_F(SmtpSessionTest, QuitInsideAnAddressDoesNotEndTheMessage) {
    auto client = connect();
    ASSERT_TRUE(client);
    envelope(*client, "quit@home.example", {"QUIT@x.example"});
    // The word stands in the envelope, in the header and alone on a body line; none of these may
    // be taken for the command.
    EXPECT_EQ(exchange(*client, "To: QUIT@x.example\r\nSubject: quit\r\n\r\nQUIT\r\n.\r\n", 1)[0],
              "250");
    ASSERT_TRUE(server.waitForMessages(1));
    // The X-Mailer line shows that the outgoing processing still ran on this message.
    EXPECT_NE(server.messages()[0].data.find("X-Mailer: "), std::string::npos);
    ASSERT_EQ(sentRecords().size(), 1u);
    EXPECT_EQ(sentRecords()[0].FromAddress, "quit@home.example");
    // The session is still open, and outside a message the same word is a command again.
    EXPECT_EQ(exchange(*client, "QUIT\r\n", 1)[0], "221");
}

TEST_F(SmtpSessionTest, ProgressRowsFollowTheSession) {
    auto client = connect();
    ASSERT_TRUE(client);
    for (int i = 0; i < 2; ++i) {
        envelope(*client, "me@home.example", {"a@x.example"});
        EXPECT_EQ(exchange(*client, "To: a@x.example\r\n\r\nhi\r\n.\r\n", 1)[0], "250");
    }
    EXPECT_EQ(exchange(*client, "QUIT\r\n", 1)[0], "221");
    ASSERT_TRUE(server.waitForSessionsEnded(1));
    client.reset();
    std::vector<ScriptedUserInterface::ProgressUpdate> updates;
    // The rows are polled because updates may still arrive after the client has gone, for about 5
    // seconds at most (500 times 10 ms). A removal as last update is not enough to stop, since one
    // also follows the first message; six updates are needed too.
    for (int i = 0; i < 500 && (updates.empty() || !updates.back().removed || updates.size() < 6);
         ++i) {
        std::this_thread::sleep_for(10ms);
        updates = f.ui.progressUpdates();
    }
    std::vector<std::string> seen;
    for (const auto& update : updates) {
        EXPECT_EQ(update.row, (ProgressRowId{"0001", '1', false}));
        // An update is flattened to one string: "-" for a removal, otherwise text and counter, so
        // an empty counter leaves "Connecting...|".
        seen.push_back(update.removed ? "-" : update.text + "|" + update.counter);
    }
    // Connecting shows once because both messages use the same session. The counter goes from 1 to
    // 2, the row is removed after each message, and one more removal comes last although the row
    // is already gone.
    EXPECT_EQ(seen, (std::vector<std::string>{"Connecting...|", "Sending message...|1", "-",
                                              "Sending message...|2", "-", "-"}));
}

class SmtpAuthSessionTest : public SmtpSessionTest {
  protected:
    SmtpAuthSessionTest() : SmtpSessionTest(authServer()) {}

    // Static because it runs to produce the argument of the base constructor, before any part of
    // the object exists.
    static FakeSmtpServer::Options authServer() {
        FakeSmtpServer::Options options;
        options.requireAuth = true;
        return options;
    }
};

TEST_F(SmtpAuthSessionTest, AuthExchangeIsRelayedAndMaskedInTheTrace) {
    f.options.general.SaveDebugInfo = true;
    // The trace is opened before the client connects so that the session is recorded from its
    // start.
    ASSERT_EQ(trace->open(f.data.path("DebugOutgoingMail.log")), "");
    auto client = connect();
    ASSERT_TRUE(client);
    // "user" and "secret" in base64.
    EXPECT_EQ(exchange(*client, "AUTH LOGIN\r\n", 1)[0], "334");
    EXPECT_EQ(exchange(*client, "dXNlcg==\r\n", 1)[0], "334");
    EXPECT_EQ(exchange(*client, "c2VjcmV0\r\n", 1)[0], "235");
    envelope(*client, "me@home.example", {"a@x.example"});
    EXPECT_EQ(exchange(*client, "To: a@x.example\r\n\r\nhi\r\n.\r\n", 1)[0], "250");
    EXPECT_EQ(exchange(*client, "QUIT\r\n", 1)[0], "221");
    ASSERT_TRUE(server.waitForMessages(1));
    ASSERT_TRUE(server.waitForSessionsEnded(1));
    // The session has ended and the trace is closed before the file is read, so no line is still
    // on its way.
    trace->close();
    std::ifstream file(f.data.path("DebugOutgoingMail.log"));
    std::stringstream content;
    content << file.rdbuf();
    // The command itself stays readable while the two answers are absent. The envelope line
    // further down shows that masking ends with the exchange.
    EXPECT_NE(content.str().find("AUTH LOGIN"), std::string::npos);
    EXPECT_EQ(content.str().find("dXNlcg=="), std::string::npos);
    EXPECT_EQ(content.str().find("c2VjcmV0"), std::string::npos);
    EXPECT_NE(content.str().find("MAIL FROM:<me@home.example>"), std::string::npos);
}

}  // namespace
}  // namespace kestrova
