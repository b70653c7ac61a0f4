/*
 * Translates between keys of the key list and rows of the keys table, and moves the whole set
 * either way. ShowKeys() runs the expiry check on the list and fills the table from it;
 * TakeKeysFromTable() turns the rows back into keys, checks expiry again and replaces the list.
 * ApplyKeyAppended() adds a single key to the table without reloading it.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "core/texts.h"
#include "lists/key_list.h"
#include "management/management_tables.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

constexpr std::size_t kKeyNameCharacters = 9;
constexpr std::size_t kDescriptionCharacters = 50;

DayNumber wholeDay(DayNumber moment) {
    return std::floor(moment);
}

}  // namespace

KeyRow keyRowOf(const AVPostBox& key) {
    KeyRow row;
    row.PostBoxName = firstCharacters(key.PostBoxName, kKeyNameCharacters);
    row.Description = firstCharacters(key.Description, kDescriptionCharacters);
    row.PostBoxType = key.PostBoxType;
    row.TypeIndicator =
        std::string(key.PostBoxType != kKeyPermanent ? texts::names::kKeyTypeTemporary
                                                     : texts::names::kKeyTypePermanent);
    row.State = key.State;
    row.DateCreation = wholeDay(key.DateCreation);
    if (key.State != kKeyDisabled) {
        row.DateActivation = wholeDay(key.DateActivation);
    }
    // The expiry day counts from the whole activation day: activated at 100.7 with a life of 30,
    // the key expires on 130, not 130.7.
    if (key.PostBoxType == kKeyTemporary) {
        row.LifeTime = key.LifeTime;
        row.DateExpiration = wholeDay(key.DateActivation) + key.LifeTime;
    }
    row.SpoiledFlag = key.SpoiledFlag;
    return row;
}

// An empty activation date or life time becomes 0 in the key. The expiry date is not carried over,
// because it follows from those two.
AVPostBox keyOfRow(const KeyRow& row) {
    AVPostBox key;
    key.PostBoxName = row.PostBoxName;
    key.Description = row.Description;
    key.PostBoxType = row.PostBoxType;
    key.State = row.State;
    key.DateCreation = row.DateCreation;
    key.DateActivation = row.DateActivation.value_or(0);
    key.LifeTime = row.LifeTime.value_or(0);
    key.SpoiledFlag = row.SpoiledFlag;
    return key;
}

void ApplyKeyAppended(KeysTable& table, const AVPostBox& key) {
    KeyRow row = keyRowOf(key);
    const bool shown = std::any_of(table.rows().begin(), table.rows().end(), [&](const KeyRow& r) {
        return r.PostBoxName == row.PostBoxName;
    });
    // A key whose name already has a row is dropped, so applying the same key twice leaves one
    // row.
    if (!shown) {
        table.insert(std::move(row));
    }
}

void ShowKeys(KeysTable& table, KeyList& list, DayNumber today) {
    std::vector<KeyRow> rows;
    {
        auto held = list.lock();
        bool expires = false;
        // The loop works on copies, so this pass finds out whether a state would change without
        // touching the list.
        for (AVPostBox key : list.keys()) {
            const std::int32_t before = key.State;
            UpdateKeyExpiry(key, today);
            expires = expires || key.State != before;
        }
        // Only a key that really expires starts a new list version.
        if (expires) {
            list.modify([today](std::vector<AVPostBox>& keys) {
                for (AVPostBox& key : keys) {
                    UpdateKeyExpiry(key, today);
                }
            });
        }
        rows.reserve(list.keys().size());
        for (const AVPostBox& key : list.keys()) {
            rows.push_back(keyRowOf(key));
        }
    }
    table.assign(std::move(rows));
    table.setFilterOn(true);
    moveToFirstShown(table);
}

void TakeKeysFromTable(const KeysTable& table, KeyList& list, DayNumber today) {
    std::vector<AVPostBox> keys;
    keys.reserve(table.rowCount());
    for (const std::size_t index : table.order()) {
        AVPostBox key = keyOfRow(table.row(index));
        UpdateKeyExpiry(key, today);
        keys.push_back(std::move(key));
    }
    list.assign(std::move(keys));
}

// A missing name is reported to the user and answered with -2, so a caller asking for several keys
// can raise several messages.
std::int32_t KeyStateInTable(const KeysTable& table, std::string_view name, UserInterface& ui) {
    for (const KeyRow& row : table.rows()) {
        if (row.PostBoxName == name) {
            return row.State;
        }
    }
    ui.showError(std::string(texts::msg::kKeysCantDetectState) + std::string(name));
    return -2;
}

}  // namespace kestrova
