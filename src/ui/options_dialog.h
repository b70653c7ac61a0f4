#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/modes.h"
#include "management/options_dialog_model.h"
#include "ui/account_import_wizard.h"
#include "ui/help_opener.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace kestrova {

class ManagementWindow;

// The "Options" dialog over its model: the tabs "General", "Proxy Accounts" and
// "Quick View" with "OK" and "Cancel". Created once per owner window and reused; each
// opening fills it anew. Typed values reach the model's fields as they are typed.
class OptionsDialog : public QDialog {
    Q_OBJECT

  public:
    enum class Tab { General = 0, ProxyAccounts = 1, QuickView = 2 };

    // The help page of a tab's F1 in help/eng/, or empty after "Help file not found.".
    using HelpFile = std::function<std::optional<std::filesystem::path>(std::string_view)>;

    OptionsDialog(OptionsDialogContext context, HelpFile helpFile, HelpOpener openHelp,
                  QWidget* parent = nullptr);
    ~OptionsDialog() override;

    // The opening from `owner` (the main window): the "Ask me" review window is minimised
    // when it is the active modal window; a dialog already shown only gets the focus on
    // its "OK" button; otherwise the owner's dialog (created the first time) is filled,
    // turned to `tab`, given the start mode `presetStart` when set, and run modally.
    static void openFrom(QWidget& owner, ManagementWindow& window, HelpOpener openHelp,
                         Tab tab = Tab::General, std::optional<Mode> presetStart = {});

    // Fills the dialog and runs it modally; QDialog::Accepted after a successful "OK".
    int run(Tab tab = Tab::General, std::optional<Mode> presetStart = {});
    // Fills every control from the model (after fill()).
    void showValues();

    OptionsDialogModel& model() { return m_model; }
    QPushButton& okButton() const { return *m_ok; }
    // Where "Import..." looks for the mail clients' accounts (the user's own by default).
    void setAccountImportSources(AccountImportSources sources) {
        m_importSources = std::move(sources);
    }

  protected:
    // The name dialog ("Please Enter Account Name" / "Please Enter New Account Name");
    // nullopt when cancelled.
    virtual std::optional<std::string> askAccountName(std::string_view title);
    // The SMTP authentication dialog; false when cancelled.
    virtual bool editSmtpAuth(SmtpAuthFields& values);

    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* createGeneralTab();
    QWidget* createAccountsTab();
    QWidget* createQuickViewTab();
    QWidget* createServerBox(bool smtp);

    // Binds a field to a text of the model's fields (digits only when `digits`).
    QLineEdit* textField(std::string AccountFields::*member, std::size_t maxLength, bool digits);
    void showAccount();
    void showAccountList();
    void updateEnabled();
    void showTimeout(QSlider& slider, QLabel& label, int minutes);

    void addAccount();
    void renameAccount();
    void removeAccount();
    void importAccount();
    void authentication();
    void testConnection();
    void fromAddressLeft();
    void enableCRClicked(bool on);
    void tryAccept();

    OptionsDialogContext m_context;
    OptionsDialogModel m_model;
    HelpFile m_helpFile;
    HelpOpener m_openHelp;
    AccountImportSources m_importSources = userAccountImportSources();
    bool m_showing = false;
    bool m_testing = false;
    // Puts the model's values into the controls.
    std::vector<std::function<void()>> m_accountShowers;
    std::vector<std::function<void()>> m_optionShowers;
    std::vector<QWidget*> m_accountControls;

    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    // Proxy Accounts.
    QListWidget* m_accounts = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_authentication = nullptr;
    QPushButton* m_testConnection = nullptr;
    QLineEdit* m_fromAddress = nullptr;
    QLineEdit* m_smtpLocalPort = nullptr;
    QCheckBox* m_enableCR = nullptr;
    // Quick View.
    QLineEdit* m_extension = nullptr;
    QLineEdit* m_firstRows = nullptr;
};

}  // namespace kestrova
