/*
 * Checks the table definitions, sorting and text helpers behind the management window, without
 * starting a program. The table tests build a fresh ManagementTables, so no rows or sort settings
 * carry over between them. Rows go in through assign(), columns are found by field name with
 * columnOf(), and the result is read back through order(). The two helper tests run lists of
 * cases, with SCOPED_TRACE naming the case that failed.
 */
#include "management/management_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// Takes the table as a TableSource, so tables with different row types can be passed. The names
// keep the column order, which the callers compare as well.
std::vector<std::string> fieldNames(const TableSource& table) {
    std::vector<std::string> names;
    for (const ColumnInfo& column : table.columns()) {
        names.push_back(column.fieldName);
    }
    return names;
}

// The shown texts of one column in the table's order.
template <typename Row>
std::vector<std::string> columnInOrder(const ManagementTable<Row>& table, std::string_view field) {
    // value() throws when the table has no such field, so a misspelled name fails the test instead
    // of reading another column.
    const std::size_t column = columnOf(table, field).value();
    std::vector<std::string> texts;
    // order() holds row indexes, not shown positions, so each one can go straight to cellText().
    for (const std::size_t index : table.order()) {
        texts.push_back(table.cellText(index, column));
    }
    return texts;
}

TEST(ManagementTablesTest, ColumnsAreStoredUnderTheFieldNamesOfTheLists) {
    const ManagementTables tables;
    using Names = std::vector<std::string>;
    // Whole vectors are compared, so an added, missing or moved column fails here, not just a
    // renamed one.
    EXPECT_EQ(fieldNames(tables.keys),
              (Names{"PostBoxName", "Description", "TypeIndicator", "State", "DateCreation",
                     "DateActivation", "LifeTime", "DateExpiration", "SpoiledFlag"}));
    EXPECT_EQ(fieldNames(tables.known),
              (Names{"FriendName", "FriendEMail", "HisKeyForMe", "MyKeyForHim",
                     "MyKeyForHimDefault", "MyKeyForHimState", "FriendComment"}));
    EXPECT_EQ(fieldNames(tables.rules),
              (Names{"RuleName", "WhereSearchIndicator", "SearchStringWithoutType", "State",
                     "CaseSensivity", "SpoiledFlag"}));
    EXPECT_EQ(fieldNames(tables.blockList),
              (Names{"AddressField", "CommentField", "CreatedDateField", "WillBeDeleteDateField"}));
    EXPECT_EQ(fieldNames(tables.incomingLog), (Names{"time", "importanceName", "text"}));
    EXPECT_EQ(fieldNames(tables.outgoingLog), (Names{"time", "importanceName", "text"}));
    // For the quarantine, candidates and deleted tables just the presence of these fields is
    // checked; their order and further columns stay open.
    for (const std::string field :
         {"AccountName", "KarantinFrom", "KarantinTo", "KarantinSubject", "KarantinDate",
          "MsgStateText", "KarantinMsgSize", "WillBeDeletedDate", "ChellengeSentDate"}) {
        EXPECT_TRUE(columnOf(tables.quarantine, field)) << field;
    }
    for (const std::string field :
         {"CandFromEMail", "CandToEMail", "CandSubject", "CandState", "CandDateReceived"}) {
        EXPECT_TRUE(columnOf(tables.candidates, field)) << field;
    }
    for (const std::string field : {"DateFieldString", "FromField", "ToField", "SubjectField"}) {
        EXPECT_TRUE(columnOf(tables.deleted, field)) << field;
    }
}

TEST(ManagementTablesTest, BlockListCaptionsAreTheListsOwn) {
    const ManagementTables tables;
    // The positions follow the column order checked in the test above: 1 is CommentField, 2
    // CreatedDateField and 3 WillBeDeleteDateField.
    const auto& columns = tables.blockList.columns();
    EXPECT_EQ(columns.at(1).caption, "Comment");
    EXPECT_EQ(columns.at(2).caption, "Created");
    EXPECT_EQ(columns.at(3).caption, "It will be deleted");
}

