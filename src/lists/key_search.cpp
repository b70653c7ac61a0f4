/*
 * Pulls a key code out of a mail header and looks it up in the key list. FindKeyInHeaders turns
 * one header field after another into upper-case text with searchTextOf, lets FindKeyCode pick a
 * code from it and passes that code to LookUpKey. The result keeps three cases apart: no code, a
 * code without a key, and a key with its state.
 */
#include "lists/key_search.h"

#include <array>

#include "core/options.h"
#include "headers/encoded_word.h"
#include "headers/header_field.h"

namespace kestrova {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string searchTextOf(const HeaderFields& header, std::string_view fieldName) {
    const HeaderField field = header.get(fieldName);
    if (field.value.empty()) {
        return {};
    }
    std::string text = field.value;
    // The blank keeps the two parts from forming a code across the join, as a raw value ending in
    // "KEY" and decoded bytes starting with "12" would.
    text += ' ';
    if (const EncodedWordMatch word = FindEncodedWord(field.value); word.found()) {
        text += DecodeEncodedWord(word.word).bytes;
    }
    return UpperAscii(text);
}

}  // namespace

std::string FindKeyCode(std::string_view text) {
    for (std::size_t at = text.find("KEY"); at != std::string_view::npos;
         at = text.find("KEY", at + 1)) {
        std::size_t end = at + 3;
        while (end < text.size() && end < at + 9 && isDigit(text[end])) {
            ++end;
        }
        if (end > at + 3) {
            return std::string(text.substr(at, end - at));
        }
    }
    return {};
}

KeySearchResult FindKeyInHeaders(const KeyList& list, const HeaderFields& header,
                                 const TypeIncomingMailRecord& incoming) {
    static constexpr std::array<std::string_view, 4> kFields = {"TO:", "CC:", "BCC:", "SUBJECT:"};
    // "SUBJECT:" must stay last in kFields, since a count of 3 is what leaves it out.
    const std::size_t fieldCount = incoming.SearchKeyAtSubject ? 4 : 3;
    KeySearchResult result;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        std::string code = FindKeyCode(searchTextOf(header, kFields[i]));
        if (code.empty()) {
            continue;
        }
        const KeyLookup found = LookUpKey(list, code, incoming.AcceptWrongKeys);
        result.keyCode = std::move(code);
        if (found.found) {
            result.outcome = KeySearchOutcome::Found;
            result.State = found.State;
            result.SpoiledFlag = found.SpoiledFlag;
        } else {
            result.outcome = KeySearchOutcome::UnknownKey;
        }
        return result;
    }
    return result;
}

}  // namespace kestrova
