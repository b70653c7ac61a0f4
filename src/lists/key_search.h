#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "headers/header_field.h"
#include "lists/key_list.h"

namespace kestrova {

struct TypeIncomingMailRecord;

enum class KeySearchOutcome {
    NoKey,       // no field holds a key code
    UnknownKey,  // a key code that matches no key (a wrong key)
    Found,       // a key: its State and SpoiledFlag
};

struct KeySearchResult {
    KeySearchOutcome outcome = KeySearchOutcome::NoKey;
    std::string keyCode;  // the code found ("KEY" and one to six digits); "" for NoKey
    std::int32_t State = kKeyNotFound;
    bool SpoiledFlag = false;
};

// The first "KEY" followed by one to six digits in `text` (at most six digits are taken;
// the code may stand inside a longer word); "" when there is none.
std::string FindKeyCode(std::string_view text);

// Looks for a key code in the fields "TO:", "CC:", "BCC:" and, with SearchKeyAtSubject,
// "SUBJECT:", in this order. Each field is searched in its value followed by a blank and
// the bytes of its first encoded word, upper-cased; the first field holding a code
// decides, and the code is looked up with the AcceptWrongKeys tolerance.
KeySearchResult FindKeyInHeaders(const KeyList& list, const HeaderFields& header,
                                 const TypeIncomingMailRecord& incoming);

}  // namespace kestrova
