#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts.h"
#include "core/options.h"
#include "platform/line_connection.h"
#include "platform/net_listener.h"
#include "platform/user_interface.h"
#include "pop3/pop3_connection_state.h"
#include "pop3/pop3_context.h"
#include "pop3/pop3_listener_events.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

int loopbackSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// A POP3 server answering one connection byte for byte from a script: the greeting, then
// for each command line the bytes scripted for it ("+OK" when none are), sent in pieces
// of `pieceSize` bytes each sent by itself, so the proxy meets lines split across reads.
// A reply marked `thenClose` ends the connection once sent.
class ScriptedServer {
  public:
    struct Reply {
        std::string bytes;
        bool thenClose = false;
    };

    ScriptedServer(std::map<std::string, Reply> script, std::size_t pieceSize)
        : m_script(std::move(script)), m_pieceSize(pieceSize) {
        m_listenFd = loopbackSocket();
        sockaddr_in address = loopbackAddress(0);
        socklen_t length = sizeof address;
        if (m_listenFd < 0 ||
            ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listenFd, 1) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listening socket";
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~ScriptedServer() {
        ::shutdown(m_listenFd, SHUT_RDWR);
        if (int fd = m_sessionFd.load(); fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_listenFd);
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_port; }

  private:
    void serve() {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        m_sessionFd = fd;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sendAll(fd, "+OK scripted server ready\r\n");
        std::string input;
        char buffer[4096];
        for (bool open = true; open;) {
            const std::size_t feed = input.find("\r\n");
            if (feed == std::string::npos) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    break;
                }
                input.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            const std::string command = input.substr(0, feed);
            input.erase(0, feed + 2);
            auto found = m_script.find(command);
            const Reply reply = found != m_script.end() ? found->second : Reply{"+OK\r\n"};
            sendInPieces(fd, reply.bytes);
            open = !reply.thenClose;
        }
        m_sessionFd = -1;
        ::close(fd);
    }

    void sendInPieces(int fd, std::string_view bytes) const {
        const std::size_t piece = m_pieceSize == 0 ? bytes.size() : m_pieceSize;
        while (!bytes.empty()) {
            const std::size_t size = std::min(piece, bytes.size());
            sendAll(fd, bytes.substr(0, size));
            bytes.remove_prefix(size);
            if (m_pieceSize != 0) {
                // Lets the proxy read the piece before the next one joins it.
                std::this_thread::sleep_for(50us);
            }
        }
    }

    std::map<std::string, Reply> m_script;
    std::size_t m_pieceSize;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<int> m_sessionFd{-1};
    std::thread m_thread;
};

