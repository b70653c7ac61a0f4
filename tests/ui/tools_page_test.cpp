// The "Tools" page over a started program on the demo data, wired as the run with windows
// wires it: the backcopies of the page's directory, creating one around a mode switch,
// deleting, and restoring, which ends the run without the exit's own saves.

#include "ui/tools_page.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/accounts.h"
#include "core/modes.h"
#include "core/texts.h"
#include "management/column_settings.h"
#include "management/management_window.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/demo_data.h"
#include "support/free_port.h"
#include "support/temp_data_dir.h"
#include "ui/gui_run.h"
#include "ui/page_stack.h"
#include "ui/restore_dialog.h"
#include "ui/table_model_view.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using kestrova::test::freeLoopbackPort;

// The demo user's data with accounts that listen on free loopback ports and send no
// challenges, so that the mode switches start and stop real servers.
void prepareData(const test::TempDataDir& data) {
    // The ASSERT macros return from the enclosing function, which must therefore return void. That
    // is why the problems are checked here and not handed back as a value.
    ASSERT_TRUE(test::writeDemoData(data.dir()).problems.empty());
    ScriptedUserInterface quiet;
    AccountTable table;
    ASSERT_TRUE(LoadAccounts(table, data.dir(), quiet, systemRandom()));
    // Entries without a name are left as they are. The others each get two ports of their own, so
    // that servers started by a mode switch do not collide with one another or with a service
    // already running on the machine.
    for (auto& account : table) {
        if (!account.Name.empty()) {
            account.POP3LocalPort = freeLoopbackPort();
            account.SMTPLocalPort = freeLoopbackPort();
            account.EnableCR = false;
        }
    }
    // The changes are written back to the directory because the program under test reads its
    // accounts from there when it starts, not from this table.
    ASSERT_TRUE(SaveAccounts(table, data.dir(), quiet));
    data.write("backcopyfiles.txt", DefaultBackcopyFileList());
}

