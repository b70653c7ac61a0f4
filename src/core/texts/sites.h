#pragma once

#include <string_view>

namespace kestrova::texts {
namespace msg {
// Followed by the file name, CR LF and the error text.
inline constexpr std::string_view kErrorLoadingUrlExclusions =
    "Error loading url exclusions list from file: ";
inline constexpr std::string_view kErrorLoadingUrlPrefixes =
    "Error loading url prefixes list from file: ";
// Followed by the file name; the save goes on without a backup.
inline constexpr std::string_view kUrlListCantBackup = "Can't create backup copy of file ";
}  // namespace msg
namespace caption {
// The options page's boxes for the two URL lists, with their explanations.
inline constexpr std::string_view kUrlExclusionsBox = " Exclusions list ";
inline constexpr std::string_view kUrlExclusionsHint1 =
    "Messages from these URLs will not be auto-detected";
inline constexpr std::string_view kUrlExclusionsHint2 = "Prefix 'www' will be ignored";
inline constexpr std::string_view kUrlPrefixesBox = " Prefixes list ";
inline constexpr std::string_view kUrlPrefixesHint1 =
    "These prefixes will be added to email's domains";
inline constexpr std::string_view kUrlPrefixesHint2 =
    "before comparing with URL to improve detecting";
}  // namespace caption
namespace progress {}
namespace log {
// Followed by the visited host.
inline constexpr std::string_view kSiteRegistrationReceived =
    "Received site registration message. Address: ";
inline constexpr std::string_view kSiteRegistrationBig =
    "Site registration message is marked to view by its  big size. Address: ";
}  // namespace log
namespace names {}
namespace stored {}
}  // namespace kestrova::texts
