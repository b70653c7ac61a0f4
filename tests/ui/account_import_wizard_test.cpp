// The "Import e-mail accounts" wizard over fake mail-client stores: the tree, the values
// proposed for the redirected account, Finish filling a slot of Accounts.ini and
// redirecting the client, the runs that open no wizard, and "Import..." of the options
// dialog.

#include "ui/account_import_wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/account_editing.h"
#include "core/accounts.h"
#include "core/option_files.h"
#include "core/program_state.h"
#include "platform/ini_file.h"
#include "platform/random_source.h"
#include "platform/user_interface.h"
#include "support/temp_data_dir.h"
#include "ui/options_dialog.h"

namespace kestrova {
namespace {

// One redirect() call as FakeStore received it: the client account's name and the server values
// the client was told to use from then on.
struct Redirection {
    std::string account;
    ClientServerValues values;
};

// A mail client's store that lists the accounts it was given and records redirections.
class FakeStore : public MailClientStore {
  public:
    FakeStore(std::string root, bool timeouts, std::vector<TEmailAccount> accounts,
              std::shared_ptr<std::vector<Redirection>> log)
        : m_root(std::move(root)),
          m_timeouts(timeouts),
          m_accounts(std::move(accounts)),
          m_log(std::move(log)) {}

    std::string_view rootName() const override { return m_root; }
    bool hasTimeouts() const override { return m_timeouts; }
    std::vector<TEmailAccount> listAccounts() override { return m_accounts; }
    // Succeeds for every account and leaves the error text alone, so a test tells whether a client
    // was redirected from the log, not from the result.
    bool redirect(const TEmailAccount& account, const ClientServerValues& values,
                  std::string& /*error*/) override {
        m_log->push_back({account.name, values});
        return true;
    }

  private:
    std::string m_root;
    bool m_timeouts;
    std::vector<TEmailAccount> m_accounts;
    // Shared with the fixture, because sources() makes new stores for each run and the record has
    // to outlive them.
    std::shared_ptr<std::vector<Redirection>> m_log;
};

// Builds an account as a client would list it. The one `timeout` serves POP3 and SMTP alike, and 0
// stands for a client that has none set; the ports 995 and 587 are the ones the tests expect to
// see in the wizard's fields.
TEmailAccount clientAccount(std::string name, std::string pop3, std::string smtp, int timeout,
                            std::string email) {
    TEmailAccount account;
    account.name = std::move(name);
    account.location = "/home/me/.thunderbird/abcd.default";
    account.pop3Server = std::move(pop3);
    account.pop3Port = 995;
    account.pop3Timeout = timeout;
    account.smtpServer = std::move(smtp);
    account.smtpPort = 587;
    account.smtpTimeout = timeout;
    account.email = std::move(email);
    return account;
}

// An account already in the table. Its local ports count as taken, which is what pushes the
// wizard's proposals on to higher numbers.
TypeAccountRecord proxyAccount(std::string name, int pop3Port, int smtpPort) {
    TypeAccountRecord account = newAccountDefaults();
    account.Name = std::move(name);
    account.AccountId = "0042";
    account.POP3LocalPort = pop3Port;
    account.SMTPLocalPort = smtpPort;
    return account;
}

// Runs the wizard over two fake stores and drives it through its widgets, found by object name. A
// test sets m_accounts, m_busyPorts or the client accounts first, calls open(), and afterwards
// looks at m_ui for messages, m_log for redirections, m_kept for remembered values and m_data for
// the files written.
class AccountImportWizardTest : public ::testing::Test {
  protected:
    // Both functions read the fixture's members when they are called, so changes made before a run
    // take effect in it. Whether a port is in use is answered from m_busyPorts rather than from
    // the machine, which keeps the proposed ports the same wherever the tests run.
    AccountImportSources sources() {
        return {[this] {
                    std::vector<std::unique_ptr<MailClientStore>> stores;
                    stores.push_back(
                        std::make_unique<FakeStore>("Thunderbird", true, m_thunderbird, m_log));
                    stores.push_back(
                        std::make_unique<FakeStore>("Old Client", false, m_oldClient, m_log));
                    return stores;
                },
                [this](int port) { return m_busyPorts.count(port) > 0; }};
    }

