#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lists/key_list.h"
#include "lists/known_list.h"
#include "platform/day_number.h"
#include "platform/user_interface.h"

namespace kestrova {

struct Options;

// A sender's "From:" text taken apart for a new known addressee: with "<...>" in it
// (first "<" to last ">"), the e-mail is the text between the brackets and the name the
// text before the "<"; otherwise the e-mail is the whole text. A key in the name
// (KEY and 1..6 digits, case-sensitive) becomes `hisKey` in its normal form and leaves
// the name together with a double quote right before or after it; the name is trimmed,
// and an empty name becomes the e-mail, or "Noname" when that is empty too.
struct SenderParts {
    std::string name;
    std::string email;
    std::string hisKey;  // empty when the name held no key
};
SenderParts SplitSenderText(std::string_view fromText);

// What the key lookups of the caller's key store answer: the key list for the review
// (which adds to the shared lists), the management window's key table for the pages
// (which add to the tables until Save).
struct KeyStore {
    // KeyStateOf a key name (kKeyNotFound when it is not there).
    std::function<std::int32_t(std::string_view name)> stateOf;
    // A key name no key of the store (nor an unsaved new key) has.
    std::function<std::string()> newUniqueName;
};

// A sender made a known addressee: the addressee and, when a new key was created for
// him, that key. Nothing is added anywhere: the caller appends the key and the addressee
// to the shared lists or to the management tables.
struct KnownFromSender {
    AFriend addressee;
    std::optional<AVPostBox> newKey;
    std::int32_t myKeyState = kKeyNotFound;  // the state of MyKeyForHim when a key was given
};

// Builds the known addressee for `fromText` from the key-choice answer: a key is given
// when AddToKnown is "AUTO" with AutoKeyGeneration on, or "ASK" with an answer other than
// no key. "ASK" with an existing key gives that key (its state from the store); every
// other case creates a new enabled key described "Automatically created for " + e-mail
// (cut to 50 characters), created and activated `today`, temporary with the answer's days
// when the answer was a new temporary key, else permanent with a life of 30 days.
// HisKeyType "H", WherePutHisKey "TO", the comment `comment`.
KnownFromSender BuildKnownFromSender(std::string_view fromText, const KeyChoiceAnswer& answer,
                                     const Options& options, const KeyStore& keys, DayNumber today,
                                     std::string_view comment);

}  // namespace kestrova
