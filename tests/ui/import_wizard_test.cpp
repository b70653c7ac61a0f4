// The import wizard over a started program on the demo data: its two pages and buttons,
// the key choice per row, the navigator, and what "&Save" and "&Cancel" leave in the
// window's tables and the list files.

#include "ui/import_wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/texts.h"
#include "lists/key_list.h"
#include "lists/known_list.h"
#include "lists/welcome_rule_list.h"
#include "management/management_window.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/demo_data.h"
#include "support/no_browser_history.h"
#include "support/temp_data_dir.h"
#include "ui/import_key_dialog.h"

namespace kestrova {
namespace {

// Sets only name and address; the key fields keep their defaults, as for a row whose key was not
// chosen yet.
ImportAddressRow addressRow(const std::string& name, const std::string& email) {
    ImportAddressRow row;
    row.FriendName = name;
    row.FriendEMail = email;
    return row;
}

// Drives the real wizard on a real program in a temporary directory, so a test can compare three
// places after a save: the program's lists, the window's tables and the files. Each test calls
// open() itself, because the rows differ.
class ImportWizardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeDemoData(m_data.dir()).problems.empty());
        m_program = std::make_unique<Program>(m_data.dir(), m_ui, systemRandom(), m_hooks,
                                              std::make_unique<test::NoBrowserHistory>());
        ASSERT_EQ(m_program->startUp(), Program::StartResult::Running);
        // Changes of the lists reach the tables later, as in the running window.
        m_window = std::make_unique<ManagementWindow>(
            *m_program, m_ui, [this](std::function<void()> task) {
                QMetaObject::invokeMethod(
                    &m_postContext, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
            });
        m_window->fillTables();
        // Start-up messages are dropped, so that a test can compare the complete list of what the
        // wizard reported.
        m_ui.clear();
    }

    // The wizard works on the window and the window on the program, so they go in that order. If
    // SetUp stopped early, the program may be missing.
    void TearDown() override {
        m_wizard.reset();
        m_window.reset();
        if (m_program) {
            m_program->shutDown();
        }
    }

    // Uses show() and not exec(), so the call returns and the test can press buttons and read
    // result() afterwards. A second call replaces the wizard of the first.
    void open(std::vector<ImportAddressRow> rows) {
        m_wizard = std::make_unique<ImportWizard>(
            *m_window, "Import addresses from Microsoft Outlook", std::move(rows));
        m_wizard->show();
        // Lets the show and layout events run, since the tests take cell positions from the grid
        // and send mouse clicks there.
        QApplication::processEvents();
    }
    template <typename Widget>
    Widget& child(const char* name) {
        auto* widget = m_wizard->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return *widget;
    }
    void click(const char* button) { child<QPushButton>(button).click(); }
    // The open cell editor of the grid.
    QLineEdit* editor() const {
        // The view disposes of a closed editor with deleteLater(). Without delivering those
        // deletions here, an editor already closed would still be found as a child of the
        // viewport.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_wizard->grid().viewport()->findChild<QLineEdit*>();
    }
    void navigate(const char* button) {
        // The joined name is a temporary that lives until the end of the statement, so c_str()
        // stays valid during the lookup.
        child<QToolButton>((std::string("navigator-") + button).c_str()).click();
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& message : m_ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const ImportAddressRow& row : m_wizard->rows()) {
            names.push_back(row.FriendName);
        }
        return names;
    }
    // Runs the posted list changes.
    static void settle() {
        // Several rounds, because a task that runs may post another one, which a single pass could
        // leave waiting.
        for (int round = 0; round < 3; ++round) {
            QApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }

    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    StartupHooks m_hooks;
    // Target of the queued tasks. It stands before the program and the window, so it is destroyed
    // after them.
    QObject m_postContext;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_window;
    // Null until open() is called.
    std::unique_ptr<ImportWizard> m_wizard;
};

