#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/accounts.h"
#include "maintenance/redirect.h"
#include "platform/mail_clients.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QWidget;

namespace kestrova {

class DataDirectory;
class RandomSource;
class UserInterface;

// Where the wizard finds the mail clients' accounts and how it learns that a local port
// is taken.
struct AccountImportSources {
    std::function<std::vector<std::unique_ptr<MailClientStore>>()> stores;
    LocalPortProbe inUse;
};

// The user's own mail clients (under the home folder) and connections to 127.0.0.1.
AccountImportSources userAccountImportSources();

// The wizard's typed values of this run, kept between its openings: held by `owner` (the
// main window), created the first time it is asked for.
RedirectFields& keptRedirectFields(QObject& owner);

// The "Import e-mail accounts" wizard over a ClientAccountRedirect: the client account on
// step 1, its new servers and ports on step 2, the challenge settings on step 3. Typed
// values go straight into `kept`. Accepted when "Finish" filled a slot and redirected the
// client account.
class AccountImportWizard : public QDialog {
    Q_OBJECT

  public:
    AccountImportWizard(ClientAccountRedirect& redirect, std::vector<ClientAccountGroup> groups,
                        RedirectFields& kept, UserInterface& ui, bool silent,
                        QWidget* parent = nullptr);
    ~AccountImportWizard() override;

    // 0, 1 or 2.
    int step() const;
    // The client account chosen on step 1, if any.
    std::optional<TEmailAccount> selectedAccount() const;

  private:
    QWidget* createAccountStep();
    QWidget* createServersStep();
    QWidget* createChallengeStep();

    void accountSelected();
    void showStep(int step);
    void next();
    void prior();
    void finishClicked();
    void showNewValues();
    void detectPortsToggled(bool on);
    void fromAddressLeft();
    void enableCRClicked(bool on);
    bool groupHasTimeouts() const;

    ClientAccountRedirect& m_redirect;
    std::vector<ClientAccountGroup> m_groups;
    RedirectFields& m_kept;
    UserInterface& m_ui;
    bool m_silent;
    bool m_showing = false;
    // Indexes into m_groups of the selected account.
    std::optional<std::pair<std::size_t, std::size_t>> m_selected;

    QStackedWidget* m_steps = nullptr;
    QPushButton* m_prior = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_cancel = nullptr;
    QTreeWidget* m_tree = nullptr;
    // Step 1: the selected account's values (POP3 then SMTP: server, port, time-out).
    std::vector<QLineEdit*> m_accountValues;
    // Step 2: the old values left, the new ones right.
    std::vector<QLineEdit*> m_oldValues;
    QLineEdit* m_pop3Port = nullptr;
    QLineEdit* m_smtpPort = nullptr;
    QLineEdit* m_pop3Timeout = nullptr;
    QLineEdit* m_smtpTimeout = nullptr;
    std::vector<QWidget*> m_timeoutWidgets;
    QCheckBox* m_detectPorts = nullptr;
    // Step 3.
    QLineEdit* m_fromName = nullptr;
    QLineEdit* m_fromAddress = nullptr;
    QLineEdit* m_sendCount = nullptr;
    QLineEdit* m_sendPause = nullptr;
    QCheckBox* m_enableCR = nullptr;
};

// The mail-client account import: "No more slots for accounts" (unless `silent`) when all
// slots are taken; nothing when `silent` and no client account is found; otherwise the
// wizard, run modally over `parent`. True when an account was imported (the table and
// Accounts.ini hold it).
bool RunAccountImportWizard(QWidget* parent, AccountTable& accounts, const DataDirectory& directory,
                            UserInterface& ui, RandomSource& random, RedirectFields& kept,
                            bool silent,
                            const AccountImportSources& sources = userAccountImportSources());

}  // namespace kestrova
