/*
 * Drives the fake POP3 server through the real socket client and pins down the replies, faults and
 * TLS modes it can be set up for. The fixture fills a server with three messages; a test then
 * plans its faults, connects or logs in, and sends commands one by one. Each connection starts
 * with a greeting that must be read before the first command, or replies and commands fall out of
 * step. Tests that need special options build their own server, because the options go in through
 * its constructor.
 */
#include "support/fake_pop3_server.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/net_tcp_client.h"
#include "support/temp_data_dir.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;
using FaultAction = FakePop3Server::FaultAction;

// 67 octets with its CRLF line ends; the sizes expected below build on this.
const char kFirst[] =
    "From: alice@example.org\r\nSubject: one\r\n\r\nbody line 1\r\nbody line 2\r\n";
// A body with lines that need dot-stuffing, and LF line ends to be normalised.
const char kSecond[] = "From: bob@example.org\nSubject: two\n\n.hidden\n.\nlast\n";
const char kThird[] = "From: carol@example.org\r\nSubject: three\r\n\r\nthird\r\n";

// SetUp() adds the messages but does not connect, so a test can still add faults before its
// session starts.
class FakePop3Session : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order fixes the message numbers 1 to 3 and the ids uid-1 to uid-3.
        for (const char* text : {kFirst, kSecond, kThird}) {
            m_server.addMessage(text);
        }
    }

    void connect() {
        ConnectionSettings settings;
        settings.timeout = 10s;
        ConnectResult result = connectTcp("127.0.0.1", m_server.port(), settings, 5s);
        ASSERT_TRUE(result.status.ok()) << result.status.text;
        m_connection = std::move(result.connection);
        std::string greeting;
        ASSERT_TRUE(m_connection->readLine(greeting).ok());
        ASSERT_EQ(greeting, m_server.greeting());
    }

    void login() {
        connect();
        EXPECT_EQ(command("USER user"), "+OK");
        EXPECT_EQ(command("PASS secret"), "+OK maildrop ready");
    }

    // For one-line replies. A failed read comes back as its error text in angle brackets, so the
    // caller's comparison fails and shows the reason.
    std::string command(const std::string& line) {
        EXPECT_TRUE(m_connection->writeLine(line).ok());
        std::string reply;
        LineStatus status = m_connection->readLine(reply);
        return status.ok() ? reply : "<" + status.text + ">";
    }

    // Returns the reply as sent, with status line, doubled dots and the closing dot. When reading
    // fails, the part already received is kept in front of the error text.
    std::string multiLine(const std::string& line) {
        EXPECT_TRUE(m_connection->writeLine(line).ok());
        std::string reply;
        LineStatus status = m_connection->readMultiLineReply(reply);
        return status.ok() ? reply : reply + "<" + status.text + ">";
    }

    // Declared before the connection, so it is destroyed after it.
    FakePop3Server m_server;
    std::unique_ptr<SocketConnection> m_connection;
};