// Walks forward, back and forward again, so the buttons are checked for changing back as well as
// for changing once.
TEST_F(ImportWizardTest, NextPriorAndSaveFollowThePage) {
    open({addressRow("Ann", "ann@example.org")});
    EXPECT_EQ(m_wizard->windowTitle(), "Import addresses from Microsoft Outlook");
    struct Step {
        const char* press;  // nullptr: as opened
        bool settings;
    };
    // The first entry presses nothing and checks the state right after opening: on the rows page
    // only "nextPage" is enabled, on the settings page only "priorPage" and "save".
    const Step steps[] = {
        {nullptr, false}, {"nextPage", true}, {"priorPage", false}, {"nextPage", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.press == nullptr ? "opened" : step.press);
        if (step.press != nullptr) {
            click(step.press);
        }
        EXPECT_EQ(m_wizard->onSettingsPage(), step.settings);
        EXPECT_EQ(child<QPushButton>("save").isEnabled(), step.settings);
        EXPECT_EQ(child<QPushButton>("priorPage").isEnabled(), step.settings);
        EXPECT_EQ(child<QPushButton>("nextPage").isEnabled(), !step.settings);
    }
    EXPECT_EQ(child<QPushButton>("save").text(), "&Save");
    EXPECT_EQ(child<QPushButton>("cancelWizard").text(), "&Cancel");

    // The rule kind is chosen only for rules; e-mail is the default.
    EXPECT_TRUE(child<QCheckBox>("addToKnown").isChecked());
    EXPECT_FALSE(child<QCheckBox>("createRules").isChecked());
    EXPECT_TRUE(child<QRadioButton>("ruleForEmail").isChecked());
    // The default kind is already checked although both kinds are disabled; switching the rules on
    // only makes the choice available.
    EXPECT_FALSE(child<QRadioButton>("ruleForName").isEnabled());
    child<QCheckBox>("createRules").setChecked(true);
    EXPECT_TRUE(child<QRadioButton>("ruleForName").isEnabled());
    child<QCheckBox>("createRules").setChecked(false);
    EXPECT_FALSE(child<QRadioButton>("ruleForEmail").isEnabled());
}

