#pragma once

#include <string>
#include <string_view>

#include "lists/block_list.h"
#include "lists/mail_log.h"
#include "lists/trash.h"
#include "management/management_table.h"
#include "management/table_rows.h"
#include "pop3/candidate_view.h"
#include "pop3/quarantine_view.h"

namespace kestrova {

class KeyList;
class KnownList;
class WelcomeRuleList;
class UserInterface;
struct Options;

using KeysTable = ManagementTable<KeyRow>;
using FriendsTable = ManagementTable<FriendRow>;
using WelcomeRulesTable = ManagementTable<WelcomeRuleRow>;
using BlockListTable = ManagementTable<ABlockList>;
using KarantinListTable = ManagementTable<QuarantineViewRow>;
using CandTable = ManagementTable<CandidateRow>;
using ViewDeletedTable = ManagementTable<TrashEntry>;
using LogViewTable = ManagementTable<LogTableRow>;

// Every table of the management window, with its columns (captions and the field names
// ColumnsSettings.ini stores them under) and its initial sort column.
struct ManagementTables {
    ManagementTables();

    KeysTable keys;
    FriendsTable known;
    WelcomeRulesTable rules;
    BlockListTable blockList;
    KarantinListTable quarantine;
    CandTable candidates;
    ViewDeletedTable deleted;
    LogViewTable incomingLog;
    LogViewTable outgoingLog;
};

// The filter a page applies: the text of its search field and, where the page has one,
// the index of its choice (key state, quarantine account, candidate period, log
// importance; 0 is always the first entry, "< All ... >").
struct PageFilter {
    std::string text;
    int choice = 0;
};

// The entries of the keys page's state choice, in order.
inline constexpr std::string_view kKeyStateChoices[] = {"< All  states >", "Enabled keys",
                                                        "Disabled keys", "Expired  keys"};

// Keys: fills the table from the list (UpdateKeyExpiry applied to every key, under the
// list's lock) and turns the page's filter on; takes the table back into the list in the
// table's order, filter ignored.
void ShowKeys(KeysTable& table, KeyList& list, DayNumber today);
void TakeKeysFromTable(const KeysTable& table, KeyList& list, DayNumber today);
// State of the first row named `name`, filter ignored; -2 (after "Can't detects key state
// for key: " + name) when there is none.
std::int32_t KeyStateInTable(const KeysTable& table, std::string_view name, UserInterface& ui);
KeyRow keyRowOf(const AVPostBox& key);
AVPostBox keyOfRow(const KeyRow& row);

// Known addressees: needs the keys table filled first, for the states.
void ShowKnown(FriendsTable& table, KnownList& list, const KeysTable& keys, UserInterface& ui);
void TakeKnownFromTable(const FriendsTable& table, KnownList& list);
bool KnownHasMyKey(const FriendsTable& table, std::string_view key);
// Removes the key from every row's MyKeyForHim, with the default key and its state
// refreshed from the keys table.
void RemoveKeyFromKnowns(FriendsTable& table, std::string_view key, const KeysTable& keys,
                         UserInterface& ui);
// The rows whose whole MyKeyForHim equals `key` get `state`.
void PropagateKeyState(FriendsTable& table, std::string_view key, std::int32_t state);
// The names of the known addressees whose MyKeyForHim holds `key` (the keys page's side list).
std::vector<std::string> KnownsUsingKey(const FriendsTable& table, std::string_view key);

// "Welcome" rules.
void ShowWelcomeRules(WelcomeRulesTable& table, WelcomeRuleList& list);
void TakeWelcomeRulesFromTable(const WelcomeRulesTable& table, WelcomeRuleList& list);

// Block list. PutBlockRecord answers true when it changed the table (the caller marks
// the block table edited).
void ShowBlockList(BlockListTable& table, BlockList& list);
void TakeBlockListFromView(const BlockListTable& table, BlockList& list);
bool PutBlockRecord(BlockListTable& table, BlockList& list, std::string_view address,
                    std::string_view comment, DayNumber removalDate, DayNumber today);
// Mirrors a change a session made to the shared list (automatic blocking, un-blocking,
// expiry) in the table, keeping the filter and the current row.
void ApplyBlockListChange(BlockListTable& table, const BlockListChange& change);

// The page filters: each sets the table's condition from `filter` and switches the filter
// on (or off where an empty filter means "unfiltered").
void ApplyKeysFilter(KeysTable& table, const PageFilter& filter, bool caseSensitive);
void ApplyKnownFilter(FriendsTable& table, const PageFilter& filter, bool caseSensitive);
void ApplyRulesFilter(WelcomeRulesTable& table, const PageFilter& filter, bool caseSensitive);
void ApplyBlockListFilter(BlockListTable& table, const PageFilter& filter, bool caseSensitive);
// `accountNames`: the entries of the account choice after "< All >".
void ApplyQuarantineFilter(KarantinListTable& table, const PageFilter& filter,
                           const std::vector<std::string>& accountNames, bool caseSensitive);
void ApplyCandidatesFilter(CandTable& table, const PageFilter& filter, bool caseSensitive,
                           DayNumber now);
void ApplyDeletedFilter(ViewDeletedTable& table, const PageFilter& filter, bool caseSensitive);
void ApplyLogFilter(LogViewTable& table, const PageFilter& filter, bool caseSensitive);

// "Contains": exact substring, or upper-cased both ways without case sensitivity; an
// empty cell never matches, an empty text matches every row.
bool cellContains(std::string_view cell, std::string_view text, bool caseSensitive);

}  // namespace kestrova
