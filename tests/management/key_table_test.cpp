/*
 * Follows keys from the key list into the keys table and back. keyRowOf turns one stored key into
 * the row the page shows, ShowKeys fills the table from the list and applies expiry, and
 * TakeKeysFromTable writes the rows back into the list. The tests fix which details change on the
 * way: dates lose their fraction, missing values become zero, and the table's sort order becomes
 * the list's order. Filters only hide rows, so taking keys and looking up a state still reach the
 * hidden ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/key_list.h"
#include "management/management_tables.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr DayNumber kToday = 46000;

// The creation date carries a fraction, 45900.75, so that the rows below prove it is cut to the
// whole day 45900.
AVPostBox makeKey(std::string name, std::string description, std::int32_t type, std::int32_t state,
                  DayNumber activation, std::int32_t lifeTime, bool spoiled = false) {
    return {std::move(name), std::move(description), type, state, 45900.75, activation, lifeTime,
            spoiled};
}

std::vector<std::string> namesOf(const std::vector<AVPostBox>& keys) {
    std::vector<std::string> names;
    for (const AVPostBox& key : keys) {
        names.push_back(key.PostBoxName);
    }
    return names;
}

class KeyTableTest : public ::testing::Test {
  protected:
    ManagementTables tables;
    KeyList list;
    ScriptedUserInterface ui;
};

TEST_F(KeyTableTest, RowsHoldWhatThePageShowsOfEachKey) {
    // Expiration is the whole activation day plus the life time: 45990.5 is cut to 45990, and 20
    // days more give 46010. A disabled key shows no activation, yet its expiration is still worked
    // out from the stored one. A permanent key drops its life time of 30, and a type other than 0
    // or 1 reads as temporary but gets neither life time nor expiration.
    const struct {
        const char* name;
        AVPostBox key;
        KeyRow expected;
    } cases[] = {
        {"permanent enabled key",
         makeKey("KEY000001", "family", 0, 1, 45950.5, 30),
         {"KEY000001", "family", 0, "Permanent", 1, 45900, 45950, std::nullopt, std::nullopt,
          false}},
        {"temporary enabled key",
         makeKey("KEY000002", "shop", 1, 1, 45990.5, 20, true),
         {"KEY000002", "shop", 1, "Temporary", 1, 45900, 45990, 20, 46010, true}},
        {"disabled temporary key: no activation",
         makeKey("KEY000003", "old", 1, 0, 45990, 20),
         {"KEY000003", "old", 1, "Temporary", 0, 45900, std::nullopt, 20, 45990 + 20, false}},
        {"expired key keeps its activation",
         makeKey("KEY000004", "gone", 1, -1, 45800, 10),
         {"KEY000004", "gone", 1, "Temporary", -1, 45900, 45800, 10, 45810, false}},
        {"any other type is temporary without life time",
         makeKey("KEY000005", "odd", 2, 1, 45800, 10),
         {"KEY000005", "odd", 2, "Temporary", 1, 45900, 45800, std::nullopt, std::nullopt, false}},
        {"long name and purpose cut",
         makeKey("KEY0000061", std::string(60, 'p'), 0, 1, 45800, 0),
         {"KEY000006", std::string(50, 'p'), 0, "Permanent", 1, 45900, 45800, std::nullopt,
          std::nullopt, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyRowOf(c.key), c.expected);
    }
}

TEST_F(KeyTableTest, ShowKeysExpiresKeysInTheListAndTurnsTheFilterOn) {
    // Both keys were activated on day 45990. With 10 days the first ends on 46000, which is today
    // and already counts as expired; with 11 days the second ends on 46001 and stays enabled.
    list.assign({
        makeKey("KEY000002", "runs out today", 1, 1, kToday - 10, 10),
        makeKey("KEY000001", "still valid", 1, 1, kToday - 10, 11),
    });
    ShowKeys(tables.keys, list, kToday);

    ASSERT_EQ(tables.keys.rowCount(), 2u);
    EXPECT_TRUE(tables.keys.filterOn());
    // The new state must reach the list as well as the table, otherwise the two would disagree
    // about the same key. Row numbers keep the list's order here, while the cursor goes by name.
    EXPECT_EQ(list.snapshot()[0].State, kKeyExpired);
    EXPECT_EQ(list.snapshot()[1].State, kKeyEnabled);
    EXPECT_EQ(tables.keys.row(0).State, kKeyExpired);
    // The cursor is on the first key by name.
    ASSERT_TRUE(tables.keys.currentRecord());
    EXPECT_EQ(tables.keys.currentRecord()->PostBoxName, "KEY000001");
}

TEST_F(KeyTableTest, TakeKeysMakesTheListTheTablesRowsInTheTablesOrder) {
    list.assign({
        makeKey("KEY000003", "b purpose", 0, 1, 45800, 0),
        makeKey("KEY000001", "c purpose", 0, 1, 45800, 0),
        makeKey("KEY000002", "a purpose", 0, 1, 45800, 0),
    });
    ShowKeys(tables.keys, list, kToday);
    // Leaves one row visible before the keys are taken, so a version that walked only the visible
    // rows would lose two keys.
    ApplyKeysFilter(tables.keys, {"c purpose", 0}, false);

    const struct {
        const char* name;
        const char* field;
        bool ascending;
        std::vector<std::string> expected;
    } cases[] = {
        {"by key name", "PostBoxName", true, {"KEY000001", "KEY000002", "KEY000003"}},
        {"by purpose descending", "Description", false, {"KEY000001", "KEY000003", "KEY000002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown field name makes value() throw, so a misspelt column fails the test instead
        // of sorting by something else.
        tables.keys.setSort(columnOf(tables.keys, c.field).value(), c.ascending);
        TakeKeysFromTable(tables.keys, list, kToday);
        // The filter hides two rows; the list still gets all three.
        EXPECT_EQ(namesOf(list.snapshot()), c.expected);
    }
}

TEST_F(KeyTableTest, TakeKeysGivesZeroForMissingDatesAndAppliesExpiry) {
    KeyRow disabled = keyRowOf(makeKey("KEY000001", "off", 1, 0, 45800, 5));
    KeyRow edited = keyRowOf(makeKey("KEY000002", "edited", 1, 1, kToday - 3, 30));
    // Only the life time is changed; the row's expiration date still says 46027. Activation on
    // 45997 plus 3 days gives 46000, so the expired state below must come from the life time and
    // not from that stored date.
    edited.LifeTime = 3;  // shortened on the page: expired today
    KeyRow permanent = keyRowOf(makeKey("KEY000003", "forever", 0, 1, 45800, 30));
    tables.keys.assign({disabled, edited, permanent});

    TakeKeysFromTable(tables.keys, list, kToday);

    const std::vector<AVPostBox> keys = list.snapshot();
    ASSERT_EQ(keys.size(), 3u);
    // The list has no empty dates or life times: an absent activation is stored as 0, and so is
    // the absent life time of the permanent key.
    EXPECT_EQ(keys[0].DateActivation, 0);
    EXPECT_EQ(keys[0].LifeTime, 5);
    EXPECT_EQ(keys[0].State, kKeyDisabled);
    EXPECT_EQ(keys[1].State, kKeyExpired);
    EXPECT_EQ(keys[2].LifeTime, 0);
    EXPECT_EQ(keys[2].DateActivation, 45800);
    EXPECT_EQ(keys[2].DateCreation, 45900);
}

TEST_F(KeyTableTest, ShowThenTakeLeavesAWholeDayListAsItWas) {
    // These keys survive the round trip unchanged because nothing in them needs adjusting: the
    // dates are whole, the permanent key has life time 0, no key is disabled, the states already
    // fit today, and the names are in ascending order.
    const std::vector<AVPostBox> keys = {
        {"KEY000002", "temporary", 1, 1, 45900, kToday - 1, 30, true},
        {"KEY000005", "permanent", 0, 1, 45900, 45900, 0, false},
        {"KEY000007", "expired", 1, -1, 45900, 45900, 10, false},
    };
    list.assign(keys);
    ShowKeys(tables.keys, list, kToday);
    TakeKeysFromTable(tables.keys, list, kToday);
    EXPECT_EQ(list.snapshot(), keys);
}

TEST_F(KeyTableTest, KeyStateInTable) {
    list.assign({
        makeKey("KEY000001", "on", 0, 1, 45800, 0),
        makeKey("KEY000002", "off", 0, 0, 45800, 0),
    });
    ShowKeys(tables.keys, list, kToday);
    ApplyKeysFilter(tables.keys, {"", 1}, false);  // the disabled key is not shown

    EXPECT_EQ(KeyStateInTable(tables.keys, "KEY000001", ui), kKeyEnabled);
    EXPECT_EQ(KeyStateInTable(tables.keys, "KEY000002", ui), kKeyDisabled);
    EXPECT_TRUE(ui.messages().empty());

    // A missing key gives -2, which differs from the three real states 1, 0 and -1, and is also
    // reported to the user.
    EXPECT_EQ(KeyStateInTable(tables.keys, "KEY999999", ui), -2);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Error);
    EXPECT_EQ(ui.messages()[0].text, "Can't detects key state for key: KEY999999");
}

}  // namespace
}  // namespace kestrova