TEST_F(ImportWizardTest, TheKeyDialogsChoiceIsWrittenIntoTheRow) {
    open({addressRow("Ann", "ann@example.org"), addressRow("Bob", "bob@example.net")});
    // Built by the function that makes the choices from the program's keys, so the position in
    // this list is also the row expected in the dialog.
    const std::vector<ImportKeyChoice> expected = ImportKeyChoices(m_program->keys());
    // Guards the search for a real key below, which needs at least one entry beyond the fixed
    // ones.
    ASSERT_GT(expected.size(), 2u) << "the demo keys follow the two fixed choices";
    const auto autoKey = std::find_if(expected.begin(), expected.end(),
                                      [](const auto& c) { return c.key == kImportAutoKey; });
    ASSERT_NE(autoKey, expected.end());
    // The first entry that is neither "no key" nor "auto generate" stands for an existing key.
    const auto someKey = std::find_if(expected.begin(), expected.end(), [](const auto& c) {
        return c.key != kImportAutoKey && c.key != kImportNoKey;
    });
    ASSERT_NE(someKey, expected.end());

    struct Answer {
        int row;  // the entry chosen, -1: keep the first
        bool ok;
    };
    // Each dialog takes one answer from the front, so the test must set one before every step that
    // opens a dialog.
    std::vector<Answer> answers;
    std::vector<QStringList> shown;
    std::vector<int> firstCurrent;
    // Runs in place of the modal dialog and returns what the user would have pressed: true for OK,
    // false for Cancel. It records the entries and the current row before it applies the answer,
    // so the records show the dialog as it was opened.
    m_wizard->setKeyDialogRunner([&](ImportKeyDialog& dialog) {
        QStringList texts;
        for (int i = 0; i < dialog.list().count(); ++i) {
            texts << dialog.list().item(i)->text();
        }
        shown.push_back(texts);
        firstCurrent.push_back(dialog.list().currentRow());
        EXPECT_EQ(dialog.windowTitle(), "Select the key for Known");
        const Answer answer = answers.front();
        answers.erase(answers.begin());
        if (answer.row >= 0) {
            dialog.list().setCurrentRow(answer.row);
        }
        return answer.ok;
    });

    QTableView& grid = m_wizard->grid();
    // Column 2 holds the key. The rectangles are in viewport coordinates, which is why the clicks
    // below go to the viewport and not to the grid.
    const QRect keyCell = grid.visualRect(grid.model()->index(0, 2));
    const QRect secondKeyCell = grid.visualRect(grid.model()->index(1, 2));
    // An empty rectangle would mean the grid has no layout yet, and the clicks would miss the
    // cell.
    ASSERT_FALSE(keyCell.isEmpty());

    // A double-click on the key cell, OK on "Auto generate key".
    answers = {{static_cast<int>(autoKey - expected.begin()), true}};
    // Forty pixels left of the middle, to stay clear of the button at the right end of the cell.
    const QPoint onText = keyCell.center() - QPoint(40, 0);
    // The single click must not open the dialog, so the answer set above is still waiting for the
    // double-click.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, onText);
    EXPECT_TRUE(shown.empty()) << "a click beside the button opens nothing";
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, onText);
    ASSERT_EQ(shown.size(), 1u);
    // ASSERT, as the loop indexes the shown texts by the positions of the expected list.
    ASSERT_EQ(shown[0].size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[0][static_cast<qsizetype>(i)].toStdString(), expected[i].shown);
    }
    EXPECT_EQ(firstCurrent[0], 0);
    // The choice is stored twice in the row: the key value that the import works with, and the
    // text that the grid shows.
    EXPECT_EQ(m_wizard->rows()[0].FriendKey, kImportAutoKey);
    EXPECT_EQ(m_wizard->rows()[0].FriendKeyFor, texts::names::kImportAutoGenerateKey);
    EXPECT_EQ(grid.model()->index(0, 2).data().toString().toStdString(),
              texts::names::kImportAutoGenerateKey);

    // The ellipsis button of the second row, OK on an existing key.
    answers = {{static_cast<int>(someKey - expected.begin()), true}};
    // Three pixels inside the right edge hits the button, where a single click is enough. The row
    // changed is the one clicked.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      QPoint(secondKeyCell.right() - 3, secondKeyCell.center().y()));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(m_wizard->rows()[1].FriendKey, someKey->key);
    EXPECT_EQ(m_wizard->rows()[1].FriendKeyFor, someKey->shown);

    // Return on the key cell opens the dialog too; Cancel leaves the row as it was.
    answers = {{1, false}};
    // A key press has no position, so the current cell decides which row is meant.
    grid.setCurrentIndex(grid.model()->index(1, 2));
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(m_wizard->rows()[1].FriendKey, someKey->key);
}

// One continuous walk in which each step starts from the row the step before left current, so
// steps cannot be reordered or removed on their own.
TEST_F(ImportWizardTest, TheNavigatorMovesInsertsPostsCancelsAndDeletes) {
    open({addressRow("Ann", "ann@example.org"), addressRow("Bob", "bob@example.net"),
          addressRow("Cid", "cid@example.com")});
    QTableView& grid = m_wizard->grid();
    // The wizard opens on the first row, where "prior" has nowhere to go; "next" is checked in the
    // same way on the last row.
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_FALSE(child<QToolButton>("navigator-prior").isEnabled());
    navigate("last");
    EXPECT_EQ(grid.currentIndex().row(), 2);
    EXPECT_FALSE(child<QToolButton>("navigator-next").isEnabled());
    navigate("prior");
    EXPECT_EQ(grid.currentIndex().row(), 1);
    navigate("first");
    EXPECT_EQ(grid.currentIndex().row(), 0);
    navigate("next");
    EXPECT_EQ(grid.currentIndex().row(), 1);

    // Insert before Bob, typed and posted.
    navigate("insert");
    // The new row takes the place of the current one, index 1, and pushes Bob to index 2. It is in
    // the list at once, with an empty name, before anything is posted.
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "", "Bob", "Cid"}));
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "Dee");
    // Typed text that is not yet in the row counts as a pending change, which enables "post".
    EXPECT_TRUE(child<QToolButton>("navigator-post").isEnabled());
    navigate("post");
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Dee", "Bob", "Cid"}));
    // After posting nothing is pending, so there is nothing left to cancel.
    EXPECT_FALSE(child<QToolButton>("navigator-cancel").isEnabled());

    // An insert cancelled goes again; an edit cancelled keeps the old text.
    navigate("insert");
    navigate("cancel");
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Dee", "Bob", "Cid"}));
    navigate("edit");
    ASSERT_NE(editor(), nullptr);
    // The text goes into the open editor only; cancelling closes it without writing to the row.
    QTest::keyClicks(editor(), "zzz");
    navigate("cancel");
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Dee", "Bob", "Cid"}));

    // The cancelled edit left Dee current at index 1. Deleting her keeps the index, which now
    // means Bob.
    navigate("delete");
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    EXPECT_EQ(grid.currentIndex().row(), 1);
}

