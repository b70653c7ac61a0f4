#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"

namespace kestrova {

struct ACandidate;

// One row of the candidates page, a display copy of a record.
struct CandidateRow {
    std::int32_t CandRecno = 0;
    std::string CandFromEMail;    // texts decoded, CR LF pairs and TABs removed, trimmed
    std::string CandSenderEMail;  // hidden column
    std::string CandToEMail;
    std::string CandSubject;
    std::optional<std::int32_t> CandState;  // empty: the page holds no value
    DayNumber CandDateReceived = 0;
    std::string CandAcountId;
    bool CandFlagChanged = false;  // changed on the page and not yet taken back

    bool operator==(const CandidateRow&) const = default;
};

// The page's table: every row, unfiltered; filtering is applied when showing.
struct CandidateView {
    std::vector<CandidateRow> rows;
};

// "K", "R", "B", "S" for the states 1 to 4; blank otherwise.
std::string_view CandStateIndicator(const CandidateRow& row);

// Fills the row's columns from a record (CandFlagChanged is left as it is).
void fillCandidateRow(CandidateRow& row, const ACandidate& record);

// The entries of the period list, in the list's order.
enum class CandidatePeriod { All, Today, Yesterday, DayBeforeYesterday, Last3Days, LastWeek };
std::string_view candidatePeriodName(CandidatePeriod period);

struct CandidateFilter {
    CandidatePeriod period = CandidatePeriod::All;
    std::string search;          // empty: no search
    bool caseSensitive = false;  // SearchCaseSensivity
};

// True when the row passes the period (with `today` the current moment) and the search:
// the search text occurs in the From, To or Subject column exactly or, without case
// sensitivity, after both are upper-cased. A row without a date passes every period.
bool candidateRowPasses(const CandidateRow& row, const CandidateFilter& filter, DayNumber today);

}  // namespace kestrova
