/*
 * Pushes welcome rules through the rules table and back, checking what each direction does to
 * them. Rules enter a WelcomeRuleList through assign, ShowWelcomeRules turns them into rows of
 * tables.rules, and TakeWelcomeRulesFromTable writes the rows back into the same list. The checks
 * cover derived texts, field lengths, and the rule order that results from the table's sort.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/welcome_rule_list.h"
#include "management/management_tables.h"

namespace kestrova {
namespace {

TEST(RulesTableTest, ShowWelcomeRulesFillsThePagesFields) {
    const struct {
        const char* name;
        AWelcomeRule rule;
        // SearchString without its leading Y or N: "Nx-list" gives "x-list". An empty SearchString
        // has no letter to drop and stays empty.
        const char* withoutType;
        // The text for WhereSearch: 0 is From, 1 Subject, 2 "All mail headers " with its trailing
        // space, 3 To.
        const char* where;
        const char* state;
    } cases[] = {
        {"plain on From",
         {"list", 0, 1, "Nnews@list.org", 1, false},
         "news@list.org",
         "From",
         "Enabled"},
        {"expression on Subject",
         {"re", 1, 0, "Y^\\[team\\]", 0, true},
         "^\\[team\\]",
         "Subject",
         "Disabled"},
        {"all headers",
         {"all", 2, 1, "Nx-list", 1, false},
         "x-list",
         "All mail headers ",
         "Enabled"},
        {"To", {"to", 3, 1, "Nme", 1, false}, "me", "To", "Enabled"},
        {"empty search string", {"empty", 0, 1, "", 1, false}, "", "From", "Enabled"},
    };
    std::vector<AWelcomeRule> rules;
    for (const auto& c : cases) {
        rules.push_back(c.rule);
    }
    WelcomeRuleList list;
    list.assign(rules);
    ManagementTables tables;
    ShowWelcomeRules(tables.rules, list);
    ASSERT_EQ(tables.rules.rowCount(), std::size(cases));
    EXPECT_TRUE(tables.rules.filterOn());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        // row() counts in the order the rules were assigned, not in sorted order, so the same
        // index fits both cases and rows.
        const WelcomeRuleRow& row = tables.rules.row(index);
        EXPECT_EQ(row.RuleName, c.rule.RuleName);
        EXPECT_EQ(row.SearchString, c.rule.SearchString);
        EXPECT_EQ(row.SearchStringWithoutType, c.withoutType);
        EXPECT_EQ(row.WhereSearch, c.rule.WhereSearch);
        EXPECT_EQ(row.WhereSearchIndicator, c.where);
        EXPECT_EQ(row.RuleStateIndicator, c.state);
        EXPECT_EQ(row.CaseSensivity, c.rule.CaseSensivity);
        EXPECT_EQ(row.SpoiledFlag, c.rule.SpoiledFlag);
    }
}

TEST(RulesTableTest, ShowWelcomeRulesCutsNameAndSearchString) {
    WelcomeRuleList list;
    list.assign({{std::string(40, 'r'), 0, 1, "N" + std::string(60, 's'), 1, false}});
    ManagementTables tables;
    ShowWelcomeRules(tables.rules, list);
    // The name is cut from 40 to 30 characters. SearchString is cut to 50 including its type
    // letter, which leaves 49 for the text without it.
    EXPECT_EQ(tables.rules.row(0).RuleName, std::string(30, 'r'));
    EXPECT_EQ(tables.rules.row(0).SearchString, "N" + std::string(49, 's'));
    EXPECT_EQ(tables.rules.row(0).SearchStringWithoutType, std::string(49, 's'));
}

TEST(RulesTableTest, TakeWelcomeRulesMakesTheListTheTablesRowsInTheTablesOrder) {
    const std::vector<AWelcomeRule> rules = {
        {"gamma", 1, 1, "Nsale", 0, false},
        {"Alpha", 0, 0, "Y.*@list\\.org", 1, true},
        {"beta", 2, 1, "Nx-mailer", 1, false},
    };
    WelcomeRuleList list;
    list.assign(rules);
    ManagementTables tables;
    ShowWelcomeRules(tables.rules, list);
    // The filter is set for gamma, yet the list must get all three rules back: taking the rows
    // over may not lose rules to a filter.
    ApplyRulesFilter(tables.rules, {"gamma", 0}, true);

    TakeWelcomeRulesFromTable(tables.rules, list);
    // Before setSort is called the rows come by name: Alpha, beta, gamma.
    EXPECT_EQ(list.snapshot(), (std::vector<AWelcomeRule>{rules[1], rules[2], rules[0]}));

    // The expected order follows WhereSearch downwards, 2, 1, 0. Sorting the shown texts downwards
    // would give Subject, From, All mail headers instead.
    tables.rules.setSort(columnOf(tables.rules, "WhereSearchIndicator").value(), false);
    TakeWelcomeRulesFromTable(tables.rules, list);
    EXPECT_EQ(list.snapshot(), (std::vector<AWelcomeRule>{rules[2], rules[0], rules[1]}));
}

}  // namespace
}  // namespace kestrova