TEST_F(ImportWizardTest, SaveWithNothingCheckedKeepsTheWizardAndItsRows) {
    // Kept as a copy, since open() takes its rows by value and the test compares them after the
    // refused save.
    const std::vector<ImportAddressRow> rows = {addressRow("Ann", "ann@example.org")};
    open(rows);
    const std::size_t knownBefore = m_program->known().size();
    click("nextPage");
    // Known is the only option checked by default, so clearing it leaves none.
    child<QCheckBox>("addToKnown").setChecked(false);
    click("save");
    EXPECT_EQ(messages(), std::vector<std::string>{std::string(texts::msg::kCheckOneImportOption)});
    EXPECT_TRUE(m_wizard->isVisible());
    // Rejected is also the value a dialog has before it is closed. Together with the visibility
    // check it shows that the save did not finish the wizard.
    EXPECT_EQ(m_wizard->result(), QDialog::Rejected);
    EXPECT_EQ(m_wizard->rows(), rows);
    // Asks the wizard for its own focus child, which is known even when the window is not the
    // active one.
    EXPECT_EQ(m_wizard->focusWidget(), &child<QCheckBox>("createRules"));
    EXPECT_EQ(m_program->known().size(), knownBefore);
}

TEST_F(ImportWizardTest, SaveAddsKnownKeysAndNumberedRules) {
    // The first row asks for a generated key and the second for none, so a single save covers both
    // ways of filling the known row.
    ImportAddressRow auto_ = addressRow("Ann Lee", "ann@example.org");
    auto_.FriendKey = std::string(kImportAutoKey);
    auto_.FriendKeyFor = std::string(texts::names::kImportAutoGenerateKey);
    open({auto_, addressRow("Jürgen Groß", "juergen@example.de")});
    // New rows are appended, so each count taken here is also the index of the first imported row
    // later on.
    const std::size_t knownRows = m_window->tables().known.rowCount();
    const std::size_t keyRows = m_window->tables().keys.rowCount();
    const std::size_t ruleRows = m_window->tables().rules.rowCount();
    const std::size_t knownBefore = m_program->known().size();

    click("nextPage");
    // The known option stays checked from the default, so this save does both jobs.
    child<QCheckBox>("createRules").setChecked(true);
    click("save");
    EXPECT_FALSE(m_wizard->isVisible());
    EXPECT_EQ(m_wizard->result(), QDialog::Accepted);
    EXPECT_EQ(messages(), std::vector<std::string>{std::string(texts::msg::kImportCompleted)});
    // The lists announce their changes through queued tasks. Only after these have run would a row
    // show up twice if both the import and the notification added it.
    settle();

    // Known addressees in the list, the file and the table (once each, after the list's
    // own notifications arrived).
    EXPECT_EQ(m_program->known().size(), knownBefore + 2);
    const auto& known = m_window->tables().known.rows();
    // ASSERT before indexing the two new rows.
    ASSERT_EQ(known.size(), knownRows + 2);
    EXPECT_EQ(known[knownRows].FriendEMail, "ann@example.org");
    EXPECT_EQ(known[knownRows].FriendComment, "Imported");
    EXPECT_EQ(known[knownRows].MyKeyForHimState, 1);
    EXPECT_EQ(known[knownRows + 1].FriendName, "Jürgen Groß");
    // No key was chosen for the second row, so none may be made up for it.
    EXPECT_TRUE(known[knownRows + 1].MyKeyForHim.empty());
    // Reads the file itself; the test never asks the window to save, so the import must have
    // written it.
    const std::string knownFile = m_data.read("Known.dat");
    EXPECT_NE(knownFile.find("ann@example.org"), std::string::npos);
    EXPECT_NE(knownFile.find("Jürgen Groß"), std::string::npos);

    // The generated key in the keys table and Keys.dat, named in the known row.
    const std::string key = known[knownRows].MyKeyForHim;
    ASSERT_FALSE(key.empty());
    // The short form is the first nine characters of the full key.
    EXPECT_EQ(known[knownRows].MyKeyForHimDefault, key.substr(0, 9));
    ASSERT_EQ(m_window->tables().keys.rowCount(), keyRows + 1);
    EXPECT_EQ(m_window->tables().keys.rows().back().PostBoxName, key);
    EXPECT_NE(m_data.read("Keys.dat").find(key), std::string::npos);

    // Rules named by the growing table, searching "From".
    const auto& rules = m_window->tables().rules.rows();
    ASSERT_EQ(rules.size(), ruleRows + 2);
    // The number is the count of table rows before the rule is added: with 4 rules present, the
    // new ones end in 4 and 5.
    EXPECT_EQ(rules[ruleRows].RuleName, "Rule (E-mail/From:) - " + std::to_string(ruleRows));
    EXPECT_EQ(rules[ruleRows + 1].RuleName,
              "Rule (E-mail/From:) - " + std::to_string(ruleRows + 1));
    EXPECT_EQ(rules[ruleRows].SearchStringWithoutType, "ann@example.org");
    EXPECT_EQ(rules[ruleRows].WhereSearchIndicator, "From");
    // Also shows that the program's list and the table had the same length before the import.
    EXPECT_EQ(m_program->welcomeRules().size(), ruleRows + 2);
    EXPECT_NE(
        m_data.read("WelcomeRules.dat").find("Rule (E-mail/From:) - " + std::to_string(ruleRows)),
        std::string::npos);
    EXPECT_FALSE(m_window->hasUnsavedEdits()) << "the lists were saved by the import";
}

