/*
 * Turns the text of a URL list into entries and back. SplitUrlListText yields raw lines,
 * NormalizeUrlList reduces them to sorted bare entries, and ComposeUrlListText joins entries into
 * text again. Splitting does no clean-up, so lines need NormalizeUrlList before they can be
 * compared with normalized entries. No state is kept between calls.
 */
#include "lists/url_lists.h"
#include "platform/utf8.h"

#include <algorithm>

namespace kestrova {
namespace {

// Control characters count as blank too. The unsigned cast matters: where char is signed, UTF-8
// bytes from 0x80 up would be negative and pass as blanks.
bool isBlankChar(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlankChar(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlankChar(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Capitals lie 0x20 below their small letters, except U+0400 to U+040F, which lie 0x50 below:
// U+0401 becomes U+0451. 0xD7 is the multiplication sign, not a letter.
char32_t lowerCodePoint(char32_t code) {
    if ((code >= 0xC0 && code <= 0xDE && code != 0xD7) || (code >= 0x410 && code <= 0x42F)) {
        return code + 0x20;
    }
    if (code >= 0x400 && code <= 0x40F) {
        return code + 0x50;
    }
    return code;
}

// Lower-cases letters of two-byte UTF-8 sequences (Latin-1, Cyrillic) and ASCII;
// every other byte is kept as it is.
std::string toLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if ((lead & 0xE0) == 0xC0 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            const char32_t code =
                ((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            // Bytes D0 81 give 0x10 << 6 | 0x01 = 0x401. A value below 0x80 is an overlong form;
            // it falls through and its bytes are copied unchanged.
            if (code >= 0x80) {
                appendUtf8(out, lowerCodePoint(code));
                ++i;
                continue;
            }
        }
        out += asciiLower(text[i]);
    }
    return out;
}

std::string normalizeEntry(std::string_view entry) {
    std::string text = toLower(trim(entry));
    text = text.substr(0, text.find_first_of(" \t"));
    text = text.substr(0, text.find(','));
    // Trimmed again, and the www label dropped until none is left: control characters
    // before the remark, or a second www label, would otherwise change the entry at its
    // next load ("www.www2.example" saved as "www2.example" read back as "example").
    text = std::string(trim(text));
    // Each round removes at least the dot, so the loop ends.
    for (std::size_t dot; text.starts_with("www") && (dot = text.find('.')) != std::string::npos;) {
        text = std::string(trim(std::string_view(text).substr(dot + 1)));
    }
    return text;
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(asciiLower(x)) <
               static_cast<unsigned char>(asciiLower(y));
    });
}

}  // namespace

void NormalizeUrlList(std::vector<std::string>& entries) {
    std::vector<std::string> result;
    result.reserve(entries.size());
    for (const auto& entry : entries) {
        auto text = normalizeEntry(entry);
        if (!trim(text).empty()) {
            result.push_back(std::move(text));
        }
    }
    // Duplicates stay in the list.
    std::stable_sort(result.begin(), result.end(), lessIgnoringCase);
    entries = std::move(result);
}

std::vector<std::string> SplitUrlListText(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        if (!trim(line).empty()) {
            lines.emplace_back(line);
        }
        start = end;
        // CR and then LF are skipped as one line end; either alone also moves start forward, so
        // the loop cannot stall.
        if (start < text.size() && text[start] == '\r') {
            ++start;
        }
        if (start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    return lines;
}

std::string ComposeUrlListText(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += entry;
        text += "\r\n";
    }
    return text;
}

}  // namespace kestrova
