/*
 * Drives a ManagementWindow over a real Program in a temporary data directory, with scripted
 * answers for the user and a task queue that the tests run by hand. Edits are made in the window's
 * tables and marked with markEdited(); save() carries them to the shared lists and files, and
 * undo() drops them. Changes made by sessions travel the other way: the shared list notifies, a
 * task is posted, and the tables follow when m_tasks.runAll() runs it. The tests therefore compare
 * up to three places: table, shared list and file.
 */
#include "management/management_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/texts.h"
#include "lists/block_list_operations.h"
#include "lists/keys_file.h"
#include "lists/known_file.h"
#include "lists/mail_log.h"
#include "lists/welcome_file.h"
#include "platform/browser_history.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/no_browser_history.h"
#include "support/task_queue.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

using test::NoBrowserHistory;
using test::TaskQueue;

// Sets the fields the tests look at and leaves the others at their defaults. Creation and
// activation fall on the same day number.
AVPostBox key(const std::string& name, const std::string& description) {
    AVPostBox key;
    key.PostBoxName = name;
    key.Description = description;
    key.DateCreation = 45000;
    key.DateActivation = 45000;
    return key;
}

// myKey may hold several key names joined without a separator, as in "KEY222222KEY333333".
AFriend known(const std::string& name, const std::string& email, const std::string& myKey) {
    AFriend known;
    known.FriendName = name;
    known.FriendEMail = email;
    known.HisKeyType = "H";
    known.WherePutHisKey = "TO";
    known.MyKeyForHim = myKey;
    return known;
}

// SearchString starts with a type letter before the text itself, so the signal "news" is stored as
// "Nnews".
AWelcomeRule rule(const std::string& name, const std::string& signal) {
    AWelcomeRule rule;
    rule.RuleName = name;
    rule.SearchString = "N" + signal;
    return rule;
}

// The initializer follows the field order of ABlockList. The comment is derived from the address,
// so entries differ in both. The block list table uses the same type for its rows.
ABlockList block(const std::string& address) {
    return ABlockList{address, "comment " + address, 45000, 47000};
}

// A program started on a fresh data directory (no account, so it stays in "Stop") with
// three keys, two known addressees, two rules and four block entries written to their
// files, and a management window over it.
class ManagementWindowTest : public ::testing::Test {
  protected:
    // The order matters: the lists are filled and saved before the window exists, then the window
    // fills its tables from them. Every test so starts with tables, shared lists and files in
    // agreement. A failed ASSERT here keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        m_data.write("Kestrova.ini", "[General]\r\nFirstRun=0\r\nListenAtStartUp=3\r\n");
        m_program = std::make_unique<Program>(m_data.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<NoBrowserHistory>());
        ASSERT_EQ(m_program->startUp(), Program::StartResult::NoAccount);
        m_program->keys().assign(
            {key("KEY111111", "Alpha"), key("KEY222222", "Beta"), key("KEY333333", "Gamma")});
        // Bob has two keys in one string and Ann a single one; the tests on deleting keys and on
        // the side lists depend on this difference.
        m_program->known().assign({known("Ann", "ann@example.org", "KEY111111"),
                                   known("Bob", "bob@example.org", "KEY222222KEY333333")});
        m_program->welcomeRules().assign({rule("first", "news"), rule("second", "club")});
        {
            // The block list is changed under its lock. The inner scope releases the lock before
            // the list is saved below.
            const auto held = m_program->blockList().lock();
            m_program->blockList().modify([](std::vector<ABlockList>& entries) {
                entries = {block("a@spam.test"), block("b@spam.test"), block("c@spam.test"),
                           block("d@spam.test")};
            });
        }
        const DataDirectory& dir = m_data.dir();
        // With the files written now, tests can take their content as the state before an edit and
        // compare it after save().
        ASSERT_TRUE(SaveKeys(m_program->keys(), dir, m_ui));
        ASSERT_TRUE(SaveKnown(m_program->known(), dir, m_ui));
        ASSERT_TRUE(SaveWelcomeRules(m_program->welcomeRules(), dir, m_ui));
        ASSERT_TRUE(SaveBlockList(m_program->blockList(), dir, m_ui));
        // The window posts its work through m_tasks, so nothing posted reaches the tables until a
        // test calls runAll(). That lets tests look at the state before and after.
        m_window = std::make_unique<ManagementWindow>(*m_program, m_ui, m_tasks.poster());
        m_window->fillTables();
        // Tasks and messages left from the set-up are used up here, so that a test counts just
        // what it caused itself.
        m_tasks.runAll();
        m_ui.clear();
    }

    void TearDown() override {
        // The window refers to the program, so it has to go before the program shuts down.
        m_window.reset();
        // m_program is empty when SetUp failed before creating it.
        if (m_program) {
            m_program->shutDown();
        }
    }

    ManagementWindow& window() { return *m_window; }
    ManagementTables& tables() { return m_window->tables(); }

    // Gives the index of the first matching row in rows(), which is what row(), update(), erase()
    // and setCurrentRow() take. It is not the position on the screen, and rows hidden by a filter
    // are searched too.
    template <typename Row, typename Match>
    static std::optional<std::size_t> find(const ManagementTable<Row>& table, Match match) {
        for (std::size_t index = 0; index < table.rows().size(); ++index) {
            if (match(table.row(index))) {
                return index;
            }
        }
        return std::nullopt;
    }
    // Throws when the key is not in the table. Tests call it again after undo() instead of keeping
    // an old index, since a refilled table may place its rows differently.
    std::size_t keyRow(const std::string& name) {
        return find(tables().keys, [&](const KeyRow& row) { return row.PostBoxName == name; })
            .value();
    }
    // Sorted here, so that the expected lists do not depend on the order in which rows were added
    // or removed.
    std::vector<std::string> blockAddresses() {
        std::vector<std::string> addresses;
        for (const ABlockList& row : tables().blockList.rows()) {
            addresses.push_back(row.AddressField);
        }
        std::sort(addresses.begin(), addresses.end());
        return addresses;
    }

    // Members are destroyed in reverse order, so the directory, the user interface, the hooks and
    // the queue outlive the program and the window that were given them.
    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
    TaskQueue m_tasks;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_window;
};

