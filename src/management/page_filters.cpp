/*
 * Turns the search text and choice of a list page into a row condition and installs it on that
 * page's table. Choice numbers are first mapped to a state, importance, period or account, and a
 * number outside the known entries means no narrowing. A row passes when it meets that narrowing
 * and at least one searched column contains the text; empty text matches every row. Most
 * conditions go through applyCondition, while the quarantine page sets its own so that it can
 * switch filtering off.
 */
#include <string>

#include "lists/key_syntax.h"
#include "management/management_tables.h"

namespace kestrova {
namespace {

// The key state the keys page's choice keeps; nullopt for "< All  states >".
std::optional<std::int32_t> keyStateOfChoice(int choice) {
    // The case numbers follow the order of kKeyStateChoices, so the two must be changed together.
    switch (choice) {
        case 1:
            return kKeyEnabled;
        case 2:
            return kKeyDisabled;
        case 3:
            return kKeyExpired;
        default:
            return std::nullopt;
    }
}

// The importance the log's choice keeps; nullopt for "< All >".
std::optional<std::int32_t> importanceOfChoice(int choice) {
    // The list runs from high to low while the stored numbers run upwards, hence the subtraction:
    // choice 1 keeps importance 2, choice 2 keeps 1 and choice 3 keeps 0.
    if (choice >= 1 && choice <= 3) {
        return 3 - choice;
    }
    return std::nullopt;
}

// The range is checked before the cast, so a choice of -1 for no selection gives All instead of a
// value outside the enumeration.
CandidatePeriod periodOfChoice(int choice) {
    if (choice >= static_cast<int>(CandidatePeriod::All) &&
        choice <= static_cast<int>(CandidatePeriod::LastWeek)) {
        return static_cast<CandidatePeriod>(choice);
    }
    return CandidatePeriod::All;
}

// Sets the condition and switches it on; switching re-tests every row.
template <typename Row, typename Predicate>
void applyCondition(ManagementTable<Row>& table, Predicate predicate) {
    // The condition goes in before the switch, so that the re-test uses the new condition and not
    // the previous one.
    table.setFilter(std::move(predicate));
    table.setFilterOn(true);
}

}  // namespace

void ApplyKeysFilter(KeysTable& table, const PageFilter& filter, bool caseSensitive) {
    // The lambda holds its own copies of the text and state because the table keeps it after this
    // call, when `filter` may be gone.
    applyCondition(table, [text = filter.text, state = keyStateOfChoice(filter.choice),
                           caseSensitive](const KeyRow& row) {
        if (state && row.State != *state) {
            return false;
        }
        return text.empty() || cellContains(row.PostBoxName, text, caseSensitive) ||
               cellContains(row.Description, text, caseSensitive);
    });
}

void ApplyKnownFilter(FriendsTable& table, const PageFilter& filter, bool caseSensitive) {
    applyCondition(table, [text = filter.text, caseSensitive](const FriendRow& row) {
        return text.empty() || cellContains(row.FriendName, text, caseSensitive) ||
               cellContains(row.FriendEMail, text, caseSensitive);
    });
}

void ApplyRulesFilter(WelcomeRulesTable& table, const PageFilter& filter, bool caseSensitive) {
    applyCondition(table, [text = filter.text, caseSensitive](const WelcomeRuleRow& row) {
        return text.empty() || cellContains(row.RuleName, text, caseSensitive) ||
               cellContains(row.SearchStringWithoutType, text, caseSensitive);
    });
}

void ApplyBlockListFilter(BlockListTable& table, const PageFilter& filter, bool caseSensitive) {
    applyCondition(table, [text = filter.text, caseSensitive](const ABlockList& row) {
        return text.empty() || cellContains(row.AddressField, text, caseSensitive) ||
               cellContains(row.CommentField, text, caseSensitive);
    });
}

void ApplyQuarantineFilter(KarantinListTable& table, const PageFilter& filter,
                           const std::vector<std::string>& accountNames, bool caseSensitive) {
    std::optional<std::string> account;
    // Entry 0 stands for all accounts, so choice 1 selects accountNames[0]. The upper check covers
    // a choice beyond the end of the list. The name is copied, so later changes to the list do not
    // alter the condition.
    if (filter.choice >= 1 && static_cast<std::size_t>(filter.choice) <= accountNames.size()) {
        account = accountNames[static_cast<std::size_t>(filter.choice) - 1];
    }
    table.setFilter([text = filter.text, account, caseSensitive](const QuarantineViewRow& row) {
        if (account && row.AccountName != *account) {
            return false;
        }
        return text.empty() || cellContains(row.KarantinFrom, text, caseSensitive) ||
               cellContains(row.KarantinTo, text, caseSensitive) ||
               cellContains(row.KarantinSubject, text, caseSensitive);
    });
    // Filtering is on only when an account or a search text narrows the rows; otherwise the table
    // shows everything without testing.
    table.setFilterOn(account.has_value() || !filter.text.empty());
    // Comes last because the first shown row depends on the filter just applied.
    moveToFirstShown(table);
}

void ApplyCandidatesFilter(CandTable& table, const PageFilter& filter, bool caseSensitive,
                           DayNumber now) {
    CandidateFilter condition;
    condition.period = periodOfChoice(filter.choice);
    condition.search = filter.text;
    condition.caseSensitive = caseSensitive;
    // `now` is captured by value, so periods such as Today stay relative to that day until the
    // filter is applied again.
    applyCondition(table, [condition, now](const CandidateRow& row) {
        return candidateRowPasses(row, condition, now);
    });
}

void ApplyDeletedFilter(ViewDeletedTable& table, const PageFilter& filter, bool caseSensitive) {
    // The date is searched as text, so a part of DateFieldString is enough to match.
    applyCondition(table, [text = filter.text, caseSensitive](const TrashEntry& row) {
        return text.empty() || cellContains(row.DateFieldString, text, caseSensitive) ||
               cellContains(row.FromField, text, caseSensitive) ||
               cellContains(row.ToField, text, caseSensitive) ||
               cellContains(row.SubjectField, text, caseSensitive);
    });
}

void ApplyLogFilter(LogViewTable& table, const PageFilter& filter, bool caseSensitive) {
    // Importance is tested first, so a row of another importance is dropped even if its text
    // matches.
    applyCondition(table, [text = filter.text, importance = importanceOfChoice(filter.choice),
                           caseSensitive](const LogTableRow& row) {
        if (importance && row.importance != *importance) {
            return false;
        }
        return text.empty() || cellContains(row.text, text, caseSensitive) ||
               cellContains(row.timeText, text, caseSensitive);
    });
}

}  // namespace kestrova
