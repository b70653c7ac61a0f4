#pragma once

#include <string_view>

// Texts of the main window's pages that no other area names: the refresh buttons, the
// side lists of the keys and known pages, the quarantine page's account choice and the
// notes of the pages whose tools arrive with the maintenance work.
namespace kestrova::texts {

namespace caption {
inline constexpr std::string_view kPagesRefresh = "Refresh";

// The keys page's list of the known addressees that use the current key.
inline constexpr std::string_view kPagesKnownsUsingKey = "Known addressees using this key:";
inline constexpr std::string_view kPagesColumnName = "Name";
inline constexpr std::string_view kPagesColumnEmail = "E-Mail";

// The known page's list of the current addressee's keys.
inline constexpr std::string_view kPagesKeysOfKnown = "Keys of this addressee:";
inline constexpr std::string_view kPagesColumnKey = "Key";
inline constexpr std::string_view kPagesColumnType = "Type";
inline constexpr std::string_view kPagesColumnState = "State";
inline constexpr std::string_view kPagesColumnPurpose = "Purpose";

inline constexpr std::string_view kPagesAccountLabel = "Account:";
inline constexpr std::string_view kPagesStateLabel = "State:";
inline constexpr std::string_view kPagesPeriodLabel = "Period:";
inline constexpr std::string_view kPagesImportanceLabel = "Importance:";

inline constexpr std::string_view kPagesIncomingLog = "Incoming mail log";
inline constexpr std::string_view kPagesOutgoingLog = "Outgoing mail log";

// Labels of the options pages that the option texts do not give.
inline constexpr std::string_view kPagesMaxLogSize = "Maximal size of the log file:";
inline constexpr std::string_view kPagesCandidatesBox = " Candidates to Known ";
inline constexpr std::string_view kPagesQuarantineBox = " Quarantine ";
inline constexpr std::string_view kPagesAfterResponseBox =
    " After a response, when several messages of the addressee wait ";
inline constexpr std::string_view kPagesContentType = "Content type:";
inline constexpr std::string_view kPagesCharset = "Character set:";
inline constexpr std::string_view kPagesTemplateBox = " Challenge template ";

inline constexpr std::string_view kPagesImportNote =
    "Importing addresses from address books and from the clipboard arrives with the "
    "maintenance tools.";
inline constexpr std::string_view kPagesToolsNote =
    "Backcopies of the lists and their restore arrive with the maintenance tools.";
}  // namespace caption

namespace names {
inline constexpr std::string_view kPagesAccountChoiceAll = "< All >";
}  // namespace names

}  // namespace kestrova::texts
