#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "headers/header_field.h"
#include "lists/block_list.h"
#include "platform/day_number.h"

namespace kestrova {

class DataDirectory;
class UserInterface;
struct FileFaultHooks;
struct Options;

inline constexpr std::string_view kBlockListFileName = "BlockList.dat";
// Longest AddressField and CommentField taken from the file, in characters.
inline constexpr std::size_t kBlockFieldMaxCharacters = 100;

// Answers whether a known addressee's FriendEMail equals `address` without regard
// to letter case.
using IsKnownAddress = std::function<bool(std::string_view address)>;

// Builds the list from BlockList.dat (or its backup when the file is missing or
// empty). A malformed line is skipped with a message naming its number (the version
// line is line 1); an unreadable file shows a message and leaves the list empty.
// Entries past their removal date (while DeleteFromBlockList is on) and entries equal
// to a known address are dropped; when any was dropped the list is saved at once.
// Clears the list-changed mark (unless that save failed) and tells listeners Replaced.
// `isKnown` is called without the block-list lock held.
void LoadBlockList(BlockList& list, const DataDirectory& dir, const Options& options,
                   UserInterface& ui, const IsKnownAddress& isKnown,
                   DayNumber today = todayDayNumber());

// Rewrites BlockList.dat atomically (the previous file becomes BlockList.bak). Returns
// true and clears the list-changed mark on success; on failure shows "Error during
// save file: " with the reason, keeps the old file and leaves the mark set. A backup
// that cannot be replaced is reported and the save goes on. Messages are shown after
// the lock is released.
bool SaveBlockList(BlockList& list, const DataDirectory& dir, UserInterface& ui,
                   const FileFaultHooks* hooks = nullptr);

enum class BlockVerdict {
    NoSender = -1,  // From:, Sender: and Reply-To: name no address
    NotBlocked = 0,
    Blocked = 1,
};

struct BlockRuleMatch {
    BlockVerdict verdict = BlockVerdict::NotBlocked;
    std::string rule;  // AddressField of the matching entry, as stored
};

// Tests the addresses of From: and Sender: of `headerText` against the entries in
// list order; an entry matches when its trimmed, upper-cased address occurs in the
// trimmed, upper-cased sender address. An entry blank after trimming never matches.
// Reply-To: only decides whether the message names a sender at all.
BlockRuleMatch FindBlockRule(const BlockList& list, const HeaderFields& headerText);

// Removes the entries whose removal date is before `today` while DeleteFromBlockList
// is on; sets the list-changed mark when any went. Returns how many were removed.
int ExpireBlockList(BlockList& list, const Options& options, DayNumber today = todayDayNumber());

// Appends an entry created today unless the trimmed address is empty or an entry with
// the same trimmed address (letter case aside) exists. Sets the mark and tells
// listeners Added. Taken with the quarantine lock possibly held.
bool AddBlockEntryIfNew(BlockList& list, std::string_view address, std::string_view comment,
                        DayNumber removalDate, DayNumber today = todayDayNumber());

// Removes the first entry whose address equals address1 or address2 without regard to
// letter case (no trimming; an empty address2 matches only an empty entry). Sets the
// mark and tells listeners Removed. Returns whether an entry was removed.
bool UnblockAddress(BlockList& list, std::string_view address1, std::string_view address2);

}  // namespace kestrova