    // Opens a new wizard as a run would, without its own event loop.
    void open() {
        // The old wizard goes first, since it was built on the ClientAccountRedirect that is
        // replaced below.
        m_wizard.reset();
        const AccountImportSources from = sources();
        m_redirect = std::make_unique<ClientAccountRedirect>(
            m_accounts, m_data.dir(), m_ui, systemRandom(), from.stores(), from.inUse);
        m_wizard = std::make_unique<AccountImportWizard>(*m_redirect, m_redirect->listAccounts(),
                                                         m_kept, m_ui, false);
        // Shown with show() rather than exec(), so the call returns and the test can click and
        // type step by step.
        m_wizard->show();
    }

    template <typename Widget>
    Widget& child(const char* name) {
        auto* widget = m_wizard->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return *widget;
    }
    QString text(const char* field) { return child<QLineEdit>(field).text(); }
    // Sends the value key by key, as a person would type it, so characters the field refuses are
    // dropped: "3x00" ends up as "300". An empty value just clears the field.
    void type(const char* field, const QString& value) {
        auto& edit = child<QLineEdit>(field);
        edit.clear();
        QTest::keyClicks(&edit, value);
    }
    void click(const char* button) {
        QTest::mouseClick(&child<QPushButton>(button), Qt::LeftButton);
    }
    void select(const QString& name) {
        auto& tree = child<QTreeWidget>("accounts");
        // Accounts are children of their store's root item, so the search has to be recursive. It
        // finds the roots too, which lets a test select "Thunderbird" itself; names must therefore
        // be unique in the whole tree.
        const auto items = tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        tree.setCurrentItem(items.front());
    }
    // The visible step's number label.
    QString stepShown() {
        // Several labels share this object name, and only the one on the current step is visible.
        // The result is empty when none is, as with a closed wizard.
        for (auto* label : m_wizard->findChildren<QLabel*>("stepNumber")) {
            if (label->isVisible()) {
                return label->text();
            }
        }
        return {};
    }
    // The texts shown since the last m_ui.clear(), oldest first; a test clears them between checks
    // so that each comparison covers one action.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& message : m_ui.messages()) {
            texts.push_back(message.text);
        }
        return texts;
    }

    test::TempDataDir m_data;
    ScriptedUserInterface m_ui;
    AccountTable m_accounts;
    // Handed to each wizard open() makes, so what is typed in one is there for the next.
    RedirectFields m_kept;
    std::set<int> m_busyPorts;
    std::shared_ptr<std::vector<Redirection>> m_log = std::make_shared<std::vector<Redirection>>();
    std::vector<TEmailAccount> m_thunderbird = {
        clientAccount("Home", "pop.example.org", "smtp.example.org", 90, "me@example.org"),
        clientAccount("Work", "pop.work.example", "smtp.work.example", 0, "me@work.example"),
    };
    // Each store keeps accounts of its own kind.
    std::vector<TEmailAccount> m_oldClient = {[] {
        // Has neither a time-out nor an e-mail address, and its store reports no time-outs at all,
        // unlike "Work", whose store has them but whose value is 0.
        TEmailAccount account =
            clientAccount("Archive", "pop.archive.example", "smtp.archive.example", 0, "");
        account.kind = ClientKind::TheBat;
        return account;
    }()};
    // Declared before m_wizard so that it is destroyed after the wizard that uses it.
    std::unique_ptr<ClientAccountRedirect> m_redirect;
    std::unique_ptr<AccountImportWizard> m_wizard;
};

