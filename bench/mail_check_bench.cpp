// The whole mail check against a real Dovecot on loopback: a mailbox of 10,000 messages
// with realistic headers, lists of 1,000 keys, 10,000 known addressees and 500 "Welcome"
// rules. Measures (a) the floor, a raw client doing STAT, LIST, UIDL and TOP n 0 for
// every message, and (b) the time from PASS to "+OK" through the kestrova binary run
// headless "On Duty" with challenge/response on, for the first check (which puts the
// unknown senders in the quarantine) and for repeated checks; then the binary's peak
// memory (VmHWM). Targets: (b) <= 1.3 x (a), peak <= 150 MB. Each check is paired with
// a floor run just before it, so that a busy machine weighs on both; the CPU time the
// binary spent in each check tells its own work from waiting for the server or the disk.
//
// bench_mail_check [--messages N] [--repeat R] [--kestrova PATH] [--keep-data]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/options.h"
#include "lists/key_list.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/known_list.h"
#include "lists/welcome_file.h"
#include "lists/welcome_rule_list.h"
#include "platform/data_directory.h"
#include "platform/ini_file.h"
#include "platform/user_interface.h"
#include "support/dovecot_fixture.h"

extern char** environ;

namespace kestrova::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kKeyCount = 1000;
constexpr int kKnownCount = 10000;
constexpr int kWelcomeRuleCount = 500;
constexpr int kRegexRuleCount = 50;  // the last rules are expressions, the others plain
constexpr int kStrangerCount = 1200;
constexpr int kKeyCodes = 15625;  // 5 to the 6th: six digits of 0-4
constexpr const char* kOwnAddress = "me@home.example";
constexpr double kTargetRatio = 1.3;
constexpr double kTargetPeakMiB = 150.0;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string runsText(const std::vector<double>& values) {
    std::string text;
    for (double value : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.0f", text.empty() ? "" : ", ", value);
        text += number;
    }
    return text;
}

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "bench_mail_check: " << what << "\n";
    std::exit(1);
}

std::string ratiosText(const std::vector<double>& values) {
    std::string text;
    for (double value : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.2f", text.empty() ? "" : ", ", value);
        text += number;
    }
    return text;
}