TEST(ManagementTablesTest, InitialSortColumns) {
    const ManagementTables tables;
    // The cases hold references into tables, which therefore has to be declared first and outlive
    // them.
    const struct {
        const char* name;
        const TableSource& table;
        const char* field;
    } cases[] = {
        {"keys", tables.keys, "PostBoxName"},
        {"known", tables.known, "FriendName"},
        {"rules", tables.rules, "RuleName"},
        {"block list", tables.blockList, "AddressField"},
        {"quarantine", tables.quarantine, "KarantinDate"},
        {"candidates", tables.candidates, "CandDateReceived"},
        {"deleted", tables.deleted, "DateFieldString"},
        {"incoming log", tables.incomingLog, "time"},
        {"outgoing log", tables.outgoingLog, "time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table stores its sort column as a number, so the field name is turned into one
        // before comparing.
        EXPECT_EQ(c.table.sortColumn(), columnOf(c.table, c.field));
        EXPECT_TRUE(c.table.sortAscending());
    }
}

TEST(ManagementTablesTest, DatesSortByDayNumberNotByTheirText) {
    ManagementTables tables;
    // 12/31/2025 comes after 01/05/2025 as a day, before it as a text.
    const DayNumber newYearsEve = toDayNumber(2025, 12, 31);
    const DayNumber january = toDayNumber(2026, 1, 5);
    // The two dates are swapped between the rows. Sorting by address or by the second date would
    // give a, b; sorting by the first date as a day gives b, a, although the text "01/05/2026"
    // comes before "12/31/2025".
    tables.blockList.assign({{"b", "", newYearsEve, january}, {"a", "", january, newYearsEve}});
    tables.blockList.setSort(columnOf(tables.blockList, "CreatedDateField").value(), true);
    EXPECT_EQ(columnInOrder(tables.blockList, "AddressField"),
              (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(columnInOrder(tables.blockList, "CreatedDateField"),
              (std::vector<std::string>{"12/31/2025", "01/05/2026"}));
}

TEST(ManagementTablesTest, NumbersSortNumerically) {
    ManagementTables tables;
    QuarantineViewRow small;
    small.Recno = 1;
    small.KarantinMsgSize = 9;
    QuarantineViewRow large;
    large.Recno = 2;
    large.KarantinMsgSize = 10;
    // The larger row goes in first, and as text "10" would stay ahead of "9", so the expected
    // order needs a comparison by value.
    tables.quarantine.assign({large, small});
    tables.quarantine.setSort(columnOf(tables.quarantine, "KarantinMsgSize").value(), true);
    EXPECT_EQ(columnInOrder(tables.quarantine, "KarantinMsgSize"),
              (std::vector<std::string>{"9", "10"}));
}

TEST(ManagementTablesTest, TextsSortWithoutRegardToLetterCase) {
    ManagementTables tables;
    FriendRow zed;
    zed.FriendName = "Zed";
    FriendRow bob;
    bob.FriendName = "bob";
    FriendRow alice;
    alice.FriendName = "Alice";
    // No setSort() here: the test relies on the initial sort by FriendName. A plain byte
    // comparison would put capitals first and give Alice, Zed, bob.
    tables.known.assign({zed, bob, alice});
    EXPECT_EQ(columnInOrder(tables.known, "FriendName"),
              (std::vector<std::string>{"Alice", "bob", "Zed"}));
}

TEST(ManagementTablesTest, QuarantineRowsAdmittedAtOneMomentKeepTheirRecordOrder) {
    ManagementTables tables;
    std::vector<QuarantineViewRow> rows(3);
    rows[0].Recno = 3;
    rows[0].KarantinDate = 46000.25;
    rows[1].Recno = 1;
    rows[1].KarantinDate = 46000.5;
    rows[2].Recno = 2;
    rows[2].KarantinDate = 46000.25;
    tables.quarantine.assign(rows);
    // The numbers are indexes into rows. Rows 2 and 0 share the date 46000.25, so their Recno
    // values 2 and 3 decide between them; row 1 has the lowest Recno but a later date and comes
    // last.
    EXPECT_EQ(tables.quarantine.order(), (std::vector<std::size_t>{2, 0, 1}));
}

// The Cyrillic cases need case folding beyond ASCII. An empty search text counts as contained,
// while an empty cell does not contain "a".
TEST(ManagementTablesTest, CellContains) {
    const struct {
        const char* name;
        std::string_view cell;
        std::string_view text;
        bool caseSensitive;
        bool expected;
    } cases[] = {
        {"exact substring", "john@example.org", "example", true, true},
        {"other case, case sensitive", "john@example.org", "EXAMPLE", true, false},
        {"other case, not case sensitive", "john@example.org", "EXAMPLE", false, true},
        {"Cyrillic in other case", "Привет мир", "МИР", false, true},
        {"Cyrillic case sensitive", "Привет мир", "МИР", true, false},
        {"not contained", "john@example.org", "mary", false, false},
        {"empty cell", "", "a", false, false},
        {"empty text", "anything", "", true, true},
        {"text longer than cell", "ab", "abc", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cellContains(c.cell, c.text, c.caseSensitive), c.expected);
    }
}

// In UTF-8 these Cyrillic letters take two bytes, so the first three letters of "Привет" are six
// bytes, and a cut after three bytes would split the second letter. A count beyond the end gives
// the whole text.
TEST(ManagementTablesTest, FirstCharactersCountsCharactersNotBytes) {
    const struct {
        const char* name;
        std::string_view text;
        std::size_t count;
        std::string expected;
    } cases[] = {
        {"ASCII cut", "abcdef", 3, "abc"},
        {"shorter than the count", "ab", 5, "ab"},
        {"two-byte letters", "Привет", 3, "При"},
        {"zero", "abc", 0, ""},
        {"mixed", "aПbр", 3, "aПb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstCharacters(c.text, c.count), c.expected);
    }
}

}  // namespace
}  // namespace kestrova
