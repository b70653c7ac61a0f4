/*
 * Trims, upper-cases and shortens UTF-8 text without a locale. Upper-casing and cutting both step
 * through the text with sequenceLength, which tells them how many bytes form the next character,
 * and both treat a byte it rejects as a unit of its own, so malformed text still gets through to
 * the end. trimBlanks and cutCharacters return views into the caller's text, which must outlive
 * them.
 */
#include "lists/block_list_text.h"
#include "platform/utf8.h"

#include <cstdint>

namespace kestrova::detail {

namespace {

// Length of the UTF-8 sequence starting at text[i], 0 when it is not valid there.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    // This also guards the reads below, which would otherwise run past the end on a sequence cut
    // short.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F)) {
        return 0;  // overlong or beyond U+10FFFF
    }
    return length;
}

// Small letters lie a fixed distance above their capitals within a range: U+0430 less 0x20 is
// U+0410, and U+0451 less 0x50 is U+0401.
char32_t upperCodePoint(char32_t c) {
    if (c >= U'a' && c <= U'z') {
        return c - 0x20;
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {  // à..þ without ÷
        return c - 0x20;
    }
    if (c >= 0x430 && c <= 0x44F) {  // а..я
        return c - 0x20;
    }
    if (c >= 0x450 && c <= 0x45F) {  // ѐ..џ
        return c - 0x50;
    }
    if (c >= 0x460 && c <= 0x4FF && (c & 1) == 1 && !(c >= 0x482 && c <= 0x489)) {
        return c - 1;  // the paired Cyrillic letters, odd = small
    }
    return c;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // trimmed as blanks.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string upperCaseText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = sequenceLength(text, i);
        if (length <= 1) {
            const char c = text[i];
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
            ++i;
            continue;
        }
        // The mask strips the length bits from the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For D1 91 that leaves 0x11, and adding the six bits of 91 gives 0x451.
        char32_t c = static_cast<unsigned char>(text[i]) & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        appendUtf8(out, upperCodePoint(c));
        i += length;
    }
    return out;
}

std::string_view cutCharacters(std::string_view text, std::size_t maxCharacters) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < maxCharacters) {
        const std::size_t length = sequenceLength(text, i);
        // Stepping by whole sequences keeps a character from being split: a limit of 2 on "aёb"
        // stops after 3 bytes and gives "aё".
        i += length == 0 ? 1 : length;
        ++count;
    }
    return text.substr(0, i);
}

}  // namespace kestrova::detail
