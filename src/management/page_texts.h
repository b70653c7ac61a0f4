#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/texts.h"
#include "lists/key_syntax.h"
#include "management/key_copy_texts.h"
#include "pop3/candidate_view.h"

namespace kestrova {
class ManagementWindow;
}  // namespace kestrova

// The texts the main window's page widgets show, taken from the catalogue so that the
// widgets need no header of the core.
namespace kestrova::page_texts {

// What the keys view's copy entries put on the clipboard for the keys table's current
// key: its name with the expiry phrase of the key list (not encoded) and the user's
// DefaultNickName and DefaultEMail. Empty without a current key.
std::optional<KeyCopyTexts> currentKeyCopyTexts(ManagementWindow& window);

// Search labels of the list pages and the log windows.
inline constexpr std::string_view kKeysSearch = texts::caption::kKeysSearchLabel;
inline constexpr std::string_view kKnownSearch = texts::caption::kKnownSearchLabel;
inline constexpr std::string_view kRulesSearch = texts::caption::kRulesSearchLabel;
inline constexpr std::string_view kBlockListSearch = texts::caption::kBlockListSearchLabel;
inline constexpr std::string_view kFromToSubjectSearch = texts::caption::kFromToSubjectSearchLabel;
inline constexpr std::string_view kDeletedSearch = texts::caption::kDateFromToSubjectContainsLabel;
inline constexpr std::string_view kLogSearch = texts::caption::kLogSearchLabel;

// Buttons and commands.
inline constexpr std::string_view kClear = texts::names::kButtonClear;
inline constexpr std::string_view kRefresh = texts::caption::kPagesRefresh;
inline constexpr std::string_view kCopyValue = texts::names::kCommandCopyValue;
inline constexpr std::string_view kViewLog = texts::names::kCommandViewLog;
inline constexpr std::string_view kClearLog = texts::names::kCommandClearLog;
inline constexpr std::string_view kFindIt = texts::names::kCommandFindIt;

// Choices.
inline constexpr std::string_view kChoiceLabelState = texts::caption::kPagesStateLabel;
inline constexpr std::string_view kChoiceLabelAccount = texts::caption::kPagesAccountLabel;
inline constexpr std::string_view kChoiceLabelPeriod = texts::caption::kPagesPeriodLabel;
inline constexpr std::string_view kChoiceLabelImportance = texts::caption::kPagesImportanceLabel;
inline constexpr std::array kKeyStateChoices = {
    texts::names::kKeysFilterAllStates, texts::names::kKeysFilterEnabled,
    texts::names::kKeysFilterDisabled, texts::names::kKeysFilterExpired};
inline constexpr std::string_view kAccountChoiceAll = texts::names::kPagesAccountChoiceAll;
// The log windows' importance choice, in its order: everything, then High, Medium, Low.
inline constexpr std::array kImportanceChoices = {
    texts::names::kLogImportanceAll, texts::names::kLogImportanceNames[2],
    texts::names::kLogImportanceNames[1], texts::names::kLogImportanceNames[0]};
// The candidates page's period choice, in its order.
inline std::array<std::string_view, 6> candidatePeriodChoices() {
    return {candidatePeriodName(CandidatePeriod::All),
            candidatePeriodName(CandidatePeriod::Today),
            candidatePeriodName(CandidatePeriod::Yesterday),
            candidatePeriodName(CandidatePeriod::DayBeforeYesterday),
            candidatePeriodName(CandidatePeriod::Last3Days),
            candidatePeriodName(CandidatePeriod::LastWeek)};
}

// Page headings.
inline constexpr std::string_view kPageQuarantine = texts::names::kPageQuarantine;
inline constexpr std::string_view kPageCandidates = texts::names::kPageAddToKnown;
inline constexpr std::string_view kPageDeleted = texts::names::kPageDeletedMessagesHeading;
inline constexpr std::string_view kPageLogs = texts::names::kPageLogs;
inline constexpr std::string_view kPageKeys = texts::names::kPageMailBoxesKeys;
inline constexpr std::string_view kPageKnown = texts::names::kPageKnown;
inline constexpr std::string_view kPageRules = texts::names::kPageWelcomeRules;
inline constexpr std::string_view kPageBlockList = texts::names::kPageBlackList;
inline constexpr std::string_view kPageIncomingMail = texts::names::kPageIncomingMail;
inline constexpr std::string_view kPageOutgoingMail = texts::names::kPageOutgoingMail;
inline constexpr std::string_view kPageImport = texts::names::kPageImportAddressesSideBar;
inline constexpr std::string_view kPageChallengeResponse = texts::names::kPageChallengeResponse;
inline constexpr std::string_view kPageTools = texts::names::kPageTools;
inline constexpr std::string_view kImportNote = texts::caption::kPagesImportNote;
inline constexpr std::string_view kToolsNote = texts::caption::kPagesToolsNote;

// Side lists of the keys and known pages.
inline constexpr std::string_view kKnownsUsingKey = texts::caption::kPagesKnownsUsingKey;
inline constexpr std::string_view kKeysOfKnown = texts::caption::kPagesKeysOfKnown;
inline constexpr std::string_view kColumnName = texts::caption::kPagesColumnName;
inline constexpr std::string_view kColumnEmail = texts::caption::kPagesColumnEmail;
inline constexpr std::string_view kColumnKey = texts::caption::kPagesColumnKey;
inline constexpr std::string_view kColumnType = texts::caption::kPagesColumnType;
inline constexpr std::string_view kColumnState = texts::caption::kPagesColumnState;
inline constexpr std::string_view kColumnPurpose = texts::caption::kPagesColumnPurpose;
// A key's state name by its number; "Unknown" for a key the keys table does not hold.
inline constexpr std::string_view keyStateName(int state) {
    switch (state) {
        case kKeyDisabled:
            return texts::names::kKeyStateDisabled;
        case kKeyEnabled:
            return texts::names::kKeyStateEnabled;
        case kKeyExpired:
            return texts::names::kKeyStateExpired;
        default:
            return texts::names::kKeyStateUnknown;
    }
}

// The logs page and the log windows.
inline constexpr std::string_view kIncomingLog = texts::caption::kPagesIncomingLog;
inline constexpr std::string_view kOutgoingLog = texts::caption::kPagesOutgoingLog;
inline constexpr std::string_view kIncomingLogWindow = texts::caption::kIncomingLogWindow;
inline constexpr std::string_view kOutgoingLogWindow = texts::caption::kOutgoingLogWindow;

// The search page.
inline constexpr std::string_view kSearchPage = texts::caption::kSearchPage;
inline constexpr std::string_view kSearchResultsFor = texts::caption::kSearchResultsFor;
inline constexpr std::string_view kSearchResultsForEnd = texts::caption::kSearchResultsForEnd;
inline constexpr std::string_view kSearchCaseSensitivity =
    texts::names::option_pages::kSearchCaseSensivity;

// The options pages: the option texts, the URL list boxes and the labels of this window.
namespace options = texts::names::option_pages;
inline constexpr std::string_view kUrlExclusionsBox = texts::caption::kUrlExclusionsBox;
inline constexpr std::string_view kUrlExclusionsHint1 = texts::caption::kUrlExclusionsHint1;
inline constexpr std::string_view kUrlExclusionsHint2 = texts::caption::kUrlExclusionsHint2;
inline constexpr std::string_view kUrlPrefixesBox = texts::caption::kUrlPrefixesBox;
inline constexpr std::string_view kUrlPrefixesHint1 = texts::caption::kUrlPrefixesHint1;
inline constexpr std::string_view kUrlPrefixesHint2 = texts::caption::kUrlPrefixesHint2;
inline constexpr std::string_view kMaxLogSize = texts::caption::kPagesMaxLogSize;
inline constexpr std::string_view kCandidatesBox = texts::caption::kPagesCandidatesBox;
inline constexpr std::string_view kQuarantineBox = texts::caption::kPagesQuarantineBox;
inline constexpr std::string_view kAfterResponseBox = texts::caption::kPagesAfterResponseBox;
inline constexpr std::string_view kContentType = texts::caption::kPagesContentType;
inline constexpr std::string_view kCharset = texts::caption::kPagesCharset;
inline constexpr std::string_view kTemplateBox = texts::caption::kPagesTemplateBox;

}  // namespace kestrova::page_texts