TEST_F(FakePop3Session, AnswersAScriptedSession) {
    login();
    const std::string first = kFirst;
    // kSecond as the server must hold it: six LF become CRLF, which takes it from 51 to 57 octets.
    const std::string second =
        "From: bob@example.org\r\nSubject: two\r\n\r\n.hidden\r\n.\r\nlast\r\n";
    const std::string third = kThird;
    // 67 + 57 + 50 gives "+OK 3 174".
    EXPECT_EQ(command("STAT"),
              "+OK 3 " + std::to_string(first.size() + second.size() + third.size()));
    EXPECT_EQ(multiLine("LIST"), "+OK\r\n1 " + std::to_string(first.size()) + "\r\n2 " +
                                     std::to_string(second.size()) + "\r\n3 " +
                                     std::to_string(third.size()) + "\r\n.\r\n");
    EXPECT_EQ(command("LIST 2"), "+OK 2 " + std::to_string(second.size()));
    EXPECT_EQ(multiLine("UIDL"), "+OK\r\n1 uid-1\r\n2 uid-2\r\n3 uid-3\r\n.\r\n");
    EXPECT_EQ(command("UIDL 3"), "+OK 3 uid-3");
    // TOP with 0 lines still sends the headers and the blank line after them, while the status
    // line gives the size of the whole message, 67.
    EXPECT_EQ(multiLine("TOP 1 0"),
              "+OK " + std::to_string(first.size()) +
                  " octets\r\nFrom: alice@example.org\r\nSubject: one\r\n\r\n.\r\n");
    EXPECT_EQ(multiLine("TOP 1 1"),
              "+OK " + std::to_string(first.size()) +
                  " octets\r\nFrom: alice@example.org\r\nSubject: one\r\n\r\nbody line 1\r\n.\r\n");

    // Dot-stuffed on the wire, the original after unstuffing.
    EXPECT_EQ(multiLine("RETR 2"), "+OK " + std::to_string(second.size()) +
                                       " octets\r\nFrom: bob@example.org\r\nSubject: "
                                       "two\r\n\r\n..hidden\r\n..\r\nlast\r\n.\r\n");
    // The same message again, now read in two steps: readLine() takes the status line, then
    // readMultiLine() takes the body, removes the added dots and leaves out the closing one. The
    // size in the status line stays 57, as it counts the text before stuffing.
    ASSERT_TRUE(m_connection->writeLine("RETR 2").ok());
    std::string status;
    ASSERT_TRUE(m_connection->readLine(status).ok());
    std::string text;
    ASSERT_TRUE(m_connection->readMultiLine(text, 10s).ok());
    EXPECT_EQ(text, second);

    EXPECT_EQ(command("RETR 4"), "-ERR no such message");
    EXPECT_EQ(command("DELE 1"), "+OK message deleted");
    EXPECT_EQ(command("RETR 1"), "-ERR no such message");
    // A deleted message no longer counts, but the others keep their numbers: 57 + 50 gives "+OK 2
    // 107".
    EXPECT_EQ(command("STAT"), "+OK 2 " + std::to_string(second.size() + third.size()));
    // Brings message 1 back, which is why uid-1 is still there after QUIT and only message 3 is
    // gone.
    EXPECT_EQ(command("RSET"), "+OK");
    EXPECT_EQ(command("DELE 3"), "+OK message deleted");
    EXPECT_EQ(command("NOOP"), "+OK");
    EXPECT_EQ(command("XTND"), "-ERR unknown command");
    // Deletions become real only with QUIT.
    EXPECT_EQ(m_server.remaining().size(), 3u);
    EXPECT_EQ(command("QUIT"), "+OK bye");

    std::vector<FakePop3Server::Message> remaining = m_server.remaining();
    ASSERT_EQ(remaining.size(), 2u);
    EXPECT_EQ(remaining[0].uid, "uid-1");
    EXPECT_EQ(remaining[1].uid, "uid-2");
    std::vector<std::string> commands = m_server.commands();
    // Guards the index accesses below.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "USER user");
    EXPECT_EQ(commands[1], "PASS secret");
    EXPECT_EQ(commands.back(), "QUIT");
}

