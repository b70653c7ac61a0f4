// The whole mail check against a real Dovecot on loopback: a mailbox of generated messages
// with realistic headers (relays, signatures, encoded Cyrillic and Japanese subjects, keys
// in To: or Subject:, bounces, 1 % large messages of 1-2 MB) and lists of 1,000 keys,
// 10,000 known addressees, 500 "Welcome" rules (100 expressions), 2,000 block entries and
// a quarantine of 5,000 records. Measured side by side:
//   - the floor: a raw client doing STAT, LIST, UIDL and TOP n 0 for every message;
//   - the time from PASS to "+OK" through the kestrova binary run headless "On Duty" with
//     challenge/response on, for the first check of a fresh data directory and a second
//     check of the unchanged mailbox;
//   - both against the server as it is (Dovecot announces PIPELINING) and through a relay
//     in this process that drops "PIPELINING" from the CAPA answer;
//   - RETR of every message through Kestrova against straight from Dovecot, in bytes per
//     second, and the same through the relay alone: what one more hop costs by itself
//     on this machine, the reference for Kestrova's figure; once with the relay asleep
//     between reads as a plain relay is, once with it awake (never woken, a core kept
//     busy), the least one more hop can cost;
//   - the binary's peak memory (VmHWM).
// Every repetition starts the binary on a fresh copy of the prepared data directory and
// pairs its checks with a floor run just before them, so that a busy machine weighs on
// both. Figures are medians over the repetitions; ratios are compared with the targets.
//
// bench_mail_check [--messages N] [--repeat R] [--kestrova PATH] [--keep-data]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/accounts.h"
#include "core/options.h"
#include "lists/block_list.h"
#include "lists/block_list_operations.h"
#include "lists/key_list.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/known_list.h"
#include "lists/welcome_file.h"
#include "lists/welcome_rule_list.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "pop3/quarantine_record.h"
#include "pop3/quarantine_store.h"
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
constexpr int kRegexRuleCount = 100;  // the last rules are expressions, the others plain
constexpr int kBlockCount = 2000;
constexpr int kQuarantineCount = 5000;
constexpr int kStrangerCount = 1200;
constexpr int kKeyCodes = 15625;  // 5 to the 6th: six digits of 0-4
constexpr const char* kOwnAddress = "me@home.example";
constexpr double kTargetFirstPipelined = 1.0;
constexpr double kTargetFirstSequential = 1.15;
constexpr double kTargetSecond = 0.25;
constexpr double kTargetDownload = 0.9;
constexpr double kTargetPeakMiB = 100.0;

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

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// How a relay's connection waits for its next piece of data. Asleep: in poll(), as a
// plain relay does. Awake: polling without a time-out, yielding the core between polls,
// so that it is never woken; it keeps a core busy for as long as a connection is open,
// and costs one more hop as little as any relay can.
enum class RelayWaits { Asleep, Awake };

// A relay on loopback in front of the server that passes everything through except the
// line "PIPELINING" from the server: a server as it would be without that capability.
// Each connection gets its own thread; the destructor ends them all.
class CapaStripRelay {
  public:
    CapaStripRelay(int serverPort, RelayWaits waiting)
        : m_serverPort(serverPort), m_waiting(waiting) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            fail("the relay cannot listen");
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~CapaStripRelay() {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
        m_acceptor.join();
        for (std::thread& connection : m_connections) {
            connection.join();
        }
        ::close(m_listener);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    CapaStripRelay(const CapaStripRelay&) = delete;
    CapaStripRelay& operator=(const CapaStripRelay&) = delete;

    int port() const { return m_port; }

  private:
    void acceptLoop() {
        for (;;) {
            pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) {
                return;
            }
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_connections.emplace_back([this, client] { relay(client); });
        }
    }

