/*
 * Moves a block list between memory and BlockList.dat, matches sender addresses against it, and
 * adds or removes entries. Loading parses and filters the file into a private vector, then puts
 * that in place under the list lock; saving composes and writes the text under the same lock. The
 * functions that add, expire or unblock change the entries through modify, set the changed mark
 * and notify listeners, but leave writing the file to a later SaveBlockList. Loading and later
 * expiry share one test, isExpired, so both drop the same entries.
 */
#include "lists/block_list_operations.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/options.h"
#include "core/texts.h"
#include "headers/email_address.h"
#include "headers/header_field.h"
#include "lists/block_list_text.h"
#include "platform/data_directory.h"
#include "platform/file_io.h"
#include "platform/list_file.h"
#include "platform/user_interface.h"
#include "platform/version.h"

namespace kestrova {

namespace {

using detail::cutCharacters;
using detail::trimBlanks;
using detail::upperCaseText;

std::string badLineMessage(int lineNumber) {
    return std::string(texts::msg::kBlockListBadLine) + std::to_string(lineNumber);
}

// One line of BlockList.dat: address, created, removal date and the comment, which
// is everything after the third tab.
std::optional<ABlockList> parseBlockLine(std::string_view line) {
    // Each tab is searched for after the previous one, so the comment may itself hold tabs: for A,
    // B, C, x and y joined by tabs it is x, tab, y. A missing tab or an unreadable date rejects
    // the whole line instead of giving a half-filled entry.
    const auto firstTab = line.find('\t');
    if (firstTab == std::string_view::npos) {
        return std::nullopt;
    }
    ABlockList entry;
    entry.AddressField = cutCharacters(line.substr(0, firstTab), kBlockFieldMaxCharacters);
    std::string_view rest = line.substr(firstTab + 1);

    const auto secondTab = rest.find('\t');
    if (secondTab == std::string_view::npos) {
        return std::nullopt;
    }
    const auto created = parseDayNumber(rest.substr(0, secondTab));
    if (!created) {
        return std::nullopt;
    }
    entry.CreatedDateField = *created;
    rest = rest.substr(secondTab + 1);

    const auto thirdTab = rest.find('\t');
    if (thirdTab == std::string_view::npos) {
        return std::nullopt;
    }
    const auto removal = parseDayNumber(rest.substr(0, thirdTab));
    if (!removal) {
        return std::nullopt;
    }
    entry.WillBeDeleteDateField = *removal;
    entry.CommentField = cutCharacters(rest.substr(thirdTab + 1), kBlockFieldMaxCharacters);
    return entry;
}

// The comparison is strict: with a removal date of 100 the entry stays while today is 100 and goes
// at 101. With DeleteFromBlockList off, removal dates have no effect.
bool isExpired(const ABlockList& entry, const Options& options, DayNumber today) {
    return options.challenge.DeleteFromBlockList && today > entry.WillBeDeleteDateField;
}

// The field order must stay the one parseBlockLine reads, with the comment last, because the
// parser takes the rest of the line as the comment.
std::string composeBlockListFile(const std::vector<ABlockList>& entries) {
    std::vector<std::vector<std::string>> records;
    records.reserve(entries.size());
    for (const ABlockList& entry : entries) {
        records.push_back({entry.AddressField, formatDayNumber(entry.CreatedDateField),
                           formatDayNumber(entry.WillBeDeleteDateField), entry.CommentField});
    }
    return composeListFile(kVersionText, records);
}

// The trimmed, upper-cased address of a header field, "" when it has none.
std::string fieldAddress(const HeaderFields& header, std::string_view fieldName) {
    return upperCaseText(trimBlanks(ExtractEmailAddress(header.get(fieldName).value)));
}

}  // namespace

void LoadBlockList(BlockList& list, const DataDirectory& dir, const Options& options,
                   UserInterface& ui, const IsKnownAddress& isKnown, DayNumber today) {
    {
        list.modify([](std::vector<ABlockList>& entries) { entries.clear(); });
    }
    const std::filesystem::path file = dir.file(std::string(kBlockListFileName));
    const std::filesystem::path backup = backupPathOf(file);
    std::error_code error;
    // These exists calls report through the error code instead of throwing, and a failed query
    // counts as a missing file. A backup alone is enough to go on to reading.
    if (!std::filesystem::exists(file, error) && !std::filesystem::exists(backup, error)) {
        auto guard = list.lock();
        list.setChanged(false);
        list.notify({BlockListChange::Kind::Replaced, {}});
        return;
    }

    const ListFileContent content = readListFile(file, options.platform.LegacyCodePage);
    // There is no return after the message: the code below still runs, so a failed read also
    // clears the changed mark and notifies listeners.
    if (!content.opened) {
        ui.showError(std::string(texts::msg::kBlockListCantRead) + file.string());
    }

    // The known list is consulted without the block-list lock: the two are never
    // locked together.
    std::vector<ABlockList> loaded;
    int dropped = 0;
    for (const ListFileLine& line : content.records) {
        std::optional<ABlockList> entry = parseBlockLine(line.text);
        if (!entry) {
            ui.showError(badLineMessage(line.number));
            continue;
        }
        // isKnown is tested before the call because calling an empty std::function throws. An
        // expired entry is dropped without asking it.
        if (isExpired(*entry, options, today) || (isKnown && isKnown(entry->AddressField))) {
            ++dropped;
            continue;
        }
        loaded.push_back(std::move(*entry));
    }

    {
        auto guard = list.lock();
        list.modify([&](std::vector<ABlockList>& entries) { entries = std::move(loaded); });
        list.setChanged(false);
        list.notify({BlockListChange::Kind::Replaced, {}});
    }
    // The file still holds the dropped entries, so the list now differs from it. The mark is set
    // before the save because SaveBlockList clears it on success; a failed save leaves it
    // standing.
    if (dropped > 0) {
        list.setChanged(true);
        SaveBlockList(list, dir, ui);
    }
}

bool SaveBlockList(BlockList& list, const DataDirectory& dir, UserInterface& ui,
                   const FileFaultHooks* hooks) {
    const std::filesystem::path file = dir.file(std::string(kBlockListFileName));
    AtomicSaveResult result;
    {
        // The lock is held through the write so that the mark is cleared for exactly the entries
        // that were written. A change slipping in between would otherwise lose its mark.
        auto guard = list.lock();
        result = saveFileAtomically(file, composeBlockListFile(list.entries()), 0644, hooks);
        if (result.ok) {
            list.setChanged(false);
        }
    }
    if (result.backupFailed) {
        ui.showError(std::string(texts::msg::kBlockListCantBackup) + file.string());
    }
    if (!result.ok) {
        ui.showError(std::string(texts::msg::kBlockListSaveError) + file.string() + "\r\n" +
                     result.error);
    }
    return result.ok;
}

BlockRuleMatch FindBlockRule(const BlockList& list, const HeaderFields& headerText) {
    const std::string from = fieldAddress(headerText, "FROM:");
    const std::string sender = fieldAddress(headerText, "SENDER:");
    // Reply-To: is read just when the other two are empty, and its address is not passed to the
    // search below.
    if (from.empty() && sender.empty() && fieldAddress(headerText, "REPLY-TO:").empty()) {
        return {BlockVerdict::NoSender, {}};
    }
    auto guard = list.lock();
    const std::size_t first = list.firstEntryIn(from, sender);
    if (first == std::string_view::npos) {
        return {BlockVerdict::NotBlocked, {}};
    }
    // The rule is copied into the result before the guard is released, so the caller keeps it even
    // if the entry is removed later.
    return {BlockVerdict::Blocked, list.entries()[first].AddressField};
}

int ExpireBlockList(BlockList& list, const Options& options, DayNumber today) {
    if (!options.challenge.DeleteFromBlockList) {
        return 0;
    }
    auto guard = list.lock();
    int removed = 0;
    // With today at 100, entries dated 99, 100 and 101 lose the first, and removed becomes 1.
    list.modify([&](std::vector<ABlockList>& entries) {
        removed = static_cast<int>(std::erase_if(
            entries, [&](const ABlockList& entry) { return isExpired(entry, options, today); }));
    });
    if (removed > 0) {
        list.setChanged(true);
        list.notify({BlockListChange::Kind::Expired, {}});
    }
    return removed;
}

bool AddBlockEntryIfNew(BlockList& list, std::string_view address, std::string_view comment,
                        DayNumber removalDate, DayNumber today) {
    const std::string wanted = upperCaseText(trimBlanks(address));
    if (wanted.empty()) {
        return false;
    }
    // The duplicate check and the append share one lock; otherwise two threads could both find the
    // address absent and add it twice.
    auto guard = list.lock();
    if (list.holdsAddress(wanted)) {
        return false;
    }
    ABlockList entry;
    // The address is stored as given, blanks and letter case included; the trimmed, upper-cased
    // form serves the comparison.
    entry.AddressField = std::string(address);
    entry.CommentField = std::string(comment);
    entry.CreatedDateField = today;
    entry.WillBeDeleteDateField = removalDate;
    // push_back takes a copy because entry is moved into the notification below.
    list.modify([&](std::vector<ABlockList>& entries) { entries.push_back(entry); });
    list.setChanged(true);
    list.notify({BlockListChange::Kind::Added, std::move(entry)});
    return true;
}

bool UnblockAddress(BlockList& list, std::string_view address1, std::string_view address2) {
    const std::string first = upperCaseText(address1);
    const std::string second = upperCaseText(address2);
    auto guard = list.lock();
    const std::vector<ABlockList>& entries = list.entries();
    // List order decides, not argument order: with A before B in the list, a call for B and A
    // removes A and leaves B.
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const ABlockList& entry) {
        const std::string stored = upperCaseText(entry.AddressField);
        return stored == first || stored == second;
    });
    if (found == entries.end()) {
        return false;
    }
    // Copied before the erase, which destroys the element, so that listeners can still be told
    // what went. The place is kept as an offset to be applied to the vector that modify passes in.
    ABlockList removed = *found;
    const auto position = found - entries.begin();
    list.modify([&](std::vector<ABlockList>& all) { all.erase(all.begin() + position); });
    list.setChanged(true);
    list.notify({BlockListChange::Kind::Removed, std::move(removed)});
    return true;
}

}  // namespace kestrova
