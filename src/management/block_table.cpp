/*
 * Moves block-list entries between the stored list and the table that shows them. ShowBlockList
 * fills the table from a snapshot, and TakeBlockListFromView replaces the list's entries with the
 * table's rows. The other functions change table rows only; their edits become list entries when
 * TakeBlockListFromView runs.
 */
#include <cmath>
#include <string>

#include "core/texts.h"
#include "headers/email_address.h"
#include "lists/key_syntax.h"
#include "lists/welcome_expression.h"
#include "management/management_tables.h"

namespace kestrova {
namespace {

constexpr std::size_t kFieldCharacters = 100;
// An entry that a session adds shows this much of its address.
constexpr std::size_t kAddedAddressCharacters = 50;
constexpr std::size_t kAddressColumn = 0;

}  // namespace

void ShowBlockList(BlockListTable& table, BlockList& list) {
    std::vector<ABlockList> rows = list.snapshot();
    for (ABlockList& row : rows) {
        row.AddressField = firstCharacters(row.AddressField, kFieldCharacters);
        row.CommentField = firstCharacters(row.CommentField, kFieldCharacters);
    }
    table.assign(std::move(rows));
    table.setSort(kAddressColumn, true);
    moveToFirstShown(table);
}

// Replaces the whole list, in the order that order() gives. The lock is held until the function
// returns, so the new entries and the changed flag are set under the same lock.
void TakeBlockListFromView(const BlockListTable& table, BlockList& list) {
    auto held = list.lock();
    list.modify([&](std::vector<ABlockList>& entries) {
        entries.clear();
        entries.reserve(table.rowCount());
        for (const std::size_t index : table.order()) {
            entries.push_back(table.row(index));
        }
    });
    list.setChanged(true);
}

// Creates or overwrites the row of one address. The match is exact, including case, and uses the
// trimmed and cut text: an address of 120 characters is compared by its first 100, the same length
// that is stored. A blank address or a removal date of 0 returns false and leaves the table alone.
bool PutBlockRecord(BlockListTable& table, BlockList& list, std::string_view address,
                    std::string_view comment, DayNumber removalDate, DayNumber today) {
    const std::string trimmed = firstCharacters(TrimBlanks(address), kFieldCharacters);
    if (trimmed.empty() || removalDate == 0) {
        return false;
    }
    auto held = list.lock();
    ABlockList row;
    row.AddressField = trimmed;
    row.CommentField = firstCharacters(comment, kFieldCharacters);
    // Drops the time of day: a today of 45000.75 is stored as 45000.
    row.CreatedDateField = std::floor(today);
    row.WillBeDeleteDateField = removalDate;
    for (const std::size_t index : table.order()) {
        if (table.row(index).AddressField == trimmed) {
            // The row is replaced whole, so its creation date becomes today too.
            table.update(index, std::move(row));
            table.setCurrentRow(index);
            return true;
        }
    }
    table.setCurrentRow(table.insert(std::move(row)));
    return true;
}

void ApplyBlockListChange(BlockListTable& table, const BlockListChange& change) {
    switch (change.kind) {
        case BlockListChange::Kind::Added: {
            ABlockList row = change.entry;
            row.AddressField = firstCharacters(row.AddressField, kAddedAddressCharacters);
            row.CommentField = firstCharacters(row.CommentField, kFieldCharacters);
            table.insert(std::move(row));
            return;
        }
        case BlockListChange::Kind::Removed: {
            // A row a session added shows the address cut short.
            const std::string removed = UpperUtf8(change.entry.AddressField);
            // An address of 60 characters can stand in the table in full or, when a session added
            // it, as its first 50, so both forms are tried. Upper-casing both sides makes this
            // match ignore case, unlike the one in PutBlockRecord.
            const std::string removedAsAdded =
                UpperUtf8(firstCharacters(change.entry.AddressField, kAddedAddressCharacters));
            for (const std::size_t index : table.order()) {
                const std::string shown = UpperUtf8(table.row(index).AddressField);
                if (shown == removed || shown == removedAsAdded) {
                    table.erase(index);
                    // One change removes at most one row, and leaving here means order() is not
                    // walked further after the erase.
                    return;
                }
            }
            return;
        }
        case BlockListChange::Kind::Expired:
        case BlockListChange::Kind::Replaced:
            return;
    }
}

// Returns the default result when the sender is blank, a domain is wanted but there is no '@', or
// the question is declined. The outcome has two flags because PutBlockRecord can still refuse
// after the user has confirmed.
SenderBlock BlockSenderByUser(BlockListTable& table, BlockList& list, UserInterface& ui,
                              std::string_view senderText, BlockTarget target,
                              QuestionButtons buttons, DayNumber today) {
    constexpr DayNumber kBlockedByUserDays = 3650;
    SenderBlock result;
    const std::string_view sender = TrimBlanks(senderText);
    if (sender.empty()) {
        return result;
    }
    std::string blocked = ExtractEmailAddress(sender);
    std::string_view question = texts::msg::kDoYouWantToBlockAddress;
    if (target == BlockTarget::Domain) {
        const std::size_t at = blocked.find('@');
        if (at == std::string::npos) {
            return result;
        }
        // The '@' is kept, so a@b becomes @b and a domain entry differs from a full address.
        blocked.erase(0, at);
        question = texts::msg::kDoYouWantToBlockDomain;
    }
    if (blocked.empty() ||
        !ui.askQuestion(std::string(question) + blocked + std::string(texts::msg::kQuestionEnd),
                        std::string(texts::caption::kConfirmation), buttons)) {
        return result;
    }
    result.confirmed = true;
    result.tableChanged = PutBlockRecord(table, list, blocked, texts::stored::kBlockCommentByUser,
                                         today + kBlockedByUserDays, today);
    return result;
}

}  // namespace kestrova
