/*
 * Checks how the quarantine, candidate, trash and log data reach their tables, and how later
 * changes are merged in. Fill functions load a table from a view, a log or the trash folder;
 * applyQuarantineViewChange then patches loaded rows, and takeCandidatesFromTable carries edits
 * back to the view. Rows are addressed by storage index, while order() gives those indexes in
 * display order, so sorted checks go through order() first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "management/management_tables.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Builds a row whose date grows with recno, for instance 46000.2 for recno 2, so rows differ in
// more than the sender.
QuarantineViewRow row(std::int32_t recno, std::string from) {
    QuarantineViewRow result;
    result.Recno = recno;
    result.KarantinFrom = std::move(from);
    result.KarantinDate = 46000 + recno / 10.0;
    return result;
}

// Flattens the rows to "recno:sender" in the order rows() gives them, so one comparison covers
// identity, content and position.
std::vector<std::string> fromOf(const KarantinListTable& table) {
    std::vector<std::string> senders;
    for (const QuarantineViewRow& shown : table.rows()) {
        senders.push_back(std::to_string(shown.Recno) + ":" + shown.KarantinFrom);
    }
    return senders;
}

TEST(ViewTablesTest, FillQuarantineTableCopiesTheView) {
    QuarantineView view;
    {
        // The block ends the lock before the view is handed to fillQuarantineTable, so the fill
        // does not run while this test still holds it.
        auto held = view.lock();
        view.rows() = {row(1, "a@x.org"), row(2, "b@x.org")};
    }
    ManagementTables tables;
    fillQuarantineTable(tables.quarantine, view);
    EXPECT_EQ(tables.quarantine.rows(), view.snapshot());
    ASSERT_TRUE(tables.quarantine.currentRecord());
    // Filling also selects a record: the first row becomes the current one.
    EXPECT_EQ(tables.quarantine.currentRecord()->Recno, 1);
}

TEST(ViewTablesTest, ApplyQuarantineViewChange) {
    const struct {
        const char* name;
        // The first list holds posted rows, matched by Recno, and the second the Recnos to remove.
        QuarantineViewChange change;
        std::vector<std::string> expected;
        // The Recno expected to be current afterwards; nullopt means that no record is current.
        std::optional<std::int32_t> currentRecno;
    } cases[] = {
        {"posted row replaces its record's row",
         {{row(2, "new@x.org")}, {}},
         {"1:a@x.org", "2:new@x.org", "3:c@x.org"},
         2},
        {"posted row of a new record is appended",
         {{row(7, "g@x.org")}, {}},
         {"1:a@x.org", "2:b@x.org", "3:c@x.org", "7:g@x.org"},
         2},
        {"removed records go, the current row follows its record",
         {{}, {1}},
         {"2:b@x.org", "3:c@x.org"},
         2},
        {"the current record removed", {{}, {2, 9}}, {"1:a@x.org", "3:c@x.org"}, std::nullopt},
        {"removed and posted in one change",
         {{row(3, "c2@x.org"), row(4, "d@x.org")}, {1}},
         {"2:b@x.org", "3:c2@x.org", "4:d@x.org"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagementTables tables;
        tables.quarantine.assign({row(1, "a@x.org"), row(2, "b@x.org"), row(3, "c@x.org")});
        // The argument is an index, so the current record is Recno 2. When Recno 1 is removed,
        // that record moves from index 1 to 0 and must stay current. Removing Recno 2 itself
        // leaves no current record, and the unknown Recno 9 in that case changes nothing.
        tables.quarantine.setCurrentRow(1);
        applyQuarantineViewChange(tables.quarantine, c.change);
        EXPECT_EQ(fromOf(tables.quarantine), c.expected);
        const QuarantineViewRow* current = tables.quarantine.currentRecord();
        EXPECT_EQ(current ? std::optional(current->Recno) : std::nullopt, c.currentRecno);
    }
}

TEST(ViewTablesTest, CandidatesGoBackToTheViewWithThePagesChanges) {
    CandidateView view;
    CandidateRow first;
    first.CandRecno = 1;
    first.CandFromEMail = "a@x.org";
    first.CandState = 0;
    view.rows = {first};
    ManagementTables tables;
    fillCandidatesTable(tables.candidates, view);
    EXPECT_EQ(tables.candidates.rows(), view.rows);

    // The edit is made on a copy and stored through update; the view sees it once
    // takeCandidatesFromTable runs.
    CandidateRow changed = tables.candidates.row(0);
    changed.CandState = 1;
    changed.CandFlagChanged = true;
    tables.candidates.update(0, changed);
    takeCandidatesFromTable(tables.candidates, view);
    EXPECT_EQ(view.rows, (std::vector<CandidateRow>{changed}));
    // The cell shows a letter in place of the number: CandState 1 reads "K".
    EXPECT_EQ(tables.candidates.cellText(0, columnOf(tables.candidates, "CandState").value()), "K");
}

TEST(ViewTablesTest, FillDeletedTableReadsTheTrashAndCutsTheFields) {
    test::TempDataDir data;
    const std::string longSubject(250, 's');
    // The name starts with the day number, with an underscore as the decimal sign. This mail is
    // written first although its day is the later one, so the order check below depends on
    // sorting.
    data.write("trash/46000_5-12.eml",
               "From: " + std::string(120, 'f') +
                   "@x.org\r\nTo: me@home.example\r\nSubject: " + longSubject + "\r\n\r\nbody\r\n");
    // A mail without To and Subject must still get its row.
    data.write("trash/45999-3.eml", "From: early@x.org\r\n\r\n");

    ManagementTables tables;
    fillDeletedTable(tables.deleted, data.dir());

    ASSERT_EQ(tables.deleted.rowCount(), 2u);
    // The oldest entry comes first: 45999 before 46000.5.
    const auto order = tables.deleted.order();
    const TrashEntry& early = tables.deleted.row(order[0]);
    const TrashEntry& late = tables.deleted.row(order[1]);
    EXPECT_EQ(early.FromField, "early@x.org");
    // The sender of 126 characters is cut to 100, which drops the whole "@x.org"; the subject is
    // cut from 250 to 200.
    EXPECT_EQ(late.FromField, std::string(100, 'f'));
    EXPECT_EQ(late.ToField, "me@home.example");
    EXPECT_EQ(late.SubjectField, std::string(200, 's'));
    // The mail has no Date header, so the value comes from "46000_5" in the file name.
    EXPECT_EQ(late.DateFieldNumber, 46000.5);
    ASSERT_TRUE(tables.deleted.currentRecord());
    // The current record is the first in display order, not the first file written.
    EXPECT_EQ(tables.deleted.currentRecord()->FileName, "45999-3.eml");
}

TEST(ViewTablesTest, FillLogTableSortsByTime) {
    LogTable log;
    // The later entry is stored first, so the expected order needs a sort by the day number, where
    // 46000.25 is 06:00 and 46000.5 is 12:00.
    log.rows = {{2, "High", 46000.5, "12/09/2025 12:00:00", "later"},
                {0, "Low", 46000.25, "12/09/2025 06:00:00", "earlier"}};
    ManagementTables tables;
    fillLogTable(tables.incomingLog, log);
    const auto order = tables.incomingLog.order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(tables.incomingLog.row(order[0]).text, "earlier");
    EXPECT_EQ(tables.incomingLog.cellText(order[1], 1), "High");
}

}  // namespace
}  // namespace kestrova
