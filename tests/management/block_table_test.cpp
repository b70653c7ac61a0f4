/*
 * Checks how the block list's table on the management page and the shared list behind it exchange
 * rows. ShowBlockList copies the shared list into the table, PutBlockRecord edits the table alone,
 * TakeBlockListFromView carries the table's rows back, and ApplyBlockListChange replays a change
 * of the list onto a table already on show. The fixture gives each test a fresh table and an empty
 * list, so a test that needs entries sets them first. Filter, sort and current row are table state
 * that these calls have to keep or reset in a defined way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/block_list.h"
#include "lists/key_syntax.h"
#include "management/management_tables.h"

namespace kestrova {
namespace {

// A whole day number. PutBlockRecord is given kToday + 0.75 further down, so a stored creation
// date equal to kToday shows that the time of day was dropped.
constexpr DayNumber kToday = 46000;

// order() yields indexes into row(), so the result follows the table's sort. addressesOf below
// keeps the stored order instead, and the two differ whenever rows were not stored sorted.
std::vector<std::string> addressesInOrder(const BlockListTable& table) {
    std::vector<std::string> addresses;
    for (const std::size_t index : table.order()) {
        addresses.push_back(table.row(index).AddressField);
    }
    return addresses;
}

std::vector<std::string> addressesOf(const std::vector<ABlockList>& entries) {
    std::vector<std::string> addresses;
    for (const ABlockList& entry : entries) {
        addresses.push_back(entry.AddressField);
    }
    return addresses;
}

class BlockTableTest : public ::testing::Test {
  protected:
    void setList(std::vector<ABlockList> entries) {
        // The handle lives until the function returns, so modify runs while the list is still
        // locked.
        auto held = list.lock();
        list.modify([&](std::vector<ABlockList>& all) { all = std::move(entries); });
    }

    ManagementTables tables;
    BlockList list;
};

TEST_F(BlockTableTest, ShowBlockListSortsByAddressAndPutsTheCursorOnTheFirstRow) {
    setList({{"spam.example", "a", 45990, 46050},
             {"@ads.example", "b", 45991, 46051},
             {std::string(120, 'x'), std::string(130, 'c'), 45992, 46052}});
    // Sorts descending on another column first, so the ascending address order expected below can
    // only come from ShowBlockList itself.
    tables.blockList.setSort(2, false);  // the user's sort is replaced
    ShowBlockList(tables.blockList, list);

    // '@' sorts before the lower-case letters, which puts "@ads.example" first although it was
    // stored second. The 120 and 130 character texts of the third entry both come out cut to 100.
    EXPECT_EQ(addressesInOrder(tables.blockList),
              (std::vector<std::string>{"@ads.example", "spam.example", std::string(100, 'x')}));
    EXPECT_TRUE(tables.blockList.sortAscending());
    ASSERT_TRUE(tables.blockList.currentRecord());
    EXPECT_EQ(tables.blockList.currentRecord()->AddressField, "@ads.example");
    EXPECT_EQ(tables.blockList.row(2).CommentField, std::string(100, 'c'));
}

TEST_F(BlockTableTest, ShowBlockListOfAnEmptyListHasNoCurrentRow) {
    ShowBlockList(tables.blockList, list);
    EXPECT_EQ(tables.blockList.rowCount(), 0u);
    EXPECT_FALSE(tables.blockList.currentRow());
}

TEST_F(BlockTableTest, TakeBlockListMakesTheListTheTablesRowsAndMarksItChanged) {
    setList({{"b.example", "", 45990, 46050}, {"a.example", "x", 45990, 46050}});
    ShowBlockList(tables.blockList, list);
    // Only "b.example" contains the filter text, yet a.example and c.example must reach the list
    // too: a filter hides rows and must not drop them on saving.
    ApplyBlockListFilter(tables.blockList, {"b.", 0}, true);
    PutBlockRecord(tables.blockList, list, "c.example", "new", 46100, kToday);
    int told = 0;
    // Subscribed only after the list was filled, so the count covers the take alone. It stays at
    // 0: the list is marked as changed without its subscribers being told.
    auto subscription = list.subscribe([&told](const BlockListChange&) { ++told; });

    TakeBlockListFromView(tables.blockList, list);

    EXPECT_EQ(addressesOf(list.snapshot()),
              (std::vector<std::string>{"a.example", "b.example", "c.example"}));
    EXPECT_TRUE(list.changed());
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(tables.blockList.filterOn());
}

TEST_F(BlockTableTest, PutBlockRecord) {
    const struct {
        const char* name;
        std::string_view address;
        std::string_view comment;
        DayNumber removalDate;
        bool changed;
        std::vector<ABlockList> expected;
    } cases[] = {
        {"empty address does nothing", "", "c", 46100, false, {{"old@x.org", "o", 45000, 45100}}},
        {"blank address does nothing",
         "   ",
         "c",
         46100,
         false,
         {{"old@x.org", "o", 45000, 45100}}},
        {"zero date does nothing", "new@x.org", "c", 0, false, {{"old@x.org", "o", 45000, 45100}}},
        {"existing trimmed address edited, created today",
         "  old@x.org ",
         "Added by user",
         46100,
         true,
         {{"old@x.org", "Added by user", kToday, 46100}}},
        {"other letter case is a new row",
         "OLD@x.org",
         "c",
         46100,
         true,
         {{"old@x.org", "o", 45000, 45100}, {"OLD@x.org", "c", kToday, 46100}}},
        {"new address appended",
         "new@x.org",
         "c",
         46100,
         true,
         {{"old@x.org", "o", 45000, 45100}, {"new@x.org", "c", kToday, 46100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is shared by all cases, so each starts again from the same single row.
        tables.blockList.assign({{"old@x.org", "o", 45000, 45100}});
        ApplyBlockListFilter(tables.blockList, {"nothing matches this", 0}, true);
        // The return value tells whether a row was written. 46000.75 goes in as the moment and
        // 46000 is expected as the creation date, also for an edited row, whose old date 45000 is
        // replaced.
        EXPECT_EQ(PutBlockRecord(tables.blockList, list, c.address, c.comment, c.removalDate,
                                 kToday + 0.75),
                  c.changed);
        EXPECT_EQ(tables.blockList.rows(), c.expected);
        EXPECT_TRUE(tables.blockList.filterOn());
        if (c.changed) {
            ASSERT_TRUE(tables.blockList.currentRecord());
            EXPECT_EQ(tables.blockList.currentRecord()->AddressField, TrimBlanks(c.address));
        }
        // The shared list changes only when the page is saved.
        EXPECT_TRUE(list.snapshot().empty());
    }
}

TEST_F(BlockTableTest, ApplyBlockListChangeKeepsFilterAndCurrentRow) {
    const std::string longAddress = std::string(60, 'a') + "@x.org";
    const struct {
        const char* name;
        BlockListChange change;
        std::vector<std::string> expected;
        const char* current;
    } cases[] = {
        {"added: appended, address cut to 50",
         {BlockListChange::Kind::Added, {longAddress, std::string(120, 'c'), kToday, 46100}},
         {"one@x.org", "two@x.org", "ONE@x.org", std::string(50, 'a')},
         "two@x.org"},
        {"removed: the first equal row without regard to case",
         {BlockListChange::Kind::Removed, {"One@X.org", "", 0, 0}},
         {"two@x.org", "ONE@x.org"},
         "two@x.org"},
        {"removed: nothing equal",
         {BlockListChange::Kind::Removed, {"x.org", "", 0, 0}},
         {"one@x.org", "two@x.org", "ONE@x.org"},
         "two@x.org"},
        {"expired: rows stay",
         {BlockListChange::Kind::Expired, {}},
         {"one@x.org", "two@x.org", "ONE@x.org"},
         "two@x.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tables.blockList.assign({{"one@x.org", "", 45000, 45100},
                                 {"two@x.org", "", 45000, 45100},
                                 {"ONE@x.org", "", 45000, 45100}});
        tables.blockList.setSort(columnOf(tables.blockList, "CreatedDateField").value(), true);
        ApplyBlockListFilter(tables.blockList, {"two", 0}, true);
        tables.blockList.setCurrentRow(1);

        ApplyBlockListChange(tables.blockList, c.change);

        EXPECT_EQ(addressesOf(tables.blockList.rows()), c.expected);
        EXPECT_TRUE(tables.blockList.filterOn());
        ASSERT_TRUE(tables.blockList.currentRecord());
        EXPECT_EQ(tables.blockList.currentRecord()->AddressField, c.current);
    }
}

// The row is stored with its address cut to 50 characters while the removal names all 66. The two
// match only if the removal compares the address in its cut form.
TEST_F(BlockTableTest, AnAddedRowIsRemovedAgainByItsFullAddress) {
    const std::string longAddress = std::string(60, 'a') + "@x.org";
    ApplyBlockListChange(tables.blockList,
                         {BlockListChange::Kind::Added, {longAddress, "", kToday, 46100}});
    ApplyBlockListChange(tables.blockList,
                         {BlockListChange::Kind::Removed, {longAddress, "", kToday, 46100}});
    EXPECT_EQ(tables.blockList.rowCount(), 0u);
}

}  // namespace
}  // namespace kestrova
