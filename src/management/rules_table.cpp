/*
 * Converts "Welcome" rules between the stored list and the table that the rules page shows.
 * ShowWelcomeRules() loads a snapshot of the list into the table, and TakeWelcomeRulesFromTable()
 * later replaces the whole list with the table's rows.
 */
#include <string>

#include "lists/key_syntax.h"
#include "lists/welcome_rule_list.h"
#include "management/management_tables.h"

namespace kestrova {
namespace {

constexpr std::size_t kRuleNameCharacters = 30;
// The type character and up to 49 characters of signal string.
constexpr std::size_t kSearchStringCharacters = 50;

}  // namespace

WelcomeRuleRow welcomeRuleRowOf(const AWelcomeRule& rule) {
    WelcomeRuleRow row;
    row.RuleName = firstCharacters(rule.RuleName, kRuleNameCharacters);
    row.SearchString = firstCharacters(rule.SearchString, kSearchStringCharacters);
    // The first character is the type ("Y" expression, else plain text).
    row.SearchStringWithoutType =
        row.SearchString.empty() ? std::string() : row.SearchString.substr(1);
    row.WhereSearch = rule.WhereSearch;
    row.WhereSearchIndicator = std::string(WelcomeWhereName(rule.WhereSearch));
    row.State = rule.State;
    row.RuleStateIndicator =
        std::string(KeyStateName(rule.State == 0 ? kKeyDisabled : kKeyEnabled));
    row.CaseSensivity = rule.CaseSensivity;
    row.SpoiledFlag = rule.SpoiledFlag;
    return row;
}

void ShowWelcomeRules(WelcomeRulesTable& table, WelcomeRuleList& list) {
    const std::vector<AWelcomeRule> rules = list.snapshot();
    std::vector<WelcomeRuleRow> rows;
    rows.reserve(rules.size());
    for (const AWelcomeRule& rule : rules) {
        rows.push_back(welcomeRuleRowOf(rule));
    }
    table.assign(std::move(rows));
    // The filter goes on before the cursor moves, since it decides which row is the first shown.
    table.setFilterOn(true);
    moveToFirstShown(table);
}

void TakeWelcomeRulesFromTable(const WelcomeRulesTable& table, WelcomeRuleList& list) {
    std::vector<AWelcomeRule> rules;
    rules.reserve(table.rowCount());
    // Walking order() makes the list follow the table's current sorting.
    for (const std::size_t index : table.order()) {
        const WelcomeRuleRow& row = table.row(index);
        // The values are positional, and swapping two of the integers would still compile. The
        // indicator texts and SearchStringWithoutType are derived, so an edit must reach
        // SearchString to be kept.
        rules.push_back({row.RuleName, row.WhereSearch, row.State, row.SearchString,
                         row.CaseSensivity, row.SpoiledFlag});
    }
    list.assign(std::move(rules));
}

}  // namespace kestrova
