#pragma once

#include <string_view>

// Texts of the list editing dialogs that the management texts do not already hold: the
// labels of their fields and the life time's conversion error.
namespace kestrova::texts {

namespace msg {
// A life time that is not a whole number: kNotValidIntegerBefore, the trimmed text,
// kNotValidIntegerAfter.
inline constexpr std::string_view kNotValidIntegerBefore = "'";
inline constexpr std::string_view kNotValidIntegerAfter = "' is not a valid integer value";
}  // namespace msg

namespace caption {
inline constexpr std::string_view kKeyDialogKey = "Key:";
inline constexpr std::string_view kKeyDialogPurpose = "Purpose, description:";
inline constexpr std::string_view kKeyDialogLifeTime = "Life time, days:";
inline constexpr std::string_view kKnownDialogMyKeys = "My key for him:";
inline constexpr std::string_view kKnownDialogWherePut = "Put his key into:";
inline constexpr std::string_view kRuleDialogSignalString = "Signal string:";
inline constexpr std::string_view kBlockDialogCreated = "Created";
inline constexpr std::string_view kBlockDialogWillBeDeleted = "It will be deleted";
inline constexpr std::string_view kBlockDialogComment = "Comment";
}  // namespace caption

namespace names {
// The known dialog's choice of where his key goes; the texts stored in WherePutHisKey.
inline constexpr std::string_view kWherePutSubject = "SUBJECT";
inline constexpr std::string_view kWherePutTo = "TO";
}  // namespace names

}  // namespace kestrova::texts