// A POP3 client on a plain socket, sending exactly what it is told: the floor must owe
// nothing to the code it is compared with.
class RawPop3 {
  public:
    explicit RawPop3(int port) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 ||
            ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            fail("cannot connect to 127.0.0.1:" + std::to_string(port));
        }
        const int on = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const timeval limit{600, 0};  // a whole check of a slow build
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RawPop3() { ::close(m_socket); }
    RawPop3(const RawPop3&) = delete;
    RawPop3& operator=(const RawPop3&) = delete;

    void send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t sent = ::send(m_socket, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                fail("the connection failed while sending");
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // The next line without its CR LF.
    std::string line() {
        for (;;) {
            const std::size_t end = m_buffer.find('\n', m_start);
            if (end != std::string::npos) {
                std::string text = m_buffer.substr(m_start, end - m_start);
                m_start = end + 1;
                if (!text.empty() && text.back() == '\r') {
                    text.pop_back();
                }
                return text;
            }
            m_buffer.erase(0, m_start);
            m_start = 0;
            char chunk[65536];
            const ssize_t got = ::recv(m_socket, chunk, sizeof chunk, 0);
            if (got <= 0) {
                fail("the connection ended while reading");
            }
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // The status line of a reply; fails unless it is "+OK".
    std::string expectOk(const std::string& what) {
        std::string reply = line();
        if (!reply.starts_with("+OK")) {
            fail(what + " was answered: " + reply);
        }
        return reply;
    }

    std::string command(const std::string& text) {
        send(text + "\r\n");
        return expectOk(text.starts_with("PASS") ? "PASS" : text);
    }

    // The lines of a multi-line reply up to "."; returns their bytes.
    std::size_t readData(const std::function<void(const std::string&)>& each = {}) {
        std::size_t bytes = 0;
        for (std::string text = line(); text != "."; text = line()) {
            bytes += text.size() + 2;
            if (each) {
                each(text);
            }
        }
        return bytes;
    }

  private:
    int m_socket = -1;
    std::string m_buffer;
    std::size_t m_start = 0;
};

// The mailbox and the lists it is judged by. Kinds of message and their shares: from a
// known addressee (45 %), with an enabled key in To: (20 %), matching a "Welcome" rule
// (15 %) - these three reach the client -, from an unknown sender (15 %, some sending
// several) and with a key code that is no key (5 %) - these two are held.
struct Workload {
    std::vector<std::string> messages;
    std::vector<AVPostBox> keys;
    std::vector<AFriend> known;
    std::vector<AWelcomeRule> rules;
    int passed = 0;
    int held = 0;
    std::size_t bytes = 0;
};

class WorkloadBuilder {
  public:
    explicit WorkloadBuilder(int messageCount) : m_count(messageCount) {}

    Workload build() {
        Workload work;
        std::set<int> keyNumbers;
        while (static_cast<int>(keyNumbers.size()) < kKeyCount) {
            keyNumbers.insert(static_cast<int>(m_random() % kKeyCodes));
        }
        // Keys have the digits 0-4, wrong codes 5-9: no character in common, so the
        // one-wrong-character tolerance never takes a wrong code for a key.
        for (int number : keyNumbers) {
            work.keys.push_back(AVPostBox{keyCode(number, 0), "bench", kKeyPermanent, kKeyEnabled,
                                          46000, 46000, 0, false});
        }
        // Known addressees carry the key given to them, as learnt from outgoing mail.
        for (int index = 0; index < kKnownCount; ++index) {
            work.known.push_back(
                AFriend{"Friend " + std::to_string(index), knownAddress(index), "H", "TO", "",
                        work.keys[static_cast<std::size_t>(index % kKeyCount)].PostBoxName, ""});
        }
        for (int index = 0; index < kWelcomeRuleCount; ++index) {
            AWelcomeRule rule;
            rule.RuleName = "Rule " + std::to_string(index);
            if (index < kWelcomeRuleCount - kRegexRuleCount) {
                rule.WhereSearch = kWelcomeSubject;
                rule.SearchString = "N" + newsTag(index);
            } else {
                rule.WhereSearch = kWelcomeFrom;
                rule.SearchString =
                    "Y@list" + number3(static_cast<std::uint64_t>(index)) + "\\.(example|test)";
            }
            rule.CaseSensivity = 0;
            work.rules.push_back(rule);
        }
        for (int index = 0; index < m_count; ++index) {
            const unsigned roll = m_random() % 100;
            std::string from;
            std::string to = std::string("Me <") + kOwnAddress + ">";
            std::string subject = sentence(3 + m_random() % 6);
            if (roll < 45) {
                const int friendIndex = static_cast<int>(m_random() % kKnownCount);
                from = work.known[static_cast<std::size_t>(friendIndex)].FriendName + " <" +
                       knownAddress(friendIndex) + ">";
                ++work.passed;
            } else if (roll < 65) {
                const AVPostBox& key = work.keys[m_random() % work.keys.size()];
                from = "orders@shop" + number3(m_random() % 1000) + ".example";
                to = "\"Me " + key.PostBoxName + "\" <" + kOwnAddress + ">";
                ++work.passed;
            } else if (roll < 80) {
                const int rule = static_cast<int>(m_random() % kWelcomeRuleCount);
                if (rule < kWelcomeRuleCount - kRegexRuleCount) {
                    from = "news@media" + number3(m_random() % 1000) + ".example";
                    subject = newsTag(rule) + " " + subject;
                } else {
                    from = "Mailing list <announce@list" +
                           number3(static_cast<std::uint64_t>(rule)) + ".example>";
                }
                ++work.passed;
            } else if (roll < 95) {
                from = "stranger" + number5(m_random() % kStrangerCount) + "@unknown" +
                       number3(m_random() % 300) + ".example";
                ++work.held;
            } else {
                from = "guesser" + number5(m_random() % 100000) + "@other.example";
                to = "Me " + keyCode(static_cast<int>(m_random() % kKeyCodes), 5) + " <" +
                     kOwnAddress + ">";
                ++work.held;
            }
            work.messages.push_back(message(index, from, to, subject));
            work.bytes += work.messages.back().size();
        }
        return work;
    }

  private:
    // Fixed widths keep one address from holding another (the known-sender test looks
    // for a known address anywhere in From:).
    static std::string number3(std::uint64_t value) { return digits(value % 1000, 3); }
    static std::string number5(std::uint64_t value) { return digits(value % 100000, 5); }
    static std::string digits(std::uint64_t value, int width) {
        char text[24];
        std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(value));
        return text;
    }
    // "KEY" and the six base-5 digits of `number`, each raised by `offset`.
    static std::string keyCode(int number, int offset) {
        std::string code = "KEY";
        for (int divisor = kKeyCodes / 5; divisor > 0; divisor /= 5) {
            code += static_cast<char>('0' + offset + number / divisor % 5);
        }
        return code;
    }
    static std::string knownAddress(int index) {
        return "friend" + number5(static_cast<std::uint64_t>(index)) + "@known" +
               number3(static_cast<std::uint64_t>(index % 500)) + ".example";
    }
    static std::string newsTag(int index) {
        return "[news-" + number3(static_cast<std::uint64_t>(index)) + "]";
    }

    std::string word(std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += static_cast<char>('a' + m_random() % 26);
        }
        return text;
    }
    std::string sentence(unsigned words) {
        std::string text;
        for (unsigned i = 0; i < words; ++i) {
            if (i > 0) {
                text += ' ';
            }
            text += word(2 + m_random() % 8);
        }
        return text;
    }
    std::string base64Like(std::size_t length) {
        static const char* alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += alphabet[m_random() % 64];
        }
        return text;
    }
    static std::string addressOf(const std::string& from) {
        const std::size_t open = from.find('<');
        return open == std::string::npos ? from : from.substr(open + 1, from.find('>') - open - 1);
    }

    // 20 to 40 header lines: a trace of relays, folded signatures and the usual fields;
    // one subject in five is an encoded word.
    std::string message(int index, const std::string& from, const std::string& to,
                        std::string subject) {
        const std::string sender = addressOf(from);
        const std::string domain = sender.substr(sender.find('@') + 1);
        const std::string date = "Tue, 8 Dec 2026 " + std::to_string(10 + index % 12) + ":" +
                                 number3(static_cast<std::uint64_t>(index % 60)).substr(1) +
                                 ":07 +0000";
        std::string text = "Return-Path: <" + sender + ">\nDelivered-To: " + kOwnAddress + "\n";
        const unsigned hops = 3 + m_random() % 6;
        for (unsigned hop = 0; hop < hops; ++hop) {
            text += "Received: from mx" + std::to_string(hop) + "." + domain + " (mx" +
                    std::to_string(hop) + "." + domain + " [10." + std::to_string(hop) + "." +
                    std::to_string(index % 250) + ".7])\n\tby relay" + std::to_string(hop) +
                    ".home.example (Postfix) with ESMTPS id " + base64Like(12) + "\n\tfor <" +
                    kOwnAddress + ">; " + date + "\n";
        }
        text +=
            "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=" + domain +
            "; s=s1;\n\th=from:to:subject:date:message-id:mime-version;\n\tbh=" + base64Like(44) +
            ";\n\tb=" + base64Like(76) + "\n\t " + base64Like(76) + "\n";
        text += "Authentication-Results: mail.home.example; dkim=pass header.d=" + domain +
                ";\n\tspf=pass smtp.mailfrom=" + sender + "\n";
        text += "Message-ID: <" + base64Like(20) + "@" + domain + ">\nDate: " + date + "\n";
        text += "From: " + from + "\nTo: " + to + "\n";
        if (m_random() % 5 == 0) {
            subject = "=?UTF-8?B?" + base64Like(24) + "?= " + subject;
        }
        text += "Subject: " + subject + "\nMIME-Version: 1.0\n";
        text += "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
        const unsigned extras = m_random() % 6;
        for (unsigned extra = 0; extra < extras; ++extra) {
            text += "X-Extra-" + std::to_string(extra) + ": " + sentence(4) + "\n";
        }
        text += "List-Unsubscribe: <https://" + domain + "/u/" + base64Like(16) + ">\n";
        text += "X-Spam-Score: " + std::to_string(m_random() % 50) + "\n\n";
        const unsigned lines = 5 + m_random() % 40;
        for (unsigned line = 0; line < lines; ++line) {
            text += sentence(8 + m_random() % 6) + "\n";
        }
        return text;
    }

    int m_count;
    std::mt19937 m_random{20261213};
};