TEST_F(AccountImportWizardTest, TheTreeListsEveryStoreAndNextWaitsForAnAccount) {
    open();
    EXPECT_EQ(m_wizard->windowTitle(), "Import e-mail accounts");
    EXPECT_EQ(child<QLabel>("banner").text(), "Close your e-mail program, please!");
    EXPECT_EQ(stepShown(), "Step 1 of 3");
    auto& tree = child<QTreeWidget>("accounts");
    // The count is asserted, not just expected, because the loop below goes on to use both items.
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    struct Root {
        QString name;
        std::vector<QString> accounts;
    };
    const std::vector<Root> roots = {{"Thunderbird", {"Home", "Work"}},
                                     {"Old Client", {"Archive"}}};
    for (int i = 0; i < 2; ++i) {
        const Root& expected = roots[static_cast<std::size_t>(i)];
        SCOPED_TRACE(expected.name.toStdString());
        const QTreeWidgetItem* root = tree.topLevelItem(i);
        EXPECT_EQ(root->text(0), expected.name);
        EXPECT_TRUE(root->isExpanded());
        ASSERT_EQ(root->childCount(), static_cast<int>(expected.accounts.size()));
        for (int j = 0; j < root->childCount(); ++j) {
            EXPECT_EQ(root->child(j)->text(0), expected.accounts[static_cast<std::size_t>(j)]);
        }
    }

    auto& next = child<QPushButton>("next");
    EXPECT_EQ(next.text(), "&Next >");
    EXPECT_FALSE(next.isEnabled());
    EXPECT_FALSE(child<QPushButton>("prior").isEnabled());
    EXPECT_FALSE(child<QPushButton>("finish").isVisible());

    // An account shows its servers; a time-out of 0 shows as an empty field.
    struct Case {
        QString select;
        bool next;
        QString pop3Server, pop3Port, pop3Timeout, smtpServer, smtpPort, smtpTimeout;
    };
    // The order matters: the root comes between two accounts, so its row proves that the values of
    // "Home" are emptied and Next is disabled again, and "Work" then proves that both come back.
    const std::vector<Case> cases = {
        {"Home", true, "pop.example.org", "995", "90", "smtp.example.org", "587", "90"},
        {"Thunderbird", false, "", "", "", "", "", ""},
        {"Work", true, "pop.work.example", "995", "", "smtp.work.example", "587", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select.toStdString());
        select(c.select);
        EXPECT_EQ(next.isEnabled(), c.next);
        EXPECT_EQ(text("pop3Server"), c.pop3Server);
        EXPECT_EQ(text("pop3Port"), c.pop3Port);
        EXPECT_EQ(text("pop3Timeout"), c.pop3Timeout);
        EXPECT_EQ(text("smtpServer"), c.smtpServer);
        EXPECT_EQ(text("smtpPort"), c.smtpPort);
        EXPECT_EQ(text("smtpTimeout"), c.smtpTimeout);
    }
}

// The existing account holds 6110 and 6025, and 6120 is busy. For POP3, 6110 and 6120 are passed
// over and 6130 is proposed; for SMTP only 6025 is taken, so 6035 is. The client's time-out of 90
// becomes a proposed 180.
TEST_F(AccountImportWizardTest, StepTwoProposesFreeLocalPortsAndLongerTimeOuts) {
    m_accounts[0] = proxyAccount("Existing", 6110, 6025);
    m_busyPorts = {6120};
    open();
    select("Home");
    click("next");
    EXPECT_EQ(stepShown(), "Step 2 of 2");
    // step() counts from 0 while the label counts from 1, so the second step is 1 here.
    EXPECT_EQ(m_wizard->step(), 1);
    EXPECT_EQ(text("oldpop3Server"), "pop.example.org");
    EXPECT_EQ(text("oldsmtpPort"), "587");
    EXPECT_EQ(text("oldpop3Timeout"), "90");
    auto& newServer = child<QLineEdit>("newpop3Server");
    EXPECT_EQ(newServer.text(), "127.0.0.1");
    EXPECT_TRUE(newServer.isReadOnly());
    EXPECT_EQ(text("newpop3Port"), "6130");
    EXPECT_EQ(text("newsmtpPort"), "6035");
    EXPECT_EQ(text("newpop3Timeout"), "180");
    EXPECT_EQ(text("newsmtpTimeout"), "180");
    EXPECT_TRUE(child<QLineEdit>("newpop3Timeout").isVisible());

    // Detection off empties the ports; on again proposes them anew, keeping the rest.
    auto& detect = child<QCheckBox>("detectPorts");
    EXPECT_TRUE(detect.isChecked());
    // The x is refused, leaving 300. As that differs from the proposed 180, the check after
    // detection is switched on again would notice if the time-outs were proposed anew along with
    // the ports.
    type("newpop3Timeout", "3x00");
    EXPECT_EQ(text("newpop3Timeout"), "300");
    detect.click();
    EXPECT_EQ(text("newpop3Port"), "");
    EXPECT_EQ(text("newsmtpPort"), "");
    // The choice reaches m_kept with the click itself, before the wizard is finished or cancelled.
    EXPECT_FALSE(m_kept.detectPorts);
    detect.click();
    EXPECT_EQ(text("newpop3Port"), "6130");
    EXPECT_EQ(text("newsmtpPort"), "6035");
    EXPECT_EQ(text("newpop3Timeout"), "300");

    // A client without time-outs of its own gets no time-out fields.
    click("prior");
    EXPECT_EQ(stepShown(), "Step 1 of 3");
    select("Archive");
    click("next");
    EXPECT_FALSE(child<QLineEdit>("newpop3Timeout").isVisible());
    EXPECT_FALSE(child<QLineEdit>("oldsmtpTimeout").isVisible());
    // Proves that step two is really showing: on a hidden page the two time-out fields above would
    // count as invisible too, whatever the store says.
    EXPECT_TRUE(child<QLineEdit>("newpop3Port").isVisible());
}