TEST_F(ManagementWindowTest, UndoneKeyEditLeavesTheListAndItsFileAlone) {
    // Kept from before the edit, to show at the end that the file's content is the same.
    const std::string keysFile = m_data.read("Keys.dat");
    window().openPage(ManagementPage::Keys);
    const std::size_t index = keyRow("KEY222222");
    // This is a copy; the table changes when update() gets it back.
    KeyRow edited = tables().keys.row(index);
    edited.Description = "Changed";
    tables().keys.update(index, edited);
    // The mark, not a comparison of rows, makes the save command available, and save() goes by the
    // marks when it decides what to write.
    window().markEdited(EditedMark::Keys);
    EXPECT_TRUE(window().commands().save);

    window().undo();
    EXPECT_FALSE(window().marks().keys);
    EXPECT_FALSE(window().commands().save);
    EXPECT_EQ(tables().keys.row(keyRow("KEY222222")).Description, "Beta");
    // The shared list keeps the order given in SetUp, so position 1 is KEY222222. It has to hold
    // the old text, since the edit never left the table.
    EXPECT_EQ(m_program->keys().snapshot()[1].Description, "Beta");

    // With no marks set, save() succeeds without writing. Equal content alone would not prove
    // that, because writing the same keys again gives the same file; the missing Keys.bak does.
    ASSERT_TRUE(window().save());
    EXPECT_EQ(m_data.read("Keys.dat"), keysFile);
    EXPECT_FALSE(m_data.exists("Keys.bak")) << "Save wrote the keys again";
}

TEST_F(ManagementWindowTest, SavingOnlyTheRulesLeavesAPendingKeysChangeForTheNextSavePoint) {
    // A session added a key meanwhile; only the save point may write it.
    m_program->keys().append(key("KEY444444", "From a session"));
    // The changed flag tells the next save point that the list has still to be written.
    m_program->keys().setChanged(true);
    // Set for the rules too, so that the test can see save() clear the flag of the list it writes
    // and leave the one of the keys.
    m_program->welcomeRules().setChanged(true);
    window().openPage(ManagementPage::WelcomeRules);
    const auto second =
        find(tables().rules, [](const WelcomeRuleRow& row) { return row.RuleName == "second"; });
    // Without this check a missing rule would be dereferenced in the next step.
    ASSERT_TRUE(second);
    tables().rules.erase(*second);
    window().markEdited(EditedMark::Rules);

    ASSERT_TRUE(window().save());
    EXPECT_FALSE(window().marks().rules);
    EXPECT_FALSE(m_program->welcomeRules().changed());
    EXPECT_EQ(m_data.read("WelcomeRules.dat").find("second"), std::string::npos);
    EXPECT_NE(m_data.read("WelcomeRules.dat").find("first"), std::string::npos);
    // If save() cleared this flag without writing the keys, saveChangedLists() would have no
    // reason to write them and KEY444444 would be missing from the file.
    EXPECT_TRUE(m_program->keys().changed());
    EXPECT_EQ(m_data.read("Keys.dat").find("KEY444444"), std::string::npos);

    // Here the pending change is written: the new key reaches Keys.dat and the flag goes down.
    m_program->saveChangedLists();
    EXPECT_NE(m_data.read("Keys.dat").find("KEY444444"), std::string::npos);
    EXPECT_FALSE(m_program->keys().changed());
}

