/*
 * Cuts POP3 command lines and server replies into words, arguments, numbers and statuses.
 * trimBlanks, commandArgument and replyStatus return views into the caller's text, which must
 * outlive them; upperAscii and commandWord return new strings. Letter case is handled for ASCII
 * alone, so other bytes pass unchanged whatever the locale.
 */
#include "pop3/pop3_command.h"

#include <climits>
#include <cstdint>

namespace kestrova {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string upperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

bool matchesIgnoringCase(std::string_view text, std::size_t at, std::string_view pattern) {
    // `at` must not exceed text.size(): the subtraction is unsigned and would wrap around.
    // containsIgnoringCase keeps to this through its loop condition.
    if (text.size() - at < pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (lowerAscii(text[at + i]) != lowerAscii(pattern[i])) {
            return false;
        }
    }
    return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view pattern) {
    for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
        if (matchesIgnoringCase(text, at, pattern)) {
            return true;
        }
    }
    return false;
}

std::string commandWord(std::string_view line) {
    // Only a space ends the word, and nothing is trimmed: "quit\r\n" gives "QUIT\r\n".
    return upperAscii(line.substr(0, line.find(' ')));
}

std::string_view commandArgument(std::string_view line) {
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return {};
    }
    return trimBlanks(line.substr(blank + 1));
}

std::optional<int> leadingInteger(std::string_view text) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Stops accumulating once past INT_MAX, so the value stays below 2147483647 * 10 + 10 and
        // cannot overflow 64 bits; the remaining digits are still skipped.
        if (value <= INT_MAX) {
            value = value * 10 + (text[digits] - '0');
        }
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    if (negative) {
        // The limit is 2147483648, so "-2147483648" converts exactly and anything lower becomes
        // INT_MIN.
        return value > -static_cast<std::int64_t>(INT_MIN) ? INT_MIN : static_cast<int>(-value);
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string_view replyStatus(std::string_view reply) {
    // substr clips a short or empty reply instead of throwing. "+OK 2" is cut to "+OK " and
    // trimmed to "+OK", while "+OKAY" gives "+OKA".
    return trimBlanks(reply.substr(0, 4));
}

}  // namespace kestrova