// Sets the file's modification time `age` before now.
void setAge(const fs::path& file, std::chrono::seconds age) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// Builds the program, the management object, the host and the main window on top of each other,
// each over the ones before it. The data directory is the first member and so is removed last.
// Tests act through the page's widgets and the scripted interface, whose answers must be queued
// before the click that asks.
class ToolsPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prepareData(m_data);
        m_copies = m_data.root() / "copies";
        fs::create_directories(m_copies);
        // The program needs the hooks when it is constructed, but the window they serve comes
        // later, so it is handed over with `setWindow` once it exists.
        m_hooks = std::make_unique<GuiStartupHooks>(m_ui, std::function<void()>{}, 0);
        m_program = std::make_unique<Program>(m_data.dir(), m_ui, systemRandom(), *m_hooks);
        ASSERT_EQ(m_program->startUp(), Program::StartResult::Running);
        // Set in the running program's options, after the start has loaded them and before the
        // window is built, so the page begins with the test's own empty directory.
        m_program->state().options.general.BackCopyDir = m_copies.string();
        // Tasks run at once on the calling thread instead of being queued, so a test can check the
        // outcome right after a click, without turning the event loop.
        m_management = std::make_unique<ManagementWindow>(
            *m_program, m_ui, [](std::function<void()> task) { task(); });
        m_management->fillTables();
        m_host = std::make_unique<ProgramWindowHost>(*m_program);
        m_window = std::make_unique<MainWindow>(*m_management, *m_host,
                                                [](const fs::path&) { return true; });
        m_hooks->setWindow(m_window.get());
        // Starts away from "Tools", so that `openTools` is a real change of page, which is what
        // makes the page list its directory.
        m_window->showPage(ManagementPage::Quarantine);
        // Forgets whatever was recorded while starting, so the lists of questions and messages
        // hold just what the test itself causes.
        m_ui.clear();
    }

    void TearDown() override {
        // The window is missing if `SetUp` stopped early, and the restoring test has already
        // exited by itself; a second exit is avoided in that case.
        if (m_window && !m_window->exitCode()) {
            m_window->exit();
        }
        // The hooks hold a plain pointer to the window, so it is cleared before the window is
        // destroyed. The rest follows in reverse order of construction, users before what they
        // use.
        m_hooks->setWindow(nullptr);
        m_window.reset();
        m_management.reset();
        m_program.reset();
    }

    ToolsPage& page() {
        auto* page = qobject_cast<ToolsPage*>(m_window->pages().pageWidget(ManagementPage::Tools));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    void openTools() { m_window->showPage(ManagementPage::Tools); }
    // The grid's rows as it shows them: the backcopy's name and its date text.
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        // Read through the proxy model, not the source, so the names come in the order the grid
        // displays them.
        const auto& model = page().view().proxy();
        for (int row = 0; row < model.rowCount(); ++row) {
            names.push_back(model.index(row, 0).data().toString().toStdString());
            // A check hidden in the helper: each call also makes sure that every listed row has
            // some date text, without comparing its exact form.
            EXPECT_FALSE(model.index(row, 1).data().toString().isEmpty());
        }
        return names;
    }
    std::string currentName() {
        // The name is taken from column 0 of the current row, whichever column is current. An
        // empty string means there is no current row.
        const QModelIndex current = page().view().currentIndex();
        return current.isValid()
                   ? page().view().proxy().index(current.row(), 0).data().toString().toStdString()
                   : std::string();
    }
    void writeCopy(const std::string& name, std::chrono::seconds age) {
        std::ofstream(m_copies / name) << "not read by the listing";
        // The age is set after the stream has been closed, since writing the file would reset its
        // time to the present.
        setAge(m_copies / name, age);
    }
    std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test::TempDataDir m_data;
    fs::path m_copies;
    ScriptedUserInterface m_ui;
    std::unique_ptr<GuiStartupHooks> m_hooks;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_management;
    std::unique_ptr<ProgramWindowHost> m_host;
    std::unique_ptr<MainWindow> m_window;
};

// The files are written in neither name nor age order, so a correct list must come from sorting.
// "notes.zip" is the youngest of the three at 10 seconds but has no backcopy name; it must be
// missing from the list, and "kvb_002.zip", at 60 seconds, must be the current row.
TEST_F(ToolsPageTest, OpeningTheTabListsTheBackcopiesOldestFirstWithTheNewestCurrent) {
    writeCopy("kvb_002.zip", std::chrono::seconds(60));
    writeCopy("kvb_001.zip", std::chrono::seconds(3600));
    writeCopy("notes.zip", std::chrono::seconds(10));
    ToolsPage& tools = page();
    EXPECT_EQ(tools.tabs().tabText(0), "Backcopy/Restore");
    EXPECT_EQ(tools.directoryField().text().toStdString(), m_copies.string());
    // Nothing is listed before the page is opened.
    EXPECT_TRUE(shownNames().empty());
    EXPECT_FALSE(tools.restoreButton().isEnabled());
    EXPECT_FALSE(tools.deleteButton().isEnabled());
    EXPECT_TRUE(tools.createButton().isEnabled());

    openTools();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"kvb_001.zip", "kvb_002.zip"}));
    EXPECT_EQ(currentName(), "kvb_002.zip");
    EXPECT_TRUE(tools.restoreButton().isEnabled());
    EXPECT_TRUE(tools.deleteButton().isEnabled());
    const auto& model = tools.view().proxy();
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Name of the backcopy file");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Date of file creation");

    // A backcopy written elsewhere shows the next time the page opens.
    writeCopy("kvb_003.zip", std::chrono::seconds(1));
    // Another page has to be shown in between, because the list is read again on opening and not
    // while the page stays in front. The new file is one second old, so it takes over as the
    // current row.
    m_window->showPage(ManagementPage::Keys);
    openTools();
    EXPECT_EQ(shownNames().size(), 3u);
    EXPECT_EQ(currentName(), "kvb_003.zip");
}

