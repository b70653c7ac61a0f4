/*
 * Holds fixed texts as compile-time constants, with no logic of its own. They join namespaces that
 * the other text headers also extend, so a name must be unique across the whole catalogue, which
 * is why the area is part of most names. Several texts are only beginnings: they end in a blank,
 * and the caller adds the line number, path or name.
 */
#pragma once

#include <string_view>

// Texts of the mailbox keys, the known addressees and the "Welcome" rules.
namespace kestrova::texts {

namespace msg {
// The line number goes straight after the closing blank, as in "Error in line № 12".
inline constexpr std::string_view kKeysBadFormat =
    "Bad format of list of keys  file.\r\nLine will be skipped. Error in line № ";
inline constexpr std::string_view kKeysCantRead = "Can't read list of keys from file: ";
// Complete as it stands, with the file name inside, unlike the read error above, which needs a
// path after it.
inline constexpr std::string_view kKeysCantSaveFirstRun = "Can't save options to file Kestrova.ini";
inline constexpr std::string_view kKeysCantDetectState = "Can't detects key state for key: ";
inline constexpr std::string_view kKeysInUseDeleteAnyway =
    "This key's already in use! Do you  want to delete the key anyway?";

// Differs from the keys text only in the list it names; the line number is added in the same way.
inline constexpr std::string_view kKnownBadFormat =
    "Bad format of \"Known addressees\" file.\r\nLine will be skipped. Error in line № ";
inline constexpr std::string_view kKnownCantRead =
    "Can't read data about known addressees from file: ";

inline constexpr std::string_view kWelcomeBadFormat =
    "Bad format of \"Welcome\" rules file.\r\nLine will be skipped. Error in line № ";
inline constexpr std::string_view kWelcomeCantRead = "Can't read \"Welcome\" rules from file: ";

// Shared by the saves of Keys.dat, Known.dat and WelcomeRules.dat.
inline constexpr std::string_view kListCantCreateBackupCopy = "Can't create backup copy of file ";
// The block list has the same wording under its own name, so a change here does not reach that
// message.
inline constexpr std::string_view kListErrorDuringSave = "Error during save file: ";
}  // namespace msg

namespace log {
// Written once per list version for a rule that the matching skips.
inline constexpr std::string_view kWelcomeRuleBadExpression =
    "\"Welcome\" rule skipped: its regular expression does not compile. Name of the rule: ";
// Differs from the text above in its cause: this expression compiles, but matching it was given up
// at the limit.
inline constexpr std::string_view kWelcomeRuleMatchLimit =
    "\"Welcome\" rule skipped: its regular expression hit the match limit. Name of the rule: ";
}  // namespace log

namespace names {
// Names of single states. The filter choices below are separate texts ("Enabled" against "Enabled
// keys"), so one can't be compared with the other.
inline constexpr std::string_view kKeyStateEnabled = "Enabled";
inline constexpr std::string_view kKeyStateDisabled = "Disabled";
inline constexpr std::string_view kKeyStateExpired = "Expired";
inline constexpr std::string_view kKeyStateUnknown = "Unknown";
inline constexpr std::string_view kKeyTypePermanent = "Permanent";
inline constexpr std::string_view kKeyTypeTemporary = "Temporary";

// The doubled blanks here and in the expired choice belong to the text; code that compares against
// a choice should use the constant, not a retyped copy.
inline constexpr std::string_view kKeysFilterAllStates = "< All  states >";
inline constexpr std::string_view kKeysFilterEnabled = "Enabled keys";
inline constexpr std::string_view kKeysFilterDisabled = "Disabled keys";
inline constexpr std::string_view kKeysFilterExpired = "Expired  keys";

inline constexpr std::string_view kKeyChoiceCreateNew = "Create a new key automatically";
// Worded apart from the type name "Permanent", so the two constants are not interchangeable.
inline constexpr std::string_view kKeyChoicePermanentKey = "Permanent key";
inline constexpr std::string_view kKeyChoiceTemporaryKey = "Temporary key";
inline constexpr std::string_view kKeyChoiceNoKey = "Don't create a new key";
inline constexpr std::string_view kKeyChoiceExisting = "Select the existing key from the list:";
inline constexpr std::string_view kKeyChoiceClear = "Clear";

// Purposes of the keys made on the first start, in this order.
inline constexpr std::string_view kPurposeFamily = "family";
inline constexpr std::string_view kPurposeFriends = "friends";
inline constexpr std::string_view kPurposeColleague = "colleague";
inline constexpr std::string_view kPurposeWellKnown = "well known";
inline constexpr std::string_view kPurposeKnown = "known";
inline constexpr std::string_view kPurposeUnknown = "unknown";

inline constexpr std::string_view kKnownNoname = "Noname";

inline constexpr std::string_view kWelcomeWhereFrom = "From";
inline constexpr std::string_view kWelcomeWhereSubject = "Subject";
// The closing blank is part of this text although nothing is announced after it; a comparison with
// a trimmed copy would fail.
inline constexpr std::string_view kWelcomeWhereAllHeaders = "All mail headers ";
inline constexpr std::string_view kWelcomeWhereTo = "To";
}  // namespace names

namespace stored {
// A beginning that needs a purpose after it: with "family" it reads "Key for family". Rewording it
// affects only entries written afterwards, not those already in a list.
inline constexpr std::string_view kKeyForPurpose = "Key for ";
}  // namespace stored

}  // namespace kestrova::texts