TEST_F(FakePop3Session, RefusesWrongLoginsAndCommandsBeforeLogin) {
    connect();
    EXPECT_EQ(command("STAT"), "-ERR not logged in");
    EXPECT_EQ(command("USER user"), "+OK");
    // A refused login leaves the session open, so the next attempts use the same connection.
    EXPECT_EQ(command("PASS wrong"), "-ERR invalid login");
    EXPECT_EQ(command("APOP user 00000000000000000000000000000000"), "-ERR invalid login");

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // APOP proves the password by an MD5 digest over the timestamp followed by the password; the
    // order matters.
    std::string challenge = m_server.options().timestamp + m_server.options().password;
    EVP_Digest(challenge.data(), challenge.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        // High half of the byte first, in lower case: 0xAF becomes "af". The 16 bytes of MD5 give
        // 32 digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    EXPECT_EQ(command("APOP user " + hex), "+OK maildrop ready");
    // The first six characters hold the message count; the total size is not checked here.
    EXPECT_EQ(command("STAT").substr(0, 6), "+OK 3 ");
}

TEST_F(FakePop3Session, DroppedSessionDeletesNothing) {
    // The number counts uses of the command and is not a message number: "RETR 2" below is the
    // first RETR and succeeds, "RETR 3" is the second and is dropped.
    m_server.addFault({"RETR", 2, FaultAction::Drop});
    login();
    EXPECT_EQ(command("DELE 1"), "+OK message deleted");
    EXPECT_EQ(multiLine("RETR 2").substr(0, 4), "+OK ");
    std::string reply;
    ASSERT_TRUE(m_connection->writeLine("RETR 3").ok());
    EXPECT_EQ(m_connection->readLine(reply).error, LineError::Closed);
    // The client can see the connection close before the server has finished the session, so wait
    // before looking at the mailbox.
    ASSERT_TRUE(m_server.waitForSessionsEnded(1));
    // Message 1 is still there, because the session ended without QUIT.
    EXPECT_EQ(m_server.remaining().size(), 3u);
}

TEST_F(FakePop3Session, MisbehavesAtTheChosenCommand) {
    struct Case {
        FaultAction action;
        const char* reply;
    };
    const Case cases[] = {
        {FaultAction::Error, "-ERR injected failure"},
        {FaultAction::Garbage, "this is not a POP3 reply"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.reply);
        FakePop3Server server;
        server.addMessage(kFirst);
        // The first STAT is answered normally and the second gets the fault, so one session shows
        // both.
        server.addFault({"STAT", 2, item.action});
        ConnectResult result = connectTcp("127.0.0.1", server.port(), ConnectionSettings{}, 5s);
        ASSERT_TRUE(result.status.ok());
        SocketConnection& connection = *result.connection;
        std::string line;
        ASSERT_TRUE(connection.readLine(line, 10s).ok());
        // Each reply overwrites the last, so line ends up holding the answer to STAT.
        for (const char* step : {"USER user", "PASS secret", "STAT"}) {
            ASSERT_TRUE(connection.writeLine(step).ok());
            ASSERT_TRUE(connection.readLine(line, 10s).ok());
        }
        // Going through std::string leaves out the terminating zero that sizeof would count,
        // giving "+OK 1 67".
        EXPECT_EQ(line, "+OK 1 " + std::to_string(std::string(kFirst).size()));
        ASSERT_TRUE(connection.writeLine("STAT").ok());
        ASSERT_TRUE(connection.readLine(line, 10s).ok());
        EXPECT_EQ(line, item.reply);
        // The session goes on after the fault.
        ASSERT_TRUE(connection.writeLine("NOOP").ok());
        ASSERT_TRUE(connection.readLine(line, 10s).ok());
        EXPECT_EQ(line, "+OK");
    }
}

TEST_F(FakePop3Session, StallHoldsTheReplyUntilReleased) {
    m_server.addFault({"LIST", 1, FaultAction::Stall});
    login();
    ASSERT_TRUE(m_connection->writeLine("LIST").ok());
    // Makes sure the server has reached the stall, so the short timeout below is spent on a reply
    // that is really being held back.
    ASSERT_TRUE(m_server.waitForStalled());
    std::string reply;
    EXPECT_EQ(m_connection->readMultiLineReply(reply, 50ms).error, LineError::TimedOut);
    EXPECT_EQ(reply, "");
    m_server.releaseStall();
    // A timeout does not spoil the connection: the same reply is read once it is released, without
    // sending LIST again.
    ASSERT_TRUE(m_connection->readMultiLineReply(reply, 10s).ok());
    EXPECT_EQ(reply.substr(0, 5), "+OK\r\n");
}

TEST_F(FakePop3Session, DropInTheMiddleOfAReplyIsNotAWholeReply) {
    m_server.addFault({"UIDL", 1, FaultAction::DropMidReply});
    login();
    ASSERT_TRUE(m_connection->writeLine("UIDL").ok());
    std::string reply;
    LineStatus status = m_connection->readMultiLineReply(reply, 10s);
    EXPECT_EQ(status.error, LineError::Closed);
    // The whole reply would have five lines. Two arrive before the connection closes, and they
    // stay in reply although the read fails.
    EXPECT_EQ(reply, "+OK\r\n1 uid-1\r\n");
}

TEST_F(FakePop3Session, RepliesInSmallPiecesAreReadWhole) {
    FakePop3Server::Options options;
    // With pieces of 3 bytes, a line end or the closing dot can be split between two reads, and
    // the client has to join them again.
    options.pieceSize = 3;
    FakePop3Server server(options);
    server.addMessage(kSecond);
    ConnectResult result = connectTcp("127.0.0.1", server.port(), ConnectionSettings{}, 5s);
    ASSERT_TRUE(result.status.ok());
    SocketConnection& connection = *result.connection;
    std::string line;
    ASSERT_TRUE(connection.readLine(line, 10s).ok());
    EXPECT_EQ(line, server.greeting());
    // For RETR this takes just the status line and leaves the message for readMultiLine().
    for (const char* step : {"USER user", "PASS secret", "RETR 1"}) {
        ASSERT_TRUE(connection.writeLine(step).ok());
        ASSERT_TRUE(connection.readLine(line, 10s).ok());
    }
    std::string text;
    ASSERT_TRUE(connection.readMultiLine(text, 10s).ok());
    EXPECT_EQ(text, "From: bob@example.org\r\nSubject: two\r\n\r\n.hidden\r\n.\r\nlast\r\n");
}

TEST(FakePop3Tls, ServesImplicitTlsAndStls) {
    struct Case {
        const char* name;
        FakePop3Server::TlsMode mode;
        Security security;
    };
    const Case cases[] = {
        {"TLS from the first byte", FakePop3Server::TlsMode::Implicit, Security::Tls},
        {"STLS after the greeting", FakePop3Server::TlsMode::StartTls, Security::StartTls},
    };
    TempDataDir dir;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakePop3Server::Options options;
        options.tls = item.mode;
        FakePop3Server server(options);
        server.addMessage(kFirst);
        // Written anew for each server and before connecting, since the client is given the
        // certificate as a file path.
        dir.write("ca.pem", server.certificatePem());
        TlsOptions tls{true, dir.path("ca.pem").string()};
        ConnectionSettings settings;
        settings.timeout = 10s;
        // With Security::Tls the connection is encrypted before the greeting. With
        // Security::StartTls it comes back in plain text, and the test does the upgrade itself.
        ConnectResult result =
            connectServer("localhost", server.port(), item.security, settings, 5s, tls);
        ASSERT_TRUE(result.status.ok()) << result.status.text;
        SocketConnection& connection = *result.connection;
        std::string line;
        ASSERT_TRUE(connection.readLine(line).ok());
        EXPECT_EQ(line, server.greeting());
        if (item.security == Security::StartTls) {
            ASSERT_TRUE(connection.writeLine("CAPA").ok());
            std::string capabilities;
            ASSERT_TRUE(connection.readMultiLineReply(capabilities).ok());
            // The line ends on both sides make this match a whole capability line, not a part of
            // another one.
            EXPECT_NE(capabilities.find("\r\nSTLS\r\n"), std::string::npos) << capabilities;
            ASSERT_TRUE(connection.writeLine("STLS").ok());
            // This reply is still plain text and must be read before upgradeToTls(), because the
            // TLS handshake starts right after it.
            ASSERT_TRUE(connection.readLine(line).ok());
            EXPECT_EQ(line, "+OK begin TLS negotiation");
            LineStatus status = connection.upgradeToTls("localhost", tls);
            ASSERT_TRUE(status.ok()) << status.text;
        }
        EXPECT_TRUE(connection.isTls());
        // The server sends no second greeting after the upgrade, so the login follows at once in
        // both modes.
        for (const char* step : {"USER user", "PASS secret", "STAT"}) {
            ASSERT_TRUE(connection.writeLine(step).ok());
            ASSERT_TRUE(connection.readLine(line).ok());
        }
        EXPECT_EQ(line, "+OK 1 " + std::to_string(std::string(kFirst).size()));
        // Once TLS is running STLS is refused, whichever way it was started.
        ASSERT_TRUE(connection.writeLine("STLS").ok());
        ASSERT_TRUE(connection.readLine(line).ok());
        EXPECT_EQ(line, "-ERR STLS not available");
    }
}