// The old directory holds one backcopy and the new one two, so the row count alone tells which of
// them the grid is showing.
TEST_F(ToolsPageTest, AChangedDirectoryIsAnEditThatSaveWritesAndListsAgain) {
    writeCopy("kvb_001.zip", std::chrono::seconds(60));
    const fs::path other = m_data.root() / "other copies";
    fs::create_directories(other);
    std::ofstream(other / "kvb_007.zip") << "x";
    std::ofstream(other / "kvb_008.zip") << "x";
    openTools();
    ASSERT_EQ(shownNames().size(), 1u);

    std::vector<QString> offered;
    // Replaces the system's directory dialog, which would wait for a person. It also records the
    // path it is given, which shows that browsing starts from the directory in use.
    page().setDirectoryChooser([&](QWidget*, const QString& current) {
        offered.push_back(current);
        return QString::fromStdString(other.string());
    });
    page().browseButton().click();
    EXPECT_EQ(offered, (std::vector<QString>{QString::fromStdString(m_copies.string())}));
    EXPECT_EQ(page().directoryField().text().toStdString(), other.string());
    EXPECT_TRUE(m_management->marks().backCopyDir);
    EXPECT_TRUE(m_window->commandAction(MainWindow::Command::Save).isEnabled());
    // Until it is saved the grid stays on the saved directory.
    EXPECT_EQ(shownNames().size(), 1u);

    // Saving does three things that are checked in turn: it clears the mark, stores the path in
    // the program's options and makes the grid read the new directory.
    m_window->commandAction(MainWindow::Command::Save).trigger();
    EXPECT_FALSE(m_management->marks().backCopyDir);
    EXPECT_EQ(m_program->options().general.BackCopyDir, other.string());
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"kvb_007.zip", "kvb_008.zip"}));
}

TEST_F(ToolsPageTest, CreatingSavesTheEditsWritesKvb001AndReturnsToTheModeBefore) {
    ASSERT_TRUE(m_management->setMode(Mode::AskMe));
    openTools();
    ASSERT_TRUE(shownNames().empty());
    // Makes an unsaved edit, so that creating a backcopy must first ask about saving. The backcopy
    // is then made from files that include the edits.
    m_management->markEdited(EditedMark::Block);

    // The answers are used in the order of the questions: the first for saving the edits, the
    // second for the switch to "Stop".
    m_ui.setNextAnswers({true, true});
    page().createButton().click();
    EXPECT_EQ(m_ui.questions(),
              (std::vector<std::string>{"Do you want to save chages?",
                                        "The program will be switched to the \"Stop\" mode! "
                                        "Continue?"}));
    EXPECT_FALSE(m_management->hasUnsavedEdits());
    EXPECT_FALSE(m_window->commandAction(MainWindow::Command::Save).isEnabled());
    EXPECT_TRUE(fs::exists(m_copies / "kvb_001.zip"));
    ASSERT_FALSE(m_ui.messages().empty());
    EXPECT_EQ(m_ui.messages().back().text, "The backcopy's been created succesfully.");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"kvb_001.zip"}));
    EXPECT_TRUE(page().restoreButton().isEnabled());
    EXPECT_TRUE(page().deleteButton().isEnabled());
    // The program went through "Stop" for the backcopy, so equality here means that it was
    // switched back. The title and the checked action are tested as well, since the window must
    // follow the mode and not just the program.
    EXPECT_EQ(m_management->mode(), Mode::AskMe);
    EXPECT_EQ(m_window->windowTitle().toStdString(), modeTitle(Mode::AskMe));
    EXPECT_TRUE(m_window->modeAction(Mode::AskMe).isChecked());
}