TEST_F(ImportWizardTest, ImportingTheSameAddressTwiceShowsBothAddressees) {
    const std::size_t knownRows = m_window->tables().known.rowCount();
    const std::size_t knownBefore = m_program->known().size();
    // Both rounds use equal rows. The second open() pumps the event loop, so changes posted by the
    // first save can arrive there; settle() below covers those of the second.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        open({addressRow("Ann", "ann@example.org")});
        click("nextPage");
        click("save");
        EXPECT_EQ(m_wizard->result(), QDialog::Accepted);
    }
    settle();
    // The table shows what Known.dat holds, so that a later Save of the page keeps both.
    EXPECT_EQ(m_program->known().size(), knownBefore + 2);
    EXPECT_EQ(m_window->tables().known.rowCount(), knownRows + 2);
}

TEST_F(ImportWizardTest, CancelImportsNothing) {
    open({addressRow("Ann", "ann@example.org")});
    // The whole content is kept, so any rewrite that changes the file is noticed, not just an
    // added address.
    const std::string knownFile = m_data.read("Known.dat");
    const std::size_t knownRows = m_window->tables().known.rowCount();
    // Cancels from the settings page with both options checked, when a save would have had the
    // most to do.
    click("nextPage");
    child<QCheckBox>("createRules").setChecked(true);
    click("cancelWizard");
    // Gives a wrongly posted change the chance to arrive before the tables are compared.
    settle();
    EXPECT_EQ(m_wizard->result(), QDialog::Rejected);
    EXPECT_FALSE(m_wizard->isVisible());
    EXPECT_EQ(m_window->tables().known.rowCount(), knownRows);
    EXPECT_EQ(m_data.read("Known.dat"), knownFile);
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace kestrova
