#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lists/key_list.h"
#include "management/edited_marks.h"
#include "management/management_tables.h"
#include "platform/day_number.h"

namespace kestrova {

class BlockList;
class KeyList;
class KnownList;
class ManagementWindow;
class RandomSource;
class UserInterface;
class WelcomeRuleList;

enum class DialogMode { Create, Edit };

// What the list editing dialogs work on: the management tables they write, the shared
// lists whose locks guard each write, the bridge for their messages and questions, and
// the moment the dialog opened ("today"). Everything referenced outlives the dialog.
struct DialogContext {
    KeysTable& keys;
    FriendsTable& known;
    WelcomeRulesTable& rules;
    BlockListTable& blockTable;
    KeyList& keyList;
    KnownList& knownList;
    WelcomeRuleList& ruleList;
    BlockList& blockList;
    UserInterface& ui;
    RandomSource& random;
    // Marks a table edited after a dialog wrote it.
    std::function<void(EditedMark)> markEdited;
    // The help page's path in help/eng/; empty after the "not found" message was shown.
    std::function<std::optional<std::filesystem::path>(std::string_view)> helpFile;
    bool searchCaseSensitive = false;
    DayNumber today = 0;  // a whole day
};

// The context of the dialogs opened from `window`, today taken from the clock.
DialogContext dialogContextOf(ManagementWindow& window);

// `text` cut to at most `maxChars` characters (UTF-8 sequences kept whole).
inline std::string cutToChars(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars) {
            return std::string(text.substr(0, i));
        }
    }
    return std::string(text);
}

// Blanks and control characters (bytes up to 0x20) removed at both ends.
inline std::string trimmedText(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Writes a dialog's row into `table`: with `target` empty a new row is appended;
// otherwise the row at `target` is replaced when it still equals `original`, else the
// first row equal to `original` (rows may have moved while the dialog was open), else the
// row is appended so that the user's edit is not lost. The filter is off while writing
// and back to its former setting afterwards; the written row becomes the current one.
// The caller holds the list's lock. Answers the row's index.
template <typename Row>
std::size_t putDialogRow(ManagementTable<Row>& table, std::optional<std::size_t> target,
                         const Row& original, Row row) {
    const bool filterWasOn = table.filterOn();
    table.setFilterOn(false);
    std::optional<std::size_t> index;
    if (target) {
        if (*target < table.rowCount() && table.row(*target) == original) {
            index = target;
        } else {
            for (std::size_t i = 0; i < table.rowCount(); ++i) {
                if (table.row(i) == original) {
                    index = i;
                    break;
                }
            }
        }
    }
    if (index) {
        table.update(*index, std::move(row));
    } else {
        index = table.insert(std::move(row));
    }
    table.setFilterOn(filterWasOn);
    table.setCurrentRow(index);
    return *index;
}

}  // namespace kestrova