// Follows the From address through three states: empty, which blocks the challenge box; malformed,
// which is reported on Return; and a full address with a display name, which is accepted and lets
// the box be ticked.
TEST_F(AccountImportWizardTest, StepThreeChecksTheFromAddressAndTheChallengeBox) {
    open();
    select("Home");
    click("next");
    click("next");
    EXPECT_EQ(stepShown(), "Step 3 of 3");
    EXPECT_FALSE(child<QPushButton>("next").isVisible());
    EXPECT_EQ(child<QPushButton>("finish").text(), "Finish");
    EXPECT_EQ(text("fromAddress"), "me@example.org");
    EXPECT_EQ(text("sendCount"), "999");
    EXPECT_EQ(text("sendPause"), "1");

    auto& enableCR = child<QCheckBox>("enableCR");
    type("fromAddress", "");
    // Clicks near the left edge, on the box itself. A plain mouseClick aims at the widget's
    // centre, which may lie beyond the caption, where a check box does not react.
    QTest::mouseClick(&enableCR, Qt::LeftButton, {}, QPoint(4, enableCR.height() / 2));
    EXPECT_FALSE(enableCR.isChecked());
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"In order to enable \"Challenge/Response\" system\r\n"
                                        "you should fill \"From Address\" field"}));

    m_ui.clear();
    type("fromAddress", "nobody");
    QTest::keyClick(&child<QLineEdit>("fromAddress"), Qt::Key_Return);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Bad format of From Address"}));

    m_ui.clear();
    type("fromAddress", "Me <me@example.org>");
    QTest::mouseClick(&enableCR, Qt::LeftButton, {}, QPoint(4, enableCR.height() / 2));
    EXPECT_TRUE(enableCR.isChecked());
    EXPECT_TRUE(m_kept.enableCR);
    type("sendCount", "5a0");
    EXPECT_EQ(text("sendCount"), "50");
    // Covers everything since the last clear(): neither the address with a display name, nor
    // ticking the box, nor the count with a letter in it brought up a message.
    EXPECT_TRUE(messages().empty());
}