// There are no unsaved edits here, so the "Stop" question is the first one asked and a single No
// is enough to end the whole operation before anything is written.
TEST_F(ToolsPageTest, NoToTheStopQuestionLeavesModeAndDirectoryAlone) {
    ASSERT_TRUE(m_management->setMode(Mode::Sleep));
    openTools();
    m_ui.setNextAnswers({false});
    page().createButton().click();
    EXPECT_EQ(m_management->mode(), Mode::Sleep);
    EXPECT_TRUE(fs::is_empty(m_copies));
    EXPECT_TRUE(shownNames().empty());
}

TEST_F(ToolsPageTest, DeletingTheLastBackcopyTurnsTheRowButtonsOff) {
    writeCopy("kvb_001.zip", std::chrono::seconds(120));
    writeCopy("kvb_002.zip", std::chrono::seconds(60));
    openTools();

    m_ui.setNextAnswers({false});
    page().deleteButton().click();
    EXPECT_EQ(m_ui.questions().back(), "Do you want to delete the backcopy file?");
    EXPECT_EQ(shownNames().size(), 2u);

    // One Yes for each of the two clicks below. The younger "kvb_002.zip" is current and goes
    // first; "kvb_001.zip" must then become current by itself, as the second click deletes it
    // without a row being chosen.
    m_ui.setNextAnswers({true, true});
    page().deleteButton().click();
    EXPECT_FALSE(fs::exists(m_copies / "kvb_002.zip"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"kvb_001.zip"}));
    EXPECT_TRUE(page().deleteButton().isEnabled());
    page().deleteButton().click();
    EXPECT_TRUE(fs::is_empty(m_copies));
    EXPECT_TRUE(shownNames().empty());
    EXPECT_FALSE(page().restoreButton().isEnabled());
    EXPECT_FALSE(page().deleteButton().isEnabled());
}

TEST_F(ToolsPageTest, CancelInTheRestoreDialogResumesAskMe) {
    ASSERT_TRUE(m_management->setMode(Mode::AskMe));
    openTools();
    m_ui.setNextAnswers({true, true});
    page().createButton().click();
    ASSERT_TRUE(fs::exists(m_copies / "kvb_001.zip"));
    // Kept for comparison after the cancel: an unchanged file shows that nothing was restored.
    const std::string accounts = m_data.read("Accounts.ini");

    // The real dialog, cancelled while the program is in "Stop".
    std::vector<Mode> modesInDialog;
    std::vector<QString> titles;
    // The click on the restore button further down blocks in the dialog's own event loop, so the
    // timer has to be ready before it and acts from inside that loop. It captures the test's
    // locals by reference and must therefore be finished before the test ends.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* dialog = qobject_cast<RestoreDialog*>(QApplication::activeModalWidget());
        // The cast gives null both when no modal widget is up and when it is some other dialog, so
        // the handler waits for the restore dialog itself.
        if (dialog == nullptr) {
            return;
        }
        // Stopped before the click, so it cannot fire again for a dialog that is closing. It
        // deletes itself later because it is still in its own handler here.
        timer->stop();
        timer->deleteLater();
        modesInDialog.push_back(m_management->mode());
        titles.push_back(dialog->windowTitle());
        dialog->cancelButton().click();
    });
    timer->start(10);
    bool exited = false;
    page().setExitAfterRestore([&exited] { exited = true; });
    m_ui.setNextAnswers({true});
    page().restoreButton().click();

    // Exactly one entry, so the dialog appeared once, and the program was already stopped at that
    // moment. After the cancel the mode is AskMe again.
    EXPECT_EQ(modesInDialog, (std::vector<Mode>{Mode::Stop}));
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_TRUE(titles.front().startsWith("Restore from backcopy (created "))
        << titles.front().toStdString();
    EXPECT_EQ(m_management->mode(), Mode::AskMe);
    EXPECT_EQ(m_window->windowTitle().toStdString(), modeTitle(Mode::AskMe));
    EXPECT_FALSE(exited);
    EXPECT_EQ(m_data.read("Accounts.ini"), accounts);
    EXPECT_FALSE(m_window->exitCode().has_value());
}

