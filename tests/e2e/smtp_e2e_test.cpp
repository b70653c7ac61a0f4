/*
 * Sends a message with msmtp through the SMTP relay to Postfix's smtp-sink and checks both what
 * arrives and what is registered. SetUp starts the sink as a child process, waits for its port,
 * points the first account at it and then starts the relay in this process. The test submits a
 * message, reads the file the sink dumped and compares it with the keys, known addresses and sent
 * list of the fixture. TearDown stops the relay before the sink and removes the dump folder.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lists/known_list.h"
#include "platform/net_listener.h"
#include "smtp/outgoing_header.h"
#include "smtp/smtp_relay.h"
#include "support/free_port.h"
#include "support/incoming_lists_fixture.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn, so the children
// inherit the test's environment.
extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Full paths, because posix_spawn does not search PATH and SetUp tests that these files exist.
constexpr const char* kSink = "/usr/sbin/smtp-sink";
constexpr const char* kClient = "/usr/bin/msmtp";

using kestrova::test::freeLoopbackPort;

// Opens a connection and closes it at once without sending anything; success means that something
// is listening on the port.
bool portAccepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Starts `argv`, with `input` as its standard input when given; -1 when it cannot start.
pid_t spawn(std::vector<std::string> argv, const fs::path& input = {}) {
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the file as descriptor 0 in the child only; the test's own standard input stays as it
    // is.
    if (!input.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawn returns an error number and does not promise a value for pid on failure, so -1
    // is set here.
    if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the child and reaps it. A child ended by a signal has no exit code and gives -1, which
// cannot be mistaken for success.
int exitCode(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// msmtp submits through the relay (with the outgoing processing over a fixture's lists)
// to Postfix's smtp-sink, which dumps every message it receives into a file of its own.
class SmtpE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kSink) || !fs::exists(kClient)) {
            GTEST_SKIP() << "smtp-sink or msmtp is not installed";
        }
        // Apart from the data directory (0700): smtp-sink writes as "nobody" under root.
        std::string dumpTemplate = (fs::temp_directory_path() / "kestrova-sink-XXXXXX").string();
        // mkdtemp replaces the six X in place, hence the writable buffer. dumps is set after it
        // succeeds, so TearDown removes only a folder made here.
        ASSERT_NE(::mkdtemp(dumpTemplate.data()), nullptr);
        dumps = dumpTemplate;
        // mkdtemp creates the folder for its owner alone; the sink may run as another user and has
        // to create files in it.
        fs::permissions(dumps, fs::perms::all);
        const int sinkPort = freeLoopbackPort();
        std::vector<std::string> args = {kSink};
        // Started by root, smtp-sink insists on being told which user to become.
        if (::geteuid() == 0) {
            args.insert(args.end(), {"-u", "nobody"});
        }
        // The -d value is the start of the dump files' names, to which the sink adds its own
        // ending; 16 is the length of its queue of waiting connections.
        args.insert(args.end(), {"-d", (dumps / "msg").string(),
                                 "127.0.0.1:" + std::to_string(sinkPort), "16"});
        sink = spawn(args);
        ASSERT_GT(sink, 0);
        // The child needs a moment before it listens. 500 tries with 10 ms between them give it
        // about five seconds; the assertion after the loop decides.
        for (int i = 0; i < 500 && !portAccepts(sinkPort); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(portAccepts(sinkPort));

        // The relay passes mail on to this account's server, here the sink.
        TypeAccountRecord& account = f.accounts[0];
        account.SMTPServerAddress = "127.0.0.1";
        account.SMTPServerPort = sinkPort;
        account.SMTPServerTimeout = 1;
        f.options.outgoing.AddToKnown = "AUTO";
        // The clock is a lambda reading f.now when it is called, so a later change of f.now takes
        // effect.
        outgoing =
            std::make_unique<OutgoingContext>(f.keys, f.known, f.logs, f.sentList, f.options,
                                              f.modes, f.ui, f.random, [this] { return f.now; });
        auto context = std::make_shared<SmtpRelayContext>(f.accounts, f.options, f.ui);
        // A plain pointer: outgoing has to live as long as the relay can use this context. Events
        // and settings are in place before start() lets clients in.
        context->outgoing = outgoing.get();
        listener.setEvents(makeSmtpRelayEvents(context));
        listener.setSettings(smtpListenerSettings());
        ASSERT_EQ(listener.start(), "");
    }

    // Runs after a skipped or failed SetUp as well, so sink may still be -1 and dumps empty.
    void TearDown() override {
        listener.stop();
        // The test matters: kill with -1 would signal every process this user may signal. waitpid
        // then reaps the sink, so it no longer writes when the folder is removed.
        if (sink > 0) {
            ::kill(sink, SIGTERM);
            ::waitpid(sink, nullptr, 0);
        }
        if (!dumps.empty()) {
            // With an error code remove_all does not throw, so a failed cleanup does not fail the
            // test.
            std::error_code ignored;
            fs::remove_all(dumps, ignored);
        }
    }

    // Submits `message` with msmtp to the relay; msmtp's exit code.
    int submit(const std::string& message, const std::vector<std::string>& recipients) {
        const fs::path file = f.data.root() / "message.eml";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before msmtp opens it. Binary mode keeps the CR LF line ends.
        std::ofstream(file, std::ios::binary) << message;
        const fs::path config = f.data.root() / "msmtprc";
        // Naming this nearly empty file keeps a configuration of the user running the tests out of
        // play; the options below say what matters.
        std::ofstream(config) << "# no defaults\n";
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        std::vector<std::string> args = {kClient,
                                         "-C",
                                         config.string(),
                                         "--host=127.0.0.1",
                                         "--port=" + std::to_string(listener.port()),
                                         "--auth=off",
                                         "--tls=off",
                                         "--from=me@home.example",
                                         "--"};
        // The recipients after "--" form the envelope. msmtp is not asked to take them from To:,
        // so a test can make the two differ.
        args.insert(args.end(), recipients.begin(), recipients.end());
        const pid_t client = spawn(args, file);
        return client > 0 ? exitCode(client) : -1;
    }

    // The messages smtp-sink dumped, waiting up to ten seconds for `count` of them.
    std::vector<std::string> received(std::size_t count) const {
        // Reads the folder afresh in each round and stops as soon as there are enough files. When
        // time runs out it returns what is there, and the caller's check of the size fails.
        std::vector<std::string> texts;
        for (int i = 0; i < 1000; ++i) {
            texts.clear();
            for (const auto& entry : fs::directory_iterator(dumps)) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                texts.push_back(text.str());
            }
            if (texts.size() >= count) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return texts;
    }

    // Declared first and so destroyed last: the listener, then outgoing, go before the lists they
    // use.
    test::IncomingListsFixture f;
    std::unique_ptr<OutgoingContext> outgoing;
    Listener listener;
    fs::path dumps;
    pid_t sink = -1;
};

TEST_F(SmtpE2eTest, TheSinkReceivesTheProcessedMessageAndItIsRegistered) {
    // The two keys of this entry go to different places in the sent header: KEY777777 before the
    // friend's address in To:, KEY654321 after the sender's name in From:.
    f.known.append({"Friend", "friend@x.example", "H", "TO", "KEY777777", "KEY654321", ""});
    const std::string message =
        "From: Me <me@home.example>\r\nTo: friend@x.example, new@y.example\r\n"
        "Subject: hello\r\nMessage-ID: <e2e1@home.example>\r\n\r\n.leading dot\r\nbody\r\n";
    ASSERT_EQ(submit(message, {"friend@x.example", "new@y.example"}), 0);
    const std::vector<std::string> texts = received(1);
    // Two recipients still make one message; the sink writes an X-Rcpt-Args line for each of them,
    // which shows the envelope it was given.
    ASSERT_EQ(texts.size(), 1u);
    const std::string& text = texts[0];
    EXPECT_NE(text.find("X-Rcpt-Args: <friend@x.example>"), std::string::npos) << text;
    EXPECT_NE(text.find("X-Rcpt-Args: <new@y.example>"), std::string::npos) << text;
    const std::vector<AVPostBox> keys = f.keys.snapshot();
    ASSERT_EQ(keys.size(), 1u);  // made for the new addressee
    EXPECT_NE(text.find("From: Me KEY654321  " + keys[0].PostBoxName), std::string::npos) << text;
    // The new addressee stays as it was written, with no key in front.
    EXPECT_NE(text.find("To: \"KEY777777\" <friend@x.example>, new@y.example\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("X-Mailer: " + outgoingMailerName()), std::string::npos) << text;
    // msmtp stuffs the line's dot and smtp-sink takes it off again: had the relay
    // changed the stuffed line, the dot would be lost.
    EXPECT_NE(text.find("\n.leading dot\nbody\n"), std::string::npos) << text;

    const std::vector<ASentAddress> sent = f.sentList.snapshot();
    // One entry per recipient, in the order of submission.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].ToAddress, "friend@x.example");
    EXPECT_EQ(sent[1].ToAddress, "new@y.example");
    EXPECT_EQ(sent[0].MessageId, "<e2e1@home.example>");
    EXPECT_EQ(f.known.size(), 2u);
}

}  // namespace
}  // namespace kestrova
