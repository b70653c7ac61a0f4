#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_debug_trace.h"
#include "platform/net_socket_connection.h"
#include "platform/net_tcp_client.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// A raw listening socket on 127.0.0.1 and the far end of one connection to it: the test
// writes bytes there exactly as it wants them to arrive.
class LoopbackPair : public ::testing::Test {
  protected:
    void SetUp() override {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_listenFd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(m_listenFd, 4), 0);
        ASSERT_EQ(::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);

        // The connect can finish before accept() is called on this same thread, because the kernel
        // completes the handshake for a listening socket and queues the result.
        ConnectResult result = connectTcp("127.0.0.1", m_port, settings(), 5s);
        ASSERT_TRUE(result.status.ok()) << result.status.text;
        m_client = std::move(result.connection);
        m_peer = ::accept(m_listenFd, nullptr, nullptr);
        ASSERT_GE(m_peer, 0);
    }

    void TearDown() override {
        // Runs also when SetUp() failed half-way or after peerCloses(), so a descriptor is closed
        // only if it is set.
        if (m_peer >= 0) {
            ::close(m_peer);
        }
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
        }
    }

    virtual ConnectionSettings settings() const { return ConnectionSettings{}; }

    void peerSends(std::string_view data) {
        while (!data.empty()) {
            // One send() may take only a part, hence the loop. MSG_NOSIGNAL turns a write to a
            // closed connection into an error return instead of a SIGPIPE that would kill the test
            // program. A failed ASSERT leaves this helper, not the test that called it.
            ssize_t sent = ::send(m_peer, data.data(), data.size(), MSG_NOSIGNAL);
            ASSERT_GT(sent, 0);
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Reads what the peer received until `count` bytes came or the connection ended.
    std::string peerReceives(std::size_t count) {
        std::string data;
        // The result may be longer than count, since a recv() takes what is there, and shorter if
        // the stream ended. It blocks while the connection is open and bytes are missing.
        while (data.size() < count) {
            char buffer[65536];
            ssize_t got = ::recv(m_peer, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            data.append(buffer, static_cast<std::size_t>(got));
        }
        return data;
    }

    void peerCloses() {
        ::close(m_peer);
        // Marks the descriptor as closed, so TearDown() does not close a number that the kernel
        // may have given out again.
        m_peer = -1;
    }

    int m_listenFd = -1;
    int m_port = 0;
    int m_peer = -1;
    std::unique_ptr<SocketConnection> m_client;
};

TEST_F(LoopbackPair, SocketIsTunedForAProxy) {
    // A second connection made the same way, with a duplicate of its descriptor kept to
    // ask the kernel what the connection set.
    int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Both descriptors refer to the same socket, so options set through raw can be read through
    // probe.
    int probe = ::dup(raw);
    SocketConnection connection(raw, ConnectionSettings{});
    ASSERT_TRUE(connection.connected());
    int noDelay = 0;
    int receive = 0;
    int send = 0;
    socklen_t length = sizeof(int);
    EXPECT_EQ(getsockopt(probe, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(getsockopt(probe, SOL_SOCKET, SO_RCVBUF, &receive, &length), 0);
    EXPECT_EQ(getsockopt(probe, SOL_SOCKET, SO_SNDBUF, &send, &length), 0);
    ::close(probe);
    EXPECT_NE(noDelay, 0);
    // Linux reports twice the size asked for (its bookkeeping share included).
    EXPECT_GE(receive, 131072);
    // By the same doubling, a request of 32 KiB for sending already reports 65536, as one of 64
    // KiB for receiving reports 131072.
    EXPECT_GE(send, 65536);
}

TEST_F(LoopbackPair, LinesEndAtLineFeedWithCarriageReturnDropped) {
    // Four lines in one piece, the third an empty one made of CR LF alone. An empty line is a
    // success; the status, not the text, tells it from a failure.
    peerSends("+OK ready\r\nbare feed\n\r\nend\r\n");
    struct Case {
        const char* expected;
    };
    const Case cases[] = {{"+OK ready"}, {"bare feed"}, {""}, {"end"}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.expected);
        std::string line;
        LineStatus status = m_client->readLine(line, 5s);
        ASSERT_TRUE(status.ok()) << status.text;
        EXPECT_EQ(line, item.expected);
    }
}

TEST_F(LoopbackPair, LongestLineIsAcceptedAndOneByteMoreIsAnError) {
    const std::string longest(LineConnection::kMaxLineLength, 'a');
    // Sent from a thread, because the lines may be more than the socket buffers hold and the
    // sender would then block before the reading starts.
    std::thread sender([&] {
        // The limit counts a line without its ending: this one has exactly kMaxLineLength
        // characters plus CR LF and passes, the one after it has one more and fails.
        peerSends(longest + "\r\n");
        peerSends(longest + "b\r\nnext\r\n");
    });
    std::string line;
    LineStatus status = m_client->readLine(line, 10s);
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(line.size(), longest.size());

    status = m_client->readLine(line, 10s);
    EXPECT_EQ(status.error, LineError::TooLong);
    EXPECT_FALSE(status.text.empty());
    EXPECT_FALSE(m_client->connected());
    // The connection stays refused instead of resynchronising in the middle of a line.
    EXPECT_EQ(m_client->readLine(line, 1s).error, LineError::TooLong);
    sender.join();
}

TEST_F(LoopbackPair, EndlessLineIsRefusedWithoutWaitingForItsEnd) {
    // The sender never ends the line: the reader must give up once the limit is passed
    // instead of buffering without bound.
    std::thread sender([&] {
        // Eight blocks of 256 KiB make 2 MiB without a line feed. send() is used directly because
        // it may fail once the reader gives up, which peerSends() would count as a test failure.
        std::string block(256 * 1024, 'x');
        for (int i = 0; i < 8; ++i) {
            if (::send(m_peer, block.data(), block.size(), MSG_NOSIGNAL) <= 0) {
                break;
            }
        }
    });
    std::string line;
    LineStatus status = m_client->readLine(line, 30s);
    EXPECT_EQ(status.error, LineError::TooLong);
    // The close comes before join(): the sender may be blocked on full buffers and gets out of
    // send() when the other end goes away.
    m_client->close();
    sender.join();
}

TEST_F(LoopbackPair, TimeOutKeepsThePartialLineForTheNextRead) {
    peerSends("+OK par");
    std::string line;
    // Nothing more arrives, so the seven bytes stay in the connection's buffer, and the next read
    // joins "+OK par" and "tial" to one line.
    LineStatus status = m_client->readLine(line, 50ms);
    EXPECT_EQ(status.error, LineError::TimedOut);
    EXPECT_FALSE(status.silent);
    EXPECT_TRUE(m_client->connected());

    peerSends("tial\r\n");
    status = m_client->readLine(line, 5s);
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(line, "+OK partial");
}

TEST_F(LoopbackPair, SilentPeerTimesOutTheTlsNegotiation) {
    // upgradeToTls() is given no time-out of its own, so the connection's setting bounds the
    // handshake. A handshake that timed out also disconnects, unlike a plain read that did.
    m_client->setTimeout(100ms);
    LineStatus status = m_client->upgradeToTls("localhost", false);
    EXPECT_EQ(status.error, LineError::TimedOut);
    EXPECT_FALSE(m_client->connected());
    std::string line;
    // Half a handshake must not be read as plain text afterwards.
    peerSends("+OK plain\r\n");
    EXPECT_FALSE(m_client->readLine(line, 1s).ok());
}

TEST_F(LoopbackPair, SettingsTimeOutAppliesWhenNoneIsNamed) {
    m_client->setTimeout(50ms);
    std::string line;
    EXPECT_EQ(m_client->readLine(line).error, LineError::TimedOut);
}

TEST_F(LoopbackPair, MultiLineReplyIsReadWholeAcrossPieces) {
    // The reply stops in the middle of a line and of the terminator; the reader waits
    // (here: times out and is called again) and never hands back a part as the whole.
    peerSends("+OK 2 messages\r\n1 120\r\n2 3");
    std::string reply;
    // The first call hands back the two complete lines and keeps "2 3" buffered, so that "40"
    // later completes it to "2 340".
    LineStatus status = m_client->readMultiLineReply(reply, 50ms);
    EXPECT_EQ(status.error, LineError::TimedOut);
    EXPECT_EQ(reply, "+OK 2 messages\r\n1 120\r\n");

    peerSends("40\r\n..stuffed\r\n");
    // The dot and its line ending are sent separately; a dot alone must not count as the end yet.
    peerSends(".");
    peerSends("\r\nnext reply\r\n");
    status = m_client->readMultiLineReply(reply, 5s);
    ASSERT_TRUE(status.ok()) << status.text;
    // This form keeps the status line, the doubled dot and the end line as they came, and leaves
    // the text behind the end line buffered for the next read.
    EXPECT_EQ(reply, "+OK 2 messages\r\n1 120\r\n2 340\r\n..stuffed\r\n.\r\n");

    std::string line;
    ASSERT_TRUE(m_client->readLine(line, 5s).ok());
    EXPECT_EQ(line, "next reply");
}

TEST_F(LoopbackPair, MultiLineDataIsUnstuffed) {
    // In contrast to readMultiLineReply(), the doubled dot loses one dot and the end line is left
    // out of the text.
    peerSends("first\r\n..dot\r\n.\r\n");
    std::string text;
    ASSERT_TRUE(m_client->readMultiLine(text, 5s).ok());
    EXPECT_EQ(text, "first\r\n.dot\r\n");
}

// Calls readDataLines until `count` bytes were handed out, the reply ended or a call
// failed; the status of the last call.
LineStatus readDataLinesUpTo(SocketConnection& connection, std::string& out, bool& ended,
                             std::size_t count) {
    LineStatus status;
    ended = false;
    // count is compared with the whole of out, including what it held before, because
    // readDataLines() appends. One call may deliver fewer lines than were sent, depending on how
    // the bytes arrive.
    while (status.ok() && !ended && out.size() < count) {
        status = connection.readDataLines(out, ended, 5s);
    }
    return status;
}

TEST_F(LoopbackPair, DataLinesAreRelayedWithCrLfAndStopAtTheEndLine) {
    struct Case {
        const char* name;
        std::string sent;
        std::string expected;  // appended after what `out` held
        bool ended;
    };
    // A bare feed becomes CR LF, but a carriage return elsewhere is data. So ".\r\r\n" is not the
    // end line: once its CR LF is taken off, a dot and a carriage return remain.
    const Case cases[] = {
        {"CR LF lines pass unchanged", "Subject: x\r\n\r\nbody\r\n", "Subject: x\r\n\r\nbody\r\n",
         false},
        {"bare line feeds gain a carriage return", "a\nb\r\n\n\nc\n", "a\r\nb\r\n\r\n\r\nc\r\n",
         false},
        {"only the carriage return before the feed ends a line", "cr\r\r\nmid\rdle\r\n",
         "cr\r\r\nmid\rdle\r\n", false},
        {"dot-stuffing kept, end line ends", "..\r\n..x\r\n. \r\n.\r\n", "..\r\n..x\r\n. \r\n.\r\n",
         true},
        {"end line with a bare feed", "last\n.\n", "last\r\n.\r\n", true},
        {"end line with a carriage return too many is data", ".\r\r\n.\r\n", ".\r\r\n.\r\n", true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // A reply that ended is followed by the next one, which must stay buffered.
        peerSends(item.sent + (item.ended ? "+OK next\r\n" : ""));
        std::string out = "kept:";
        bool ended = false;
        // 5 is the length of "kept:", so the loop runs until the expected bytes have been appended
        // behind it.
        LineStatus status = readDataLinesUpTo(*m_client, out, ended, 5 + item.expected.size());
        ASSERT_TRUE(status.ok()) << status.text;
        EXPECT_EQ(out, "kept:" + item.expected);
        EXPECT_EQ(ended, item.ended);
        if (item.ended) {
            std::string line;
            ASSERT_TRUE(m_client->readLine(line, 5s).ok());
            EXPECT_EQ(line, "+OK next");
        }
    }
}

TEST_F(LoopbackPair, DataLinesAreHandedOutWithoutWaitingForTheEnd) {
    peerSends("one\r\ntwo\npart");
    std::string out;
    bool ended = true;
    // 10 is "one" and "two" at five bytes each once CR LF is in place; the bare feed, sent as one
    // byte, counts as two.
    LineStatus status = readDataLinesUpTo(*m_client, out, ended, 10);
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(out, "one\r\ntwo\r\n");
    EXPECT_FALSE(ended);

    // An incomplete line is not handed out: the read times out with `out` untouched.
    status = m_client->readDataLines(out, ended, 50ms);
    EXPECT_EQ(status.error, LineError::TimedOut);
    EXPECT_EQ(out, "one\r\ntwo\r\n");

    peerSends("ial\r");
    peerSends("\n.\r\n");
    status = readDataLinesUpTo(*m_client, out, ended, 10 + 9 + 3);
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(out, "one\r\ntwo\r\npartial\r\n.\r\n");
    EXPECT_TRUE(ended);
}

TEST_F(LoopbackPair, DataLinesFailAfterTheLinesBeforeTheFault) {
    struct Case {
        const char* name;
        std::string sent;
        bool peerCloses;
        std::string expected;
        LineError error;
    };
    const std::size_t limit = LineConnection::kMaxLineLength;
    const std::string longest(limit, 'a');
    // The endless line has limit + 2 bytes because the longest legal one has limit + 1 before its
    // feed, the carriage return included. With one byte more, no feed that follows could make it
    // legal.
    const Case cases[] = {
        {"line one byte over the limit", "ok\r\n" + longest + "\r\n" + longest + "b\r\n.\r\n",
         false, "ok\r\n" + longest + "\r\n", LineError::TooLong},
        {"bare-feed line one byte over the limit", "ok\n" + longest + "b\n.\n", false, "ok\r\n",
         LineError::TooLong},
        {"endless line", "ok\r\n" + std::string(limit + 2, 'c'), false, "ok\r\n",
         LineError::TooLong},
        {"peer closed in the middle of a line", "ok\r\nhal", true, "ok\r\n", LineError::Closed},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // A connection that failed stays failed, so each case gets a new pair. The sender thread
        // is joined before the next round, because peerCloses() changes m_peer, which TearDown()
        // reads.
        TearDown();
        SetUp();
        std::thread sender([&] {
            peerSends(item.sent);
            if (item.peerCloses) {
                peerCloses();
            }
        });
        std::string out;
        bool ended = false;
        LineStatus status;
        // A failing call must leave out alone, so the lines before the fault have to come from
        // earlier successful calls; the loop goes on until the error shows up.
        while (status.ok()) {
            const std::string before = out;
            status = m_client->readDataLines(out, ended, 10s);
            if (!status.ok()) {
                EXPECT_EQ(out, before);  // a failing call hands out nothing
            }
        }
        sender.join();
        EXPECT_EQ(status.error, item.error) << status.text;
        EXPECT_EQ(out, item.expected);
        EXPECT_FALSE(ended);
        // No resynchronising in the middle of a line: a later read fails alike.
        EXPECT_EQ(m_client->readDataLines(out, ended, 1s).error, item.error);
    }
}

TEST_F(LoopbackPair, DataLinesReachAnAttachedTrace) {
    test::TempDataDir dir;
    auto trace = std::make_shared<DebugTrace>();
    ASSERT_EQ(trace->open(dir.path("trace.log")), "");
    m_client->attachTrace(trace, "up");
    peerSends("one\r\ntwo\n.\r\n");
    std::string out;
    bool ended = false;
    // The relayed bytes are 5 + 5 + 3 = 13, so a count of 14 cannot stop the loop and it runs
    // until the end line is seen.
    ASSERT_TRUE(readDataLinesUpTo(*m_client, out, ended, 14).ok());
    EXPECT_TRUE(ended);
    trace->close();
    const std::string text = dir.read("trace.log");
    for (const char* expected : {"[up] S: one\n", "[up] S: two\n", "[up] S: .\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

TEST_F(LoopbackPair, WritesGoOutExactly) {
    ASSERT_TRUE(m_client->writeLine("USER bob").ok());
    const std::string block = "+OK 2 30\r\n1 10\r\n2 20\r\n.\r\n";
    // writeLine() adds the CR LF itself, while writeBlock() sends the text as it is, end line
    // included.
    ASSERT_TRUE(m_client->writeBlock(block).ok());
    std::string expected = "USER bob\r\n" + block;
    EXPECT_EQ(peerReceives(expected.size()), expected);
}

TEST_F(LoopbackPair, LargeBlockIsWrittenWhole) {
    // More than the socket buffers hold: the write must wait for the reader, not cut.
    std::string block;
    for (int i = 0; block.size() < 4 * 1024 * 1024; ++i) {
        block += "line " + std::to_string(i) + "\r\n";
    }
    std::string received;
    // The peer has to read at the same time, or the write could not finish. The thread fills
    // received, so it is compared after join().
    std::thread reader([&] { received = peerReceives(block.size()); });
    LineStatus status = m_client->writeBlock(block);
    reader.join();
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(received, block);
}

TEST_F(LoopbackPair, PeerClosingIsANormalClose) {
    peerSends("last words\r\n");
    peerCloses();
    std::string line;
    ASSERT_TRUE(m_client->readLine(line, 5s).ok());
    EXPECT_EQ(line, "last words");
    // The line that came before the close was still delivered; the close shows at the next read.
    // It is not silent, because it came from the other side.
    LineStatus status = m_client->readLine(line, 5s);
    EXPECT_EQ(status.error, LineError::Closed);
    EXPECT_FALSE(status.silent);
    EXPECT_FALSE(m_client->connected());
}

TEST_F(LoopbackPair, ConnectedNoticesAClosedPeerWithoutReading) {
    EXPECT_TRUE(m_client->connected());
    peerCloses();
    // The close travels through the kernel; wait on the predicate, not on a clock.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_client->connected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(m_client->connected());
}

TEST_F(LoopbackPair, UnreadDataKeepsTheConnectionUsableAfterThePeerLeft) {
    peerSends("queued\r\n");
    peerCloses();
    std::string line;
    ASSERT_TRUE(m_client->readLine(line, 5s).ok());
    EXPECT_EQ(line, "queued");
}

TEST_F(LoopbackPair, InterruptEndsABlockedReadSilently) {
    std::string line;
    LineStatus status;
    // The reader thread writes status and line, so they are looked at after join(). The zero wait
    // must not end the read as timed out, since Closed is expected.
    std::thread reader([&] { status = m_client->readLine(line, 0ms); });
    // Interrupting before the read starts is as good as during it: both must end it.
    m_client->interrupt();
    reader.join();
    EXPECT_EQ(status.error, LineError::Closed);
    EXPECT_TRUE(status.silent);
    EXPECT_FALSE(m_client->connected());
    EXPECT_EQ(m_client->writeLine("NOOP").error, LineError::Closed);
}

TEST_F(LoopbackPair, ClosedConnectionRefusesEverythingSilently) {
    m_client->close();
    m_client->close();
    std::string line;
    LineStatus status = m_client->readLine(line, 1s);
    EXPECT_EQ(status.error, LineError::Closed);
    EXPECT_TRUE(status.silent);
    EXPECT_EQ(m_client->writeLine("x").error, LineError::Closed);
    EXPECT_FALSE(m_client->connected());
    // The peer sees an orderly end of stream.
    EXPECT_EQ(peerReceives(1), "");
}

TEST_F(LoopbackPair, WriteIntoAClosedPeerIsReportedNotFatal) {
    peerCloses();
    // The first write may still be accepted by the kernel; a later one meets the reset.
    LineStatus status;
    // The bound of 100 keeps the test from looping for ever if no write fails.
    for (int i = 0; i < 100 && status.ok(); ++i) {
        status = m_client->writeLine("DATA");
    }
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(status.text.empty());
}

// Reads that wait awake for their peer without end once it has answered quickly: what
// ends such a wait (the data, the read's time-out, an interrupt) must end it at once, or
// the read hangs.
class AwakeLoopbackPair : public LoopbackPair {
  protected:
    ConnectionSettings settings() const override {
        ConnectionSettings awake;
        awake.readSpin = std::chrono::hours(1);
        return awake;
    }

    // A first exchange that ends within the window, so that the next wait spins.
    void answerQuickly() {
        std::thread sender([&] {
            std::this_thread::sleep_for(5ms);
            peerSends("+OK first\r\n");
        });
        std::string line;
        EXPECT_TRUE(m_client->readLine(line, 5s).ok());
        sender.join();
    }
};

TEST_F(AwakeLoopbackPair, DataComingWhileTheReadIsAwakeIsRead) {
    answerQuickly();
    struct Case {
        const char* pieces[3];
        const char* expected;
    };
    const Case cases[] = {
        {{"+OK whole\r\n", nullptr, nullptr}, "+OK whole"},
        {{"+OK in ", "three ", "pieces\r\n"}, "+OK in three pieces"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.expected);
        std::thread sender([&] {
            for (const char* piece : item.pieces) {
                if (piece != nullptr) {
                    std::this_thread::sleep_for(5ms);
                    peerSends(piece);
                }
            }
        });
        std::string line;
        LineStatus status = m_client->readLine(line, 0ms);
        sender.join();
        ASSERT_TRUE(status.ok()) << status.text;
        EXPECT_EQ(line, item.expected);
    }
}

TEST_F(AwakeLoopbackPair, TheTimeOutEndsAnAwakeWait) {
    answerQuickly();
    peerSends("+OK par");
    std::string line;
    LineStatus status = m_client->readLine(line, 50ms);
    EXPECT_EQ(status.error, LineError::TimedOut);
    EXPECT_TRUE(m_client->connected());
    peerSends("tial\r\n");
    ASSERT_TRUE(m_client->readLine(line, 5s).ok());
    EXPECT_EQ(line, "+OK partial");
}

TEST_F(AwakeLoopbackPair, InterruptEndsAnAwakeWaitSilently) {
    answerQuickly();
    std::string line;
    LineStatus status;
    std::thread reader([&] { status = m_client->readLine(line, 0ms); });
    std::this_thread::sleep_for(20ms);
    m_client->interrupt();
    reader.join();
    EXPECT_EQ(status.error, LineError::Closed);
    EXPECT_TRUE(status.silent);
}

TEST_F(AwakeLoopbackPair, APeerClosingEndsAnAwakeWait) {
    answerQuickly();
    std::thread closer([&] {
        std::this_thread::sleep_for(5ms);
        peerCloses();
    });
    std::string line;
    LineStatus status = m_client->readLine(line, 0ms);
    closer.join();
    EXPECT_EQ(status.error, LineError::Closed);
    EXPECT_FALSE(status.silent);
}

TEST(TcpClient, ConnectFailuresSayWhy) {
    // A port nobody listens on: bind one, note it, close it again.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int unusedPort = ntohs(address.sin_port);
    ::close(fd);

    struct Case {
        const char* name;
        std::string host;
        int port;
    };
    // 70000 is above 65535, the largest number a 16-bit port can hold. The unusable arguments must
    // be reported like a refused connect: no connection, Failed and a text.
    const Case cases[] = {
        {"refused", "127.0.0.1", unusedPort},
        {"no host", "", 110},
        {"port out of range", "127.0.0.1", 70000},
        {"port zero", "127.0.0.1", 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ConnectResult result = connectTcp(item.host, item.port, ConnectionSettings{}, 5s);
        EXPECT_FALSE(result.connection);
        EXPECT_EQ(result.status.error, LineError::Failed);
        EXPECT_FALSE(result.status.text.empty());
    }
}

TEST(TcpClient, ConnectGivesUpAtItsTimeOut) {
    // A listener whose accept queue is full drops further handshakes: a connect there
    // never completes by itself.
    int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listenFd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listenFd, 0), 0);
    ASSERT_EQ(::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that a connect which cannot complete returns at once instead of hanging
        // the test. The results are not looked at: the attempts only have to fill the queue, and
        // Linux keeps one finished connection even with a backlog of 0.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    ConnectResult result =
        connectTcp("127.0.0.1", ntohs(address.sin_port), ConnectionSettings{}, 300ms);
    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listenFd);
    EXPECT_FALSE(result.connection);
    EXPECT_EQ(result.status.error, LineError::TimedOut) << result.status.text;
}

TEST(TcpClient, TriesEveryAddressOfAName) {
    // "localhost" may name ::1 before 127.0.0.1; a server on 127.0.0.1 only is still
    // reached.
    int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listenFd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listenFd, 1), 0);
    ASSERT_EQ(::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ConnectResult result =
        connectTcp("localhost", ntohs(address.sin_port), ConnectionSettings{}, 5s);
    ASSERT_TRUE(result.status.ok()) << result.status.text;
    // rfind() with position 0 can match at the start only, so this tests the prefix and leaves the
    // port open.
    EXPECT_EQ(result.connection->peerAddress().rfind("127.0.0.1:", 0), 0u)
        << result.connection->peerAddress();
    ::close(listenFd);
}

TEST(TcpClient, ReachesAnIpv6Loopback) {
    int listenFd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(listenFd);
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    ASSERT_EQ(::listen(listenFd, 1), 0);
    ASSERT_EQ(::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ConnectResult result = connectTcp("::1", ntohs(address.sin6_port), ConnectionSettings{}, 5s);
    ASSERT_TRUE(result.status.ok()) << result.status.text;
    int peer = ::accept(listenFd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(result.connection->writeLine("NOOP").ok());
    char buffer[16] = {};
    // "NOOP" and the CR LF that writeLine() adds are 6 bytes.
    EXPECT_EQ(::recv(peer, buffer, sizeof buffer, 0), 6);
    // The address stands in brackets, which tells its own colons from the one before the port.
    EXPECT_EQ(result.connection->peerAddress().rfind("[::1]:", 0), 0u);
    ::close(peer);
    ::close(listenFd);
}

}  // namespace
}  // namespace kestrova
