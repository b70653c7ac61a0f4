/*
 * Stateless helpers for text at byte level: encoding a code point, reading a hexadecimal digit and
 * skipping over plain ASCII quickly.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace kestrova {

// The first byte tells the length and the others carry six bits each. U+20AC takes the three-byte
// branch and gives E2 82 AC. The range is not checked here.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::size_t asciiRunEnd(std::string_view text, std::size_t at) {
    // Eight bytes at a time while none of the eight has its high bit set.
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    while (at + 8 <= text.size()) {
        std::uint64_t eight = 0;
        // memcpy allows any alignment, and byte order does not matter because the mask is the same
        // for all eight bytes.
        std::memcpy(&eight, text.data() + at, 8);
        if ((eight & kHighBits) != 0) {
            break;
        }
        at += 8;
    }
    // Finds the exact end inside the block that stopped the loop, or in a tail shorter than eight.
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as
    // ASCII.
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
        ++at;
    }
    return at;
}

}  // namespace kestrova
