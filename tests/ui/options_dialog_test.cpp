// The options dialog as widgets: an account added and typed in reaches Accounts.ini on
// OK, "Test connection" talks to a real (fake) server off the window's thread, and the
// controls follow the selection.

#include "ui/options_dialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "core/account_editing.h"
#include "core/accounts.h"
#include "core/option_files.h"
#include "core/program_state.h"
#include "management/management_window.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "smtp/program.h"
#include "support/demo_data.h"
#include "support/fake_smtp_server.h"
#include "support/temp_data_dir.h"

namespace kestrova {
namespace {

// Answers the name dialog and the authentication dialog from queues instead of opening
// them.
class ScriptedOptionsDialog : public OptionsDialog {
  public:
    using OptionsDialog::OptionsDialog;

    // Taken from the front, one for each request. With none left, askAccountName() returns no
    // name.
    std::deque<std::string> names;
    std::deque<SmtpAuthFields> authentications;
    // Recorded even when no name is queued, so a test can check what was asked.
    std::vector<std::string> nameTitles;

  protected:
    std::optional<std::string> askAccountName(std::string_view title) override {
        nameTitles.emplace_back(title);
        if (names.empty()) {
            return std::nullopt;
        }
        std::string name = names.front();
        names.pop_front();
        return name;
    }
    bool editSmtpAuth(SmtpAuthFields& values) override {
        if (authentications.empty()) {
            return false;
        }
        // Overwrites the caller's fields and reports them as accepted. With an empty queue the
        // fields stay untouched and the result is false.
        values = authentications.front();
        authentications.pop_front();
        return true;
    }
};

// Sets the dialog over a bare ProgramState, without a running Program. The tests find its controls
// by object name and work them with simulated keys and clicks.
class OptionsDialogTest : public ::testing::Test {
  protected:
    // The members, m_dialog included, are already built when this runs. The dialog gets its values
    // later, in open().
    void SetUp() override { ASSERT_TRUE(CreateDefaultFiles(m_data.dir()).empty()); }

    // Fills and shows the dialog without running its own loop.
    void open() {
        // The model takes its values first and showValues() then puts them into the controls. A
        // test that presets m_state must do so before calling open().
        m_dialog.model().fill();
        m_dialog.showValues();
        m_dialog.show();
    }