// The floor: the whole conversation a check needs, from PASS to the last header. With
// `window` > 1 the TOP commands are sent that many at a time (pipelining).
double measureFloor(const test::DovecotServer& server, int window, int& messages) {
    RawPop3 client(server.pop3Port());
    client.expectOk("the greeting");
    client.command("USER " + server.user());
    const Clock::time_point start = Clock::now();
    client.command("PASS " + server.password());
    const std::string stat = client.command("STAT");
    messages = std::atoi(stat.c_str() + 4);
    client.command("LIST");
    client.readData();
    client.command("UIDL");
    client.readData();
    for (int first = 1; first <= messages; first += window) {
        const int last = std::min(messages, first + window - 1);
        std::string batch;
        for (int number = first; number <= last; ++number) {
            batch += "TOP " + std::to_string(number) + " 0\r\n";
        }
        client.send(batch);
        for (int number = first; number <= last; ++number) {
            client.expectOk("TOP");
            client.readData();
        }
    }
    const double elapsed = millisecondsSince(start);
    client.command("QUIT");
    return elapsed;
}

// CPU time (user and system) of a process so far, in milliseconds; -1 when unknown.
double cpuMilliseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    // After the command name: state, then fields 4.. ; utime and stime are fields 14, 15.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::atof(field.c_str());
        }
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Everything the process did so far that a save point would change: CPU time and the
// counts of its read and write calls.
std::string activity(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string counts((std::istreambuf_iterator<char>(io)), std::istreambuf_iterator<char>());
    return std::to_string(cpuMilliseconds(pid)) + counts;
}