// The save runs through keys, rules and known addressees and stops at the first failure. The keys
// are written and lose their mark; the rules fail; the known list is not written. The last two
// keep their marks, so a later save can still write them.
TEST_F(ManagementWindowTest, FailingStepEndsTheSaveThere) {
    // A directory where the rules' temporary file must go makes their save fail.
    m_data.write("WelcomeRules.dat.tmp/blocker", "x");
    const std::string rulesFile = m_data.read("WelcomeRules.dat");
    const std::string knownFile = m_data.read("Known.dat");
    window().openPage(ManagementPage::Keys);
    tables().keys.erase(keyRow("KEY333333"));
    window().markEdited(EditedMark::Keys);
    // Which row goes does not matter here; the erased rows just make the tables differ from the
    // files.
    tables().rules.erase(0);
    window().markEdited(EditedMark::Rules);
    tables().known.erase(0);
    window().markEdited(EditedMark::Known);

    EXPECT_FALSE(window().save());
    EXPECT_FALSE(window().marks().keys);
    EXPECT_EQ(m_data.read("Keys.dat").find("KEY333333"), std::string::npos);
    EXPECT_TRUE(window().marks().rules);
    EXPECT_TRUE(window().marks().known);
    // The failure comes at the temporary file, so the existing rules file keeps its old content.
    EXPECT_EQ(m_data.read("WelcomeRules.dat"), rulesFile);
    EXPECT_EQ(m_data.read("Known.dat"), knownFile);
    // The user is told of the failure, and the save command stays available because marks remain.
    EXPECT_FALSE(m_ui.messages().empty());
    EXPECT_TRUE(window().commands().save);
}

