/*
 * Three independent scanners walk the text by index and return copies of what they find, so
 * results outlive the text. A failed match moves the position on by one character, while the two
 * that collect lists resume behind each match, so their results never overlap.
 */
#include "pop3/reference_scan.h"

#include <cctype>

namespace kestrova {

namespace {

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    // Needs at <= text.size(), or the unsigned subtraction wraps round.
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Only the text is lowered, so word must be given in lower case.
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> messageIdQuotes(std::string_view text) {
    constexpr std::string_view kField = "message-id:";
    std::vector<std::string> quotes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!startsWithIgnoringCase(text, at, kField)) {
            ++at;
            continue;
        }
        const std::size_t open = at + kField.size() + 1;
        if (open >= text.size() || !isSpace(text[open - 1]) || text[open] != '<') {
            ++at;
            continue;
        }
        std::size_t lineEnd = open + 1;
        std::size_t lastClose = std::string_view::npos;
        while (lineEnd < text.size() && !isLineBreak(text[lineEnd])) {
            // A ">" right after "<" does not count, and later ones replace earlier ones: "<a> b>"
            // is taken whole, "<>" not at all.
            if (text[lineEnd] == '>' && lineEnd > open + 1) {
                lastClose = lineEnd;
            }
            ++lineEnd;
        }
        if (lastClose == std::string_view::npos) {
            ++at;
            continue;
        }
        quotes.emplace_back(text.substr(open, lastClose - open + 1));
        at = lastClose + 1;
    }
    return quotes;
}

std::vector<std::string> angleReferences(std::string_view text) {
    std::vector<std::string> references;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        // Starting two past "<" forces one character between the brackets, even a ">": "<>>" is a
        // match. The skipped character is therefore tested for a line break below.
        std::size_t close = at + 2;
        while (close < text.size() && text[close] != '>' && !isLineBreak(text[close])) {
            ++close;
        }
        if (at + 1 < text.size() && !isLineBreak(text[at + 1]) && close < text.size() &&
            text[close] == '>') {
            references.emplace_back(text.substr(at, close - at + 1));
            at = close + 1;
        } else {
            ++at;
        }
    }
    return references;
}

std::string challengeToken(std::string_view text) {
    for (std::size_t at = 0; at + 3 < text.size(); ++at) {
        if (!startsWithIgnoringCase(text, at, "tmp")) {
            continue;
        }
        std::size_t end = at + 3;
        // Stops after six digits, so "TMP12345678" gives "TMP123456".
        while (end < text.size() && end - at - 3 < 6 &&
               std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        // Without a digit the search goes on: "tmptmp7" gives "tmp7".
        if (end > at + 3) {
            return std::string(text.substr(at, end - at));
        }
    }
    return {};
}

}  // namespace kestrova