// Waits until the process has done nothing for half a second (the save point after a
// session has ended), at most a minute.
void waitUntilIdle(pid_t pid) {
    const Clock::time_point deadline = Clock::now() + 60s;
    std::string last = activity(pid);
    int quiet = 0;
    while (quiet < 5 && Clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        std::string now = activity(pid);
        quiet = now == last ? quiet + 1 : 0;
        last = std::move(now);
    }
}

struct CheckResult {
    double milliseconds = 0;
    double cpuMilliseconds = 0;  // of the kestrova process over the same span
    int visible = 0;
    double floorMilliseconds = 0;  // (a) measured just before, on the same machine load
    double ratio() const { return milliseconds / floorMilliseconds; }
};

// One check of a mail client through Kestrova, timed from PASS to its "+OK".
CheckResult measureCheck(int port, pid_t kestrova, const test::DovecotServer& server) {
    RawPop3 client(port);
    client.expectOk("Kestrova's greeting");
    client.command("USER " + server.user());
    const double cpuBefore = cpuMilliseconds(kestrova);
    const Clock::time_point start = Clock::now();
    client.command("PASS " + server.password());
    CheckResult result;
    result.milliseconds = millisecondsSince(start);
    result.cpuMilliseconds = cpuMilliseconds(kestrova) - cpuBefore;
    result.visible = std::atoi(client.command("STAT").c_str() + 4);
    client.command("QUIT");
    return result;
}

int freeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("no free loopback port");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

bool portAccepts(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted =
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return accepted;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A value in kB of /proc/PID/status ("VmHWM", "VmRSS"), -1 when unknown.
long statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

// The data directory in the stored formats: the lists written by their own writers, the
// account added by the binary's account command, the start mode "On Duty".
void prepareDataDirectory(const fs::path& root, const std::string& kestrova, const Workload& work,
                          const test::DovecotServer& server, int localPort) {
    DataDirectory dir(root);
    if (const std::string error = dir.create(); !error.empty()) {
        fail("data directory: " + error);
    }
    HeadlessUserInterface ui;
    KeyList keys;
    keys.assign(work.keys);
    KnownList known;
    known.assign(work.known);
    WelcomeRuleList rules;
    rules.assign(work.rules);
    if (!SaveKeys(keys, dir, ui) || !SaveKnown(known, dir, ui) ||
        !SaveWelcomeRules(rules, dir, ui)) {
        fail("the lists could not be written");
    }
    const test::CommandResult added =
        test::runCommand({kestrova, "--data-dir", root.string(), "account", "add", "Bench",
                          "--pop3-server", "127.0.0.1:" + std::to_string(server.pop3Port()),
                          "--pop3-local-port", std::to_string(localPort), "--smtp-server",
                          "127.0.0.1:" + std::to_string(freeLoopbackPort()), "--smtp-local-port",
                          std::to_string(freeLoopbackPort()), "--from-address", kOwnAddress,
                          "--challenge-response", "on"},
                         60s);
    if (!added.ok()) {
        fail("kestrova account add: " + added.output);
    }
    // "On Duty" from the start; the purpose keys of a first run would add to the key list;
    // no challenge is sent, so that only the check runs while it is timed.
    struct Setting {
        const char* file;
        const char* key;
        const char* value;
    };
    const Setting settings[] = {
        {"Kestrova.ini", "ListenAtStartUp", "0"},
        {"Kestrova.ini", "FirstRun", "0"},
        {"ChallengeResponse.ini", "NotSendChallenges", "1"},
    };
    for (const Setting& setting : settings) {
        IniFile ini;
        const fs::path file = root / setting.file;
        ini.load(file);
        ini.writeString("General", setting.key, setting.value);
        if (!ini.save(file)) {
            fail(std::string("cannot write ") + setting.file);
        }
    }
}

struct Arguments {
    int messages = 10000;
    int repeat = 3;
    std::string kestrova = KESTROVA_BINARY;
    bool keepData = false;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        const bool hasValue = index + 1 < argc;
        if (argument == "--messages" && hasValue) {
            arguments.messages = std::max(1, std::atoi(argv[++index]));
        } else if (argument == "--repeat" && hasValue) {
            arguments.repeat = std::max(1, std::atoi(argv[++index]));
        } else if (argument == "--kestrova" && hasValue) {
            arguments.kestrova = argv[++index];
        } else if (argument == "--keep-data") {
            arguments.keepData = true;
        } else {
            fail(
                "usage: bench_mail_check [--messages N] [--repeat R] [--kestrova PATH] "
                "[--keep-data]");
        }
    }
    return arguments;
}

