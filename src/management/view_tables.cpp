/*
 * Moves data between the views behind the management pages and the tables that show them. The fill
 * functions replace a table's content and then put the cursor on the first shown row, while
 * applyQuarantineViewChange() alters single rows and leaves that step out.
 */
#include <algorithm>
#include <string>

#include "management/management_tables.h"

namespace kestrova {
namespace {

constexpr std::size_t kDeletedAddressCharacters = 100;
constexpr std::size_t kDeletedSubjectCharacters = 200;

}  // namespace

void fillQuarantineTable(KarantinListTable& table, const QuarantineView& view) {
    table.assign(view.snapshot());
    moveToFirstShown(table);
}

void applyQuarantineViewChange(KarantinListTable& table, const QuarantineViewChange& change) {
    // Removals come before posted rows, so a Recno named in both ends up in the table.
    for (const std::int32_t recno : change.removedRecnos) {
        // Fetched again on each pass, because erasing or inserting shifts rows and may invalidate
        // iterators.
        const auto& rows = table.rows();
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [recno](const auto& row) { return row.Recno == recno; });
        if (found != rows.end()) {
            table.erase(static_cast<std::size_t>(found - rows.begin()));
        }
    }
    for (const QuarantineViewRow& posted : change.posted) {
        const auto& rows = table.rows();
        const auto found = std::find_if(rows.begin(), rows.end(), [&posted](const auto& row) {
            return row.Recno == posted.Recno;
        });
        // Updating a known Recno instead of inserting it keeps one row per message, even if the
        // same change is applied twice.
        if (found != rows.end()) {
            table.update(static_cast<std::size_t>(found - rows.begin()), posted);
        } else {
            table.insert(posted);
        }
    }
}

void fillCandidatesTable(CandTable& table, const CandidateView& view) {
    table.assign(view.rows);
    moveToFirstShown(table);
}

void takeCandidatesFromTable(const CandTable& table, CandidateView& view) {
    // Replaces the view's rows as a whole, so a row erased from the table disappears from the view
    // too.
    view.rows = table.rows();
}

void fillDeletedTable(ViewDeletedTable& table, std::vector<TrashEntry> entries) {
    // The entries were passed by value, so cutting them leaves the caller's data alone.
    for (TrashEntry& entry : entries) {
        entry.FromField = firstCharacters(entry.FromField, kDeletedAddressCharacters);
        entry.ToField = firstCharacters(entry.ToField, kDeletedAddressCharacters);
        entry.SubjectField = firstCharacters(entry.SubjectField, kDeletedSubjectCharacters);
    }
    table.assign(std::move(entries));
    moveToFirstShown(table);
}

void fillDeletedTable(ViewDeletedTable& table, const DataDirectory& dir) {
    fillDeletedTable(table, ListTrashEntries(dir));
}

void fillLogTable(LogViewTable& table, const LogTable& log) {
    table.assign(log.rows);
    moveToFirstShown(table);
}

}  // namespace kestrova
