/*
 * Holds the text rules for key names: cleaning up typed text, finding a key inside a longer text,
 * checking names, making new ones and naming state and type numbers. NormalizeKey builds on
 * TrimBlanks and UpperAscii, and IsValidKeyChain applies IsValidKey to nine-character pieces.
 * NormalizeKey only reshapes its text, so the result still has to pass IsValidKey before it counts
 * as a key.
 */
#include "lists/key_syntax.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/texts.h"
#include "platform/random_source.h"

namespace kestrova {

std::string_view TrimBlanks(std::string_view text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
    // negative there and be trimmed as blanks.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string UpperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

std::string NormalizeKey(std::string_view text) {
    std::string key = UpperAscii(TrimBlanks(text));
    if (key.size() >= kKeyLength) {
        return key;
    }
    // A text of fewer than three characters gets the zeros at its end: "12" has head 2 and becomes
    // "120000000".
    const std::size_t head = std::min<std::size_t>(3, key.size());
    key.insert(head, kKeyLength - key.size(), '0');
    return key;
}

std::optional<std::pair<std::size_t, std::size_t>> FindKeyText(std::string_view text,
                                                               bool ignoreCase) {
    // Upper-casing keeps every byte in its place, so a position found in the copy is valid in
    // `text` too.
    const std::string upper = ignoreCase ? UpperAscii(text) : std::string();
    const std::string_view searched = ignoreCase ? std::string_view(upper) : text;
    for (std::size_t at = searched.find("KEY"); at != std::string_view::npos;
         at = searched.find("KEY", at + 1)) {
        std::size_t digits = 0;
        while (digits < 6 && at + 3 + digits < searched.size() &&
               std::isdigit(static_cast<unsigned char>(searched[at + 3 + digits]))) {
            ++digits;
        }
        if (digits > 0) {
            return std::make_pair(at, 3 + digits);
        }
    }
    return std::nullopt;
}

bool IsValidKey(std::string_view text) {
    // The length is tested first because substr(3) throws on a text shorter than three characters.
    if (text.size() != kKeyLength || text.substr(0, 3) != "KEY") {
        return false;
    }
    for (char c : text.substr(3)) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool IsValidKeyChain(std::string_view text) {
    if (text.size() % kKeyLength != 0) {
        return false;
    }
    for (std::size_t at = 0; at < text.size(); at += kKeyLength) {
        if (!IsValidKey(text.substr(at, kKeyLength))) {
            return false;
        }
    }
    return true;
}

std::string NewKeyName(RandomSource& random) {
    char digits[8];
    // %06u pads with zeros, so 42 gives "KEY000042", which IsValidKey accepts; six digits and the
    // closing zero fit the eight bytes.
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(random.below(999999)));
    return std::string("KEY") + digits;
}

std::string_view KeyStateName(int state) {
    switch (state) {
        case kKeyEnabled:
            return texts::names::kKeyStateEnabled;
        case kKeyDisabled:
            return texts::names::kKeyStateDisabled;
        case kKeyExpired:
            return texts::names::kKeyStateExpired;
        default:
            return texts::names::kKeyStateUnknown;
    }
}

std::string_view KeyTypeName(int type) {
    switch (type) {
        case kKeyPermanent:
            return texts::names::kKeyTypePermanent;
        case kKeyTemporary:
            return texts::names::kKeyTypeTemporary;
        default:
            return {};
    }
}

}  // namespace kestrova