TEST_F(ManagementWindowTest, DeletingAKeyAsksAndHonoursBothAnswers) {
    const std::string deleteKey(texts::msg::kDoYouReallyWantToDeleteKey);
    const std::string inUse(texts::msg::kKeysInUseDeleteAnyway);
    // The answers are handed out in the order of the questions. The expected questions are listed
    // in full, so a question too many or too few fails the case as well.
    struct Case {
        const char* name;
        std::string key;
        std::vector<bool> answers;
        std::vector<std::string> questions;
        bool keyDeleted;
        bool knownChanged;
    };
    // KEY111111 is Ann's single key and draws the second question. KEY333333 stands second in
    // Bob's string; for it one question is expected and the known table stays as it was.
    const std::vector<Case> cases = {
        {"unused key, No", "KEY333333", {false}, {deleteKey}, false, false},
        {"unused key, Yes", "KEY333333", {true}, {deleteKey}, true, false},
        {"key in use, No to the first", "KEY111111", {false}, {deleteKey}, false, false},
        {"key in use, No to the second",
         "KEY111111",
         {true, false},
         {deleteKey, inUse},
         false,
         false},
        {"key in use, Yes to both", "KEY111111", {true, true}, {deleteKey, inUse}, true, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Brings back the rows and clears the marks of the case before. It works because no case
        // saves, so the shared lists still hold the three keys.
        window().undo();
        m_ui.clear();
        window().openPage(ManagementPage::Keys);
        // Copies of the rows, since deleteRows() changes the tables in place. Comparing whole
        // vectors also notices a changed order.
        const std::vector<KeyRow> keysBefore = tables().keys.rows();
        const std::vector<FriendRow> knownBefore = tables().known.rows();
        // No rows are selected on this page, so deleteRows() works on the current row.
        tables().keys.setCurrentRow(keyRow(item.key));
        m_ui.setNextAnswers(item.answers);

        window().deleteRows();
        EXPECT_EQ(m_ui.questions(), item.questions);
        const bool keyThere = find(tables().keys, [&](const KeyRow& row) {
                                  return row.PostBoxName == item.key;
                              }).has_value();
        EXPECT_EQ(keyThere, !item.keyDeleted);
        EXPECT_EQ(window().marks().keys, item.keyDeleted);
        EXPECT_EQ(window().marks().known, item.knownChanged);
        if (!item.keyDeleted) {
            EXPECT_EQ(tables().keys.rows(), keysBefore);
        }
        if (item.knownChanged) {
            // Deleting a key that is in use also takes its name out of the known rows; otherwise
            // they would refer to a key that no longer exists.
            for (const FriendRow& row : tables().known.rows()) {
                EXPECT_EQ(row.MyKeyForHim.find(item.key), std::string::npos) << row.FriendName;
            }
        } else {
            EXPECT_EQ(tables().known.rows(), knownBefore);
        }
        // Nothing reaches the shared lists before Save.
        EXPECT_EQ(m_program->keys().size(), 3u);
    }
}

TEST_F(ManagementWindowTest, DeletingSelectedBlockEntriesAsksForEach) {
    window().openPage(ManagementPage::BlockList);
    // The indexes are collected in the order a, b, c, and the questions are expected in that
    // order. They all refer to the table before any row is deleted.
    std::vector<std::size_t> selected;
    for (const char* address : {"a@spam.test", "b@spam.test", "c@spam.test"}) {
        selected.push_back(find(tables().blockList, [&](const ABlockList& row) {
                               return row.AddressField == address;
                           }).value());
    }
    tables().blockList.setSelectedRows(selected);
    m_ui.setNextAnswers({true, false, true});

    window().deleteRows();
    const std::string prefix(texts::msg::kDoYouReallyWantToDeleteBlockRule);
    EXPECT_EQ(m_ui.questions(),
              (std::vector<std::string>{prefix + "a@spam.test?", prefix + "b@spam.test?",
                                        prefix + "c@spam.test?"}));
    EXPECT_EQ(blockAddresses(), (std::vector<std::string>{"b@spam.test", "d@spam.test"}));
    EXPECT_TRUE(window().marks().block);
    // The shared list still has its four entries while the table has two; save() brings it down to
    // two.
    EXPECT_EQ(m_program->blockList().snapshot().size(), 4u);

    ASSERT_TRUE(window().save());
    EXPECT_EQ(m_program->blockList().snapshot().size(), 2u);
    EXPECT_EQ(m_data.read("BlockList.dat").find("a@spam.test"), std::string::npos);
}

TEST_F(ManagementWindowTest, DeletingTheCurrentBlockEntryWithoutSelection) {
    window().openPage(ManagementPage::BlockList);
    // setCurrentRow() takes an optional index, so the result of find() goes in directly. With
    // nothing selected, the current row is the one that gets deleted.
    tables().blockList.setCurrentRow(find(tables().blockList, [](const ABlockList& row) {
        return row.AddressField == "d@spam.test";
    }));
    m_ui.setNextAnswers({true});
    window().deleteRows();
    EXPECT_EQ(blockAddresses(),
              (std::vector<std::string>{"a@spam.test", "b@spam.test", "c@spam.test"}));
}

TEST_F(ManagementWindowTest, CommandsFollowTheCurrentListAndTheFocus) {
    struct Case {
        ManagementPage page;
        bool current;  // the page's table has a current row
        bool newItem;
        bool edit;
        bool remove;
        bool selectAll;
    };
    // A new item depends on the page alone, while edit and remove also need a current row. Select
    // all is offered on the block list and on the quarantine, candidates and deleted pages, even
    // when their tables are empty. The two options pages offer none of the four.
    const std::vector<Case> cases = {
        {ManagementPage::Keys, true, true, true, true, false},
        {ManagementPage::Keys, false, true, false, false, false},
        {ManagementPage::Known, true, true, true, true, false},
        {ManagementPage::WelcomeRules, false, true, false, false, false},
        {ManagementPage::BlockList, true, true, true, true, true},
        {ManagementPage::Quarantine, false, false, false, false, true},
        {ManagementPage::Candidates, false, false, false, false, true},
        {ManagementPage::Deleted, false, false, false, false, true},
        {ManagementPage::IncomingMail, false, false, false, false, false},
        {ManagementPage::ChallengeResponse, false, false, false, false, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(static_cast<int>(item.page));
        window().openPage(item.page);
        const std::optional<std::size_t> row =
            item.current ? std::optional<std::size_t>(0) : std::nullopt;
        // The four editable tables get the same setting, so whichever page is open finds its own
        // table in the state the case asks for.
        tables().keys.setCurrentRow(row);
        tables().known.setCurrentRow(row);
        tables().rules.setCurrentRow(row);
        tables().blockList.setCurrentRow(row);
        const CommandState state = window().commands();
        EXPECT_EQ(state.newItem, item.newItem);
        EXPECT_EQ(state.edit, item.edit);
        EXPECT_EQ(state.remove, item.remove);
        EXPECT_EQ(state.selectAll, item.selectAll);
        // No table has been marked as edited yet, so there is nothing to save on any of these
        // pages.
        EXPECT_FALSE(state.save);
        EXPECT_FALSE(state.modes) << "no account in slot 0";
    }

    window().openPage(ManagementPage::Keys);
    tables().keys.setCurrentRow(0);
    window().markEdited(EditedMark::Keys);
    EXPECT_TRUE(window().commands().save);
    EXPECT_TRUE(window().commands().copyKey);

    // Losing the focus empties the current list and turns these commands off, although the mark
    // and the current row remain.
    window().listViewFocus(ManagementPage::Keys, false);
    const CommandState lost = window().commands();
    EXPECT_EQ(window().currentList(), "");
    EXPECT_FALSE(lost.save || lost.undo || lost.newItem || lost.edit || lost.remove);
    // A session's change is no update of the commands.
    {
        const auto held = m_program->blockList().lock();
        // The notification carries an empty entry and the list itself is unchanged. It is there to
        // get a posted task run while the focus is away; that task must not turn the save command
        // on again.
        m_program->blockList().notify({BlockListChange::Kind::Expired, {}});
    }
    m_tasks.runAll();
    EXPECT_FALSE(window().commands().save);

    // With the focus back, the commands follow from the mark and the current row that were kept
    // all along.
    window().listViewFocus(ManagementPage::Keys, true);
    EXPECT_EQ(window().currentList(), "KEYS");
    EXPECT_TRUE(window().commands().save);
    EXPECT_TRUE(window().commands().edit);
}

TEST_F(ManagementWindowTest, SearchWithoutHitsCountsZeroAndKeepsThePagesFilters) {
    window().filterOf(ManagementPage::Keys) = PageFilter{"Al", 1};
    window().applyFilter(ManagementPage::Keys);
    window().filterOf(ManagementPage::BlockList) = PageFilter{"b@", 0};
    window().applyFilter(ManagementPage::BlockList);
    const std::size_t keysShown = tables().keys.shownCount();
    const std::size_t blockShown = tables().blockList.shownCount();
    ASSERT_EQ(keysShown, 1u);
    ASSERT_EQ(blockShown, 1u);

    // The search counts over all rows, not the filtered ones: the keys line says "of 3" although
    // one key is shown. Afterwards the pages' own filters have to be in force again.
    const std::vector<SearchResultLine> lines = window().searchEverywhere("no-such-text");
    struct Expected {
        const char* caption;
        const char* text;
    };
    // The order of the lines is checked as well, and tables without a hit still get a line. The
    // double space is part of the text.
    const std::vector<Expected> expected = {
        {"Quarantine:", "0 of 0  row(s) are found"},
        {"Add to Known?:", "0 of 0  row(s) are found"},
        {"Deleted messages:", "0 of 0  row(s) are found"},
        {"Incoming mail log:", "0 of 0  row(s) are found"},
        {"Outgoing mail log:", "0 of 0  row(s) are found"},
        {"MailBoxes Keys:", "0 of 3  row(s) are found"},
        {"Known:", "0 of 2  row(s) are found"},
        {"\"Welcome\" rules:", "0 of 2  row(s) are found"},
        {"Block list:", "0 of 4  row(s) are found"},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        SCOPED_TRACE(expected[index].caption);
        EXPECT_EQ(lines[index].caption, expected[index].caption);
        EXPECT_EQ(lines[index].text, expected[index].text);
        EXPECT_FALSE(lines[index].clickable());
    }

    EXPECT_EQ(window().filterOf(ManagementPage::Keys).text, "Al");
    EXPECT_EQ(window().filterOf(ManagementPage::Keys).choice, 1);
    EXPECT_EQ(tables().keys.shownCount(), keysShown);
    EXPECT_EQ(tables().blockList.shownCount(), blockShown);
    EXPECT_EQ(window().filterOf(ManagementPage::BlockList).text, "b@");

    // A black line does nothing when clicked.
    window().openPage(ManagementPage::Known);
    window().openSearchResult(lines[5], "no-such-text");
    EXPECT_EQ(window().page(), ManagementPage::Known);
    EXPECT_EQ(window().filterOf(ManagementPage::Keys).text, "Al");
    // An empty search text gives no lines at all, instead of lines that count every row as found.
    EXPECT_TRUE(window().searchEverywhere("").empty());
}

TEST_F(ManagementWindowTest, ClickingAFoundLineOpensThePageWithTheSearchText) {
    // This filter would hide KEY111111. Opening the result has to replace its text and also set
    // its choice back to 0, or the found row might not be shown.
    window().filterOf(ManagementPage::Keys) = PageFilter{"Gamma", 2};
    window().applyFilter(ManagementPage::Keys);
    // "KEY1111" is the beginning of KEY111111 alone, so one of the three keys is found.
    const std::vector<SearchResultLine> lines = window().searchEverywhere("KEY1111");
    const auto keys = std::find_if(lines.begin(), lines.end(), [](const SearchResultLine& line) {
        return line.page == ManagementPage::Keys;
    });
    ASSERT_NE(keys, lines.end());
    EXPECT_EQ(keys->text, "1 of 3  row(s) are found");
    ASSERT_TRUE(keys->clickable());

    window().openSearchResult(*keys, "KEY1111");
    EXPECT_EQ(window().page(), ManagementPage::Keys);
    EXPECT_EQ(window().filterOf(ManagementPage::Keys).text, "KEY1111");
    EXPECT_EQ(window().filterOf(ManagementPage::Keys).choice, 0);
    EXPECT_EQ(tables().keys.shownCount(), 1u);
}

TEST_F(ManagementWindowTest, SearchFollowsTheCaseSensitivitySetting) {
    struct Case {
        bool caseSensitive;
        const char* text;
        const char* keysLine;
    };
    // The same small-letter text finds the key at first and no longer does once case counts. The
    // last case shows that a case-sensitive search still finds the exact spelling.
    for (const Case& item : {Case{false, "key111111", "1 of 3  row(s) are found"},
                             Case{true, "key111111", "0 of 3  row(s) are found"},
                             Case{true, "KEY111111", "1 of 3  row(s) are found"}}) {
        SCOPED_TRACE(item.text);
        window().setSearchCaseSensitive(item.caseSensitive);
        // The setting goes directly into the program's options; no save() is needed for the search
        // to follow it.
        EXPECT_EQ(m_program->options().general.SearchCaseSensivity, item.caseSensitive);
        const std::vector<SearchResultLine> lines = window().searchEverywhere(item.text);
        const auto keys = std::find_if(
            lines.begin(), lines.end(),
            [](const SearchResultLine& line) { return line.page == ManagementPage::Keys; });
        ASSERT_NE(keys, lines.end());
        EXPECT_EQ(keys->text, item.keysLine);
    }
}

TEST_F(ManagementWindowTest, SearchReadsTheLogsAndEmptiesTheirTablesAfterCounting) {
    // Written after the window was filled, so the search has to read the log file itself. One of
    // the two lines contains the key name.
    m_data.write("IncomingMail.log", formatLogLine({2, 45000.5, "Message from KEY111111 passed"}) +
                                         "\r\n" + formatLogLine({0, 45000.6, "Check started"}) +
                                         "\r\n");
    const std::vector<SearchResultLine> lines = window().searchEverywhere("KEY111111");
    const auto incoming = std::find_if(
        lines.begin(), lines.end(),
        [](const SearchResultLine& line) { return line.log == SearchResultLine::Log::Incoming; });
    ASSERT_NE(incoming, lines.end());
    EXPECT_EQ(incoming->text, "1 of 2  row(s) are found");
    // The log rows are loaded for counting and dropped again, so a search does not leave log
    // tables filled.
    EXPECT_TRUE(tables().incomingLog.empty());

    // Opening the line loads the log anew: both rows are in the table, and the search text as
    // filter leaves one of them shown.
    window().openSearchResult(*incoming, "KEY111111");
    EXPECT_EQ(tables().incomingLog.rows().size(), 2u);
    EXPECT_EQ(tables().incomingLog.shownCount(), 1u);
    window().closeLog(SearchResultLine::Log::Incoming);
    EXPECT_TRUE(tables().incomingLog.empty());
}

TEST_F(ManagementWindowTest, BlankMaxLogSizeEndsTheSaveWithoutWritingTheOptions) {
    const std::string mailOptions = m_data.read("MailOptions.ini");
    window().openPage(ManagementPage::IncomingMail);
    // An empty shellLife is accepted and ends up as 30, while a blank incomingMaxLogSize is an
    // error. The single message below shows that just the second one was reported.
    window().mailOptionsPage().shellLife = "";
    window().mailOptionsPage().incomingMaxLogSize = " ";
    window().optionsPageChanged(ManagementPage::IncomingMail);

    EXPECT_FALSE(window().save());
    // The failed save keeps the mark and leaves the options file alone, so the user can correct
    // the field and save again.
    EXPECT_TRUE(window().marks().mailOptions);
    EXPECT_EQ(m_data.read("MailOptions.ini"), mailOptions);
    const auto messages = m_ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    // The message quotes the text as it was typed, here a single space.
    EXPECT_EQ(messages[0].text, "' ' is not a valid integer value");

    m_ui.clear();
    // The page keeps its state after the failed save, so correcting this one field is enough.
    window().mailOptionsPage().incomingMaxLogSize = "250";
    ASSERT_TRUE(window().save());
    EXPECT_FALSE(window().marks().mailOptions);
    EXPECT_EQ(m_program->options().incoming.ShellLife, 30);
    EXPECT_EQ(m_program->options().incoming.MaxLogSize, 250);
    const std::string written = m_data.read("MailOptions.ini");
    EXPECT_NE(written.find("ShellLife=30"), std::string::npos);
    EXPECT_NE(written.find("MaxLogSize=250"), std::string::npos);
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(ManagementWindowTest, OptionsChangesCountOnlyWhileTheirPageIsCurrent) {
    struct Case {
        ManagementPage open;
        ManagementPage changed;
        bool mail;
        bool challenge;
        bool backCopy;
    };
    // A change reported for a page that is not open is ignored, as in the first and fourth case.
    // Incoming mail and logs share the mark of the mail options; challenge-response and tools have
    // marks of their own.
    const std::vector<Case> cases = {
        {ManagementPage::Keys, ManagementPage::IncomingMail, false, false, false},
        {ManagementPage::IncomingMail, ManagementPage::IncomingMail, true, false, false},
        {ManagementPage::Logs, ManagementPage::Logs, true, false, false},
        {ManagementPage::OutgoingMail, ManagementPage::ChallengeResponse, false, false, false},
        {ManagementPage::ChallengeResponse, ManagementPage::ChallengeResponse, false, true, false},
        {ManagementPage::Tools, ManagementPage::Tools, false, false, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(static_cast<int>(item.open));
        // Clears the mark set by the case before, which would otherwise still be there.
        window().undo();
        window().openPage(item.open);
        window().optionsPageChanged(item.changed);
        EXPECT_EQ(window().marks().mailOptions, item.mail);
        EXPECT_EQ(window().marks().challengeOptions, item.challenge);
        EXPECT_EQ(window().marks().backCopyDir, item.backCopy);
    }
}

TEST_F(ManagementWindowTest, UndoShowsTheOptionsAgain) {
    window().openPage(ManagementPage::OutgoingMail);
    window().mailOptionsPage().lifeTime = "999";
    window().optionsPageChanged(ManagementPage::OutgoingMail);
    window().undo();
    // undo() writes the option's value over the typed "999", so the page shows what the program
    // really uses.
    EXPECT_EQ(window().mailOptionsPage().lifeTime,
              std::to_string(m_program->options().outgoing.LifeTime));
    EXPECT_FALSE(window().marks().mailOptions);
}

TEST_F(ManagementWindowTest, BlockListChangeOfASessionReachesTheTableOnlyThroughThePostedTask) {
    // A real thread plays the session. Change and notification happen under one hold of the lock,
    // and the notification carries the new entry along.
    std::thread session([this] {
        BlockList& list = m_program->blockList();
        const auto held = list.lock();
        list.modify(
            [](std::vector<ABlockList>& entries) { entries.push_back(block("e@spam.test")); });
        list.notify({BlockListChange::Kind::Added, block("e@spam.test")});
    });
    session.join();
    // The join comes first, so this read cannot race with the session. The shared list has five
    // entries by now, but the table still has four.
    EXPECT_EQ(tables().blockList.rows().size(), 4u);

    m_tasks.runAll();
    EXPECT_EQ(blockAddresses(),
              (std::vector<std::string>{"a@spam.test", "b@spam.test", "c@spam.test", "d@spam.test",
                                        "e@spam.test"}));
}

// A session that gives a new addressee a key adds both to the shared lists while the
// user edits the keys page; saving the page must keep them, not replace the lists by the
// tables as they were before the session.
TEST_F(ManagementWindowTest, KeysAndKnownAddedBySessionsSurviveASaveOfTheirPages) {
    window().openPage(ManagementPage::Keys);
    const std::size_t index = keyRow("KEY111111");
    KeyRow edited = tables().keys.row(index);
    edited.Description = "Edited by the user";
    tables().keys.update(index, edited);
    // Both lists are marked, although just a key was edited, so that save() writes the known
    // addressees from their table too. A table without the session's additions would then lose
    // them.
    window().markEdited(EditedMark::Keys);
    window().markEdited(EditedMark::Known);

    std::thread session([this] {
        // append() does its own notifying, unlike the block list, where the session calls notify()
        // after modify().
        m_program->keys().append(key("KEY444444", "Automatically created for carl@example.org"));
        m_program->known().append(known("carl@example.org", "carl@example.org", "KEY444444"));
    });
    session.join();
    // Tables belong to the window's thread. A row already there would mean that the session's
    // thread had touched the table.
    EXPECT_EQ(tables().keys.rowCount(), 3u) << "changed off the window thread";

    m_tasks.runAll();
    m_tasks.runAll();  // a repeated notification must not add a second row
    ASSERT_EQ(tables().keys.rowCount(), 4u);
    ASSERT_EQ(tables().known.rowCount(), 3u);
    // The added row is last in rows(), whatever place the sort gives it on the screen.
    const FriendRow& carl = tables().known.rows().back();
    EXPECT_EQ(carl.FriendEMail, "carl@example.org");
    // With a single key in the string, that key is also the default one of the new row.
    EXPECT_EQ(carl.MyKeyForHimDefault, "KEY444444");
    EXPECT_EQ(carl.MyKeyForHimState, 1);

    ASSERT_TRUE(window().save());
    const std::string keysFile = m_data.read("Keys.dat");
    EXPECT_NE(keysFile.find("KEY444444"), std::string::npos);
    // Both changes have to be in the file: the session's new key and the user's edit made before
    // it arrived.
    EXPECT_NE(keysFile.find("Edited by the user"), std::string::npos);
    EXPECT_NE(m_data.read("Known.dat").find("carl@example.org"), std::string::npos);
}

TEST_F(ManagementWindowTest, AKeyAppendedBeforeARefillIsNotShownTwice) {
    m_program->keys().append(key("KEY555555", "Late"));
    window().undo();  // nothing edited: the tables stay
    // The refill already brings in KEY555555 while the task posted by append() is still waiting.
    // When that task runs, it has to notice that the key is there; adding it blindly would give
    // five rows instead of four.
    ShowKeys(tables().keys, m_program->keys(), 45001);
    m_tasks.runAll();
    EXPECT_EQ(tables().keys.rowCount(), 4u);
}

TEST_F(ManagementWindowTest, QuarantineViewChangeReachesTheTableThroughThePostedTask) {
    QuarantineViewRow row;
    row.Recno = 7;
    row.KarantinFrom = "someone@example.org";
    {
        QuarantineView& view = m_program->quarantineView();
        const auto held = view.lock();
        view.rows().push_back(row);
        // The first list holds added rows, the second the record numbers of removed ones. The row
        // is passed along as a copy, so the task need not look it up in the view.
        view.notify({{row}, {}});
    }
    EXPECT_TRUE(tables().quarantine.empty());
    m_tasks.runAll();
    ASSERT_EQ(tables().quarantine.rows().size(), 1u);
    EXPECT_EQ(tables().quarantine.row(0).KarantinFrom, "someone@example.org");

    {
        QuarantineView& view = m_program->quarantineView();
        const auto held = view.lock();
        view.rows().clear();
        // A removal names just the Recno. The row added above has Recno 7, so this takes it out of
        // the table again.
        view.notify({{}, {7}});
    }
    m_tasks.runAll();
    EXPECT_TRUE(tables().quarantine.empty());
}

TEST_F(ManagementWindowTest, TaskPostedAfterTheWindowIsGoneDoesNothing) {
    {
        // Leaves a task waiting that was meant for the window, which is then destroyed. The task
        // has to find out that the window is gone; touching its tables would be a use of freed
        // memory. The test has no expectation of its own and passes when runAll() returns.
        const auto held = m_program->blockList().lock();
        m_program->blockList().notify({BlockListChange::Kind::Added, block("e@spam.test")});
    }
    m_window.reset();
    m_tasks.runAll();
}

TEST_F(ManagementWindowTest, ClearingALogAsksFirst) {
    m_data.write("IncomingMail.log", "kept\r\n");
    // No comes first, because the file has to survive it to be there for the Yes.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        m_ui.clear();
        m_ui.setNextAnswers({answer});
        window().clearLog(SearchResultLine::Log::Incoming);
        EXPECT_EQ(m_ui.questions(),
                  (std::vector<std::string>{std::string(texts::msg::kDoYouReallyWantToClearLog)}));
        EXPECT_EQ(m_data.exists("IncomingMail.log"), !answer);
    }
}

TEST_F(ManagementWindowTest, HelpFileOfAPage) {
    m_data.write("help/eng/keys1.htm", "<html></html>");
    // The result is an optional path: it is set when the page's file exists, and no message
    // appears then.
    EXPECT_EQ(window().helpFile(ManagementPage::Keys), m_data.path("help/eng/keys1.htm"));
    EXPECT_TRUE(m_ui.messages().empty());

    // No file was written for this page, so the result is empty and the user gets exactly one
    // error message.
    EXPECT_FALSE(window().helpFile(ManagementPage::Known));
    const auto messages = m_ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages[0].text, "Help file not found.");
}

TEST_F(ManagementWindowTest, TitleAndHintShowTheMode) {
    // Without an account the program stays in Stop, and both texts follow from that mode.
    EXPECT_EQ(window().mode(), Mode::Stop);
    EXPECT_EQ(window().windowTitle(), texts::caption::kTitleNotActive);
    EXPECT_EQ(window().trayHint(), texts::caption::kTrayHintNotActive);
}

TEST_F(ManagementWindowTest, SideListsOfTheCurrentKeyAndKnownAddressee) {
    // No page is opened here: the side lists follow the current rows of the tables. KEY333333 is
    // the second name in Bob's string, so a comparison with the whole string or its beginning
    // would miss him.
    tables().keys.setCurrentRow(keyRow("KEY333333"));
    EXPECT_EQ(window().knownsUsingCurrentKey(), (std::vector<std::string>{"Bob"}));
    tables().known.setCurrentRow(
        find(tables().known, [](const FriendRow& row) { return row.FriendName == "Bob"; }));
    // The joined string is split into its names again, in the order in which they are stored.
    EXPECT_EQ(window().keysOfCurrentKnown(), (std::vector<std::string>{"KEY222222", "KEY333333"}));
}

}  // namespace
}  // namespace kestrova
