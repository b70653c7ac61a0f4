/*
 * Works on raw bytes: ASCII trimming and case mapping, UTF-8 checking and repair, and base64 in
 * both directions. utf8SequenceLength alone decides what is well-formed UTF-8, and the repairing
 * and cutting functions step through text by its answer. Encoder and decoder share one alphabet,
 * the decode table being computed from it at compile time. No call leaves state for the next, but
 * the views returned by trimming and cutting point into the caller's text, which must outlive
 * them.
 */
#include "headers/text_util.h"

#include <array>
#include <cstdint>

namespace kestrova::detail {
namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit value, or -1 outside the alphabet. '=' is -1 too, so decodeBase64 has
// to test for padding before it looks a character up.
constexpr std::array<signed char, 256> makeBase64Values() {
    std::array<signed char, 256> values{};
    for (auto& value : values) {
        value = -1;
    }
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
    }
    return values;
}
constexpr std::array<signed char, 256> kBase64Values = makeBase64Values();

bool isBlankOrLineEnd(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes from 0x80 up pass unchanged and the locale plays no part, so UTF-8 sequences survive case
// mapping.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view trimAscii(std::string_view text) {
    while (!text.empty() && isBlankOrLineEnd(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlankOrLineEnd(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = upper(c);
    }
    return out;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = lower(c);
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

// `at` must lie inside `text`, since the lead byte is read unchecked. The lead byte fixes the
// length and the range of the second byte; later bytes need only the 10xxxxxx pattern.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // bounds of the second byte, excluding overlongs and surrogates
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 would start an overlong form and ED A0 a surrogate, so these two leads narrow the
        // range from opposite ends.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        // F4 8F is the last valid start; F4 90 would exceed U+10FFFF.
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must precede the reads below, which would otherwise run past the end of a truncated
    // sequence.
    if (text.size() - at < length) {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the longest valid stretch at once.
        std::size_t end = i;
        while (end < text.size()) {
            const std::size_t length = utf8SequenceLength(text, end);
            if (length == 0) {
                break;
            }
            end += length;
        }
        out.append(text.substr(i, end - i));
        if (end < text.size()) {
            out.append(kReplacementCharacter);
            // Skips a single byte, so checking resumes right behind it: E2 82 41 becomes two
            // replacement characters and "A".
            ++end;
        }
        i = end;
    }
    return out;
}

// Cuts only between sequences, so no well-formed character is split; a `count` beyond the end
// gives the whole text.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        const std::size_t length = utf8SequenceLength(text, at);
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at);
}

std::string encodeBase64(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kBase64Alphabet[(group >> 18) & 63];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += kBase64Alphabet[(group >> 6) & 63];
        out += kBase64Alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // Missing bytes count as zero bits. The single byte 0x4D gives the values 19 and 16, hence
    // "TQ==".
    if (rest > 0) {
        std::uint32_t group = byte(i) << 16;
        if (rest == 2) {
            group |= byte(i + 1) << 8;
        }
        out += kBase64Alphabet[(group >> 18) & 63];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    std::size_t count = 0;
    bool padding = false;
    for (const char c : text) {
        if (isBlankOrLineEnd(c)) {
            continue;
        }
        if (c == '=') {
            // Only remembered, not counted: "TQ", "TQ=" and "TQ==" all decode to the byte 0x4D.
            padding = true;
            continue;
        }
        const signed char value = kBase64Values[static_cast<unsigned char>(c)];
        if (value < 0 || padding) {
            return std::nullopt;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    // One character carries 6 bits, too few for a byte.
    if (count == 1) {
        return std::nullopt;
    }
    // Two characters hold 12 bits, three hold 18; the shifts drop the 4 or 2 surplus low bits.
    // "TQ" leaves 0x4D0, and shifting by 4 gives 0x4D.
    if (count == 2) {
        out += static_cast<char>((group >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((group >> 10) & 0xFF);
        out += static_cast<char>((group >> 2) & 0xFF);
    }
    return out;
}

}  // namespace kestrova::detail