// The client side as raw bytes, so that the test sees exactly what the proxy sent.
class RawClient {
  public:
    explicit RawClient(int port) : m_fd(loopbackSocket()) {
        timeval limit{10, 0};  // a proxy that sends too little fails the test, never hangs it
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address = loopbackAddress(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    void send(const std::string& line) { sendAll(m_fd, line + "\r\n"); }

    // Reads until `count` bytes came or the connection ended.
    std::string receive(std::size_t count) {
        std::string data;
        char buffer[65536];
        while (data.size() < count) {
            const ssize_t got =
                ::recv(m_fd, buffer, std::min(sizeof buffer, count - data.size()), 0);
            if (got <= 0) {
                m_ended = true;
                break;
            }
            data.append(buffer, static_cast<std::size_t>(got));
        }
        return data;
    }

    // Reads until the proxy ends the connection; what came on the way is returned.
    std::string receiveToEnd() { return receive(std::string::npos); }
    bool ended() const { return m_ended; }

  private:
    int m_fd;
    bool m_connected = false;
    bool m_ended = false;
};

// A message of `lines` lines of varied lengths ending in CR LF (a few of them
// dot-stuffed), or in a bare line feed when `bareFeeds`.
std::string generatedMessage(int lines, bool bareFeeds) {
    std::string text = "From: sender@example.org\r\nSubject: generated\r\n\r\n";
    for (int i = 0; i < lines; ++i) {
        if (i % 13 == 0) {
            text += "..";
        }
        text +=
            std::string(static_cast<std::size_t>(i * 37 % 150), static_cast<char>('a' + i % 26));
        text += bareFeeds && i % 3 == 0 ? "\n" : "\r\n";
    }
    return text;
}

// Every line feed not after a carriage return gains one: what the client must see.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

class Pop3RelayStreamTest : public ::testing::Test {
  protected:
    void TearDown() override { m_listener.stop(); }

    // Starts the proxy for account slot 0 on `server`; the mailbox check is replaced by
    // one showing the server messages `shown` (of 1 to the highest of them) as they are.
    void startProxy(int serverPort, std::vector<int> shown = {1, 2}) {
        TypeAccountRecord& account = m_accounts[0];
        account.Name = "Home";
        account.AccountId = "0007";
        account.POP3ServerAddress = "127.0.0.1";
        account.POP3ServerPort = serverPort;
        account.POP3ServerTimeout = 1;
        m_context = std::make_shared<Pop3Context>(m_accounts, m_options, m_ui);
        m_context->filter = [shown](TPOP3ConnectionState& state, Pop3Link&, const Pop3Context&) {
            const int last = *std::max_element(shown.begin(), shown.end());
            for (int number = 1; number <= last; ++number) {
                AWorkMsg message;
                message.ServerNumber = number;
                message.Visible = std::find(shown.begin(), shown.end(), number) != shown.end();
                message.VisibleNumber = message.Visible ? ++state.VisibleCount : -1;
                state.WorkList.push_back(message);
            }
            return FilterResult::Done;
        };
        m_listener.setEvents(makePop3ListenerEvents(m_context));
        m_listener.setSettings(pop3ListenerSettings());
        m_listener.setTag(0);
        ASSERT_EQ(m_listener.start(), "");
    }

    // The greeting and the login through the proxy, as the scripted server answers them.
    static bool logIn(RawClient& client) {
        const std::string expected = "+OK scripted server ready\r\n+OK\r\n+OK\r\n";
        client.send("USER user");
        client.send("PASS secret");
        const std::string received = client.receive(expected.size());
        EXPECT_EQ(received, expected);
        return client.connected() && received == expected;
    }

    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& message : m_ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    AccountTable m_accounts;
    Options m_options;
    ScriptedUserInterface m_ui;
    std::shared_ptr<Pop3Context> m_context;
    Listener m_listener;
};

TEST_F(Pop3RelayStreamTest, RepliesReachTheClientByteForByte) {
    const std::string limitLine(LineConnection::kMaxLineLength, 'x');
    const std::string small = generatedMessage(60, false);
    const std::string large = generatedMessage(2500, false);  // about 190 KB
    const std::string mixed = generatedMessage(2500, true);
    ASSERT_GT(large.size(), 2u * 65536);

    struct Case {
        const char* name;
        std::string retr;          // what the server answers to "RETR 1"
        std::size_t pieceSize;     // 0: the answer is sent at once
        bool serverCloses;         // the server ends the connection after it
        std::string noop;          // what the server answers to "NOOP"
        std::string expectedRetr;  // what the client must receive for "RETR 1"
        std::string expectedNoop;  // for "NOOP"; empty: the proxy has closed instead
        const char* shown;         // a substring of the error shown, or none
    };
    const Case cases[] = {
        {"lines in CR LF", "+OK 20 octets\r\nSubject: a\r\n\r\nbody\r\n.\r\n", 0, false, "+OK\r\n",
         "+OK 20 octets\r\nSubject: a\r\n\r\nbody\r\n.\r\n", "+OK\r\n", nullptr},
        {"bare line feeds gain their carriage return",
         "+OK\nSubject: a\n\nbody\r\n\n\r\ncr kept\r\r\n.\n", 0, false, "+OK\r\n",
         "+OK\r\nSubject: a\r\n\r\nbody\r\n\r\n\r\ncr kept\r\r\n.\r\n", "+OK\r\n", nullptr},
        {"dot-stuffed lines are kept, not taken for the end",
         "+OK\r\n..\r\n...\r\n..x\r\n. \r\n.\r\n", 0, false, "+OK\r\n",
         "+OK\r\n..\r\n...\r\n..x\r\n. \r\n.\r\n", "+OK\r\n", nullptr},
        {"larger than one read", "+OK\r\n" + large + ".\r\n", 0, false, "+OK\r\n",
         "+OK\r\n" + large + ".\r\n", "+OK\r\n", nullptr},
        {"mixed line ends, larger than one read", "+OK\r\n" + mixed + ".\n", 0, false, "+OK\r\n",
         "+OK\r\n" + withCrLf(mixed) + ".\r\n", "+OK\r\n", nullptr},
        {"many small server writes", "+OK\r\n" + small + ".\r\n", 7, false, "+OK\r\n",
         "+OK\r\n" + small + ".\r\n", "+OK\r\n", nullptr},
        {"large, in pieces splitting lines and the end", "+OK\r\n" + mixed + ".\r\n", 1000, false,
         "+OK\r\n", "+OK\r\n" + withCrLf(mixed) + ".\r\n", "+OK\r\n", nullptr},
        {"next reply already buffered", "+OK\r\nbody\r\n.\r\n+OK next\r\n", 0, false, "",
         "+OK\r\nbody\r\n.\r\n", "+OK next\r\n", nullptr},
        {"longest line", "+OK\r\n" + limitLine + "\r\n.\r\n", 0, false, "+OK\r\n",
         "+OK\r\n" + limitLine + "\r\n.\r\n", "+OK\r\n", nullptr},
        {"closed in the middle of a line", "+OK\r\nline one\r\nline tw", 0, true, "+OK\r\n",
         "+OK\r\nline one\r\n", "", nullptr},
        {"closed before the end line", "+OK\r\nline one\r\nline two\r\n", 3, true, "+OK\r\n",
         "+OK\r\nline one\r\nline two\r\n", "", nullptr},
        {"line over the limit", "+OK\r\nshort\r\n" + limitLine + "y\r\n.\r\n", 0, false, "+OK\r\n",
         "+OK\r\nshort\r\n", "", "Line longer than"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ScriptedServer server({{"RETR 1", {item.retr, item.serverCloses}}, {"NOOP", {item.noop}}},
                              item.pieceSize);
        m_ui.clear();
        startProxy(server.port());
        RawClient client(m_listener.port());
        ASSERT_TRUE(logIn(client));

        client.send("RETR 1");
        if (item.expectedNoop.empty()) {
            // Nothing may follow the lines passed on: no end line, no text of our own.
            EXPECT_EQ(client.receiveToEnd(), item.expectedRetr);
        } else {
            EXPECT_EQ(client.receive(item.expectedRetr.size()), item.expectedRetr);
            client.send("NOOP");
            EXPECT_EQ(client.receive(item.expectedNoop.size()), item.expectedNoop);
            EXPECT_FALSE(client.ended());
        }
        if (item.shown) {
            EXPECT_THAT(shownTexts(), ElementsAre(HasSubstr(item.shown)));
        } else {
            EXPECT_THAT(shownTexts(), ElementsAre());
        }
        m_listener.stop();
    }
}

TEST_F(Pop3RelayStreamTest, ClientNumbersReachTheirServerMessagesInAnyOrder) {
    std::map<std::string, ScriptedServer::Reply> script;
    for (int number = 1; number <= 6; ++number) {
        script["RETR " + std::to_string(number)] = {"+OK\r\nserver " + std::to_string(number) +
                                                    "\r\n.\r\n"};
    }
    script["TOP 6 0"] = {"+OK\r\nhead 6\r\n.\r\n"};
    ScriptedServer server(script, 0);
    startProxy(server.port(), {1, 3, 4, 6});
    RawClient client(m_listener.port());
    ASSERT_TRUE(logIn(client));

    struct Step {
        const char* command;
        const char* reply;
    };
    const Step steps[] = {
        {"RETR 3", "+OK\r\nserver 4\r\n.\r\n"},
        {"RETR 1", "+OK\r\nserver 1\r\n.\r\n"},
        {"RETR 4", "+OK\r\nserver 6\r\n.\r\n"},
        {"RETR 2", "+OK\r\nserver 3\r\n.\r\n"},
        {"TOP 4 0", "+OK\r\nhead 6\r\n.\r\n"},
        {"DELE 2", "+OK\r\n"},
        {"RETR 2", "-ERR no such message\r\n"},
        {"RETR 5", "-ERR no such message\r\n"},
        {"LIST 3", "+OK 3 0\r\n"},
        {"RETR 3", "+OK\r\nserver 4\r\n.\r\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        client.send(step.command);
        EXPECT_EQ(client.receive(std::string_view(step.reply).size()), step.reply);
    }
    EXPECT_THAT(shownTexts(), ElementsAre());
}

}  // namespace
}  // namespace kestrova