// The kestrova binary run headless on a data directory, its output kept in a file; ended
// with SIGTERM (its own shutdown) by stop() or the destructor.
class KestrovaProcess {
  public:
    KestrovaProcess(const std::string& binary, const fs::path& root, const fs::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const std::string dataDir = root.string();
        std::vector<char*> argv = {const_cast<char*>(binary.c_str()),
                                   const_cast<char*>("--headless"), const_cast<char*>("--data-dir"),
                                   const_cast<char*>(dataDir.c_str()), nullptr};
        if (posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~KestrovaProcess() { stop(); }
    KestrovaProcess(const KestrovaProcess&) = delete;
    KestrovaProcess& operator=(const KestrovaProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running() { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

  private:
    pid_t m_pid = -1;
};

int run(const Arguments& arguments) {
    if (const std::string reason = test::DovecotServer::unavailableReason(); !reason.empty()) {
        fail(reason);
    }
    const Workload work = WorkloadBuilder(arguments.messages).build();
    std::printf(
        "mailbox: %zu messages, %.1f MB; keys %d, known %d, \"Welcome\" rules %d (%d "
        "expressions)\n",
        work.messages.size(), static_cast<double>(work.bytes) / 1e6, kKeyCount, kKnownCount,
        kWelcomeRuleCount, kRegexRuleCount);
    std::printf("expected: %d passed to the client, %d held in the quarantine\n", work.passed,
                work.held);

    test::DovecotServer server(work.messages);
    if (const std::string started = server.start(); !started.empty()) {
        fail("Dovecot: " + started);
    }
    int listed = 0;
    measureFloor(server, 1, listed);  // Dovecot builds its index; files reach the cache
    if (listed != arguments.messages) {
        fail("Dovecot lists " + std::to_string(listed) + " messages");
    }
    std::vector<double> sequential;
    std::vector<double> pipelined;
    for (int run = 0; run < arguments.repeat; ++run) {
        sequential.push_back(measureFloor(server, 1, listed));
        pipelined.push_back(measureFloor(server, 64, listed));
    }

    const fs::path root = server.folder() / "kestrova-data";
    const int localPort = freeLoopbackPort();
    prepareDataDirectory(root, arguments.kestrova, work, server, localPort);
    const fs::path output = server.folder() / "kestrova.out";
    KestrovaProcess kestrova(arguments.kestrova, root, output);
    const Clock::time_point started = Clock::now();
    while (!portAccepts(localPort)) {
        if (!kestrova.running() || Clock::now() - started > 60s) {
            fail("kestrova does not listen on " + std::to_string(localPort) + ":\n" +
                 readFile(output));
        }
        std::this_thread::sleep_for(20ms);
    }
    const double startMs = millisecondsSince(started);
    const long startPeak = statusKilobytes(kestrova.pid(), "VmHWM");

    // Between checks the session's save point writes the changed lists; it is not part of
    // the time from PASS to "+OK", so each check waits for the previous one's to end. The
    // machine may be shared: each check is paired with a floor run just before it.
    auto pairedCheck = [&]() {
        waitUntilIdle(kestrova.pid());
        int count = 0;
        const double floorNow = measureFloor(server, 1, count);
        CheckResult result = measureCheck(localPort, kestrova.pid(), server);
        result.floorMilliseconds = floorNow;
        return result;
    };
    const CheckResult first = pairedCheck();
    const long firstPeak = statusKilobytes(kestrova.pid(), "VmHWM");
    std::vector<double> repeated;
    std::vector<double> repeatedCpu;
    std::vector<double> repeatedFloor;
    std::vector<double> repeatedRatio;
    int repeatVisible = -1;
    for (int run = 0; run < arguments.repeat; ++run) {
        const CheckResult again = pairedCheck();
        repeated.push_back(again.milliseconds);
        repeatedCpu.push_back(again.cpuMilliseconds);
        repeatedFloor.push_back(again.floorMilliseconds);
        repeatedRatio.push_back(again.ratio());
        repeatVisible = again.visible;
    }
    waitUntilIdle(kestrova.pid());
    const long peak = statusKilobytes(kestrova.pid(), "VmHWM");
    const long resident = statusKilobytes(kestrova.pid(), "VmRSS");
    auto slots = [&root](const char* file) -> std::uintmax_t {
        std::error_code missing;
        const std::uintmax_t size = fs::file_size(root / file, missing);
        return missing ? 0 : size / 512;
    };
    const std::uintmax_t quarantineSlots = slots("quarantine.dat");
    const std::uintmax_t candidateSlots = slots("Candidates.dat");
    kestrova.stop();

    const double floor = median(sequential);
    const double floorPipelined = median(pipelined);
    std::printf("(a)  raw client, one command at a time: %8.0f ms  (runs: %s)\n", floor,
                runsText(sequential).c_str());
    std::printf("(a') raw client, TOP pipelined by 64:   %8.0f ms  (runs: %s)\n", floorPipelined,
                runsText(pipelined).c_str());
    std::printf("kestrova start-up until it listens:     %8.0f ms  (VmHWM %.1f MB)\n", startMs,
                static_cast<double>(startPeak) / 1024);
    std::printf(
        "(b)  Kestrova, first check:             %8.0f ms  -> %d messages shown "
        "(CPU %.0f ms, VmHWM %.1f MB); (a) just before: %.0f ms\n",
        first.milliseconds, first.visible, first.cpuMilliseconds,
        static_cast<double>(firstPeak) / 1024, first.floorMilliseconds);
    std::printf(
        "(b)  Kestrova, repeated checks:         %8.0f ms  -> %d messages shown\n"
        "       runs: %s; CPU: %s; (a) just before each: %s\n",
        median(repeated), repeatVisible, runsText(repeated).c_str(), runsText(repeatedCpu).c_str(),
        runsText(repeatedFloor).c_str());
    std::printf("slots at the end: quarantine.dat %ju, Candidates.dat %ju\n", quarantineSlots,
                candidateSlots);
    const double firstRatio = first.ratio();
    const double repeatRatio = median(repeatedRatio);
    const double peakMiB = static_cast<double>(peak) / 1024;
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf(
        "ratio (b)/(a), each check against its paired floor: first %.2f, repeated %.2f "
        "(median of %s); target <= %.1f: %s\n",
        firstRatio, repeatRatio, ratiosText(repeatedRatio).c_str(), kTargetRatio,
        verdict(firstRatio <= kTargetRatio && repeatRatio <= kTargetRatio));
    std::printf("ratio (b)/(a'), against the pipelined floor's median: first %.2f, repeated %.2f\n",
                first.milliseconds / floorPipelined, median(repeated) / floorPipelined);
    std::printf(
        "peak memory of kestrova (VmHWM): %.1f MB (VmRSS at the end %.1f MB); target "
        "<= %.0f MB: %s\n",
        peakMiB, static_cast<double>(resident) / 1024, kTargetPeakMiB,
        verdict(peakMiB <= kTargetPeakMiB));
    if (first.visible != work.passed || repeatVisible != work.passed) {
        std::printf("WARNING: %d messages were expected to reach the client; kestrova said:\n%s\n",
                    work.passed, readFile(output).substr(0, 2000).c_str());
    }
    if (arguments.keepData) {
        std::printf("data directory kept in a copy: %s\n",
                    (fs::temp_directory_path() / "kestrova-bench-data").c_str());
        fs::remove_all(fs::temp_directory_path() / "kestrova-bench-data");
        fs::copy(root, fs::temp_directory_path() / "kestrova-bench-data",
                 fs::copy_options::recursive);
    }
    return 0;
}

}  // namespace
}  // namespace kestrova::bench

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    return kestrova::bench::run(kestrova::bench::parseArguments(argc, argv));
}