TEST_F(AccountImportWizardTest, FinishFillsAFreeSlotAndRedirectsTheClient) {
    m_accounts[0] = proxyAccount("Existing", 6110, 6025);
    // Puts the existing account on disk as well, so that the file read at the end shows both that
    // slot 0 was kept and that the import went to slot 1, the first free one.
    ASSERT_TRUE(SaveAccounts(m_accounts, m_data.dir(), m_ui));
    open();
    select("Home");
    click("next");
    // An empty port keeps the wizard open.
    type("newsmtpPort", "");
    // Next lets the empty port pass; the check comes only with Finish, which is why the wizard is
    // then expected to be still on its last step.
    click("next");
    type("fromName", "Me Myself");
    click("finish");
    EXPECT_EQ(messages(), (std::vector<std::string>{"Ports should not be empty!"}));
    EXPECT_TRUE(m_wizard->isVisible());
    EXPECT_EQ(m_wizard->step(), 2);
    // A refused Finish must not touch the client: redirecting it before the ports are known to be
    // good would leave it pointing at a proxy account that was never made.
    EXPECT_TRUE(m_log->empty());

    m_ui.clear();
    click("prior");
    type("newsmtpPort", "6055");
    click("next");
    click("finish");
    EXPECT_EQ(m_wizard->result(), QDialog::Accepted);
    EXPECT_FALSE(m_wizard->isVisible());
    ASSERT_EQ(m_log->size(), 1U);
    const Redirection& done = m_log->front();
    EXPECT_EQ(done.account, "Home");
    EXPECT_EQ(done.values.pop3Server, "127.0.0.1");
    EXPECT_EQ(done.values.smtpServer, "127.0.0.1");
    // 6110 belongs to the existing account and no port is busy in this test, so the proposal is
    // 6120. The SMTP port is the 6055 typed by hand, not the 6035 that would have been proposed.
    EXPECT_EQ(done.values.pop3Port, 6120);
    EXPECT_EQ(done.values.smtpPort, 6055);
    EXPECT_EQ(done.values.pop3Timeout, 180);

    IniFile file;
    ASSERT_TRUE(file.load(m_data.path("Accounts.ini")));
    EXPECT_EQ(file.readString("ACCOUNT0", "NAME", ""), "Existing");
    EXPECT_EQ(file.readString("ACCOUNT1", "NAME", ""), "Home");
    EXPECT_EQ(file.readInt("ACCOUNT1", "POP3LocalPort", 0), 6120);
    EXPECT_EQ(file.readInt("ACCOUNT1", "SMTPLocalPort", 0), 6055);
    EXPECT_EQ(file.readString("ACCOUNT1", "POP3ServerAddress", ""), "pop.example.org");
    EXPECT_EQ(file.readInt("ACCOUNT1", "POP3ServerPort", 0), 995);
    // The client's time-out of 90 is expected as 2 here; it is converted, not copied.
    EXPECT_EQ(file.readInt("ACCOUNT1", "POP3ServerTimeout", 0), 2);
    EXPECT_EQ(file.readString("ACCOUNT1", "FromName", ""), "Me Myself");
    EXPECT_EQ(file.readString("ACCOUNT1", "FromAddress", ""), "me@example.org");
    EXPECT_EQ(m_accounts[1].Name, "Home");
}

TEST_F(AccountImportWizardTest, TypedValuesAreKeptBetweenOpeningsAndEachStartsAtStepOne) {
    open();
    select("Home");
    click("next");
    click("next");
    type("fromName", "Kept Name");
    type("sendPause", "7");
    // Cancel discards the import, not the typing: nothing is redirected, yet the name and the
    // pause must turn up in the next wizard through m_kept.
    click("cancel");
    EXPECT_EQ(m_wizard->result(), QDialog::Rejected);
    EXPECT_TRUE(m_log->empty());

    open();
    EXPECT_EQ(stepShown(), "Step 1 of 3");
    // The selection is not among the kept values, so Next waits for an account again.
    EXPECT_FALSE(child<QPushButton>("next").isEnabled());
    select("Work");
    click("next");
    click("next");
    EXPECT_EQ(text("fromName"), "Kept Name");
    EXPECT_EQ(text("sendPause"), "7");
    // The address typed for the first account stays; it is filled only when empty.
    EXPECT_EQ(text("fromAddress"), "me@example.org");
}

// Each run must return false without showing a wizard or writing Accounts.ini. A full table is
// reported only when the run is not silent.
TEST_F(AccountImportWizardTest, RunsThatOpenNoWizard) {
    struct Case {
        const char* name;
        bool fullTable;
        bool clientAccounts;
        bool silent;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"no free slot", true, true, false, {"No more slots for accounts"}},
        {"no free slot, silent", true, true, true, {}},
        {"first start without client accounts", false, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.clear();
        AccountTable table;
        if (c.fullTable) {
            for (int slot = 0; slot < kAccountSlotCount; ++slot) {
                table[static_cast<std::size_t>(slot)] =
                    proxyAccount("Account " + std::to_string(slot), 6110 + slot, 6025 + slot);
            }
        }
        // Both stores are emptied, since one account in either would be something to import. Where
        // the case wants client accounts, one is put back, so that the full table is the only
        // reason left for not opening.
        m_thunderbird.clear();
        m_oldClient.clear();
        if (c.clientAccounts) {
            m_thunderbird = {clientAccount("Home", "pop.example.org", "smtp.example.org", 0, "")};
        }
        // A wizard opened by mistake would wait here for a person: close it at once and
        // remember that it was there.
        bool wizardOpened = false;
        // A timer of 0 fires in whichever event loop runs next: the wizard's own, if one opened
        // and is blocking the call below, or else processEvents().
        QTimer::singleShot(0, [&wizardOpened] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* wizard = qobject_cast<AccountImportWizard*>(widget);
                    wizard != nullptr && wizard->isVisible()) {
                    wizardOpened = true;
                    wizard->reject();
                }
            }
        });
        EXPECT_FALSE(RunAccountImportWizard(nullptr, table, m_data.dir(), m_ui, systemRandom(),
                                            m_kept, c.silent, sources()));
        // Lets the timer fire when no wizard ran a loop. It must happen inside this round, because
        // the timer's function refers to the local wizardOpened.
        QApplication::processEvents();
        EXPECT_FALSE(wizardOpened);
        EXPECT_EQ(messages(), c.messages);
        EXPECT_FALSE(m_data.exists("Accounts.ini"));
    }
}

