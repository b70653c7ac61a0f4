/*
 * Turns typed digits into a full key name and accepts it only if it is unused, with helpers that
 * test names against both the key list and the keys table.
 */
#include "management/key_value_dialog_model.h"

#include <algorithm>

#include "core/texts.h"
#include "lists/key_list.h"
#include "platform/user_interface.h"

namespace kestrova {

bool isKeyNameFreeForDialog(const DialogContext& context, std::string_view name) {
    const auto& rows = context.keys.rows();
    return IsKeyNameFree(context.keyList, name) &&
           std::none_of(rows.begin(), rows.end(),
                        [name](const KeyRow& row) { return row.PostBoxName == name; });
}

std::string newUniqueKeyNameForDialog(DialogContext& context) {
    // NewUniqueKeyName() is given only the list, so a name that an unsaved table row already has
    // is thrown away and another is drawn.
    for (;;) {
        std::string name = NewUniqueKeyName(context.keyList, context.random);
        if (isKeyNameFreeForDialog(context, name)) {
            return name;
        }
    }
}

KeyValueDialogModel::KeyValueDialogModel(DialogContext& context, std::string_view key)
    : m_context(context) {
    setDigits(key.size() > 3 ? key.substr(3) : std::string_view{});
}

void KeyValueDialogModel::setDigits(std::string_view text) {
    m_digits.clear();
    for (const char c : text) {
        if (c >= '0' && c <= '9' && m_digits.size() < kDigitsLength) {
            m_digits += c;
        }
    }
}

std::optional<std::string> KeyValueDialogModel::accept() {
    // The subtraction cannot go below zero because setDigits() stops at six digits: "12" gives
    // "KEY000012", and no digits give "KEY000000".
    std::string name = "KEY" + std::string(kDigitsLength - m_digits.size(), '0') + m_digits;
    if (!isKeyNameFreeForDialog(m_context, name)) {
        m_context.ui.showError(std::string(texts::msg::kKeyAlreadyExists));
        return std::nullopt;
    }
    return name;
}

}  // namespace kestrova
