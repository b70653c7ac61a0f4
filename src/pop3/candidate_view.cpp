/*
 * Converts stored candidates into the rows of the candidates page and decides which rows a filter
 * lets through. fillCandidateRow makes the readable copies that candidateRowPasses later searches,
 * so a search sees decoded text and not the stored header form. No state is kept here, and the
 * caller supplies the current moment.
 */
#include "pop3/candidate_view.h"

#include <cmath>

#include "core/texts.h"
#include "headers/encoded_word.h"
#include "lists/welcome_expression.h"
#include "pop3/candidate_record.h"

namespace kestrova {
namespace {

// Decoding comes first, so that line breaks and TABs hidden inside an encoded word are removed
// too. A lone CR or LF stays, and only spaces are trimmed: "a\r\n\t b " becomes "a b".
std::string displayText(std::string_view stored) {
    const std::string decoded = DecodeEncodedWords(stored).text;
    std::string text;
    text.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] == '\r' && i + 1 < decoded.size() && decoded[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (decoded[i] != '\t') {
            text += decoded[i];
        }
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The exact search goes first because a hit there saves upper-casing both texts.
bool containsText(std::string_view text, std::string_view search, bool caseSensitive) {
    if (text.find(search) != std::string_view::npos) {
        return true;
    }
    return !caseSensitive && UpperUtf8(text).find(UpperUtf8(search)) != std::string::npos;
}

bool passesPeriod(CandidatePeriod period, DayNumber date, DayNumber today) {
    if (period == CandidatePeriod::All || date == 0) {
        return true;
    }
    // Whole days are compared, not spans of 24 hours: with today 100.2 and date 99.9 the
    // difference is 100 - 99 = 1, which is yesterday although only 0.3 of a day has passed.
    const double difference = std::floor(today) - std::floor(date);
    switch (period) {
        case CandidatePeriod::All:
            return true;
        case CandidatePeriod::Today:
            return difference == 0;
        case CandidatePeriod::Yesterday:
            return difference == 1;
        case CandidatePeriod::DayBeforeYesterday:
            return difference == 2;
        case CandidatePeriod::Last3Days:
            // Today and the two days before it make the three days; the lower bound also lets
            // through dates up to two days ahead.
            return difference >= -2 && difference <= 2;
        case CandidatePeriod::LastWeek:
            return difference >= -6 && difference <= 6;
    }
    return true;
}

}  // namespace

std::string_view CandStateIndicator(const CandidateRow& row) {
    // A row without a value and one with kCandidateStateNone both give a blank indicator.
    if (!row.CandState) {
        return {};
    }
    switch (*row.CandState) {
        case kCandidateStateKnown:
            return texts::names::kCandidateIndicatorKnown;
        case kCandidateStateRule:
            return texts::names::kCandidateIndicatorRule;
        case kCandidateStateBlocked:
            return texts::names::kCandidateIndicatorBlocked;
        case kCandidateStateSpam:
            return texts::names::kCandidateIndicatorSpam;
        default:
            return {};
    }
}

// CandState is overwritten, so a change made on the page has to be taken with TakeCandidateStates
// before the row is filled again. The texts are altered for display, which leaves CandRecno as the
// way back to the record.
void fillCandidateRow(CandidateRow& row, const ACandidate& record) {
    row.CandRecno = record.Recno;
    row.CandFromEMail = displayText(record.FromText);
    row.CandSenderEMail = displayText(record.SenderText);
    row.CandToEMail = displayText(record.ToText);
    row.CandSubject = displayText(record.SubjectText);
    row.CandState = record.CandState;
    row.CandDateReceived = record.CandDateReceived;
    row.CandAcountId = record.CandAcountId;
}

std::string_view candidatePeriodName(CandidatePeriod period) {
    switch (period) {
        case CandidatePeriod::All:
            return texts::names::kPeriodAllRecords;
        case CandidatePeriod::Today:
            return texts::names::kPeriodToday;
        case CandidatePeriod::Yesterday:
            return texts::names::kPeriodYesterday;
        case CandidatePeriod::DayBeforeYesterday:
            return texts::names::kPeriodDayBeforeYesterday;
        case CandidatePeriod::Last3Days:
            return texts::names::kPeriodLast3Days;
        case CandidatePeriod::LastWeek:
            return texts::names::kPeriodLastWeek;
    }
    return {};
}

bool candidateRowPasses(const CandidateRow& row, const CandidateFilter& filter, DayNumber today) {
    if (!passesPeriod(filter.period, row.CandDateReceived, today)) {
        return false;
    }
    if (filter.search.empty()) {
        return true;
    }
    // The sender column is hidden and left out, since a match there would show a row for no
    // visible reason.
    return containsText(row.CandFromEMail, filter.search, filter.caseSensitive) ||
           containsText(row.CandToEMail, filter.search, filter.caseSensitive) ||
           containsText(row.CandSubject, filter.search, filter.caseSensitive);
}

}  // namespace kestrova
