/*
 * Asks the user how a new known addressee is to be keyed, then turns the answer into a key. The
 * two Ask functions share one helper and differ in whether they hold the dialog mutex. The
 * resulting answer goes to GiveKeyToNewKnown, which takes the list lock afresh, so the list may
 * have changed while the dialog was open.
 */
#include "lists/key_choice.h"

#include <cmath>

#include "core/options.h"
#include "platform/file_io.h"

namespace kestrova {

namespace {

KeyChoiceAnswer askWithoutDialogLock(KeyList& list, std::string_view address,
                                     const Options& options, UserInterface& ui) {
    KeyChoiceRequest request;
    request.address = std::string(address);
    // A KeyGenerationType other than "P" preselects a temporary key.
    request.newKeyType = options.outgoing.KeyGenerationType == "P" ? kKeyPermanent : kKeyTemporary;
    request.newKeyDays = options.outgoing.LifeTime;
    request.searchCaseSensitive = options.general.SearchCaseSensivity;
    {
        // This scope ends before the dialog opens, so other threads can use the list while the
        // user decides.
        auto held = list.lock();
        for (const AVPostBox& key : list.keys()) {
            if (key.State == kKeyEnabled) {
                request.keys.push_back({key.PostBoxName, std::string(KeyTypeName(key.PostBoxType)),
                                        key.Description, key.SpoiledFlag});
            }
        }
    }
    KeyChoiceAnswer answer = ui.askKeyChoice(request);
    if (answer.choice == KeyChoice::ExistingKey && answer.keyName.empty()) {
        answer.choice = KeyChoice::NoKey;
    }
    return answer;
}

}  // namespace

KeyChoiceAnswer AskKeyForNewKnown(KeyList& list, std::string_view address, const Options& options,
                                  UserInterface& ui) {
    // Lock order is the dialog mutex first, then the list lock inside the helper.
    std::lock_guard dialog(list.choiceDialogMutex());
    return askWithoutDialogLock(list, address, options, ui);
}

KeyChoiceAnswer AskKeyForNewKnownOnUiThread(KeyList& list, std::string_view address,
                                            const Options& options, UserInterface& ui) {
    return askWithoutDialogLock(list, address, options, ui);
}

NewKnownKey GiveKeyToNewKnown(KeyList& list, const KeyChoiceAnswer& answer,
                              std::string_view address, std::string_view descriptionPrefix,
                              RandomSource& random, DayNumber today) {
    NewKnownKey result;
    switch (answer.choice) {
        case KeyChoice::NoKey:
            return result;
        case KeyChoice::ExistingKey:
            result.name = answer.keyName;
            // If the key has left the list since the dialog opened, KeyStateOf gives 0 while the
            // name is still returned.
            result.state = KeyStateOf(list, answer.keyName);
            return result;
        case KeyChoice::NewKey:
            break;
    }
    AVPostBox key;
    std::string description = std::string(descriptionPrefix) + std::string(address);
    key.Description = std::string(cutUtf8(description, 50));
    key.State = kKeyEnabled;
    // The floor drops the time of day, so 100.75 becomes 100 and the lifetime counts in whole
    // days.
    key.DateCreation = std::floor(today);
    key.DateActivation = std::floor(today);
    if (answer.keyType == kKeyTemporary) {
        key.PostBoxType = kKeyTemporary;
        key.LifeTime = answer.days;
    } else {
        key.PostBoxType = kKeyPermanent;
        // UpdateKeyExpiry ignores permanent keys, so this value does not make the key expire.
        key.LifeTime = 30;
    }
    {
        // Choosing the name and appending the key share one lock, or another thread could take the
        // name in between. The nested locking in the calls works because the mutex is recursive.
        auto held = list.lock();
        key.PostBoxName = NewUniqueKeyName(list, random);
        // The name is copied out before key is moved away.
        result.name = key.PostBoxName;
        list.append(std::move(key));
        list.setChanged(true);
    }
    result.added = true;
    return result;
}

}  // namespace kestrova
