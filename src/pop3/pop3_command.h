#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// Text helpers of the POP3 relay. Blanks are spaces; nothing here allocates without
// bound or throws on hostile input.

// `text` without leading and trailing blanks (spaces, tabs, CR, LF).
std::string_view trimBlanks(std::string_view text);
std::string upperAscii(std::string_view text);
// Whether `pattern` stands in `text` at `at`, ASCII letters in any case.
bool matchesIgnoringCase(std::string_view text, std::size_t at, std::string_view pattern);
// Whether `pattern` stands anywhere in `text`, ASCII letters in any case; nothing is
// copied.
bool containsIgnoringCase(std::string_view text, std::string_view pattern);

// The upper-cased text before the first blank (the whole line when there is none).
std::string commandWord(std::string_view line);
// The text after the first blank, trimmed; empty when there is none.
std::string_view commandArgument(std::string_view line);

// The leading integer of the trimmed `text`: an optional "+" or "-", then digits, up to
// the first other character ("3abc" gives 3); nullopt when there is none. Values beyond
// the 32-bit range saturate.
std::optional<int> leadingInteger(std::string_view text);

// The status of a server reply: its first four characters, trimmed ("+OK", "-ERR", "+").
std::string_view replyStatus(std::string_view reply);
inline bool replyIsOk(std::string_view reply) {
    return replyStatus(reply) == "+OK";
}

}  // namespace kestrova