    void relay(int client) {
        const int server = connectLoopback(m_serverPort);
        std::string pending;  // the server's unfinished last line
        char chunk[65536];
        while (server >= 0) {
            pollfd waits[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (waitForAny(waits) < 0 || (waits[2].revents & POLLIN) != 0) {
                break;
            }
            if (waits[0].revents != 0) {
                const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
                if (got <= 0 || !sendAll(server, {chunk, static_cast<std::size_t>(got)})) {
                    break;
                }
            }
            if (waits[1].revents != 0) {
                const ssize_t got = ::recv(server, chunk, sizeof chunk, 0);
                if (got <= 0) {
                    break;
                }
                pending.append(chunk, static_cast<std::size_t>(got));
                if (!sendAll(client, withoutPipelining(pending))) {
                    break;
                }
            }
        }
        if (server >= 0) {
            ::close(server);
        }
        ::close(client);
    }

    int waitForAny(pollfd (&waits)[3]) const {
        if (m_waiting == RelayWaits::Asleep) {
            return ::poll(waits, 3, -1);
        }
        int ready = 0;
        while ((ready = ::poll(waits, 3, 0)) == 0) {
            sched_yield();
        }
        return ready;
    }

    // The complete lines of `pending` except "PIPELINING"; the rest stays in `pending`.
    static std::string withoutPipelining(std::string& pending) {
        std::string out;
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', start)) {
            const std::string_view line(pending.data() + start, end + 1 - start);
            if (line != "PIPELINING\r\n" && line != "PIPELINING\n") {
                out += line;
            }
            start = end + 1;
        }
        pending.erase(0, start);
        return out;
    }

    int m_serverPort;
    RelayWaits m_waiting;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;  // touched by the acceptor thread only until join
};

// The mailbox and the lists it is judged by. Kinds of message and their shares: from a
// known addressee (44 %), with an enabled key in To: or Subject: (20 %), matching a
// "Welcome" rule (15 %) - these three reach the client -, from an unknown sender (14 %,
// some sending several) and with a key code that is no key (5 %) - these two are held -,
// and bounces (2 %). No sender is blocked, so that no check changes the mailbox.
struct Workload {
    std::vector<std::string> messages;
    std::vector<AVPostBox> keys;
    std::vector<AFriend> known;
    std::vector<AWelcomeRule> rules;
    std::vector<ABlockList> blocks;
    std::vector<AKarantinMsg> quarantine;
    int passed = 0;
    int held = 0;
    int bounces = 0;  // delivery reports: whether they pass is the engine's own judgement
    int large = 0;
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
        for (int index = 0; index < kBlockCount; ++index) {
            work.blocks.push_back(ABlockList{"spam" + number5(static_cast<std::uint64_t>(index)) +
                                                 "@blocked" + number3(m_random() % 1000) +
                                                 ".example",
                                             "bench", 46000, 0});
        }
        for (int index = 0; index < kQuarantineCount; ++index) {
            AKarantinMsg record;
            record.Recno = index + 1;
            // Held for a second account: its id and the header file come with the accounts
            // (prepareDataDirectory).
            record.UniqueId = "other." + std::to_string(index);
            record.ChallengeId = "C" + number5(static_cast<std::uint64_t>(index));
            record.KarantinDate = 46000;
            record.SenderAddress = "held" + number5(static_cast<std::uint64_t>(index)) +
                                   "@elsewhere" + number3(m_random() % 1000) + ".example";
            record.MsgState = quarantine_state::kChallengeNotSent;
            record.MessageSize = 4000;
            record.KarantinLifeTime = 3650;
            work.quarantine.push_back(record);
        }
        for (int index = 0; index < m_count; ++index) {
            const unsigned roll = m_random() % 100;
            const bool large = m_random() % 100 == 0;
            std::string from;
            std::string to = std::string("Me <") + kOwnAddress + ">";
            std::string subject = sentence(3 + m_random() % 6);
            if (roll < 44) {
                const int friendIndex = static_cast<int>(m_random() % kKnownCount);
                from = work.known[static_cast<std::size_t>(friendIndex)].FriendName + " <" +
                       knownAddress(friendIndex) + ">";
                ++work.passed;
            } else if (roll < 64) {
                const AVPostBox& key = work.keys[m_random() % work.keys.size()];
                from = "orders@shop" + number3(m_random() % 1000) + ".example";
                if (m_random() % 2 == 0) {
                    to = "\"Me " + key.PostBoxName + "\" <" + kOwnAddress + ">";
                } else {
                    subject = "Re: " + key.PostBoxName + " " + subject;
                }
                ++work.passed;
            } else if (roll < 79) {
                const int rule = static_cast<int>(m_random() % kWelcomeRuleCount);
                if (rule < kWelcomeRuleCount - kRegexRuleCount) {
                    from = "news@media" + number3(m_random() % 1000) + ".example";
                    subject = newsTag(rule) + " " + subject;
                } else {
                    from = "Mailing list <announce@list" +
                           number3(static_cast<std::uint64_t>(rule)) + ".example>";
                }
                ++work.passed;
            } else if (roll < 93) {
                from = "stranger" + number5(m_random() % kStrangerCount) + "@unknown" +
                       number3(m_random() % 300) + ".example";
                ++work.held;
            } else if (roll < 98) {
                from = "guesser" + number5(m_random() % 100000) + "@other.example";
                to = "Me " + keyCode(static_cast<int>(m_random() % kKeyCodes), 5) + " <" +
                     kOwnAddress + ">";
                ++work.held;
            } else {
                from = "Mail Delivery System <MAILER-DAEMON@relay" + number3(m_random() % 1000) +
                       ".example>";
                subject = "Undelivered Mail Returned to Sender";
                ++work.bounces;
            }
            work.messages.push_back(message(index, from, to, subject, large));
            work.bytes += work.messages.back().size();
            work.large += large ? 1 : 0;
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
                        std::string subject, bool large) {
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
        subject = encodedWords() + subject;
        text += "Subject: " + subject + "\nMIME-Version: 1.0\n";
        const bool bounce = from.starts_with("Mail Delivery System");
        if (bounce) {
            text += "Content-Type: multipart/report; report-type=delivery-status;\n\tboundary=\"" +
                    base64Like(16) + "\"\nAuto-Submitted: auto-replied\n";
        } else if (large) {
            text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(index) + "\"\n";
        } else {
            text += "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n";
        }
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
        if (large) {
            // An attachment of 1-2 MB as base64 lines.
            text += "--b" + std::to_string(index) +
                    "\nContent-Type: application/pdf; name=\"scan.pdf\"\n"
                    "Content-Transfer-Encoding: base64\n\n";
            const std::size_t attachment = 1000000 + m_random() % 1000000;
            for (std::size_t size = 0; size < attachment; size += 77) {
                text += base64Like(76) + "\n";
            }
            text += "--b" + std::to_string(index) + "--\n";
        }
        return text;
    }

