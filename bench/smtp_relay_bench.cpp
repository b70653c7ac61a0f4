// Outgoing mail through the SMTP relay: msmtp submits messages to Postfix's smtp-sink on
// loopback, (a) straight and (b) through the relay with the whole outgoing processing
// (header buffered and rewritten, the recipient looked up among 10,000 known addressees,
// a key put into From:, the message registered in the sent list). Two loads: 2,000
// messages of 20 KB and 20 messages of 5 MB, each message one msmtp run. Target: the
// relayed rate is at least 0.9 x the direct rate for both.
//
// bench_smtp_relay [--small N] [--large N] [--repeat R]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lists/key_list.h"
#include "lists/known_list.h"
#include "platform/net_listener.h"
#include "smtp/outgoing_header.h"
#include "smtp/smtp_relay.h"
#include "support/incoming_lists_fixture.h"

// POSIX leaves it to the program to declare this variable. Both posix_spawn calls pass it on, so
// msmtp and smtp-sink run with the benchmark's own environment.
extern char** environ;

namespace kestrova::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kSink = "/usr/sbin/smtp-sink";
constexpr const char* kClient = "/usr/bin/msmtp";
// The known list is filled with friend0 to friend9999, and the recipient written into submit and
// makeMessage is the last of them. Change this count together with that address, or the recipient
// is no longer among the known addressees.
constexpr int kKnownCount = 10000;
constexpr double kTargetRatio = 0.9;

// The defaults are the two loads named at the top, run once.
struct Arguments {
    int small = 2000;
    int large = 20;
    int repeat = 1;
};

// The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads back
// which one. The socket is closed before returning because smtp-sink has to bind the port itself.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Makes a real TCP connection and drops it at once. Loopback refuses straight away when nobody
// listens, so this serves as a cheap readiness probe for the sink.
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

// Runs `argv` with `input` as its standard input; its exit status, -1 when it could
// not be started.
int runWithInput(const std::vector<std::string>& argv, const fs::path& input) {
    std::vector<char*> pointers;
    // posix_spawn wants pointers to non-const characters but does not write through them. The
    // pointers borrow the strings of `argv`, which outlive the call.
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child as descriptor 0, so each run reads the message from its
    // beginning.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A client ended by a signal also gives -1, which submit counts as a failure like a non-zero
    // exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A message of about `size` bytes: a usual header and lines of text, some of them
// beginning with a dot.
std::string makeMessage(std::size_t size, int seed) {
    // A fixed seed gives the same text on every run, so results of different runs compare like
    // with like.
    std::mt19937 random(static_cast<unsigned>(seed));
    std::string text =
        "From: \"Me Myself\" <me@home.example>\r\n"
        "To: \"My Friend\" <friend9999@x.example>\r\n"
        "Subject: benchmark message " +
        std::to_string(seed) + "\r\nMessage-ID: <bench" + std::to_string(seed) +
        "@home.example>\r\n"
        "Date: Sat, 12 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nX-Mailer: Client 1.0\r\n\r\n";
    // There are 26 letters and five spaces; the `- 1` below keeps the terminating NUL out of the
    // draw.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz     ";
    int line = 0;
    while (text.size() < size) {
        // Rows 40, 80, 120 and so on start with a dot, which SMTP makes the client double in
        // transit. The dot counts towards the 76 characters, so a row is 78 bytes with its line
        // end and the text overshoots `size` by at most 77 bytes.
        std::string row = ++line % 40 == 0 ? "." : "";
        while (row.size() < 76) {
            row += kLetters[random() % (sizeof kLetters - 1)];
        }
        text += row + "\r\n";
    }
    return text;
}

struct Phase {
    double seconds = 0;
    int failures = 0;
};

// Sends the messages strictly one after another, so the time includes starting msmtp for each.
// Both routes pay that same cost, and the ratio computed in run therefore compares whole
// submissions, not bare relay work.
Phase submit(int port, const fs::path& config, const fs::path& message, int count) {
    const std::vector<std::string> argv = {kClient,
                                           "-C",
                                           config.string(),
                                           "--host=127.0.0.1",
                                           "--port=" + std::to_string(port),
                                           "--auth=off",
                                           "--tls=off",
                                           "--from=me@home.example",
                                           "--",
                                           "friend9999@x.example"};
    Phase phase;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (runWithInput(argv, message) != 0) {
            ++phase.failures;
        }
    }
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return phase;
}

// Arguments are read as pairs of name and value. An unknown name is skipped with its value, and a
// last name without a value is ignored: `--small 100 --large` leaves the large load at 20.
Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--small") {
            arguments.small = value;
        } else if (name == "--large") {
            arguments.large = value;
        } else if (name == "--repeat") {
            arguments.repeat = std::max(1, value);
        }
    }
    return arguments;
}

