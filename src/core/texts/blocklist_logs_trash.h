#pragma once

#include <array>
#include <string_view>

// Texts of the block list, the two mail logs and the trash of kept messages.
// Some of these words also belong to other areas' texts (the save errors, the log
// phrases); the names here carry their area so that the catalogue never defines a
// name twice.
namespace kestrova::texts {

namespace msg {
inline constexpr std::string_view kBlockListBadLine =
    "Bad format of \"Block list\" file.\r\nLine will be skipped. Error in line № ";
inline constexpr std::string_view kBlockListCantRead =
    "Can't read data about block list from file: ";
inline constexpr std::string_view kBlockListCantBackup = "Can't create backup copy of file ";
inline constexpr std::string_view kBlockListSaveError = "Error during save file: ";

inline constexpr std::string_view kIncomingLogReadError = "Error reading incoming mail log file";
inline constexpr std::string_view kOutgoingLogReadError = "Error reading outgoing mail log file";

// "%s" stands for the path.
inline constexpr std::string_view kTrashCantOpenFile = "Can not open file %s";
inline constexpr std::string_view kTrashCantCreateFile = "Can not create file %s";
}  // namespace msg

namespace caption {
inline constexpr std::string_view kBlockListColumnComment = "Comment";
inline constexpr std::string_view kBlockListColumnCreated = "Created";
inline constexpr std::string_view kBlockListColumnWillBeDeleted = "It will be deleted";
inline constexpr std::string_view kLogSearchLabel = "Date or action contains:";
}  // namespace caption

namespace names {
inline constexpr std::string_view kBlockListName = "Block list";
inline constexpr std::string_view kTrashPageName = "Deleted messages";

// Log importance names, indexed by the importance number.
inline constexpr std::array<std::string_view, 3> kLogImportanceNames = {"Low", "Medium", "High"};
inline constexpr std::string_view kLogImportanceAll = "< All >";
}  // namespace names

namespace stored {
inline constexpr std::string_view kBlockCommentAutomatic = "Added automatically from quarantine";
inline constexpr std::string_view kBlockCommentByUser = "Added by user";
}  // namespace stored

namespace log {
// Phrases of incoming log lines that report a message deleted at the server; a line
// holding one of them points at kept copies in the trash.
inline constexpr std::array<std::string_view, 16> kRelatedTrashPhrases = {
    "Deleted message without key. \"From:\" ",
    "Deleted message with wrong key. \"From:\" ",
    "Deleted message with expired key. \"From:\" ",
    "Deleted message with disabled key. \"From:\" ",
    "Deleted message from known addressee. \"From:\" ",
    "Quarantine size's exceeded. The message will be deleted. From:",
    "Message will be deleted because sender is missed",
    "Message will be deleted because sender is blocked. Rule: ",
    "Deleted answer to our challenge. \"From:\" ",
    "Deleted delivery error message. It's too big for analyze. \"From:\" ",
    "Deleted message from quarantine for challenge delivery error. \"From:\" ",
    "Deleted unmotivated delivery error message. \"From:\" ",
    "Message will be deleted from quarantine because of error: User unknown  or Can't check MX "
    "records",
    "Can't found quarantine message in the post box. It will be deleted. \"From:\" ",
    "Deleted non-fatal delivery error message. \"From:\" ",
    "Message will be deleted from quarantine because Its shell life's expired. \"From:\" ",
};

// Phrases of incoming log lines that report a message put into the quarantine.
inline constexpr std::array<std::string_view, 7> kRelatedQuarantinePhrases = {
    "Added to quarantine message with wrong key. \"From:\" ",
    "Added to quarantine message with disabled key. \"From:\" ",
    "Added to quarantine message with expired key. \"From:\" ",
    "Added to quarantine message with spoiled key. \"From:\" ",
    "Message added to quarantine by spoiled \"Welcome\" rule. Name of the rule: ",
    "Added to quarantine message from known addressee. \"From:\" ",
    "Added to quarantine message from unknown addressee. \"From:\" ",
};
}  // namespace log

}  // namespace kestrova::texts