TEST(FakePop3Capabilities, CapaFollowsTheOptions) {
    struct Case {
        const char* name;
        bool capa;
        bool uidl;
        bool pipelining;
        const char* capaReply;
        const char* uidlReply;
    };
    // Turning UIDL off removes both the capability line and the command. Turning CAPA off hides
    // the list alone, so UIDL still works in the last case.
    const Case cases[] = {
        {"full", true, true, true,
         "+OK capability list follows\r\nUSER\r\nTOP\r\nUIDL\r\nPIPELINING\r\nSASL PLAIN\r\n.\r\n",
         "+OK 1 uid-1"},
        {"without UIDL", true, false, false,
         "+OK capability list follows\r\nUSER\r\nTOP\r\nSASL PLAIN\r\n.\r\n",
         "-ERR unknown command"},
        {"without CAPA", false, true, false, "-ERR unknown command\r\n", "+OK 1 uid-1"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        FakePop3Server::Options options;
        options.capa = item.capa;
        options.uidl = item.uidl;
        options.pipelining = item.pipelining;
        FakePop3Server server(options);
        server.addMessage(kFirst);
        ConnectResult result = connectTcp("127.0.0.1", server.port(), ConnectionSettings{}, 5s);
        ASSERT_TRUE(result.status.ok());
        SocketConnection& connection = *result.connection;
        std::string line;
        ASSERT_TRUE(connection.readLine(line, 10s).ok());
        ASSERT_TRUE(connection.writeLine("CAPA").ok());
        std::string reply;
        // A refusal is a single line with no closing dot, so reading it as a multi-line reply
        // would wait for an end that never comes. readLine() strips the line end, which is put
        // back to match the table.
        if (item.capa) {
            ASSERT_TRUE(connection.readMultiLineReply(reply, 10s).ok());
        } else {
            ASSERT_TRUE(connection.readLine(reply, 10s).ok());
            reply += "\r\n";
        }
        EXPECT_EQ(reply, item.capaReply);
        for (const char* step : {"USER user", "PASS secret", "UIDL 1"}) {
            ASSERT_TRUE(connection.writeLine(step).ok());
            ASSERT_TRUE(connection.readLine(line, 10s).ok());
        }
        // Holds the answer to "UIDL 1", the last of the three steps.
        EXPECT_EQ(line, item.uidlReply);
    }
}

}  // namespace
}  // namespace kestrova::test