    // Two subjects in five start with encoded words as mail clients write them: UTF-8 and
    // KOI8-R Cyrillic, UTF-8 and ISO-2022-JP Japanese, in B and Q encoding.
    std::string encodedWords() {
        static const char* const kPhrases[] = {
            "=?UTF-8?B?0J/RgNC40LLQtdGCLCDQutCw0Log0LTQtdC70LA/?= ",  // Cyrillic, UTF-8
            "=?KOI8-R?B?8NLJ18XULCDLwcsgxMXMwT8=?= ",                 // Cyrillic, KOI8-R
            "=?UTF-8?Q?=D0=A1=D1=87=D1=91=D1=82_=D0=BD=D0=B0_=D0=BE=D0=BF=D0=BB=D0=B0=D1=82?= "
            "=?UTF-8?Q?=D1=83?= ",                                         // Cyrillic, Q
            "=?UTF-8?B?44GK55+l44KJ44Gb?= =?UTF-8?B?77yI6YeN6KaB77yJ?= ",  // Japanese, UTF-8
            "=?ISO-2022-JP?B?GyRCJCpDTiRpJDsbKEI=?= ",                     // Japanese, JIS
        };
        const unsigned roll = m_random() % 5;
        return roll < 2 ? kPhrases[m_random() % std::size(kPhrases)] : "";
    }

    int m_count;
    std::mt19937 m_random{20261213};
};