// Returns 0 when both loads reach the target and no submission failed, 1 when either condition is
// missed, and 2 when the set-up fails before anything is measured.
int run(const Arguments& arguments) {
    if (!fs::exists(kSink) || !fs::exists(kClient)) {
        std::cerr << "smtp-sink or msmtp is missing (scripts/install-deps installs them)\n";
        return 2;
    }
    test::IncomingListsFixture lists;
    const fs::path root = lists.data.root();
    lists.options.outgoing.AddToKnown = "AUTO";
    lists.options.general.SentMessagesLife = 90;
    for (int i = 0; i < kKnownCount; ++i) {
        lists.known.append(
            {"Friend " + std::to_string(i), "friend" + std::to_string(i) + "@x.example", "H", "TO",
             "KEY" + std::to_string(100000 + i), "KEY" + std::to_string(200000 + i), ""});
    }

    // Passed with -C, so a personal msmtp configuration cannot change the measurement. The
    // temporary stream closes at the end of its statement, before the permissions are narrowed to
    // the owner.
    const fs::path config = root / "msmtprc";
    std::ofstream(config) << "# no defaults\n";
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path smallMessage = root / "small.eml";
    const fs::path largeMessage = root / "large.eml";
    // Binary mode keeps the CRLF line ends as makeMessage wrote them. Both files are closed, and
    // so complete, before their sizes are taken or a client reads them.
    std::ofstream(smallMessage, std::ios::binary) << makeMessage(20 * 1024, 1);
    std::ofstream(largeMessage, std::ios::binary) << makeMessage(5 * 1024 * 1024, 2);

    const int sinkPort = freeLoopbackPort();
    std::vector<std::string> sinkArgs = {kSink};
    // smtp-sink insists on a user to switch to when it is started as root.
    if (::geteuid() == 0) {
        sinkArgs.insert(sinkArgs.end(), {"-u", "nobody"});
    }
    // The second argument is the length of the sink's queue of pending connections.
    sinkArgs.insert(sinkArgs.end(), {"127.0.0.1:" + std::to_string(sinkPort), "256"});
    // Collected after the last insert, since a growing vector moves its strings and would leave
    // these pointers dangling.
    std::vector<char*> sinkPointers;
    for (std::string& arg : sinkArgs) {
        sinkPointers.push_back(arg.data());
    }
    sinkPointers.push_back(nullptr);
    pid_t sink = 0;
    if (posix_spawn(&sink, kSink, nullptr, nullptr, sinkPointers.data(), environ) != 0) {
        std::cerr << "smtp-sink could not be started\n";
        return 2;
    }
    // The spawn returns before the sink listens, so it is polled for up to 500 x 10 ms, about 5
    // seconds. If it is still not up by then, the run goes on and the submissions show up as
    // failures.
    for (int i = 0; i < 500 && !portAccepts(sinkPort); ++i) {
        std::this_thread::sleep_for(10ms);
    }

    // The account's server is the same sink the direct runs use, so both routes end at the same
    // place.
    TypeAccountRecord& account = lists.accounts[0];
    account.SMTPServerAddress = "127.0.0.1";
    account.SMTPServerPort = sinkPort;
    account.SMTPServerTimeout = 1;
    OutgoingContext outgoing(lists.keys, lists.known, lists.logs, lists.sentList, lists.options,
                             lists.modes, lists.ui, lists.random);
    auto context = std::make_shared<SmtpRelayContext>(lists.accounts, lists.options, lists.ui);
    // The context holds a plain pointer to a local object. `outgoing` is declared before the relay
    // and so is destroyed after it; keep that order.
    context->outgoing = &outgoing;
    // No fixed port is given here; the clients ask relay.port() for the number once the relay has
    // started.
    Listener relay(makeSmtpRelayEvents(context), 0);
    relay.setSettings(smtpListenerSettings());
    // An empty string means success. On an error the sink has to be ended and reaped here, because
    // nothing else does it on this early return.
    if (const std::string error = relay.start(); !error.empty()) {
        std::cerr << "the relay could not listen: " << error << "\n";
        ::kill(sink, SIGTERM);
        ::waitpid(sink, nullptr, 0);
        return 2;
    }

    struct Load {
        const char* name;
        const fs::path* message;
        int count;
    };
    const Load loads[] = {{"20 KB", &smallMessage, arguments.small},
                          {"5 MB", &largeMessage, arguments.large}};
    bool met = true;
    int failures = 0;
    for (const Load& load : loads) {
        // Size of the whole load: 2,000 messages of 20 KB are about 39 MB, 20 messages of 5 MB
        // about 100 MB.
        const double megabytes =
            static_cast<double>(fs::file_size(*load.message)) * load.count / (1024.0 * 1024.0);
        double direct = 0;
        double relayed = 0;
        // Direct and relayed runs alternate, so a slow spell of the machine is likelier to touch
        // both. Each route keeps its best rate over the rounds, possibly from different rounds,
        // while failures add up over all of them.
        for (int r = 0; r < arguments.repeat; ++r) {
            const Phase straight = submit(sinkPort, config, *load.message, load.count);
            const Phase through = submit(relay.port(), config, *load.message, load.count);
            failures += straight.failures + through.failures;
            direct = std::max(direct, load.count / straight.seconds);
            relayed = std::max(relayed, load.count / through.seconds);
        }
        // With 250 msg/s direct and 230 relayed the ratio is 0.92 and the load passes; at 220 it
        // is 0.88, and `met` then stays false whatever the other load does.
        const double ratio = relayed / direct;
        met = met && ratio >= kTargetRatio;
        // `megabytes / load.count` is the size of one message, which turns a message rate into a
        // data rate: 100 msg/s of 20 KB is about 1.95 MB/s.
        std::printf(
            "%-6s x %5d: direct %8.1f msg/s (%7.1f MB/s), relayed %8.1f msg/s "
            "(%7.1f MB/s), ratio %.2f (target >= %.1f)\n",
            load.name, load.count, direct, direct * megabytes / load.count, relayed,
            relayed * megabytes / load.count, ratio, kTargetRatio);
    }
    // The relay is stopped before the sink it forwards to, and before the lists it fills are read
    // for the summary.
    relay.stop();
    ::kill(sink, SIGTERM);
    ::waitpid(sink, nullptr, 0);
    std::printf("sent records: %zu, known addressees: %zu, failed submissions: %d\n",
                lists.sentList.snapshot().size(), lists.known.size(), failures);
    return failures == 0 && met ? 0 : 1;
}

}  // namespace
}  // namespace kestrova::bench

int main(int argc, char** argv) {
    return kestrova::bench::run(kestrova::bench::parseArguments(argc, argv));
}