// "Import..." saves the dialog's working copy first and, after an import, shows the
// account table again.
TEST_F(AccountImportWizardTest, OptionsDialogImportRefillsTheDialogAfterOk) {
    ASSERT_TRUE(CreateDefaultFiles(m_data.dir()).empty());
    ProgramState state(m_data.dir(), m_ui, systemRandom());
    state.accounts[0] = proxyAccount("Existing", 6110, 6025);
    OptionsDialogContext context{state, {}, [](bool) { return std::string(); }, {}};
    // Declared before the dialog so that the dialog is destroyed first and leaves its parent; the
    // other way round, the parent would delete an object that lives on the stack.
    QWidget owner;
    OptionsDialog dialog(context, {}, {}, &owner);
    dialog.setAccountImportSources(sources());
    dialog.model().fill();
    dialog.showValues();
    dialog.show();
    auto* smtpServer = dialog.findChild<QLineEdit*>("smtpServer");
    ASSERT_NE(smtpServer, nullptr);
    // An edit that exists only in the open dialog so far. It is found again in the file while the
    // wizard is open, and in the account table after the import.
    smtpServer->setText("smtp.typed.example");

    bool savedFirst = false;
    // The click on "Import..." does not return while the wizard is open, so the wizard's whole run
    // is queued beforehand and takes place inside its event loop.
    QTimer::singleShot(0, [&] {
        IniFile file;
        // Read before any button of the wizard is pressed, so the typed server can only have come
        // from the save that precedes the import.
        savedFirst = file.load(m_data.path("Accounts.ini")) &&
                     file.readString("ACCOUNT0", "SMTPServerAddress", "") == "smtp.typed.example";
        AccountImportWizard* wizard = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<AccountImportWizard*>(widget);
                found && found->isVisible()) {
                wizard = found;
            }
        }
        ASSERT_NE(wizard, nullptr);
        auto* tree = wizard->findChild<QTreeWidget*>("accounts");
        tree->setCurrentItem(
            tree->findItems("Work", Qt::MatchExactly | Qt::MatchRecursive).front());
        wizard->findChild<QPushButton*>("next")->click();
        wizard->findChild<QPushButton*>("next")->click();
        wizard->findChild<QPushButton*>("finish")->click();
        // Had Finish been refused, the wizard would stay open and the click would never return.
        // Closing it lets the checks below fail instead of hanging the test.
        if (wizard->isVisible()) {
            wizard->reject();
        }
    });
    auto* import = dialog.findChild<QPushButton*>("import");
    ASSERT_NE(import, nullptr);
    import->click();

    EXPECT_TRUE(savedFirst);
    // The wizard's tree has the same object name, "accounts"; the widget type and the search from
    // the dialog pick out the list.
    auto* list = dialog.findChild<QListWidget*>("accounts");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "Work");
    EXPECT_EQ(state.accounts[1].Name, "Work");
    EXPECT_EQ(state.accounts[0].SMTPServerAddress, "smtp.typed.example");
    ASSERT_EQ(m_log->size(), 1U);
    EXPECT_EQ(m_log->front().account, "Work");
    // The values typed in the wizard stay with the dialog's owner window.
    EXPECT_EQ(keptRedirectFields(owner).fromAddress, "me@work.example");
}

}  // namespace
}  // namespace kestrova
