/*
 * Checks the debug trace end to end: what reaches the log file, what is masked in it, who may read
 * it, and whether concurrent writers keep their lines apart. The fixture opens one trace in a
 * temporary folder before each test, and the sessions or threads of that test share it. Tests that
 * look at the text close the trace first and then read the file back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_debug_trace.h"
#include "platform/net_tcp_client.h"
#include "support/fake_pop3_server.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

class DebugTraceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        m_file = m_dir.path("DebugIncomingMail.log");
        ASSERT_EQ(m_trace->open(m_file), "");
    }

    std::unique_ptr<SocketConnection> connectTraced(const test::FakePop3Server& server) {
        ConnectionSettings settings;
        settings.timeout = 10s;
        ConnectResult result = connectTcp("127.0.0.1", server.port(), settings, 5s);
        EXPECT_TRUE(result.status.ok()) << result.status.text;
        // Attached while the greeting is still unread, so the greeting is logged too.
        result.connection->attachTrace(m_trace, "pop3 127.0.0.1");
        return std::move(result.connection);
    }

    // Reads a single line back, so it suits one-line replies; the rest of a longer reply would be
    // taken for the answer to the next command.
    static std::string exchange(SocketConnection& connection, const std::string& line) {
        EXPECT_TRUE(connection.writeLine(line).ok());
        std::string reply;
        EXPECT_TRUE(connection.readLine(reply).ok());
        return reply;
    }

    test::TempDataDir m_dir;
    std::filesystem::path m_file;
    std::shared_ptr<DebugTrace> m_trace = std::make_shared<DebugTrace>();
};

TEST_F(DebugTraceFile, RecordsTheSessionWithoutItsSecrets) {
    test::FakePop3Server server;
    auto connection = connectTraced(server);
    std::string line;
    // The greeting has to be taken off first, or each exchange would return the reply before its
    // own.
    ASSERT_TRUE(connection->readLine(line).ok());
    EXPECT_EQ(exchange(*connection, "USER user"), "+OK");
    EXPECT_EQ(exchange(*connection, "PASS secret"), "+OK maildrop ready");
    EXPECT_EQ(exchange(*connection, "QUIT"), "+OK bye");
    connection->close();

    // A second session logs in by AUTH PLAIN with a continuation line.
    auto second = connectTraced(server);
    ASSERT_TRUE(second->readLine(line).ok());
    EXPECT_EQ(exchange(*second, "AUTH PLAIN"), "+ ");
    // This line has no command word to keep, so the log must show it as a bare "C: ****".
    EXPECT_EQ(exchange(*second, "AHVzZXIAc2VjcmV0"), "+OK maildrop ready");
    EXPECT_EQ(exchange(*second, "STAT"), "+OK 0 0");
    second->detachTrace();
    EXPECT_EQ(exchange(*second, "NOOP"), "+OK");
    m_trace->close();

    std::string text = m_dir.read("DebugIncomingMail.log");
    // Searched as substrings, so neither order nor text around them matters. "C: ****" cannot be
    // met by the PASS line, where the command word stands between "C: " and the stars.
    for (const char* expected :
         {"[pop3 127.0.0.1] S: +OK fake POP3 server ready", "[pop3 127.0.0.1] C: USER user",
          "[pop3 127.0.0.1] C: PASS ****", "[pop3 127.0.0.1] S: +OK maildrop ready",
          "[pop3 127.0.0.1] C: AUTH PLAIN", "[pop3 127.0.0.1] S: + ****",
          "[pop3 127.0.0.1] C: ****", "[pop3 127.0.0.1] C: STAT"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("AHVzZXIAc2VjcmV0"), std::string::npos) << text;
    EXPECT_EQ(text.find("NOOP"), std::string::npos) << text;  // sent after detaching
}

TEST_F(DebugTraceFile, IsReadableByItsOwnerOnly) {
    struct stat info {};
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A trace left readable by an older run is narrowed when it is opened again.
    m_trace->close();
    ASSERT_EQ(::chmod(m_file.c_str(), 0644), 0);
    ASSERT_EQ(m_trace->open(m_file), "");
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DebugTraceFile, ClosedTraceDropsLinesAndOpenFailureIsReported) {
    m_trace->close();
    EXPECT_FALSE(m_trace->isOpen());
    // Writing to a closed trace is allowed and must not reopen the file.
    m_trace->writeLine("dropped");
    EXPECT_EQ(m_dir.read("DebugIncomingMail.log").find("dropped"), std::string::npos);
    // open() reports failure by a non-empty text; here the parent folder does not exist.
    EXPECT_FALSE(m_trace->open(m_dir.path("missing-folder/trace.log")).empty());
}

TEST_F(DebugTraceFile, LinesOfManyThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            TraceChannel channel(m_trace, "thread " + std::to_string(t));
            for (int i = 0; i < kLines; ++i) {
                // The letter follows from the thread number, so thread 2 writes a hundred times
                // 'c' and a mixed line can be recognised.
                channel.sent("NOOP " + std::string(100, static_cast<char>('a' + t)));
            }
        });
    }
    for (std::thread& writer : writers) {
        // Joined before the trace is closed, since a closed trace drops lines.
        writer.join();
    }
    m_trace->close();
    std::string text = m_dir.read("DebugIncomingMail.log");
    int lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        ++lines;
        std::size_t label = line.find("[thread ");
        ASSERT_NE(label, std::string::npos) << line;
        // "[thread " is 8 characters long, so label + 8 is the thread's digit: '2' gives 'c'. One
        // digit is read, which limits kThreads to 10.
        char letter = static_cast<char>('a' + (line[label + 8] - '0'));
        EXPECT_NE(line.find("] C: NOOP " + std::string(100, letter)), std::string::npos) << line;
    }
    // 4 * 200 = 800; a lost or broken line would change the count.
    EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace kestrova
