#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/block_list.h"
#include "lists/mail_log.h"
#include "lists/trash.h"
#include "management/management_table.h"
#include "management/table_rows.h"
#include "platform/user_interface.h"
#include "pop3/candidate_view.h"
#include "pop3/quarantine_view.h"

namespace kestrova {

class DataDirectory;
class KeyList;
class KnownList;
class WelcomeRuleList;
class UserInterface;
struct AFriend;
struct AWelcomeRule;
struct AVPostBox;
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
// ColumnsSettings.ini stores them under) and its initial sort column: keys by
// PostBoxName, known by FriendName, rules by RuleName, block list by AddressField,
// quarantine by KarantinDate (the order of admission), candidates by CandDateReceived,
// deleted messages by their date, logs by time. Dates sort by day number, numbers
// numerically, texts without regard to letter case.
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

// The index of the column stored under `fieldName`; nullopt when the table has none.
std::optional<std::size_t> columnOf(const TableSource& table, std::string_view fieldName);

// Puts the current row on the first row the page shows (none when it shows none).
template <typename Row>
void moveToFirstShown(ManagementTable<Row>& table) {
    const std::vector<std::size_t> shown = table.shownOrder();
    table.setCurrentRow(shown.empty() ? std::nullopt : std::optional(shown.front()));
}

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
// list's lock), turns the page's filter on and puts the current row on the first row
// shown; takes the table back into the list (a new list version) in the table's order,
// filter ignored, missing DateActivation and LifeTime as 0, UpdateKeyExpiry applied.
void ShowKeys(KeysTable& table, KeyList& list, DayNumber today);
void TakeKeysFromTable(const KeysTable& table, KeyList& list, DayNumber today);
// State of the first row (storage order) named `name`, filter ignored; -2 (after
// "Can't detects key state for key: " + name) when there is none.
std::int32_t KeyStateInTable(const KeysTable& table, std::string_view name, UserInterface& ui);
KeyRow keyRowOf(const AVPostBox& key);
// A key a session appended to the list (a new known addressee's key) joins the table,
// unless a row already has its name (the table was refilled meanwhile).
void ApplyKeyAppended(KeysTable& table, const AVPostBox& key);
AVPostBox keyOfRow(const KeyRow& row);

// Known addressees: needs the keys table filled first, for the states. The list is
// copied under its lock and the states looked up after it is released, so that a
// message about a missing key never keeps the sessions waiting for the list.
void ShowKnown(FriendsTable& table, KnownList& list, const KeysTable& keys, UserInterface& ui);
void TakeKnownFromTable(const FriendsTable& table, KnownList& list);
bool KnownHasMyKey(const FriendsTable& table, std::string_view key);
// A known addressee a session appended joins the table (its default key's state from the
// keys table, -2 when it is not there), unless a row already shows the same address and
// keys (the table was refilled meanwhile).
void ApplyKnownAppended(FriendsTable& table, const AFriend& known, const KeysTable& keys);
// The known page's row of an addressee whose default key has the state `defaultKeyState`
// (fields cut to the table's sizes; no default key: -2 whatever the state given).
FriendRow knownRowOf(const AFriend& known, std::int32_t defaultKeyState);
// Removes every occurrence of the key from every row's MyKeyForHim, with the default key
// and its state refreshed from the keys table (-2 when nothing is left). The filter and
// the current row stay as they were.
void RemoveKeyFromKnowns(FriendsTable& table, std::string_view key, const KeysTable& keys,
                         UserInterface& ui);
// The rows whose whole MyKeyForHim equals `key` get `state`.
void PropagateKeyState(FriendsTable& table, std::string_view key, std::int32_t state);
// The names of the known addressees whose MyKeyForHim holds `key` (the keys page's side list).
std::vector<std::string> KnownsUsingKey(const FriendsTable& table, std::string_view key);

// "Welcome" rules: RuleName cut to 30 characters, SearchString to 50; taken back in the
// table's order.
void ShowWelcomeRules(WelcomeRulesTable& table, WelcomeRuleList& list);
// The rules page's row of a rule, with its state text.
WelcomeRuleRow welcomeRuleRowOf(const AWelcomeRule& rule);
void TakeWelcomeRulesFromTable(const WelcomeRulesTable& table, WelcomeRuleList& list);

// Block list. ShowBlockList sorts the table by AddressField and puts the current row on
// its first row. TakeBlockListFromView makes the list exactly the table's rows in the
// table's order, under the list's lock, and sets the list-changed mark (the save that
// follows clears it); listeners are not told, the table being where the rows came from.
// PutBlockRecord: nothing for an address blank after trimming or a zero removal date;
// otherwise the row whose AddressField is the trimmed address (the first in the table's
// order) is edited, or a row appended, with the comment, the removal date and today as
// its creation date, and made the current row. Answers true when it changed the table
// (the caller marks the block table edited).
void ShowBlockList(BlockListTable& table, BlockList& list);
void TakeBlockListFromView(const BlockListTable& table, BlockList& list);
bool PutBlockRecord(BlockListTable& table, BlockList& list, std::string_view address,
                    std::string_view comment, DayNumber removalDate, DayNumber today);

// What blocking a sender blocks: his address, or his domain ("@" and what follows it).
enum class BlockTarget { Address, Domain };
struct SenderBlock {
    bool confirmed = false;     // the user answered the question affirmatively
    bool tableChanged = false;  // the block-list table changed (mark it edited)
};
// The user's blocking of a sender from a message row: takes the address of the trimmed
// `senderText` (or its domain; an address without "@" has none), asks "Do you want to add
// the address (domain) to the block list: ...?" with `buttons`, and on the affirmative
// answer puts the record into the table with the comment "Added by user" and a removal
// date 3650 days after `today`. Nothing is asked when there is nothing to block.
SenderBlock BlockSenderByUser(BlockListTable& table, BlockList& list, UserInterface& ui,
                              std::string_view senderText, BlockTarget target,
                              QuestionButtons buttons, DayNumber today);
// Mirrors a change a session made to the shared list (automatic blocking, un-blocking,
// expiry) in the table, keeping the filter and the current row: Added inserts a row
// (AddressField cut to 50 characters, CommentField to 100); Removed deletes the first
// row, in the table's order, whose AddressField equals the entry's without regard to
// letter case; Expired keeps the rows (the table still offers them to the next save);
// Replaced changes nothing here: the caller shows the list anew (ShowBlockList).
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

// The entries of the log importance choice, in order; entry k > 0 keeps the rows of
// importance 3 - k.
inline constexpr std::string_view kLogImportanceChoices[] = {"< All >", "High", "Medium", "Low"};

// The message pages. Each fill replaces the table's rows, keeps its sort and filter and
// puts the current row on the first row shown.
// A snapshot of the view, taken under its lock.
void fillQuarantineTable(KarantinListTable& table, const QuarantineView& view);
// Applies what one ShowQuarantine changed: rows of `removedRecnos` are deleted, each
// posted row replaces the row with the same Recno or is appended. The current row stays
// on its record while that record is there.
void applyQuarantineViewChange(KarantinListTable& table, const QuarantineViewChange& change);
void fillCandidatesTable(CandTable& table, const CandidateView& view);
// The page's rows back into the candidates view (storage order), for TakeCandidateStates.
void takeCandidatesFromTable(const CandTable& table, CandidateView& view);
// FromField and ToField cut to 100 characters, SubjectField to 200.
void fillDeletedTable(ViewDeletedTable& table, std::vector<TrashEntry> entries);
// The trash folder read anew (ListTrashEntries).
void fillDeletedTable(ViewDeletedTable& table, const DataDirectory& dir);
void fillLogTable(LogViewTable& table, const LogTable& log);

// The first `maxCharacters` characters (UTF-8 code points) of `text`; the cut the pages
// apply to their cells.
std::string firstCharacters(std::string_view text, std::size_t maxCharacters);

}  // namespace kestrova
