/*
 * Moves the correspondents between the shared list and the page's table, and keeps the default key
 * and its state in each row in step with the keys table. ShowKnown fills the table,
 * TakeKnownFromTable writes it back to the list, and the other functions add, change or query rows
 * in between. Rows made from list records pass through friendRowOf, which cuts the texts to the
 * field widths and then derives the default key. Changes to a stored row are made on a copy and go
 * through update, which notifies.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>

#include "lists/key_syntax.h"
#include "lists/known_list.h"
#include "management/management_tables.h"
#include "platform/user_interface.h"

namespace kestrova {
namespace {

// The Key state column in knownColumns tests for a literal -2 to show an empty cell, so the two
// values must change together.
constexpr std::int32_t kNoKeyState = -2;

// Field widths of the page's table, in characters.
constexpr std::size_t kNameCharacters = 50;
constexpr std::size_t kEMailCharacters = 50;
constexpr std::size_t kHisKeyTypeCharacters = 1;
constexpr std::size_t kWherePutCharacters = 20;
constexpr std::size_t kHisKeyCharacters = 30;
constexpr std::size_t kMyKeysCharacters = 90;
constexpr std::size_t kCommentCharacters = 100;

// The state of the default key through `lookUp` (a name), -2 without keys.
template <typename LookUp>
void setDefaultKey(FriendRow& row, LookUp&& lookUp) {
    // The chain is keys of kKeyLength characters one after another, and the first is the default.
    // An empty chain gives an empty default.
    row.MyKeyForHimDefault = row.MyKeyForHim.substr(0, kKeyLength);
    row.MyKeyForHimState =
        row.MyKeyForHimDefault.empty() ? kNoKeyState : lookUp(row.MyKeyForHimDefault);
}

template <typename LookUp>
FriendRow friendRowOf(const AFriend& known, LookUp&& lookUp) {
    FriendRow row;
    row.FriendName = firstCharacters(known.FriendName, kNameCharacters);
    row.FriendEMail = firstCharacters(known.FriendEMail, kEMailCharacters);
    row.HisKeyType = firstCharacters(known.HisKeyType, kHisKeyTypeCharacters);
    row.WherePutHisKey = firstCharacters(known.WherePutHisKey, kWherePutCharacters);
    row.HisKeyForMe = firstCharacters(known.HisKeyForMe, kHisKeyCharacters);
    row.MyKeyForHim = firstCharacters(known.MyKeyForHim, kMyKeysCharacters);
    row.FriendComment = firstCharacters(known.FriendComment, kCommentCharacters);
    // Comes after MyKeyForHim is filled, because the default is taken from the row's cut chain and
    // not from `known`.
    setDefaultKey(row, lookUp);
    return row;
}

// Texts of different length are unequal. The casts keep bytes above 0x7F from reaching toupper as
// negative values, which would be undefined.
bool sameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

FriendRow knownRowOf(const AFriend& known, std::int32_t defaultKeyState) {
    return friendRowOf(known, [defaultKeyState](const std::string&) { return defaultKeyState; });
}

void ApplyKnownAppended(FriendsTable& table, const AFriend& known, const KeysTable& keys) {
    const FriendRow row = friendRowOf(known, [&keys](const std::string& name) {
        for (const KeyRow& key : keys.rows()) {
            if (key.PostBoxName == name) {
                return key.State;
            }
        }
        return kNoKeyState;
    });
    // Compared with the cut row, because the table's rows are cut too: a 60-character address is
    // compared by its first 50. The same address with another chain still becomes a row of its
    // own.
    const bool shown =
        std::any_of(table.rows().begin(), table.rows().end(), [&](const FriendRow& r) {
            return sameLetters(r.FriendEMail, row.FriendEMail) && r.MyKeyForHim == row.MyKeyForHim;
        });
    if (!shown) {
        table.insert(row);
    }
}

void ShowKnown(FriendsTable& table, KnownList& list, const KeysTable& keys, UserInterface& ui) {
    const std::vector<AFriend> friends = list.snapshot();

    // emplace keeps the first state when a key name repeats, as the scan in ApplyKnownAppended
    // does.
    std::unordered_map<std::string, std::int32_t> states;
    for (const KeyRow& key : keys.rows()) {
        states.emplace(key.PostBoxName, key.State);
    }
    const auto stateOf = [&](const std::string& name) {
        const auto found = states.find(name);
        return found != states.end() ? found->second : KeyStateInTable(keys, name, ui);
    };

    std::vector<FriendRow> rows;
    rows.reserve(friends.size());
    for (const AFriend& known : friends) {
        rows.push_back(friendRowOf(known, stateOf));
    }
    table.assign(std::move(rows));
    // The row to move to is chosen last: assign clears the current row, and the filter decides
    // which rows are shown.
    table.setFilterOn(true);
    moveToFirstShown(table);
}

void TakeKnownFromTable(const FriendsTable& table, KnownList& list) {
    std::vector<AFriend> friends;
    friends.reserve(table.rowCount());
    // order() includes rows hidden by the filter, so they are saved too, and the list takes on the
    // page's sort order. The default key and its state are left out, being derived.
    for (const std::size_t index : table.order()) {
        const FriendRow& row = table.row(index);
        friends.push_back({row.FriendName, row.FriendEMail, row.HisKeyType, row.WherePutHisKey,
                           row.HisKeyForMe, row.MyKeyForHim, row.FriendComment});
    }
    list.assign(std::move(friends));
}

bool KnownHasMyKey(const FriendsTable& table, std::string_view key) {
    for (const FriendRow& row : table.rows()) {
        if (row.MyKeyForHim == key) {
            return true;
        }
    }
    return false;
}

void RemoveKeyFromKnowns(FriendsTable& table, std::string_view key, const KeysTable& keys,
                         UserInterface& ui) {
    // An empty key would be found at place 0 again and again, and the erasing loop would never
    // end.
    if (key.empty()) {
        return;
    }
    for (std::size_t index = 0; index < table.rowCount(); ++index) {
        FriendRow row = table.row(index);
        std::size_t found = row.MyKeyForHim.find(key);
        if (found == std::string::npos) {
            continue;
        }
        while (found != std::string::npos) {
            row.MyKeyForHim.erase(found, key.size());
            // The search resumes where the key was cut out, since the rest has moved there:
            // removing "AAA" from "AAAAAABBB" finds place 0 twice and leaves "BBB".
            found = row.MyKeyForHim.find(key, found);
        }
        setDefaultKey(row,
                      [&](const std::string& name) { return KeyStateInTable(keys, name, ui); });
        table.update(index, std::move(row));
    }
}

void PropagateKeyState(FriendsTable& table, std::string_view key, std::int32_t state) {
    for (std::size_t index = 0; index < table.rowCount(); ++index) {
        // Rows that already have the state are skipped, which spares a notification.
        if (table.row(index).MyKeyForHim == key && table.row(index).MyKeyForHimState != state) {
            FriendRow row = table.row(index);
            row.MyKeyForHimState = state;
            table.update(index, std::move(row));
        }
    }
}

std::vector<std::string> KnownsUsingKey(const FriendsTable& table, std::string_view key) {
    std::vector<std::string> names;
    if (key.empty()) {
        return names;
    }
    for (const std::size_t index : table.order()) {
        const std::string& chain = table.row(index).MyKeyForHim;
        // Steps a whole key at a time, so text spanning two neighbouring keys cannot match.
        for (std::size_t place = 0; place < chain.size(); place += kKeyLength) {
            if (std::string_view(chain).substr(place, kKeyLength) == key) {
                names.push_back(table.row(index).FriendName);
                break;
            }
        }
    }
    return names;
}

}  // namespace kestrova
