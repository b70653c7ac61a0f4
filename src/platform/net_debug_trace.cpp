/*
 * Writes time-stamped protocol lines to an append-only trace, replacing credentials with a fixed
 * mask on the way. A channel passes each sent or received line through the matching mask function,
 * adds its label and a direction marker, and hands the result to the shared trace. The two mask
 * functions cooperate through one flag: a sent AUTH sets it, and a server reply that isn't a
 * continuation clears it. Lines must therefore be reported in the order they crossed the wire.
 */
#include "platform/net_debug_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace kestrova {

namespace {

// The same length for any secret, so the trace doesn't show how long it was.
constexpr std::string_view kMask = "****";

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

// Splits off the first blank-separated word of `text` (after leading blanks).
std::string_view takeWord(std::string_view& text) {
    text = trimLeft(text);
    std::size_t end = text.find_first_of(" \t");
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::string_view word = text.substr(0, end);
    // The blank after the word stays in `text`, so the callers can work out the word's end in the
    // original line from the size of what remains.
    text.remove_prefix(end);
    return word;
}

// Folds ASCII letters only and ignores the locale, so "pass" equals "PASS" under any language
// setting.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        if (y >= 'a' && y <= 'z') {
            y = static_cast<char>(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::string timeStamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same instant as the seconds; the remainder is padded to three digits, so 42
    // ms prints as ".042".
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis.count()));
    return text;
}

}  // namespace

DebugTrace::~DebugTrace() {
    close();
}

std::string DebugTrace::open(const std::filesystem::path& file) {
    std::lock_guard lock(m_mutex);
    // The old file goes first, so when opening the new one fails the trace is left closed and
    // later lines are dropped.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "Can't open " + file.string() + ": " + std::strerror(errno);
    }
    // The mode given to open() applies only when the file is created; this narrows one that
    // already existed.
    if (::fchmod(fd, 0600) != 0) {
        // Built before the descriptor is closed, because closing may change errno.
        std::string error = "Can't restrict " + file.string() + ": " + std::strerror(errno);
        ::close(fd);
        return error;
    }
    m_fd = fd;
    return {};
}

void DebugTrace::close() {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool DebugTrace::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

// The line is assembled before the lock is taken, so threads wait for each other only during the
// write itself.
void DebugTrace::writeLine(std::string_view text) {
    std::string line = timeStamp();
    line += ' ';
    line += text;
    line += '\n';
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        return;
    }
    // write() may accept only part of the line; the loop sends the remainder under the same lock,
    // so no other thread's line lands in between.
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t written = ::write(m_fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a trace never stops the mail; a full disk loses trace lines only
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string maskSentLine(std::string_view line, bool& authOpen) {
    // While the exchange is open the whole line is masked, whatever it looks like, since a
    // response has no verb to recognise it by.
    if (authOpen) {
        return std::string(kMask);
    }
    std::string_view rest = line;
    std::string_view verb = takeWord(rest);
    // Counts leading blanks too, so the kept prefix matches the line as sent: for "PASS abc" it is
    // 4, giving "PASS ****".
    std::size_t verbEnd = line.size() - rest.size();
    if (equalsNoCase(verb, "PASS")) {
        if (trimLeft(rest).empty()) {
            return std::string(line);
        }
        return std::string(line.substr(0, verbEnd)) + " " + std::string(kMask);
    }
    if (equalsNoCase(verb, "APOP")) {
        std::string_view user = takeWord(rest);
        if (trimLeft(rest).empty()) {
            // No digest after the name: the one argument may be the secret itself.
            return user.empty() ? std::string(line)
                                : std::string(line.substr(0, verbEnd)) + " " + std::string(kMask);
        }
        // The name stays readable: "APOP bob digest" becomes "APOP bob ****".
        return std::string(line.substr(0, line.size() - rest.size())) + " " + std::string(kMask);
    }
    if (equalsNoCase(verb, "AUTH")) {
        std::string_view mechanism = takeWord(rest);
        if (mechanism.empty()) {
            return std::string(line);  // a request for the list of mechanisms
        }
        // Set even without an initial response, because the responses then follow on lines of
        // their own.
        authOpen = true;
        if (trimLeft(rest).empty()) {
            return std::string(line);
        }
        return std::string(line.substr(0, line.size() - rest.size())) + " " + std::string(kMask);
    }
    return std::string(line);
}

std::string maskReceivedLine(std::string_view line, bool& authOpen) {
    if (!authOpen) {
        return std::string(line);
    }
    // The blank matters: "+OK" isn't a continuation and must fall through to end the exchange.
    if (line == "+" || line.starts_with("+ ")) {
        return "+ " + std::string(kMask);
    }
    if (line.starts_with("334")) {
        return "334 " + std::string(kMask);
    }
    authOpen = false;
    return std::string(line);
}

TraceChannel::TraceChannel(std::shared_ptr<DebugTrace> trace, std::string label)
    : m_trace(std::move(trace)), m_label(std::move(label)) {}

void TraceChannel::sent(std::string_view line) {
    // Masking runs even when there is no trace, which keeps m_authOpen in step with the
    // connection.
    write("C:", maskSentLine(line, m_authOpen));
}

void TraceChannel::received(std::string_view line) {
    write("S:", maskReceivedLine(line, m_authOpen));
}

void TraceChannel::note(std::string_view text) {
    // The text is written as given, without masking, and leaves the AUTH state alone.
    write("--", text);
}

void TraceChannel::write(std::string_view marker, std::string_view text) {
    if (!m_trace) {
        return;
    }
    std::string line = "[" + m_label + "] ";
    line += marker;
    line += ' ';
    line += text;
    m_trace->writeLine(line);
}

}  // namespace kestrova
