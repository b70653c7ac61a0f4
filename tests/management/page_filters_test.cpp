/*
 * Runs the filter of each management page over a small table and compares the storage indexes of
 * the rows still shown. A filter pairs a search text with a choice number, where 0 means no
 * restriction by choice, and a row has to satisfy both. Each test fills its table once and applies
 * its cases one after another, so every filter must fully replace the one before it. The cases
 * also fix which columns are searched and how letter case, empty cells and missing dates count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/management_tables.h"

namespace kestrova {
namespace {

// The storage indexes of the rows the page shows, in storage order.
std::vector<std::size_t> shownRows(const TableSource& table) {
    std::vector<std::size_t> shown;
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        // The loop runs over storage indexes, so filtering must hide rows without removing or
        // renumbering them.
        if (table.rowShown(row)) {
            shown.push_back(row);
        }
    }
    return shown;
}

using Rows = std::vector<std::size_t>;

// The filter is written as text first and choice number second. The expected rows are positions in
// the assigned table, counted from 0.
struct FilterCase {
    const char* name;
    PageFilter filter;
    bool caseSensitive;
    Rows expected;
};

KeyRow keyRow(std::string name, std::string description, std::int32_t state) {
    KeyRow row;
    row.PostBoxName = std::move(name);
    row.Description = std::move(description);
    row.State = state;
    return row;
}

TEST(PageFiltersTest, Keys) {
    ManagementTables tables;
    tables.keys.assign({keyRow("KEY000001", "Key for family", 1), keyRow("KEY000002", "shop", 0),
                        keyRow("KEY000003", "", -1), keyRow("KEY000004", "FAMILY old", 1)});
    // The choice number is not the state itself: choice 1 shows rows of state 1, choice 2 those of
    // state 0 and choice 3 those of state -1. The "shop" row has state 0, so asking for it
    // together with choice 1 leaves nothing.
    const FilterCase cases[] = {
        {"all states, no text", {"", 0}, true, {0, 1, 2, 3}},
        {"enabled keys", {"", 1}, true, {0, 3}},
        {"disabled keys", {"", 2}, true, {1}},
        {"expired keys", {"", 3}, true, {2}},
        {"text in the key", {"00003", 0}, true, {2}},
        {"text in the purpose, case sensitive", {"family", 0}, true, {0}},
        {"text in the purpose, not case sensitive", {"family", 0}, false, {0, 3}},
        {"state and text", {"family", 1}, false, {0, 3}},
        {"state and text, none of that state", {"shop", 1}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyKeysFilter(tables.keys, c.filter, c.caseSensitive);
        // The filter counts as on even for the case with no text and choice 0, unlike on the
        // quarantine page.
        EXPECT_TRUE(tables.keys.filterOn());
        EXPECT_EQ(shownRows(tables.keys), c.expected);
    }
}

TEST(PageFiltersTest, Known) {
    ManagementTables tables;
    FriendRow ann;
    ann.FriendName = "Ann Smith";
    ann.FriendEMail = "ann@example.org";
    // This comment holds "smith" in lower case, yet the case-sensitive search for that word
    // expects no rows, which holds only while comments stay out of the search.
    ann.FriendComment = "smith family";
    FriendRow bob;
    bob.FriendName = "Bob";
    bob.FriendEMail = "bob@SMITH.example";
    tables.known.assign({ann, bob});
    const FilterCase cases[] = {
        {"name", {"Ann", 0}, true, {0}},
        {"e-mail in other case", {"smith", 0}, false, {0, 1}},
        {"case sensitive", {"smith", 0}, true, {}},
        {"comment is not searched", {"family", 0}, false, {}},
        {"empty text", {"", 0}, true, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyKnownFilter(tables.known, c.filter, c.caseSensitive);
        EXPECT_EQ(shownRows(tables.known), c.expected);
    }
}

TEST(PageFiltersTest, Rules) {
    ManagementTables tables;
    WelcomeRuleRow news;
    news.RuleName = "Newsletter";
    // SearchString carries a leading type character and the field after it holds the same signal
    // without it. The two are stored separately, so a row built by hand has to set both in step.
    news.SearchString = "Nlist@news.org";
    news.SearchStringWithoutType = "list@news.org";
    WelcomeRuleRow team;
    team.RuleName = "Team";
    team.SearchString = "Y\\[TEAM\\]";
    team.SearchStringWithoutType = "\\[TEAM\\]";
    tables.rules.assign({news, team});
    // The case-sensitive "TEAM" can only be found in the signal string, because the rule name is
    // spelled "Team". "Nlist" would match the full SearchString and must find nothing.
    const FilterCase cases[] = {
        {"rule name", {"letter", 0}, true, {0}},
        {"signal string", {"news.org", 0}, true, {0}},
        {"signal string in other case", {"team", 0}, false, {1}},
        {"case sensitive", {"TEAM", 0}, true, {1}},
        // The type character is not part of what is searched.
        {"type character", {"Nlist", 0}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyRulesFilter(tables.rules, c.filter, c.caseSensitive);
        EXPECT_EQ(shownRows(tables.rules), c.expected);
    }
}

TEST(PageFiltersTest, BlockList) {
    ManagementTables tables;
    tables.blockList.assign({{"@spam.example", "Added by user", 45000, 45100},
                             {"bulk@ads.example", "", 45000, 45100},
                             {"", "empty address", 45000, 45100}});
    // An address or a comment that contains the text is enough. The third row has no address but
    // is still found by "address" through its comment, so an empty cell does not match and does
    // not rule out the row either.
    const FilterCase cases[] = {
        {"address", {"spam", 0}, true, {0}},
        {"comment in other case", {"added BY", 0}, false, {0}},
        {"comment case sensitive", {"added BY", 0}, true, {}},
        {"empty cells never match", {"address", 0}, false, {2}},
        {"nothing", {"zzz", 0}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyBlockListFilter(tables.blockList, c.filter, c.caseSensitive);
        EXPECT_EQ(shownRows(tables.blockList), c.expected);
    }
}

QuarantineViewRow quarantineRow(std::int32_t recno, std::string account, std::string from,
                                std::string to, std::string subject, DayNumber date) {
    QuarantineViewRow row;
    row.Recno = recno;
    row.AccountName = std::move(account);
    row.KarantinFrom = std::move(from);
    row.KarantinTo = std::move(to);
    row.KarantinSubject = std::move(subject);
    row.KarantinDate = date;
    return row;
}

TEST(PageFiltersTest, Quarantine) {
    ManagementTables tables;
    // Storage order differs from the page's order (by date).
    tables.quarantine.assign({
        quarantineRow(1, "Work", "boss@corp.example", "me@corp.example", "Report", 46000.5),
        quarantineRow(2, "Home", "mum@family.example", "me@home.example", "Dinner", 46000.25),
        quarantineRow(3, "Work", "hr@corp.example", "me@corp.example", "dinner party", 46000.75),
    });
    // Choice n stands for the entry at n - 1, as 0 is taken by all accounts: choice 2 is "Work"
    // and shows rows 0 and 2. Choice 7 lies past the end and restricts nothing, so without text
    // the filter is off.
    const std::vector<std::string> accounts = {"Home", "Work"};
    const struct {
        const char* name;
        PageFilter filter;
        bool caseSensitive;
        bool filterOn;
        Rows expected;
        std::optional<std::size_t> current;
    } cases[] = {
        {"all accounts, no text: unfiltered", {"", 0}, true, false, {0, 1, 2}, 1},
        {"one account", {"", 2}, true, true, {0, 2}, 0},
        {"text in From", {"corp", 0}, true, true, {0, 2}, 0},
        {"text in To", {"home.example", 0}, true, true, {1}, 1},
        {"text in Subject, other case", {"DINNER", 0}, false, true, {1, 2}, 1},
        {"account and text", {"dinner", 2}, true, true, {2}, 2},
        {"nothing shown: no current row", {"nobody", 1}, true, true, {}, std::nullopt},
        {"choice beyond the accounts is every account", {"", 7}, true, false, {0, 1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from row 0. Where 1 or 2 is expected, applying the filter must have
        // moved the current row, even when row 0 is still shown.
        tables.quarantine.setCurrentRow(0);
        ApplyQuarantineFilter(tables.quarantine, c.filter, accounts, c.caseSensitive);
        EXPECT_EQ(tables.quarantine.filterOn(), c.filterOn);
        EXPECT_EQ(shownRows(tables.quarantine), c.expected);
        EXPECT_EQ(tables.quarantine.currentRow(), c.current);
    }
}

CandidateRow candidateRow(std::string from, std::string subject, DayNumber received) {
    CandidateRow row;
    row.CandFromEMail = std::move(from);
    // All rows share this address, so a search for "home" matches each of them and leaves the
    // period alone to decide.
    row.CandToEMail = "me@home.example";
    row.CandSubject = std::move(subject);
    row.CandDateReceived = received;
    return row;
}

TEST(PageFiltersTest, CandidatesPeriodsCompareWholeDays) {
    ManagementTables tables;
    const DayNumber now = 46000.375;  // 09:00
    // Periods count calendar days, not elapsed time. The row at 45997.99 is only about 2.4 days
    // before now, but its day is 45997, three days before 46000, so "last 3 days" (45998 to 46000)
    // leaves it out. Likewise "last week" reaches back to day 45994 and excludes 45993.9.
    tables.candidates.assign({
        candidateRow("today@x.org", "a", 46000.01),
        candidateRow("lateyesterday@x.org", "b", 45999.95),  // 22:48 yesterday
        candidateRow("twodays@x.org", "c", 45998.5),
        candidateRow("threedays@x.org", "d", 45997.99),
        candidateRow("sixdays@x.org", "e", 45994.1),
        candidateRow("sevendays@x.org", "f", 45993.9),
        candidateRow("nodate@x.org", "g", 0),
    });
    // The row with date 0 passes every period, which is why index 6 appears in each case without a
    // text. A search text still applies to it, so "LATE" hides it.
    const FilterCase cases[] = {
        {"all records", {"", 0}, false, {0, 1, 2, 3, 4, 5, 6}},
        {"today", {"", 1}, false, {0, 6}},
        {"yesterday", {"", 2}, false, {1, 6}},
        {"the day before yesterday", {"", 3}, false, {2, 6}},
        {"last 3 days", {"", 4}, false, {0, 1, 2, 6}},
        {"last week", {"", 5}, false, {0, 1, 2, 3, 4, 6}},
        {"period then text", {"LATE", 4}, false, {1}},
        {"text case sensitive", {"LATE", 0}, true, {}},
        {"text in To", {"home", 1}, true, {0, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current time is passed in, so the results do not depend on the day the test runs.
        ApplyCandidatesFilter(tables.candidates, c.filter, c.caseSensitive, now);
        EXPECT_TRUE(tables.candidates.filterOn());
        EXPECT_EQ(shownRows(tables.candidates), c.expected);
    }
}

TEST(PageFiltersTest, Deleted) {
    ManagementTables tables;
    TrashEntry first;
    first.DateFieldString = "12/09/2025 10:00:00";
    first.FromField = "Spammer <spam@x.org>";
    first.ToField = "me@home.example";
    first.SubjectField = "Cheap pills";
    // The recipient and subject of this row are left unset, so searches in those columns can only
    // find the first row.
    TrashEntry second;
    second.DateFieldString = "12/10/2025 11:30:00";
    second.FromField = "news@list.org";
    tables.deleted.assign({first, second});
    // The date is searched as the stored text, so the partial "12/10" finds the second row without
    // being parsed as a date.
    const FilterCase cases[] = {
        {"date", {"12/10", 0}, true, {1}},
        {"from", {"SPAM", 0}, false, {0}},
        {"to", {"home", 0}, true, {0}},
        {"subject case sensitive", {"cheap", 0}, true, {}},
        {"subject not case sensitive", {"cheap", 0}, false, {0}},
        {"empty cells of the second row", {"pills", 0}, false, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyDeletedFilter(tables.deleted, c.filter, c.caseSensitive);
        EXPECT_EQ(shownRows(tables.deleted), c.expected);
    }
}

TEST(PageFiltersTest, LogImportanceAndText) {
    ManagementTables tables;
    tables.incomingLog.assign({
        {0, "Low", 46000.1, "12/09/2025 02:24:00", "Message passed"},
        {1, "Medium", 46000.2, "12/09/2025 04:48:00", "Added to quarantine"},
        {2, "High", 46000.3, "12/09/2025 07:12:00", "Error: connection lost"},
        {2, "High", 46001.3, "12/10/2025 07:12:00", "error again"},
    });
    // Choices run opposite to the stored importance: choice 1 is High, stored as 2, and choice 3
    // is Low, stored as 0. The quarantine message is of medium importance, so combining that text
    // with choice 1 shows nothing.
    const FilterCase cases[] = {
        {"all", {"", 0}, true, {0, 1, 2, 3}},
        {"high", {"", 1}, true, {2, 3}},
        {"medium", {"", 2}, true, {1}},
        {"low", {"", 3}, true, {0}},
        {"text, case sensitive", {"Error", 0}, true, {2}},
        {"text, not case sensitive", {"Error", 0}, false, {2, 3}},
        {"time written as text", {"12/10/2025", 0}, true, {3}},
        {"importance and text", {"quarantine", 1}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyLogFilter(tables.incomingLog, c.filter, c.caseSensitive);
        EXPECT_TRUE(tables.incomingLog.filterOn());
        EXPECT_EQ(shownRows(tables.incomingLog), c.expected);
    }
}

TEST(PageFiltersTest, ChoiceEntries) {
    // The order matters as much as the wording, because an entry's position is the choice number
    // the log filter receives: "High" has to stay at 1 and "Low" at 3.
    EXPECT_EQ(std::vector<std::string_view>(std::begin(kLogImportanceChoices),
                                            std::end(kLogImportanceChoices)),
              (std::vector<std::string_view>{"< All >", "High", "Medium", "Low"}));
}

}  // namespace
}  // namespace kestrova