    template <typename Widget>
    Widget& child(const char* name) {
        // Matches on both class and object name, so renaming a control in the dialog or changing
        // its widget class breaks the tests that use it.
        auto* widget = m_dialog.findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return *widget;
    }
    void type(const char* field, const QString& text) {
        auto& edit = child<QLineEdit>(field);
        edit.clear();
        // Sent key by key, so the field's input rules see each character, which setText() would
        // bypass.
        QTest::keyClicks(&edit, text);
    }
    void click(const char* button) {
        QTest::mouseClick(&child<QPushButton>(button), Qt::LeftButton);
    }
    std::string lastMessage() const {
        const auto all = m_ui.messages();
        return all.empty() ? std::string() : all.back().text;
    }

    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    // Declaration order matters from here on: the state is built from m_data and m_ui, the context
    // from the state, and the dialog from the context.
    ProgramState m_state{m_data.dir(), m_ui, systemRandom()};
    std::vector<std::string> m_removed;
    OptionsDialogContext m_context{m_state,
                                   [this](const std::string& id) { m_removed.push_back(id); },
                                   [](bool) { return std::string(); },
                                   {}};
    ScriptedOptionsDialog m_dialog{m_context, {}, {}};
};

TEST_F(OptionsDialogTest, AnAccountAddedAndTypedInIsWrittenOnOk) {
    open();
    // Without an account the account controls are off; "Import..." is always on.
    EXPECT_FALSE(child<QLineEdit>("smtpLocalPort").isEnabled());
    EXPECT_FALSE(child<QPushButton>("remove").isEnabled());
    EXPECT_FALSE(child<QPushButton>("testConnection").isEnabled());
    EXPECT_FALSE(child<QCheckBox>("enableCR").isEnabled());
    EXPECT_TRUE(child<QPushButton>("import").isEnabled());

    // Queued before the click, because adding an account asks for the name at once.
    m_dialog.names = {"Mail"};
    click("add");
    EXPECT_EQ(m_dialog.nameTitles, (std::vector<std::string>{"Please Enter Account Name"}));
    ASSERT_EQ(child<QListWidget>("accounts").count(), 1);
    EXPECT_EQ(child<QListWidget>("accounts").item(0)->text(), "Mail");
    EXPECT_TRUE(child<QLineEdit>("smtpLocalPort").isEnabled());
    EXPECT_EQ(child<QLineEdit>("smtpServerPort").text(), "25");
    EXPECT_EQ(child<QLineEdit>("pop3ServerPort").text(), "110");
    EXPECT_EQ(child<QLabel>("smtpTimeoutLabel").text(), "1 minute");

    // Ports take digits only, at most five.
    type("smtpLocalPort", "60a25x9");
    // The letters a and x are refused, which leaves 6, 0, 2, 5 and 9: exactly the five digits
    // allowed.
    EXPECT_EQ(child<QLineEdit>("smtpLocalPort").text(), "60259");
    type("smtpLocalPort", "6025");
    type("pop3LocalPort", "6110");
    type("smtpServer", "smtp.example.org");
    type("pop3Server", "pop.example.org");
    type("fromAddress", "Me <me@example.org>");
    type("maxSendCount", "");
    // Setting the value emits the slider's change signal, which is what lets the label follow.
    child<QSlider>("pop3Timeout").setValue(3);
    EXPECT_EQ(child<QLabel>("pop3TimeoutLabel").text(), "3 minutes");

    click("ok");
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_TRUE(m_ui.messages().empty()) << lastMessage();
    // Read back from disk with a fresh IniFile, so the checks see what was saved and not what the
    // dialog holds.
    IniFile accounts;
    ASSERT_TRUE(accounts.load(m_data.path("Accounts.ini")));
    EXPECT_EQ(accounts.readString("ACCOUNT0", "NAME", ""), "Mail");
    EXPECT_EQ(accounts.readInt("ACCOUNT0", "SMTPLocalPort", 0), 6025);
    EXPECT_EQ(accounts.readInt("ACCOUNT0", "POP3LocalPort", 0), 6110);
    EXPECT_EQ(accounts.readString("ACCOUNT0", "SMTPServerAddress", ""), "smtp.example.org");
    EXPECT_EQ(accounts.readString("ACCOUNT0", "FromAddress", ""), "Me <me@example.org>");
    EXPECT_EQ(accounts.readInt("ACCOUNT0", "POP3ServerTimeout", 0), 3);
    // This slider was not moved, so the value matches the "1 minute" shown for the new account.
    EXPECT_EQ(accounts.readInt("ACCOUNT0", "SMTPServerTimeout", 0), 1);
    EXPECT_EQ(accounts.readInt("ACCOUNT0", "MaxSendCount", 0), 999);
    // The id was not typed in by the test, so only its length is checked.
    EXPECT_EQ(accounts.readString("ACCOUNT0", "AccountId", "").size(), 4U);
    struct stat info {};
    ASSERT_EQ(::stat(m_data.path("Accounts.ini").c_str(), &info), 0);
    // The mask strips the file type bits. 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    // OK updates the state in memory as well; slot 0 corresponds to section ACCOUNT0.
    EXPECT_EQ(m_state.accounts[0].Name, "Mail");
}

TEST_F(OptionsDialogTest, ALongStoredTimeOutIsShownAndKeptUntilItsSliderMoves) {
    TypeAccountRecord account = newAccountDefaults();
    account.Name = "Slow";
    account.AccountId = "0005";
    account.POP3ServerTimeout = 30;
    m_state.accounts[0] = account;
    open();
    // The slider shows 5 for a stored 30 while the label gives the real value. Writing the slider
    // position back on OK would cut the time-out from 30 to 5.
    EXPECT_EQ(child<QSlider>("pop3Timeout").value(), 5);
    EXPECT_EQ(child<QLabel>("pop3TimeoutLabel").text(), "30 minutes");
    click("ok");
    EXPECT_EQ(m_state.accounts[0].POP3ServerTimeout, 30);
}

TEST_F(OptionsDialogTest, ChallengesStayOffUntilTheOutgoingFieldsAreFilled) {
    m_dialog.names = {"Mail"};
    open();
    click("add");
    auto& enableCR = child<QCheckBox>("enableCR");
    // A check box reacts only on its indicator and label, so the click goes 4 pixels from the left
    // edge; the centre of a wide widget could miss both.
    QTest::mouseClick(&enableCR, Qt::LeftButton, {}, QPoint(4, enableCR.height() / 2));
    EXPECT_FALSE(enableCR.isChecked());
    EXPECT_EQ(lastMessage(),
              "In order to enable \"Challenge/Response\" system\r\nyou should fill \"Outgoing "
              "mail (SMTP)\" fields.\r\nIt would be fine to test connection.");
    type("smtpServer", "smtp.example.org");
    type("fromAddress", "me@example.org");
    // The same click now holds, with only the server and the sender address filled in; the port
    // kept its default.
    QTest::mouseClick(&enableCR, Qt::LeftButton, {}, QPoint(4, enableCR.height() / 2));
    EXPECT_TRUE(enableCR.isChecked());
}

TEST_F(OptionsDialogTest, TestConnectionShowsTheServersAnswer) {
    test::FakeSmtpServer::Options options;
    options.authMechanisms = {"LOGIN"};
    test::FakeSmtpServer server(options);
    m_dialog.names = {"Mail"};
    open();
    click("add");
    type("smtpServer", "");
    click("testConnection");
    EXPECT_EQ(lastMessage(), "You should enter valid server name and server port!");

    struct Case {
        const char* what;
        SmtpAuthFields authentication;
        const char* result;
    };
    // One case for each outcome: no login, an accepted login and a refused one.
    const std::array cases = {
        Case{"without authentication", {false, "", ""}, "Connected successfully!"},
        Case{"AUTH LOGIN", {true, "user", "secret"}, "Connected and authenticated successfully!"},
        Case{"refused login", {true, "user", "wrong"}, "Connected but not authenticated."},
    };
    type("smtpServer", "127.0.0.1");
    // The port comes from the running fake server and replaces the default 25.
    type("smtpServerPort", QString::number(server.port()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One entry for each round, used up by the "authentication" click that follows.
        m_dialog.authentications = {c.authentication};
        click("authentication");
        // Drops the previous round's message, so the one checked below must come from this test
        // run.
        m_ui.clear();
        click("testConnection");
        // Nothing waits between click and check, so the click may return only after the answer has
        // been shown, although the connection runs on another thread.
        EXPECT_EQ(lastMessage(), c.result);
        EXPECT_TRUE(child<QPushButton>("testConnection").isEnabled());
    }
    const auto commands = server.commands();
    // Three rounds connect but only two log in; the wrong password still sends the command.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AUTH LOGIN"), 2);
}

// The demo user's program with its management window: the dialog opened as the
// commands open it, over the program's own quarantine and candidates.
TEST(OptionsDialogProgramTest, OpenedOverTheReviewAndRemovingAnAccountDropsItsRecordsOnOk) {
    test::TempDataDir data;
    ASSERT_TRUE(test::writeDemoData(data.dir()).problems.empty());
    ScriptedUserInterface ui;
    StartupHooks hooks;
    Program program(data.dir(), ui, systemRandom(), hooks);
    ASSERT_EQ(program.startUp(), Program::StartResult::Running);
    // Tasks are queued to this object and run in its thread once an event loop turns. It is
    // declared before the management window so that it outlives it.
    QObject postContext;
    ManagementWindow management(program, ui, [&postContext](std::function<void()> task) {
        QMetaObject::invokeMethod(
            &postContext, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
    });
    management.fillTables();

    // The account with the most held messages.
    const auto liveRecords = [&program](const std::string& id) {
        // The lock is held for the whole count and released on return.
        const auto held = program.quarantine().lock();
        return std::count_if(program.quarantine().records().begin(),
                             program.quarantine().records().end(),
                             [&id](const AKarantinMsg& record) {
                                 return record.isLive() && record.AccountId == id;
                             });
    };
    // Slots without a name are skipped, and the strict comparison keeps the lower slot on a tie:
    // counts of 2, 5 and 5 pick slot 1.
    int slot = 0;
    for (int i = 1; i < kAccountSlotCount; ++i) {
        if (!program.accounts()[i].Name.empty() &&
            liveRecords(program.accounts()[i].AccountId) >
                liveRecords(program.accounts()[slot].AccountId)) {
            slot = i;
        }
    }
    // A copy, because OK empties the slot while the id and name are still needed for the checks
    // afterwards.
    const TypeAccountRecord removed = program.accounts()[slot];
    // With no held messages to start from, the later check for zero would prove nothing.
    ASSERT_GT(liveRecords(removed.AccountId), 0);

    QWidget owner;
    QDialog review;
    // Plays the open review window. It is modal, and the test expects it to be minimized while the
    // options dialog is shown.
    review.setObjectName("AskMeForm");
    review.setWindowModality(Qt::ApplicationModal);
    review.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &review);

    bool checked = false;
    // Scheduled before openFrom(), which does not return until the dialog closes. The zero timer
    // then fires inside the dialog's own event loop.
    QTimer::singleShot(0, &owner, [&] {
        auto* dialog = owner.findChild<OptionsDialog*>();
        // A fatal failure here leaves only the lambda, not the test, so `checked` is set after it
        // to tell the test body that the dialog was found.
        ASSERT_NE(dialog, nullptr);
        checked = true;
        EXPECT_TRUE(review.isMinimized());
        EXPECT_TRUE(dialog->isVisible());
        // Index 1 is the tab requested below with Tab::ProxyAccounts.
        EXPECT_EQ(dialog->findChild<QTabWidget*>()->currentIndex(), 1);
        // A second opening while it is shown opens nothing more.
        OptionsDialog::openFrom(owner, management, {});
        EXPECT_EQ(owner.findChildren<OptionsDialog*>().size(), 1);

        auto* accounts = dialog->findChild<QListWidget*>("accounts");
        // Uses the slot number as the row, which holds only while no unnamed slot comes before it.
        // The name check on the next step catches a mismatch.
        accounts->setCurrentRow(static_cast<int>(slot));
        ASSERT_EQ(accounts->currentItem()->text().toStdString(), removed.Name);
        const auto before = liveRecords(removed.AccountId);
        // The confirmation for "remove", queued before the click that asks for it.
        ui.setNextAnswers({true});
        QTest::mouseClick(dialog->findChild<QPushButton*>("remove"), Qt::LeftButton);
        // The list has lost a row while the program still has the account: with three named
        // accounts, two rows plus one make three.
        EXPECT_EQ(accounts->count() + 1,
                  static_cast<int>(std::count_if(
                      program.accounts().begin(), program.accounts().end(),
                      [](const TypeAccountRecord& account) { return !account.Name.empty(); })));
        EXPECT_EQ(liveRecords(removed.AccountId), before) << "nothing is dropped before OK";
        // Closes the dialog, which lets the openFrom() call below return.
        QTest::mouseClick(&dialog->okButton(), Qt::LeftButton);
    });
    OptionsDialog::openFrom(owner, management, {}, OptionsDialog::Tab::ProxyAccounts);
    // Fails the test if the checks in the timer were not reached.
    ASSERT_TRUE(checked);

    EXPECT_EQ(liveRecords(removed.AccountId), 0);
    EXPECT_TRUE(program.accounts()[slot].Name.empty());
    {
        // The records are read under the list's lock. An entry of the removed account may remain
        // as long as it is no longer live.
        const auto held = program.candidates().lock();
        for (const ACandidate& candidate : program.candidates().records()) {
            EXPECT_FALSE(candidate.live() && candidate.CandAcountId == removed.AccountId);
        }
    }
    IniFile accounts;
    ASSERT_TRUE(accounts.load(data.path("Accounts.ini")));
    // The default "x" differs from the expected value, so a missing key fails the check instead of
    // passing unnoticed.
    EXPECT_EQ(accounts.readString("ACCOUNT" + std::to_string(slot), "NAME", "x"), "");
    program.shutDown();
}

}  // namespace
}  // namespace kestrova
