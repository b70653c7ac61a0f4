#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "management/list_dialog_model.h"

namespace kestrova {

// The key value dialog ("Edit the key" of a new key): at most six digits, the key without
// "KEY".
class KeyValueDialogModel {
  public:
    static constexpr std::size_t kDigitsLength = 6;

    KeyValueDialogModel(DialogContext& context, std::string_view key);

    const std::string& digits() const { return m_digits; }
    // Keeps the digits of `text`, at most six.
    void setDigits(std::string_view text);

    // OK: the digits padded with leading zeros to six, "KEY" in front. Answers that key
    // when no key of the list or of the keys table has it; otherwise shows "This key
    // already exists!" and answers nullopt (the dialog stays open).
    std::optional<std::string> accept();

  private:
    DialogContext& m_context;
    std::string m_digits;
};

// True when neither the key list nor the keys table (which may hold new keys not yet
// saved) has a key named exactly `name`.
bool isKeyNameFreeForDialog(const DialogContext& context, std::string_view name);
// A new key name that is free in the list and in the table.
std::string newUniqueKeyNameForDialog(DialogContext& context);

}  // namespace kestrova