// The floor: the whole conversation a check needs, from PASS to the last header. With
// `window` > 1 the TOP commands are sent that many at a time (pipelining).
double measureFloor(const test::DovecotServer& server, int port, int window, int& messages) {
    RawPop3 client(port);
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

// Every message by RETR, timed from the first RETR to the last line; bytes per second
// of the lines received (CR LF counted). Through Kestrova the login runs a check first,
// which is not part of the time.
double downloadRate(int port, const test::DovecotServer& server, std::size_t& bytes) {
    RawPop3 client(port);
    client.expectOk("the greeting");
    client.command("USER " + server.user());
    client.command("PASS " + server.password());
    const int messages = std::atoi(client.command("STAT").c_str() + 4);
    bytes = 0;
    const Clock::time_point start = Clock::now();
    for (int number = 1; number <= messages; ++number) {
        client.command("RETR " + std::to_string(number));
        bytes += client.readData();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client.command("QUIT");
    return static_cast<double>(bytes) / seconds;
}

struct DownloadRates {
    double direct = 0;
    double through = 0;
    double ratio() const { return through / direct; }
};

// Every message downloaded from `directPort` and from `throughPort`, taken in turn: which
// one goes first alternates between repetitions, so that neither side always finds the
// files cached.
DownloadRates downloadInTurn(const test::DovecotServer& server, int directPort, int throughPort,
                             bool directFirst, std::size_t& directBytes,
                             std::size_t& throughBytes) {
    DownloadRates rates;
    if (directFirst) {
        rates.direct = downloadRate(directPort, server, directBytes);
        rates.through = downloadRate(throughPort, server, throughBytes);
    } else {
        rates.through = downloadRate(throughPort, server, throughBytes);
        rates.direct = downloadRate(directPort, server, directBytes);
    }
    return rates;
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
// accounts added by the binary's account command, the start mode "On Duty".
void prepareDataDirectory(const fs::path& root, const std::string& kestrova, const Workload& work,
                          int serverPort, int localPort) {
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
    BlockList blocks;
    blocks.modify([&](std::vector<ABlockList>& entries) { entries = work.blocks; });
    if (!SaveKeys(keys, dir, ui) || !SaveKnown(known, dir, ui) ||
        !SaveWelcomeRules(rules, dir, ui) || !SaveBlockList(blocks, dir, ui)) {
        fail("the lists could not be written");
    }
    const auto addAccount = [&](const std::string& name, int pop3Port, int pop3LocalPort) {
        const test::CommandResult added =
            test::runCommand({kestrova, "--data-dir", root.string(), "account", "add", name,
                              "--pop3-server", "127.0.0.1:" + std::to_string(pop3Port),
                              "--pop3-local-port", std::to_string(pop3LocalPort), "--smtp-server",
                              "127.0.0.1:" + std::to_string(freeLoopbackPort()),
                              "--smtp-local-port", std::to_string(freeLoopbackPort()),
                              "--from-address", kOwnAddress, "--challenge-response", "on"},
                             60s);
        if (!added.ok()) {
            fail("kestrova account add: " + added.output);
        }
    };
    addAccount("Bench", serverPort, localPort);
    // The held records belong to a second mailbox that is never checked here: a record
    // of an account that does not exist would be deleted when the program starts.
    addAccount("Elsewhere", freeLoopbackPort(), freeLoopbackPort());
    AccountTable accounts;
    SystemRandomSource random;
    std::string otherAccountId;
    if (LoadAccounts(accounts, dir, ui, random)) {
        for (const TypeAccountRecord& account : accounts) {
            if (account.Name == "Elsewhere") {
                otherAccountId = account.AccountId;
            }
        }
    }
    if (otherAccountId.empty()) {
        fail("the second account was not found in Accounts.ini");
    }
    QuarantineList quarantine;
    quarantine.records() = work.quarantine;
    for (AKarantinMsg& record : quarantine.records()) {
        record.AccountId = otherAccountId;
        record.FileName = "msg" + otherAccountId + "_" + std::to_string(record.Recno) + "_0.eml";
        const std::string header = "From: <" + record.SenderAddress + ">\r\nTo: <" +
                                   std::string(kOwnAddress) + ">\r\nSubject: held " +
                                   std::to_string(record.Recno) + "\r\n\r\n";
        if (!writeWholeFile(dir.quarantine() / record.FileName, header, 0600)) {
            fail("cannot write " + record.FileName);
        }
    }
    if (!SaveQuarantine(quarantine, dir, ui)) {
        fail("the quarantine could not be written");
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

// The figures of one way to reach the server, over the repetitions.
struct ModeFigures {
    std::vector<double> floor;  // one TOP at a time, paired with the first check
    std::vector<double> first;
    std::vector<double> firstCpu;
    std::vector<double> firstRatio;
    std::vector<double> secondFloor;
    std::vector<double> second;
    std::vector<double> secondCpu;
    std::vector<double> secondRatio;
    std::vector<double> directRate;
    std::vector<double> kestrovaRate;
    std::vector<double> downloadRatio;
    double startMs = 0;
    long peakAfterChecks = 0;  // kB, the highest of the repetitions
    long peakAfterDownload = 0;
    int firstVisible = -1;
    int secondVisible = -1;
    std::size_t kestrovaBytes = 0;
    std::size_t directBytes = 0;
};

// Repetitions of: a fresh copy of the prepared data directory, the binary started on it,
// a first and a second check each after a floor run, then every visible message by RETR
// through Kestrova after every message by RETR straight from `serverPort`.
ModeFigures measureMode(const Arguments& arguments, const Workload& work,
                        test::DovecotServer& server, int serverPort, const std::string& name) {
    ModeFigures figures;
    const fs::path prepared = server.folder() / ("prepared-" + name);
    const int localPort = freeLoopbackPort();
    prepareDataDirectory(prepared, arguments.kestrova, work, serverPort, localPort);
    const fs::path root = server.folder() / ("data-" + name);
    const fs::path output = server.folder() / ("kestrova-" + name + ".out");
    for (int run = 0; run < arguments.repeat; ++run) {
        // Each repetition starts from the whole mailbox (a check deletes the bounces),
        // written anew and indexed by Dovecot before anything is timed: a mailbox it has
        // served before answers TOP about twice as fast as one it serves for the first
        // time, so every repetition of either mode must find the same state.
        int listed = 0;
        server.replaceMessages(work.messages);
        measureFloor(server, serverPort, 1, listed);
        fs::remove_all(root);
        fs::copy(prepared, root, fs::copy_options::recursive);
        KestrovaProcess kestrova(arguments.kestrova, root, output);
        const Clock::time_point started = Clock::now();
        while (!portAccepts(localPort)) {
            if (!kestrova.running() || Clock::now() - started > 60s) {
                fail("kestrova does not listen on " + std::to_string(localPort) + ":\n" +
                     readFile(output));
            }
            std::this_thread::sleep_for(20ms);
        }
        figures.startMs = millisecondsSince(started);
        // Between checks the session's save point writes the changed lists; it is not part
        // of the time from PASS to "+OK", so each check waits for the previous one's end.
        auto pairedCheck = [&]() {
            waitUntilIdle(kestrova.pid());
            int count = 0;
            const double floorNow = measureFloor(server, serverPort, 1, count);
            if (count < static_cast<int>(work.messages.size()) - work.bounces) {
                fail("the server lists " + std::to_string(count) + " messages");
            }
            CheckResult result = measureCheck(localPort, kestrova.pid(), server);
            result.floorMilliseconds = floorNow;
            return result;
        };
        const CheckResult first = pairedCheck();
        const CheckResult second = pairedCheck();
        figures.floor.push_back(first.floorMilliseconds);
        figures.first.push_back(first.milliseconds);
        figures.firstCpu.push_back(first.cpuMilliseconds);
        figures.firstRatio.push_back(first.ratio());
        figures.secondFloor.push_back(second.floorMilliseconds);
        figures.second.push_back(second.milliseconds);
        figures.secondCpu.push_back(second.cpuMilliseconds);
        figures.secondRatio.push_back(second.ratio());
        figures.firstVisible = first.visible;
        figures.secondVisible = second.visible;
        waitUntilIdle(kestrova.pid());
        figures.peakAfterChecks =
            std::max(figures.peakAfterChecks, statusKilobytes(kestrova.pid(), "VmHWM"));
        const DownloadRates rates = downloadInTurn(server, serverPort, localPort, run % 2 == 0,
                                                   figures.directBytes, figures.kestrovaBytes);
        figures.directRate.push_back(rates.direct);
        figures.kestrovaRate.push_back(rates.through);
        figures.downloadRatio.push_back(rates.ratio());
        waitUntilIdle(kestrova.pid());
        figures.peakAfterDownload =
            std::max(figures.peakAfterDownload, statusKilobytes(kestrova.pid(), "VmHWM"));
        kestrova.stop();
    }
    if (arguments.keepData) {
        const fs::path kept = fs::temp_directory_path() / ("kestrova-bench-data-" + name);
        fs::remove_all(kept);
        fs::copy(root, kept, fs::copy_options::recursive);
        std::printf("data directory of the last run kept in a copy: %s\n", kept.c_str());
    }
    return figures;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

void printMode(const ModeFigures& figures, const char* label, double firstTarget,
               double secondTarget) {
    std::printf("%s first check:  %8.0f ms  (runs: %s; CPU %s ms; floor just before: %s)\n", label,
                median(figures.first), runsText(figures.first).c_str(),
                runsText(figures.firstCpu).c_str(), runsText(figures.floor).c_str());
    std::printf("%s second check: %8.0f ms  (runs: %s; CPU %s ms; floor just before: %s)\n", label,
                median(figures.second), runsText(figures.second).c_str(),
                runsText(figures.secondCpu).c_str(), runsText(figures.secondFloor).c_str());
    const double firstRatio = median(figures.firstRatio);
    const double secondRatio = median(figures.secondRatio);
    if (firstTarget > 0) {
        std::printf("%s ratio first check / floor:  %.2f (runs: %s); target <= %.2f: %s\n", label,
                    firstRatio, ratiosText(figures.firstRatio).c_str(), firstTarget,
                    verdict(firstRatio <= firstTarget));
    }
    if (secondTarget > 0) {
        std::printf("%s ratio second check / floor: %.2f (runs: %s); target <= %.2f: %s\n", label,
                    secondRatio, ratiosText(figures.secondRatio).c_str(), secondTarget,
                    verdict(secondRatio <= secondTarget));
    } else {
        std::printf("%s ratio second check / floor: %.2f (runs: %s)\n", label, secondRatio,
                    ratiosText(figures.secondRatio).c_str());
    }
}

int run(const Arguments& arguments) {
    if (const std::string reason = test::DovecotServer::unavailableReason(); !reason.empty()) {
        fail(reason);
    }
    const Workload work = WorkloadBuilder(arguments.messages).build();
    std::printf(
        "mailbox: %zu messages (%d of 1-2 MB, %d bounces), %.1f MB; keys %d, known %d, "
        "\"Welcome\" rules %d (%d expressions), block entries %d, quarantine records %d\n",
        work.messages.size(), work.large, work.bounces, static_cast<double>(work.bytes) / 1e6,
        kKeyCount, kKnownCount, kWelcomeRuleCount, kRegexRuleCount, kBlockCount, kQuarantineCount);
    std::printf("expected: %d passed to the client, %d held, %d bounces either way\n", work.passed,
                work.held, work.bounces);
    std::fflush(stdout);

    test::DovecotServer server(work.messages);
    if (const std::string started = server.start(); !started.empty()) {
        fail("Dovecot: " + started);
    }
    CapaStripRelay relay(server.pop3Port(), RelayWaits::Asleep);
    CapaStripRelay awakeRelay(server.pop3Port(), RelayWaits::Awake);
    int listed = 0;
    measureFloor(server, server.pop3Port(), 1, listed);  // Dovecot builds its index
    if (listed != arguments.messages) {
        fail("Dovecot lists " + std::to_string(listed) + " messages");
    }
    // In the state every check of the modes below finds it in.
    server.replaceMessages(work.messages);
    measureFloor(server, server.pop3Port(), 1, listed);
    std::vector<double> sequential;
    std::vector<double> pipelined;
    std::vector<double> relayed;
    std::vector<double> bareHop;   // download through the relay / straight
    std::vector<double> awakeHop;  // the same through the relay that waits awake
    for (int run = 0; run < arguments.repeat; ++run) {
        sequential.push_back(measureFloor(server, server.pop3Port(), 1, listed));
        pipelined.push_back(measureFloor(server, server.pop3Port(), 64, listed));
        relayed.push_back(measureFloor(server, relay.port(), 1, listed));
        const bool directFirst = run % 2 == 0;
        std::size_t bytes = 0;
        bareHop.push_back(
            downloadInTurn(server, server.pop3Port(), relay.port(), directFirst, bytes, bytes)
                .ratio());
        awakeHop.push_back(
            downloadInTurn(server, server.pop3Port(), awakeRelay.port(), directFirst, bytes, bytes)
                .ratio());
    }
    std::printf("floor, one TOP at a time:                 %8.0f ms  (runs: %s)\n",
                median(sequential), runsText(sequential).c_str());
    std::printf("floor, TOP pipelined by 64:               %8.0f ms  (runs: %s)\n",
                median(pipelined), runsText(pipelined).c_str());
    std::printf("floor, one at a time through the relay:   %8.0f ms  (runs: %s)\n", median(relayed),
                runsText(relayed).c_str());
    std::printf("ratio download through the relay alone / straight: %.2f (runs: %s)\n",
                median(bareHop), ratiosText(bareHop).c_str());
    std::printf("ratio download through the relay waiting awake / straight: %.2f (runs: %s)\n",
                median(awakeHop), ratiosText(awakeHop).c_str());
    std::fflush(stdout);

    const ModeFigures announced = measureMode(arguments, work, server, server.pop3Port(), "as-is");
    std::printf("kestrova start-up until it listens:       %8.0f ms\n", announced.startMs);
    printMode(announced, "[PIPELINING]   ", kTargetFirstPipelined, kTargetSecond);
    std::fflush(stdout);
    const ModeFigures stripped =
        measureMode(arguments, work, server, relay.port(), "no-pipelining");
    printMode(stripped, "[no PIPELINING]", kTargetFirstSequential, 0);

    const double directRate = median(announced.directRate);
    const double kestrovaRate = median(announced.kestrovaRate);
    const double downloadRatio = median(announced.downloadRatio);
    auto megabytes = [](std::vector<double> rates) {
        for (double& rate : rates) {
            rate /= 1e6;
        }
        return runsText(rates);
    };
    std::printf("download straight from Dovecot:  %7.1f MB/s  (%.1f MB, runs: %s)\n",
                directRate / 1e6, static_cast<double>(announced.directBytes) / 1e6,
                megabytes(announced.directRate).c_str());
    std::printf(
        "download through Kestrova:       %7.1f MB/s  (%.1f MB of the shown messages, runs: "
        "%s)\n",
        kestrovaRate / 1e6, static_cast<double>(announced.kestrovaBytes) / 1e6,
        megabytes(announced.kestrovaRate).c_str());
    std::printf("ratio download through / straight: %.2f (runs: %s); target >= %.2f: %s\n",
                downloadRatio, ratiosText(announced.downloadRatio).c_str(), kTargetDownload,
                verdict(downloadRatio >= kTargetDownload));
    std::printf("ratio download without PIPELINING, through / straight via the relay: %.2f\n",
                median(stripped.downloadRatio));
    const double peakChecks =
        static_cast<double>(std::max(announced.peakAfterChecks, stripped.peakAfterChecks)) / 1024;
    const double peakAll =
        static_cast<double>(std::max(announced.peakAfterDownload, stripped.peakAfterDownload)) /
        1024;
    std::printf(
        "peak memory of kestrova (VmHWM): %.1f MB after two checks, %.1f MB after the "
        "download; target <= %.0f MB: %s\n",
        peakChecks, peakAll, kTargetPeakMiB, verdict(peakAll <= kTargetPeakMiB));
    std::printf(
        "messages shown to the client: first check %d, second %d (without PIPELINING: %d, %d)\n",
        announced.firstVisible, announced.secondVisible, stripped.firstVisible,
        stripped.secondVisible);
    const int visible[] = {announced.firstVisible, announced.secondVisible, stripped.firstVisible,
                           stripped.secondVisible};
    for (int shown : visible) {
        if (shown < work.passed || shown > work.passed + work.bounces ||
            shown != announced.firstVisible) {
            std::printf("WARNING: %d to %d messages were expected to reach the client\n",
                        work.passed, work.passed + work.bounces);
            break;
        }
    }
    return 0;
}

}  // namespace
}  // namespace kestrova::bench

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    return kestrova::bench::run(kestrova::bench::parseArguments(argc, argv));
}
