#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lists/key_list.h"
#include "platform/day_number.h"
#include "platform/user_interface.h"

namespace kestrova {

class RandomSource;
struct Options;

// Asks, through the key-choice dialog, how a new known addressee `address` is to be
// keyed. The dialog offers the enabled keys of a snapshot of the list; the list is not
// locked while it is open, and only one such dialog runs at a time. The new-key choice
// starts from KeyGenerationType ("P": permanent) and LifeTime. An existing-key answer
// without a key name counts as no key.
KeyChoiceAnswer AskKeyForNewKnown(KeyList& list, std::string_view address, const Options& options,
                                  UserInterface& ui);

// As AskKeyForNewKnown, for the user-interface thread's own actions (the review window,
// the management window): without the dialog lock, which a session waiting for that
// thread may hold. The bridge shows one dialog at a time on that thread.
KeyChoiceAnswer AskKeyForNewKnownOnUiThread(KeyList& list, std::string_view address,
                                            const Options& options, UserInterface& ui);

// The key given to a new known addressee.
struct NewKnownKey {
    std::string name;  // "" for no key
    std::int32_t state = kKeyEnabled;
    bool added = false;  // a new key was appended to the list
};

// Applies a key choice: NoKey gives no key; ExistingKey gives that key with its
// KeyStateOf state and adds nothing; NewKey appends an enabled key with a fresh unique
// name, described `descriptionPrefix` + address (cut to 50 characters), created and
// activated `today`, temporary with the chosen days or permanent with LifeTime 30, and
// sets the list's changed mark.
NewKnownKey GiveKeyToNewKnown(KeyList& list, const KeyChoiceAnswer& answer,
                              std::string_view address, std::string_view descriptionPrefix,
                              RandomSource& random, DayNumber today);

}  // namespace kestrova
