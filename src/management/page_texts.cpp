/*
 * Gathers the current key's name, expiry phrase and the user's default identity into the texts to
 * copy, or returns nothing when no key is current.
 */
#include "management/page_texts.h"

#include "lists/key_list.h"
#include "management/management_window.h"
#include "smtp/program.h"

namespace kestrova::page_texts {

std::optional<KeyCopyTexts> currentKeyCopyTexts(ManagementWindow& window) {
    const KeyRow* key = window.tables().keys.currentRecord();
    if (key == nullptr) {
        return std::nullopt;
    }
    Program& program = window.program();
    const Options& options = program.options();
    std::string expiry;
    {
        // ExpiryPhrase reads the shared key list, so the lock covers that call and is released
        // before the texts are built.
        const auto held = program.keys().lock();
        expiry = ExpiryPhrase(program.keys(), key->PostBoxName, false, options);
    }
    return makeKeyCopyTexts(key->PostBoxName, expiry, options.general.DefaultNickName,
                            options.general.DefaultEMail);
}

}  // namespace kestrova::page_texts