TEST_F(ToolsPageTest, RestoringScreenSettingsEndsTheRunWithoutWritingThemAgain) {
    openTools();
    m_ui.setNextAnswers({true});
    page().createButton().click();
    ASSERT_TRUE(fs::exists(m_copies / "kvb_001.zip"));
    // Read after the backcopy was made, so this is the state that restoring the screen settings
    // has to bring back.
    const std::string columns = m_data.read(kColumnsSettingsFileName);
    ASSERT_FALSE(columns.empty());
    const std::string keys = m_data.read("Keys.dat");

    // After the backcopy: other column widths on disk and in the window, other keys on
    // disk and unsaved ones in the program, an unsaved edit, and a window placement that
    // an exit would store.
    m_data.write(kColumnsSettingsFileName, "[KeysGrid]\r\nPostBoxName=11\r\n");
    m_data.write("Keys.dat", "changed since");
    // Also changes the layout in memory, so a save during the exit would write a file that differs
    // from the restored one and the comparison at the end would notice.
    m_management->columnLayout().views.push_back({"LaterGrid", {{"Later", 77}}});
    m_management->markEdited(EditedMark::Rules);
    m_program->keys().setChanged(true);
    // The file may not exist yet, so its presence is noted along with its content; the exit must
    // neither create nor change it.
    const bool forms = m_data.exists("FormStorage.ini");
    const std::string formStorage = m_data.read("FormStorage.ini");

    std::vector<std::string> titles;
    // Stands in for the dialog and selects a single group. With `all` off, the columns file should
    // return to its old content while "Keys.dat" is left out.
    page().setRestoreAsker([&titles](QWidget*, const std::string& title) {
        titles.push_back(title);
        RestoreSelection selection;
        selection.all = false;
        selection.groups[static_cast<std::size_t>(RestoreGroup::ScreenSettings)] = true;
        return std::optional(selection);
    });
    // What the run with windows does: the window's own shutdown steps are left out.
    int exits = 0;
    // The order matters: the program is told to keep the restored files before the window exits,
    // since the exit's saves would otherwise write the state in memory over them.
    page().setExitAfterRestore([this, &exits] {
        ++exits;
        m_program->keepRestoredFiles();
        m_hooks->setWindow(nullptr);
        m_window->exit();
    });
    // Drops the question asked while creating the backcopy, so the exact comparison below sees
    // just what restoring asks.
    m_ui.clear();
    m_ui.setNextAnswers({true});
    page().restoreButton().click();

    EXPECT_EQ(exits, 1);
    ASSERT_EQ(titles.size(), 1u);
    // One question and no more: the edit marked earlier does not lead to an offer to save, as its
    // result would be lost in the restoration anyway.
    EXPECT_EQ(m_ui.questions(), (std::vector<std::string>{"The program will be switched to the "
                                                          "\"Stop\" mode! Continue?"}));
    ASSERT_FALSE(m_ui.messages().empty());
    EXPECT_EQ(m_ui.messages().back().text,
              "To make the restoration valid the program should be restarted.\r"
              "The program will be closed now.");
    ASSERT_TRUE(m_window->exitCode().has_value());
    EXPECT_EQ(m_data.read(kColumnsSettingsFileName), columns);
    // Proves two things at once: the key list was not among the restored groups, and the unsaved
    // keys in the program were not written on exit.
    EXPECT_EQ(m_data.read("Keys.dat"), "changed since");
    EXPECT_EQ(m_data.exists("FormStorage.ini"), forms);
    EXPECT_EQ(m_data.read("FormStorage.ini"), formStorage);
    // Unlike a cancelled restoration, a finished one does not go back to an earlier mode, as the
    // run is over.
    EXPECT_EQ(m_management->mode(), Mode::Stop);
}

}  // namespace
}  // namespace kestrova
