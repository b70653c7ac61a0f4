/*
 * Covers the table of known persons and its ties to the keys table. A person's own keys are one
 * string of nine-character names; the first is the default key, and its state is looked up in the
 * keys table, which therefore has to be filled first. ShowKnown and TakeKnownFromTable carry the
 * list into the table and back. The remaining helpers search that chain, remove a key from it or
 * pass on a new state, and they differ in whether they compare the whole chain or its single
 * places.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/key_list.h"
#include "lists/known_list.h"
#include "management/management_tables.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr DayNumber kToday = 46000;

AFriend makeKnown(std::string name, std::string email, std::string myKeys) {
    return {std::move(name), std::move(email), "O", "TO", "", std::move(myKeys), ""};
}

// Sets state 1 for a non-empty chain, whatever the keys table says. A row that still shows 1 for a
// disabled key was therefore not recomputed. For an empty chain substr(0, 9) simply gives an empty
// string.
FriendRow makeRow(std::string name, std::string myKeys) {
    FriendRow row;
    row.FriendName = std::move(name);
    row.MyKeyForHim = std::move(myKeys);
    row.MyKeyForHimDefault = row.MyKeyForHim.substr(0, 9);
    row.MyKeyForHimState = row.MyKeyForHim.empty() ? -2 : 1;
    return row;
}

// Keys KEY000001 enabled, KEY000002 disabled, KEY000003 expired in the keys table.
class KnownTableTest : public ::testing::Test {
  protected:
    KnownTableTest() {
        keyList.assign({
            {"KEY000001", "one", 0, 1, 45900, 45900, 0, false},
            {"KEY000002", "two", 0, 0, 45900, 45900, 0, false},
            {"KEY000003", "three", 1, -1, 45900, 45900, 10, false},
        });
        // Has to run before ShowKnown in the tests, since the states of default keys are read from
        // this table. KEY000003 ended on day 45910 and so stays expired.
        ShowKeys(tables.keys, keyList, kToday);
    }

    ManagementTables tables;
    KeyList keyList;
    KnownList list;
    ScriptedUserInterface ui;
};

TEST_F(KnownTableTest, ShowKnownTakesTheDefaultKeysStateFromTheKeysTable) {
    list.assign({
        makeKnown("Ann", "ann@example.org", "KEY000002KEY000001"),
        makeKnown("Bob", "bob@example.org", ""),
        makeKnown("Cid", "cid@example.org", "KEY000003"),
        makeKnown("Dan", "dan@example.org", "KEY000009"),
    });
    ShowKnown(tables.known, list, tables.keys, ui);

    // Only the first nine characters count: Ann's chain starts with the disabled KEY000002, so her
    // state is 0 although KEY000001 is enabled. An empty chain and an unknown key both give -2.
    const struct {
        std::size_t row;
        const char* defaultKey;
        std::int32_t state;
    } cases[] = {
        {0, "KEY000002", 0},
        {1, "", -2},
        {2, "KEY000003", -1},
        {3, "KEY000009", -2},
    };
    ASSERT_EQ(tables.known.rowCount(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(tables.known.row(c.row).FriendName);
        EXPECT_EQ(tables.known.row(c.row).MyKeyForHimDefault, c.defaultKey);
        EXPECT_EQ(tables.known.row(c.row).MyKeyForHimState, c.state);
    }
    // Only the key missing from the keys table is reported.
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "Can't detects key state for key: KEY000009");
    EXPECT_TRUE(tables.known.filterOn());
}

TEST_F(KnownTableTest, ShowKnownCutsTheFieldsToThePagesWidths) {
    // Each field is longer than its column, so each size below is the column's limit: 50, 50, 1,
    // 20, 30 and 100. The one-character key type keeps its first letter.
    AFriend known{std::string(60, 'n'), std::string(60, 'e'), "HX",
                  std::string(25, 'w'), std::string(40, 'h'), "",
                  std::string(120, 'c')};
    list.assign({known});
    ShowKnown(tables.known, list, tables.keys, ui);
    const FriendRow& row = tables.known.row(0);
    EXPECT_EQ(row.FriendName.size(), 50u);
    EXPECT_EQ(row.FriendEMail.size(), 50u);
    EXPECT_EQ(row.HisKeyType, "H");
    EXPECT_EQ(row.WherePutHisKey.size(), 20u);
    EXPECT_EQ(row.HisKeyForMe.size(), 30u);
    EXPECT_EQ(row.FriendComment.size(), 100u);
}

TEST_F(KnownTableTest, TakeKnownMakesTheListTheTablesRowsInTheTablesOrder) {
    const std::vector<AFriend> friends = {
        {"carol", "c@example.org", "H", "SUBJECT", "KEY123456", "KEY000001", "note"},
        {"Alice", "a@example.org", "O", "TO", "", "", ""},
        {"bob", "b@example.org", "O", "TO", "code", "KEY000002KEY000001", "x"},
    };
    list.assign(friends);
    ShowKnown(tables.known, list, tables.keys, ui);
    // Hides two of the three rows; the list must still receive them.
    ApplyKnownFilter(tables.known, {"carol", 0}, true);

    TakeKnownFromTable(tables.known, list);
    // Without a sort set by the test the table stands in name order, Alice, bob, carol, and the
    // list takes over that order instead of its own earlier one.
    EXPECT_EQ(list.snapshot(), (std::vector<AFriend>{friends[1], friends[2], friends[0]}));

    // Sorting by e-mail downwards gives c, b, a, and the next take reorders the list again.
    tables.known.setSort(columnOf(tables.known, "FriendEMail").value(), false);
    TakeKnownFromTable(tables.known, list);
    EXPECT_EQ(list.snapshot(), (std::vector<AFriend>{friends[0], friends[2], friends[1]}));
}

TEST_F(KnownTableTest, KnownHasMyKeyOnlyForAWholeChain) {
    tables.known.assign({makeRow("a", "KEY000001KEY000002"), makeRow("b", "KEY000003")});
    ApplyKnownFilter(tables.known, {"nobody", 0}, true);  // hides every row
    // The key is compared with the entire chain. KEY000001 is part of a two-key chain and so is
    // not found, while both names joined together are.
    const struct {
        const char* key;
        bool expected;
    } cases[] = {
        {"KEY000003", true},          {"KEY000001", false}, {"KEY000002", false},
        {"KEY000001KEY000002", true}, {"KEY000009", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(KnownHasMyKey(tables.known, c.key), c.expected);
    }
}

TEST_F(KnownTableTest, RemoveKeyFromKnownsRefreshesTheDefaultKey) {
    // After a removal the default key and its state are worked out anew: KEY000003KEY000002 leaves
    // KEY000002 with state 0 from the keys table. Both places of a repeated key go. The last row
    // does not hold the key and keeps its preset state 1, although KEY000002 is disabled, which
    // shows that untouched rows are not refreshed.
    const struct {
        const char* name;
        const char* chain;
        const char* restChain;
        const char* restDefault;
        std::int32_t restState;
    } cases[] = {
        {"only key", "KEY000003", "", "", -2},
        {"default key of two", "KEY000003KEY000002", "KEY000002", "KEY000002", 0},
        {"second key of two", "KEY000001KEY000003", "KEY000001", "KEY000001", 1},
        {"twice", "KEY000003KEY000001KEY000003", "KEY000001", "KEY000001", 1},
        {"not there", "KEY000002", "KEY000002", "KEY000002", 1},
    };
    std::vector<FriendRow> rows;
    for (const auto& c : cases) {
        rows.push_back(makeRow(c.name, c.chain));
    }
    tables.known.assign(rows);
    ApplyKnownFilter(tables.known, {"twice", 0}, true);
    // Row numbers count hidden rows too: 3 is the row "twice", the one the filter shows. Filter
    // and cursor must both be as before once the rows have been rewritten.
    tables.known.setCurrentRow(3);

    RemoveKeyFromKnowns(tables.known, "KEY000003", tables.keys, ui);

    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        const FriendRow& row = tables.known.row(index);
        EXPECT_EQ(row.MyKeyForHim, c.restChain);
        EXPECT_EQ(row.MyKeyForHimDefault, c.restDefault);
        EXPECT_EQ(row.MyKeyForHimState, c.restState);
    }
    EXPECT_TRUE(tables.known.filterOn());
    EXPECT_EQ(tables.known.currentRow(), std::optional<std::size_t>(3));
    // The chain that became empty gets -2 without a lookup, so no missing key is reported.
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(KnownTableTest, PropagateKeyStateReachesOnlyWholeChains) {
    tables.known.assign({makeRow("alone", "KEY000001"), makeRow("first", "KEY000001KEY000002"),
                         makeRow("other", "KEY000002")});
    // Although KEY000001 is also the default key of "first", that row keeps its state because its
    // chain holds a second key.
    PropagateKeyState(tables.known, "KEY000001", kKeyDisabled);
    EXPECT_EQ(tables.known.row(0).MyKeyForHimState, kKeyDisabled);
    EXPECT_EQ(tables.known.row(1).MyKeyForHimState, kKeyEnabled);
    EXPECT_EQ(tables.known.row(2).MyKeyForHimState, kKeyEnabled);
}

TEST_F(KnownTableTest, KnownsUsingKeyLooksAtEveryPlaceOfTheChain) {
    // The chain is read in steps of nine characters. In the last row these are "XXKEY0000" and
    // "01XXXXXXX", so a plain substring search would wrongly find the key there.
    tables.known.assign({makeRow("Zoe", "KEY000002KEY000001"), makeRow("Amy", "KEY000001"),
                         makeRow("Max", "KEY000002"),
                         // "KEY000001" spans two places here and does not count.
                         makeRow("Odd", "XXKEY000001XXXXXXX")});
    // The names come back sorted, Amy before Zoe, although the table holds them the other way
    // round.
    EXPECT_EQ(KnownsUsingKey(tables.known, "KEY000001"), (std::vector<std::string>{"Amy", "Zoe"}));
    EXPECT_TRUE(KnownsUsingKey(tables.known, "").empty());
}

}  // namespace
}  // namespace kestrova
