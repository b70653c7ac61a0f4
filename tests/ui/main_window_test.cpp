/*
 * Runs the main window on a real Program and ManagementWindow over a temporary data directory, and
 * checks that menu entries, side bar, tray, title and files on disk agree. Actions are triggered
 * directly, and the results are read from the window, from the management object behind it and
 * from the files written. Boxes are answered by a scripted interface, which also records the
 * messages and questions for the tests. The fixture's start() must run before a test touches the
 * window, and its TearDown() can be called to start again within one test. Separate tests run the
 * built program as a child process and cover the splash window and the tray pictures.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts.h"
#include "core/texts.h"
#include "management/help_files.h"
#include "management/management_window.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/demo_data.h"
#include "support/free_port.h"
#include "support/temp_data_dir.h"
#include "ui/gui_run.h"
#include "ui/page_stack.h"
#include "ui/splash_window.h"
#include "ui/tray_icon.h"

namespace kestrova {
namespace {

using kestrova::test::freeLoopbackPort;

// The demo user's data, with accounts that listen on free loopback ports and reach no
// server (no challenges), so that the mode commands can start and stop the servers.
// `accounts` false leaves Accounts.ini without any account.
void prepareData(const test::TempDataDir& data, bool accounts) {
    ASSERT_TRUE(test::writeDemoData(data.dir()).problems.empty());
    // A separate interface, so anything reported while preparing the data does not turn up among
    // the messages a test checks later.
    ScriptedUserInterface quiet;
    AccountTable table;
    ASSERT_TRUE(LoadAccounts(table, data.dir(), quiet, systemRandom()));
    for (auto& account : table) {
        // An entry without a name is unused; giving it ports and addresses would turn it into
        // something half filled in.
        if (account.Name.empty()) {
            continue;
        }
        if (!accounts) {
            // Resets the entry in place rather than removing it, so the name is empty and the
            // entry counts as unused after the save.
            account = TypeAccountRecord{};
            continue;
        }
        // Each account asks for its own POP3 and SMTP ports, so that servers started together do
        // not compete for one.
        account.POP3LocalPort = freeLoopbackPort();
        account.SMTPLocalPort = freeLoopbackPort();
        account.POP3ServerAddress = "127.0.0.1";
        account.SMTPServerAddress = "127.0.0.1";
        account.POP3Security = UpstreamSecurity::None;
        account.SMTPSecurity = UpstreamSecurity::None;
        account.EnableCR = false;
    }
    ASSERT_TRUE(SaveAccounts(table, data.dir(), quiet));
    // The help tests look for these pages under help/eng. An empty result means nothing went
    // wrong.
    ASSERT_TRUE(InstallHelpFiles(data.dir()).empty());
}

// A started program on the demo data with its management window and main window, wired
// as the run with windows wires them, answering boxes from a script.
class MainWindowTest : public ::testing::Test {
  protected:
    // A fresh data directory each time, so a test may start several programs in turn.
    void start(bool accounts = true) {
        // A new directory replaces the previous one, so a restart within a test begins from
        // untouched demo data.
        m_dataDir = std::make_unique<test::TempDataDir>();
        prepareData(data(), accounts);
        // Made before the Program, which takes the hooks in its constructor. The window does not
        // exist yet, so it is handed to them further down by setWindow().
        m_hooks = std::make_unique<GuiStartupHooks>(m_ui, std::function<void()>{}, 0);
        m_program = std::make_unique<Program>(data().dir(), m_ui, systemRandom(), *m_hooks);
        ASSERT_NE(m_program->startUp(), Program::StartResult::Failed);
        // Needs a program that has started, hence the check on startUp() just above.
        m_management = std::make_unique<ManagementWindow>(
            *m_program, m_ui, [this](std::function<void()> task) {
                // A queued call puts the task in the event loop of the thread that owns
                // m_postContext, even when posted from another thread. The task therefore runs
                // only when events are processed, not inside the call that posted it.
                QMetaObject::invokeMethod(
                    &m_postContext, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
            });
        // The tables are filled before the window is built, so its pages have rows from the start.
        m_management->fillTables();
        m_host = std::make_unique<ProgramWindowHost>(*m_program);
        m_window = std::make_unique<MainWindow>(*m_management, *m_host,
                                                [this](const std::filesystem::path& file) {
                                                    // Stands in for the desktop's file opener: the path
                                                    // is noted and success reported, and no viewer
                                                    // starts. The help tests read m_opened.
                                                    m_opened.push_back(file);
                                                    return true;
                                                });
        m_hooks->setWindow(m_window.get());
        m_window->showPage(ManagementPage::Quarantine);
    }

    // Some tests call this themselves before start(), and GoogleTest calls it again at the end. It
    // therefore has to cope with members that are null, before a first start or after an earlier
    // call.
    void TearDown() override {
        // A window that has already ended has an exit code and must not be ended twice.
        if (m_window && !m_window->exitCode()) {
            m_window->exit();
        }
        if (m_hooks) {
            // The hooks outlive the window by a few steps, so their pointer to it is cleared
            // before it is destroyed.
            m_hooks->setWindow(nullptr);
        }
        // Users go before what they use: the window before the management and the host, the
        // management before the program, the program before its hooks. The data directory goes
        // last, when nothing writes to it any more.
        m_window.reset();
        m_management.reset();
        m_program.reset();
        m_host.reset();
        m_hooks.reset();
        m_dataDir.reset();
    }

    const test::TempDataDir& data() const { return *m_dataDir; }

    std::unique_ptr<test::TempDataDir> m_dataDir;
    // Held by value, so it survives TearDown(); a test that restarts the program has to clear old
    // messages itself if it checks them.
    ScriptedUserInterface m_ui;
    // The receiver of the queued tasks. Qt drops calls still waiting for an object once that
    // object is destroyed.
    QObject m_postContext;
    std::unique_ptr<GuiStartupHooks> m_hooks;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<ManagementWindow> m_management;
    std::unique_ptr<ProgramWindowHost> m_host;
    std::unique_ptr<MainWindow> m_window;
    std::vector<std::filesystem::path> m_opened;
};

// The side bar and the menu word some pages differently, such as "Add to Known?" and "Candidates
// to Known", so both texts are kept. The list name does not identify a page by itself: Logs and
// both mail pages share MAILOPTIONS.
struct PageCase {
    ManagementPage page;
    const char* sideBarText;
    const char* menuText;
    QKeySequence shortcut;
    const char* currentList;
};

// The Search page is not in this table because it opens by a toggle command, which has its own
// test.
const std::vector<PageCase>& pageCases() {
    static const std::vector<PageCase> cases = {
        {ManagementPage::Quarantine, "Quarantine", "Quarantine", QKeySequence("Ctrl+F1"),
         "QUARANTINE"},
        {ManagementPage::Candidates, "Add to Known?", "Candidates to Known",
         QKeySequence("Ctrl+F2"), "CANDIDATES"},
        {ManagementPage::Deleted, "Deleted messages", "Deleted messages", QKeySequence("Ctrl+F3"),
         "DELETED"},
        {ManagementPage::Logs, "Logs", "Logs", QKeySequence("Ctrl+F4"), "MAILOPTIONS"},
        {ManagementPage::Keys, "MailBoxes Keys", "Mailboxes keys", QKeySequence("Ctrl+F5"), "KEYS"},
        {ManagementPage::Known, "Known", "Known", QKeySequence("Ctrl+F6"), "FRIENDS"},
        {ManagementPage::WelcomeRules, "\"Welcome\" rules", "\"Welcome\" rules",
         QKeySequence("Ctrl+F7"), "WELCOME"},
        {ManagementPage::BlockList, "Black list", "Block list", QKeySequence("Ctrl+F8"),
         "BLOCKLIST"},
        {ManagementPage::IncomingMail, "Incoming Mail", "Incoming mail", QKeySequence("Shift+F1"),
         "MAILOPTIONS"},
        {ManagementPage::OutgoingMail, "Outgoing Mail", "Outgoing mail", QKeySequence("Shift+F2"),
         "MAILOPTIONS"},
        {ManagementPage::ImportAddresses, "Import addresses", "Import addresses",
         QKeySequence("Shift+F3"), "IMPORT"},
        {ManagementPage::ChallengeResponse, "\"Challenge/Response\"", "\"Challenge/Response\"",
         QKeySequence("Shift+F4"), "CHALLENGERESPONSE"},
        {ManagementPage::Tools, "Tools", "Tools", QKeySequence("Shift+F5"), "TOOLS"},
    };
    return cases;
}

TEST_F(MainWindowTest, SideBarHoldsBothGroupsWithTheirPagesInOrder) {
    start();
    QTreeWidget& bar = m_window->sideBar();
    ASSERT_EQ(bar.topLevelItemCount(), 2);
    const std::map<std::string, std::vector<std::string>> want = {
        {"Lists",
         {"Quarantine", "Add to Known?", "Deleted messages", "Logs", "MailBoxes Keys", "Known",
          "\"Welcome\" rules", "Black list"}},
        {"Mail Management",
         {"Incoming Mail", "Outgoing Mail", "Import addresses", "\"Challenge/Response\"", "Tools"}},
    };
    for (int g = 0; g < 2; ++g) {
        QTreeWidgetItem* group = bar.topLevelItem(g);
        const std::string name = group->text(0).toStdString();
        SCOPED_TRACE(name);
        // Checked first because at() throws on an unknown name, which would end the test without
        // naming the group cleanly.
        ASSERT_TRUE(want.contains(name));
        std::vector<std::string> children;
        for (int i = 0; i < group->childCount(); ++i) {
            children.push_back(group->child(i)->text(0).toStdString());
        }
        // Comparing whole vectors checks the number of pages and their order as well as their
        // texts.
        EXPECT_EQ(children, want.at(name));
    }
    // The map lookup accepts the groups in either order, so the order is pinned here.
    EXPECT_EQ(bar.topLevelItem(0)->text(0).toStdString(), "Lists");
}

TEST_F(MainWindowTest, EveryPageOpensByItsMenuEntryAndItsSideBarItem) {
    start();
    for (const PageCase& c : pageCases()) {
        SCOPED_TRACE(c.menuText);
        QAction& entry = m_window->pageAction(c.page);
        EXPECT_EQ(entry.text().toStdString(), c.menuText);
        EXPECT_EQ(entry.shortcut(), c.shortcut);

        // From another page, by the menu entry.
        m_window->showPage(c.page == ManagementPage::Known ? ManagementPage::Keys
                                                           : ManagementPage::Known);
        entry.trigger();
        EXPECT_EQ(m_window->pages().shownPage(), c.page);
        EXPECT_EQ(m_management->page(), c.page);
        EXPECT_EQ(m_management->currentList(), c.currentList);
        // The side bar has to follow a page opened from the menu, so its current item is checked
        // too.
        ASSERT_NE(m_window->sideBar().currentItem(), nullptr);
        EXPECT_EQ(m_window->sideBar().currentItem()->text(0).toStdString(), c.sideBarText);

        // From another page, by a click on the side-bar item.
        m_window->showPage(c.page == ManagementPage::Known ? ManagementPage::Keys
                                                           : ManagementPage::Known);
        QTreeWidgetItem* item = m_window->sideBarItem(c.page);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(0).toStdString(), c.sideBarText);
        // Sends the signal a click would send, so no mouse position or visible window is needed.
        emit m_window->sideBar().itemClicked(item, 0);
        EXPECT_EQ(m_window->pages().shownPage(), c.page);
        EXPECT_EQ(m_management->page(), c.page);
    }
}

TEST_F(MainWindowTest, ClickingAGroupHeadingChangesNoPage) {
    start();
    m_window->showPage(ManagementPage::Known);
    // The second top-level item is the "Mail Management" heading, which stands for no page, so the
    // click must leave Known open.
    emit m_window->sideBar().itemClicked(m_window->sideBar().topLevelItem(1), 0);
    EXPECT_EQ(m_window->pages().shownPage(), ManagementPage::Known);
}

// All four modes run in one started program, so each is entered from the one before it, ending
// with Stop. OnDuty and AskMe share title and hint; only the picture and the checked entry tell
// them apart.
TEST_F(MainWindowTest, ModeCommandsShowTheirTitleHintPictureAndCheckedEntry) {
    start();
    struct Case {
        Mode mode;
        const char* title;
        const char* hint;
        TrayIcon::State picture;
    };
    const std::vector<Case> cases = {
        {Mode::Sleep, "Kestrova - AntiSpam System, State: SLEEPING", "Kestrova is sleeping",
         TrayIcon::State::Sleep},
        {Mode::OnDuty, "Kestrova - AntiSpam System, State: ACTIVE", "Kestrova is active",
         TrayIcon::State::OnDuty},
        {Mode::AskMe, "Kestrova - AntiSpam System, State: ACTIVE", "Kestrova is active",
         TrayIcon::State::AskMe},
        {Mode::Stop, "Kestrova - AntiSpam System, State: NOT ACTIVE", "Kestrova is NOT active",
         TrayIcon::State::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_window->modeAction(c.mode).trigger();
        EXPECT_EQ(m_program->modes().current(), c.mode);
        EXPECT_EQ(m_window->windowTitle().toStdString(), c.title);
        EXPECT_EQ(m_window->tray().hint().toStdString(), c.hint);
        EXPECT_EQ(m_window->tray().state(), c.picture);
        EXPECT_TRUE(m_window->modeAction(c.mode).isChecked());
        // Messages are not cleared between the cases, so a box raised by any mode change so far
        // would fail here.
        EXPECT_TRUE(m_ui.messages().empty());
    }
}

TEST_F(MainWindowTest, ModeCommandsAreDisabledWithoutAnAccount) {
    start(false);
    for (const Mode mode : {Mode::OnDuty, Mode::AskMe, Mode::Sleep, Mode::Stop}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_FALSE(m_window->modeAction(mode).isEnabled());
    }
    EXPECT_EQ(m_window->windowTitle().toStdString(),
              "Kestrova - AntiSpam System, State: NOT ACTIVE");
}

TEST_F(MainWindowTest, CommandsFollowThePageShown) {
    start();
    using C = MainWindow::Command;
    struct Case {
        ManagementPage page;
        bool newItem;
        bool selectAll;
    };
    const std::vector<Case> cases = {
        {ManagementPage::Quarantine, false, true},    {ManagementPage::Candidates, false, true},
        {ManagementPage::Deleted, false, true},       {ManagementPage::Logs, false, false},
        {ManagementPage::Keys, true, false},          {ManagementPage::Known, true, false},
        {ManagementPage::WelcomeRules, true, false},  {ManagementPage::BlockList, true, true},
        {ManagementPage::IncomingMail, false, false}, {ManagementPage::Tools, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.page));
        m_window->pageAction(c.page).trigger();
        EXPECT_EQ(m_window->commandAction(C::New).isEnabled(), c.newItem);
        EXPECT_EQ(m_window->commandAction(C::SelectAll).isEnabled(), c.selectAll);
        // Where nothing new can be made, nothing can be edited either. On the other pages the Edit
        // state is left unchecked.
        if (!c.newItem) {
            EXPECT_FALSE(m_window->commandAction(C::Edit).isEnabled());
        }
        // Nothing has been edited in this test, so Save and Undo must stay off on every page
        // visited.
        EXPECT_FALSE(m_window->commandAction(C::Save).isEnabled());
        EXPECT_FALSE(m_window->commandAction(C::Undo).isEnabled());
        EXPECT_TRUE(m_window->commandAction(C::Options).isEnabled());
        EXPECT_TRUE(m_window->commandAction(C::TrayOptions).isEnabled());
    }
}

TEST_F(MainWindowTest, SaveAndUndoAreEnabledByAnEditMarkAndClearIt) {
    start();
    using C = MainWindow::Command;
    struct Case {
        const char* name;
        C command;
    };
    // Both commands run in the same program, undo first. The second pass sets the mark again,
    // which also shows that the buttons come back after being cleared.
    for (const Case& c : {Case{"undo", C::Undo}, Case{"save", C::Save}}) {
        SCOPED_TRACE(c.name);
        m_window->pageAction(ManagementPage::WelcomeRules).trigger();
        // Only the mark is set and no rule is changed, because the mark alone decides whether Save
        // and Undo are enabled.
        m_management->markEdited(EditedMark::Rules);
        EXPECT_TRUE(m_window->commandAction(C::Save).isEnabled());
        EXPECT_TRUE(m_window->commandAction(C::Undo).isEnabled());
        // The marks stay across page changes.
        m_window->pageAction(ManagementPage::Keys).trigger();
        EXPECT_TRUE(m_window->commandAction(C::Save).isEnabled());

        m_window->commandAction(c.command).trigger();
        EXPECT_FALSE(m_management->hasUnsavedEdits());
        EXPECT_FALSE(m_window->commandAction(C::Save).isEnabled());
        EXPECT_FALSE(m_window->commandAction(C::Undo).isEnabled());
    }
}

// Each case starts the program afresh, because Exit ends it. The row is erased in memory first;
// the answer then decides whether that reaches Known.dat.
TEST_F(MainWindowTest, ExitAsksAboutUnsavedEditsAndYesSavesThem) {
    struct Case {
        const char* name;
        bool edit;
        bool answer;
        bool asked;
        bool removedFromFile;
    };
    const std::vector<Case> cases = {
        {"yes saves", true, true, true, true},
        {"no keeps the file", true, false, true, false},
        {"nothing edited", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // The scripted interface outlives the restart, and questions left from the previous case
        // would make this one look as if it had asked.
        m_ui.clear();
        start();
        auto& known = m_management->tables().known;
        ASSERT_FALSE(known.empty());
        // A copy, since the row it comes from may be erased below.
        const std::string address = known.row(0).FriendEMail;
        // The address has to be in the file beforehand, or its absence after the exit would prove
        // nothing.
        ASSERT_NE(data().read("Known.dat").find(address), std::string::npos);
        if (c.edit) {
            known.erase(0);
            m_management->markEdited(EditedMark::Known);
        }
        // In the "nothing edited" case this answer stays unused, as no question should come.
        m_ui.setNextAnswers({c.answer});
        bool finished = false;
        // Connected before the trigger, because the signal is expected during that call, without a
        // turn of the event loop.
        QObject::connect(m_window.get(), &MainWindow::finished, [&finished] { finished = true; });

        m_window->commandAction(MainWindow::Command::Exit).trigger();

        EXPECT_TRUE(finished);
        ASSERT_TRUE(m_window->exitCode().has_value());
        EXPECT_EQ(*m_window->exitCode(), 0);
        EXPECT_FALSE(m_window->isVisible());
        const auto questions = m_ui.questions();
        const bool asked = std::find(questions.begin(), questions.end(),
                                     "Do you want to save chages?") != questions.end();
        EXPECT_EQ(asked, c.asked);
        // The left side is true when the address is gone. Only "yes saves" expects that; after
        // "no" the erased row is still in the file.
        EXPECT_EQ(data().read("Known.dat").find(address) == std::string::npos, c.removedFromFile);
        // The window placement is written at every exit, whether or not there were edits.
        EXPECT_TRUE(data().exists("FormStorage.ini"));
    }
}

TEST_F(MainWindowTest, TitleBarCloseHidesTheWindowWhenMinimizeAtCloseIsOn) {
    start();
    // Set after the window was built, so the option has to be read when the window is closed and
    // not when it is made.
    m_program->state().options.general.MinimizeAtClose = true;
    m_window->show();
    m_window->close();
    // No exit code means the program is still running, although the window was closed.
    EXPECT_FALSE(m_window->exitCode().has_value());

    // Exit still ends the program.
    m_window->commandAction(MainWindow::Command::TrayExit).trigger();
    EXPECT_TRUE(m_window->exitCode().has_value());
}

TEST_F(MainWindowTest, TitleBarCloseEndsTheProgramWhenMinimizeAtCloseIsOff) {
    // The option is not touched here, so the test relies on it being off in the demo data.
    start();
    m_window->show();
    m_window->close();
    EXPECT_TRUE(m_window->exitCode().has_value());
}

TEST_F(MainWindowTest, SideBarWidthComesFromTheColumnSettingsAndGoesBackAtExit) {
    struct Case {
        const char* name;
        const char* stored;  // Outlook in [General], "" for none
        bool shown;
        int wantWidth;        // of the side bar once shown
        const char* written;  // Outlook in the file after the exit
    };
    // A stored width of 1 is treated like a missing one and replaced by 200, which is then what
    // gets written back. In the last case the window is never shown, so there is no real width to
    // save and the stored 180 must survive; its wantWidth of 0 is not used.
    const std::vector<Case> cases = {
        {"stored width", "180", true, 180, "180"},
        {"no width stored", "", true, 200, "200"},
        {"too small a width", "1", true, 200, "200"},
        {"never shown keeps the stored width", "180", false, 0, "180"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        start();
        // The data directory exists only after start(), so the file is written now and read by the
        // explicit load that follows.
        if (*c.stored != '\0') {
            data().write("ColumnsSettings.ini",
                         std::string("[General]\r\nOutlook=") + c.stored + "\r\n");
        }
        m_management->loadColumnSettings();
        m_window->resize(900, 600);
        // Placement is restored after the settings are loaded and before the window is shown, so
        // the first layout already uses the width.
        m_window->restorePlacement();
        if (c.shown) {
            m_window->show();
            // Lets the pending layout events run; before that the side bar may not have its final
            // width.
            QCoreApplication::processEvents();
            EXPECT_EQ(m_window->sideBar().width(), c.wantWidth);
        }
        m_window->exit();
        IniFile ini;
        ASSERT_TRUE(ini.load(data().path("ColumnsSettings.ini")));
        // The empty default makes a missing entry differ from every expected value.
        EXPECT_EQ(ini.readString("General", "Outlook", ""), c.written);
    }
}

TEST_F(MainWindowTest, SearchToggleOpensTheSearchPageAndReleasingReopensThePageBefore) {
    start();
    QAction& search = m_window->commandAction(MainWindow::Command::Search);
    m_window->pageAction(ManagementPage::Known).trigger();
    // Setting the check state fires the toggle just as a click would, so the page changes at once.
    search.setChecked(true);
    EXPECT_EQ(m_window->pages().shownPage(), ManagementPage::Search);
    search.setChecked(false);
    EXPECT_EQ(m_window->pages().shownPage(), ManagementPage::Known);
    // Going back must restore the list behind the page too, and not only the page shown.
    EXPECT_EQ(m_management->currentList(), "FRIENDS");

    // Opening another page releases the toggle without going back.
    search.setChecked(true);
    m_window->pageAction(ManagementPage::BlockList).trigger();
    // The toggle is released by the page change itself. If that release were handled like a
    // user's, Known would come back in place of BlockList.
    EXPECT_FALSE(search.isChecked());
    EXPECT_EQ(m_window->pages().shownPage(), ManagementPage::BlockList);
}

TEST_F(MainWindowTest, HelpOpensThePageShownsHelpFile) {
    start();
    struct Case {
        ManagementPage page;
        const char* file;
    };
    const std::vector<Case> cases = {
        {ManagementPage::Keys, "keys1.htm"},
        {ManagementPage::BlockList, "block1.htm"},
        {ManagementPage::ChallengeResponse, "crsettings.htm"},
        {ManagementPage::Search, "search1.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared for each page, so the single entry checked below belongs to this command.
        m_opened.clear();
        m_window->showPage(c.page);
        m_window->commandAction(MainWindow::Command::Help).trigger();
        ASSERT_EQ(m_opened.size(), 1u);
        EXPECT_EQ(m_opened[0], data().root() / "help" / "eng" / c.file);
    }
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(MainWindowTest, HelpWithoutItsFileSaysSoAndOpensNothing) {
    start();
    // Removes the page that prepareData installed, so the lookup fails for one known file while
    // the rest of the help is in place.
    std::filesystem::remove(data().root() / "help" / "eng" / "keys1.htm");
    m_opened.clear();
    m_window->showPage(ManagementPage::Keys);
    m_window->commandAction(MainWindow::Command::Help).trigger();
    EXPECT_TRUE(m_opened.empty());
    const auto messages = m_ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Help file not found.");
}

TEST_F(MainWindowTest, ShowProgressBarsIsWrittenToTheOptionFileAtOnce) {
    start();
    QAction& entry = m_window->commandAction(MainWindow::Command::ShowProgressBars);
    // Off first, then on: whatever the entry showed at the start, the second pass is a real change
    // and must reach the file.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        entry.setChecked(on);
        EXPECT_EQ(m_program->options().ShowProgressWindow, on);
        IniFile ini;
        ASSERT_TRUE(ini.load(data().path("Kestrova.ini")));
        // The default is the opposite of the expected value, so a missing entry fails in both
        // passes.
        EXPECT_EQ(ini.readBool("General", "ShowProgressWindow", !on), on);
    }
    EXPECT_TRUE(m_ui.messages().empty());
}

TEST_F(MainWindowTest, TrayMenuHoldsTheModesAndTheTrayCommands) {
    start();
    QMenu* menu = m_window->tray().systemIcon().contextMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) {
        // Separators carry no text of their own and would put empty strings among the entries
        // compared.
        if (!action->isSeparator()) {
            texts.push_back(action->text().toStdString());
        }
    }
    const std::vector<std::string> want = {
        "On Duty", "Ask me", "Sleep", "Stop", "Show progress bars", "Options...", "About", "Exit"};
    EXPECT_EQ(texts, want);
}

TEST_F(MainWindowTest, HideTheWindowMinimisesItWhenTheDesktopHasNoTray) {
    // With a tray the window would be hidden instead, so this fallback can only be checked where
    // there is none.
    if (TrayIcon::available()) {
        GTEST_SKIP() << "the desktop has a tray";
    }
    start();
    m_window->show();
    m_window->commandAction(MainWindow::Command::HideWindow).trigger();
    EXPECT_TRUE(m_window->isMinimized());
    // The way back has to undo the minimising as well as show the window.
    m_window->showFromTray();
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_TRUE(m_window->isVisible());
}

// The real program with windows, on the offscreen platform, told to end by SIGTERM: once
// at the first start (the "no account" box is open) and once on the demo user's data.
TEST(GuiRunTest, SigtermClosesTheWindowAndEndsTheRunCleanly) {
    struct Case {
        const char* name;
        bool demoData;
    };
    for (const Case& c : {Case{"first start with its box open", false}, Case{"demo data", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDataDir data;
        if (c.demoData) {
            prepareData(data, true);
        }
        // Written by the program after it blocked the signals: the mark that it is up.
        const auto helpPage = data.root() / "help" / "eng" / "keys1.htm";
        // prepareData has already installed the help, so it is removed; otherwise the page would
        // exist before the program ran. On a bare directory there is nothing to remove, and that
        // is no error.
        std::filesystem::remove_all(data.root() / "help");
        const std::string dir = data.root().string();
        // The child becomes the real program through exec. Should that fail, _exit(127) ends it at
        // once, without running the test program's own exit handlers or its remaining tests in a
        // second process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(KESTROVA_BINARY, KESTROVA_BINARY, "--data-dir", dir.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // A limit for the start of the program, polled every 20 ms. The wait for its end below
        // runs to this moment plus another 60 seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(helpPage) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(std::filesystem::exists(helpPage));
        ::kill(child, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        // With WNOHANG the call returns 0 while the child runs and its process id once it has
        // ended. An error gives -1, which also leaves the loop.
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < until + std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Still running at the deadline: it is killed and waited for before the failure is
        // reported, so neither a running process nor a zombie stays behind.
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the program did not end after SIGTERM";
        }
        // False when a signal killed the process, which is what SIGTERM does by default. Passing
        // means the program caught the signal and returned by itself, with code 0.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        IniFile placement;
        ASSERT_TRUE(placement.load(data.path("FormStorage.ini")));
        // Shows that the normal exit path ran, since that is where the window placement is saved.
        EXPECT_TRUE(placement.hasSection("SystemStateForm"));
        IniFile options;
        ASSERT_TRUE(options.load(data.path("Kestrova.ini")));
        // The default of true makes a missing entry fail, so the program must have written that
        // the first run is over.
        EXPECT_FALSE(options.readBool("General", "FirstRun", true));
    }
}

TEST(SplashWindowTest, ShowsTheVersionAndRefusesToCloseBeforeItsTime) {
    // The second argument is 3,600,000, an hour in milliseconds, so the time cannot run out during
    // the test.
    SplashWindow splash("1.0.0.1", 60 * 60 * 1000);
    EXPECT_EQ(splash.versionLine().toStdString(), "Version 1.0.0.1");
    splash.show();
    EXPECT_FALSE(splash.mayClose());
    splash.close();
    // close() only asks the window to close; while its time is not up the request is refused and
    // it stays on screen.
    EXPECT_TRUE(splash.isVisible());
}

TEST(SplashWindowTest, HidesAfterStartUpOnceItsTimeHasPassed) {
    // A minimum time of 0 lets the wait below finish without delay.
    SplashWindow splash("1.0.0.1", 0);
    splash.show();
    splash.waitUntilMayClose();
    EXPECT_TRUE(splash.mayClose());
    bool hidden = false;
    // Connected before hideAfter(), so the signal cannot be missed.
    QObject::connect(&splash, &SplashWindow::hiddenForGood, [&hidden] { hidden = true; });
    splash.hideAfter(0);
    while (!hidden) {
        // Sleeps until an event arrives instead of spinning; the hiding needs the event loop to
        // run even with a delay of 0.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_FALSE(splash.isVisible());
}

TEST(TrayIconTest, EachModeHasItsPicture) {
    struct Case {
        Mode mode;
        TrayIcon::State state;
    };
    const std::vector<Case> cases = {
        {Mode::OnDuty, TrayIcon::State::OnDuty},
        {Mode::AskMe, TrayIcon::State::AskMe},
        {Mode::Sleep, TrayIcon::State::Sleep},
        {Mode::Stop, TrayIcon::State::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(TrayIcon::stateOf(c.mode), c.state);
        // A null icon would mean that the picture could not be loaded, and the tray would show
        // nothing for that mode.
        EXPECT_FALSE(TrayIcon::iconOf(c.state).isNull());
    }
}

}  // namespace
}  // namespace kestrova
