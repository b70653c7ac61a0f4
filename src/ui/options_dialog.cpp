/*
 * Runs the options window as a reusable dialog over a working copy held by m_model. While the tabs
 * are built, closures that copy model values into widgets are collected in m_accountShowers and
 * m_optionShowers; showValues() and showAccount() run them with m_showing set, so the change
 * signals they cause are not written back. User edits go the other way, through signal handlers
 * into the model. openFrom() finds or creates the dialog, run() fills the model and shows it, and
 * OK passes through tryAccept(), where the model has its say before the dialog closes.
 */
#include "ui/options_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <utility>

#include "core/program_state.h"
#include "core/texts.h"
#include "management/management_window.h"
#include "ui/smtp_auth_dialog.h"
#include "ui/table_model.h"

namespace kestrova {
namespace {

// The review window's object name: it is minimised before the dialog opens.
constexpr const char* kReviewWindowName = "AskMeForm";
constexpr std::string_view kGeneralHelpFile = "using6.htm";
constexpr std::string_view kAccountsHelpFile = "proxy2.htm";
// Bounds how long a finished connection test can go unnoticed, since testConnection() looks for
// the result only at this interval.
constexpr std::chrono::milliseconds kTestPollInterval{50};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Limits what can be typed, not what it means: the pattern accepts an empty field and checks no
// range, so digit fields can still hand the model an empty string or a number that is too large.
// setText() bypasses the validator, so a stored value is shown even if it contains other
// characters, though the maximum length still cuts it.
void limitField(QLineEdit& field, std::size_t maxLength, bool digits) {
    field.setMaxLength(static_cast<int>(maxLength));
    if (digits) {
        field.setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &field));
        // Room for one digit more than the maximum plus 16 pixels for the frame: with a length of
        // 5 and digits 7 pixels wide, that is 6 * 7 + 16 = 58 pixels.
        field.setMaximumWidth(field.fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                  static_cast<int>(maxLength + 1) +
                              16);
    }
}

// The name dialog of "Add" and "Rename".
class AccountNameDialog : public QDialog {
  public:
    // The field starts empty for both uses, so a rename does not offer the old name. An empty name
    // can be confirmed with OK; whether it is acceptable is left to the model's add() and
    // rename().
    AccountNameDialog(std::string_view title, QWidget* parent) : QDialog(parent) {
        setWindowTitle(toQString(title));
        auto* layout = new QVBoxLayout(this);
        m_name = new QLineEdit(this);
        m_name->setObjectName("accountName");
        m_name->setMaxLength(static_cast<int>(OptionsDialogModel::kNameLength));
        m_name->setMinimumWidth(300);
        layout->addWidget(m_name);
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* ok =
            buttons->addButton(toQString(texts::names::kButtonOk), QDialogButtonBox::AcceptRole);
        ok->setObjectName("ok");
        ok->setDefault(true);
        buttons->addButton(toQString(texts::names::kButtonCancel), QDialogButtonBox::RejectRole)
            ->setObjectName("cancel");
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
    std::string name() const { return utf8(m_name->text()); }

  private:
    QLineEdit* m_name;
};

}  // namespace

// m_model is built from the member m_context, not from the parameter that has been moved from, so
// m_context has to be declared before m_model in the class. The constructor only builds the
// widgets; their values arrive with showValues(), which run() calls.
OptionsDialog::OptionsDialog(OptionsDialogContext context, HelpFile helpFile, HelpOpener openHelp,
                             QWidget* parent)
    : QDialog(parent),
      m_context(std::move(context)),
      m_model(m_context),
      m_helpFile(std::move(helpFile)),
      m_openHelp(std::move(openHelp)) {
    setObjectName("OptionsDialog");
    setWindowTitle(toQString(texts::names::kCommandOptions));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // The tabs must be added in the numeric order of the Tab enum, because run(), tryAccept() and
    // keyPressEvent() cast between Tab and the tab index.
    m_tabs->addTab(createGeneralTab(), toQString(texts::caption::kOptionsTabGeneral));
    m_tabs->addTab(createAccountsTab(), toQString(texts::caption::kOptionsTabProxyAccounts));
    m_tabs->addTab(createQuickViewTab(), toQString(texts::caption::kQuickView));
    layout->addWidget(m_tabs);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(toQString(texts::names::kButtonOk), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName("ok");
    m_ok->setDefault(true);
    m_cancel =
        buttons->addButton(toQString(texts::names::kButtonCancel), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName("cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

OptionsDialog::~OptionsDialog() = default;

// Keeps one dialog per owner: it is a direct child that stays alive after closing and is reused by
// the next call. The help callback holds a reference to `window`, which therefore has to outlive
// the dialog. `openHelp` is used only when the dialog is created; later calls keep the first one.
void OptionsDialog::openFrom(QWidget& owner, ManagementWindow& window, HelpOpener openHelp, Tab tab,
                             std::optional<Mode> presetStart) {
    if (QWidget* modal = QApplication::activeModalWidget();
        modal != nullptr && modal->objectName() == QLatin1String(kReviewWindowName)) {
        modal->showMinimized();
    }
    auto* dialog = owner.findChild<OptionsDialog*>(QString(), Qt::FindDirectChildrenOnly);
    // An already visible dialog is only brought to the front. `tab` and `presetStart` are ignored
    // then, so that a second call does not refill the model and discard what the user has typed.
    if (dialog != nullptr && dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        dialog->okButton().setFocus();
        return;
    }
    if (dialog == nullptr) {
        dialog = new OptionsDialog(
            optionsContextOf(window),
            [&window](std::string_view file) { return window.helpFile(file); }, std::move(openHelp),
            &owner);
    }
    dialog->run(tab, presetStart);
}

// Blocks until the dialog is closed and returns the QDialog result code.
int OptionsDialog::run(Tab tab, std::optional<Mode> presetStart) {
    m_model.fill();
    if (presetStart) {
        // The preset goes in after fill() and before showValues(), so it replaces the filled value
        // and reaches the radio buttons. It changes only the working copy here.
        m_model.general().listenAtStartUp = static_cast<int>(*presetStart);
    }
    showValues();
    m_tabs->setCurrentIndex(static_cast<int>(tab));
    return exec();
}

// --- building the tabs

QLineEdit* OptionsDialog::textField(std::string AccountFields::*member, std::size_t maxLength,
                                    bool digits) {
    // Ties one line edit to one string member of the selected account in three ways: typing writes
    // to the model, a shower writes the model value to the field, and the control list lets
    // updateEnabled() grey the field out when no account is selected. Since fields() is called
    // anew each time and only the member pointer is captured, the same widget serves whichever
    // account is selected.
    auto* field = new QLineEdit(this);
    limitField(*field, maxLength, digits);
    connect(field, &QLineEdit::textChanged, this, [this, member](const QString& text) {
        // setText() emits textChanged as well, so without this test showing an account would write
        // its values straight back.
        if (!m_showing) {
            m_model.fields().*member = utf8(text);
        }
    });
    m_accountShowers.push_back(
        [this, field, member] { field->setText(toQString(m_model.fields().*member)); });
    m_accountControls.push_back(field);
    return field;
}

QWidget* OptionsDialog::createGeneralTab() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);

    auto* start = new QGroupBox(toQString(texts::caption::kStateAtStartup), page);
    auto* startLayout = new QHBoxLayout(start);
    auto* startGroup = new QButtonGroup(page);
    // The position in this array becomes the button id, and run() stores a Mode cast to int in the
    // same setting, so the order must follow the numbering of Mode.
    const std::array modes = {texts::names::kModeOnDuty, texts::names::kModeAskMe,
                              texts::names::kModeSleep, texts::names::kModeStop};
    for (std::size_t i = 0; i < modes.size(); ++i) {
        auto* button = new QRadioButton(toQString(modes[i]), start);
        button->setObjectName(QStringLiteral("startMode%1").arg(i));
        startGroup->addButton(button, static_cast<int>(i));
        startLayout->addWidget(button);
    }
    // idClicked comes from user clicks and not from setChecked(), so no m_showing test is needed
    // here.
    connect(startGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_model.general().listenAtStartUp = id; });
    m_optionShowers.push_back([this, startGroup] {
        // button() returns null for a number without a radio button; the group is then left as it
        // was.
        if (QAbstractButton* button = startGroup->button(m_model.general().listenAtStartUp)) {
            button->setChecked(true);
        }
    });
    layout->addWidget(start);

    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(new QLabel(toQString(texts::caption::kLanguage), page));
    auto* language = new QComboBox(page);
    language->setObjectName("language");
    language->addItem(toQString(texts::names::kLanguageEnglish));
    language->addItem(toQString(texts::names::kLanguageRussian));
    // The language is shown but cannot be changed here, and no handler writes it back. The index
    // is the stored number, so English must stay entry 0 and Russian entry 1.
    language->setEnabled(false);
    m_optionShowers.push_back(
        [this, language] { language->setCurrentIndex(m_model.general().language); });
    languageRow->addWidget(language);
    languageRow->addStretch(1);
    layout->addLayout(languageRow);

    namespace op = texts::names::option_pages;
    struct Check {
        std::string_view text;
        bool GeneralFields::*member;
        const char* name;
        bool enabled;
    };
    // Each row drives one check box. A row whose last value is false still shows its setting but
    // cannot be toggled, as with enablePOP3Ext.
    const std::array checks = {
        Check{op::kStartWithWindows, &GeneralFields::startWithWindows, "startWithWindows", true},
        Check{op::kMinimizeAtStartup, &GeneralFields::minimizeAtStartup, "minimizeAtStartup", true},
        Check{op::kSaveDebugInfo, &GeneralFields::saveDebugInfo, "saveDebugInfo", true},
        Check{op::kSearchCaseSensivity, &GeneralFields::searchCaseSensivity, "searchCaseSensivity",
              true},
        Check{op::kNotShowConnectionError, &GeneralFields::notShowConnectionError,
              "notShowConnectionError", true},
        Check{op::kEnablePOP3Ext, &GeneralFields::enablePOP3Ext, "enablePOP3Ext", false},
        Check{op::kMinimizeAtClose, &GeneralFields::minimizeAtClose, "minimizeAtClose", true},
    };
    for (const Check& check : checks) {
        auto* box = new QCheckBox(toQString(check.text), page);
        box->setObjectName(check.name);
        box->setEnabled(check.enabled);
        // The handlers outlive this function while `checks` does not, so they capture a copy of
        // the member pointer and never the row itself.
        auto member = check.member;
        connect(box, &QCheckBox::toggled, this, [this, member](bool on) {
            if (!m_showing) {
                m_model.general().*member = on;
            }
        });
        m_optionShowers.push_back(
            [this, box, member] { box->setChecked(m_model.general().*member); });
        layout->addWidget(box);
    }

    auto* address = new QGroupBox(toQString(texts::caption::kDefaultAddressFrame), page);
    auto* addressForm = new QFormLayout(address);
    struct Text {
        std::string_view label;
        std::string GeneralFields::*member;
        const char* name;
    };
    for (const Text& text :
         {Text{texts::caption::kDefaultEmail, &GeneralFields::defaultEMail, "defaultEMail"},
          Text{texts::caption::kDefaultNickname, &GeneralFields::defaultNickName,
               "defaultNickName"}}) {
        auto* field = new QLineEdit(address);
        field->setObjectName(text.name);
        auto member = text.member;
        connect(field, &QLineEdit::textChanged, this, [this, member](const QString& value) {
            if (!m_showing) {
                m_model.general().*member = utf8(value);
            }
        });
        m_optionShowers.push_back(
            [this, field, member] { field->setText(toQString(m_model.general().*member)); });
        addressForm->addRow(toQString(text.label), field);
    }
    layout->addWidget(address);
    layout->addStretch(1);
    return page;
}

// Builds the outgoing box for true and the incoming box for false from the same code; `smtp` picks
// the member pointers and the object name prefix. The sender fields and the two buttons at the end
// exist only in the outgoing box, and the pointers m_fromAddress, m_smtpLocalPort,
// m_authentication and m_testConnection are set only by that call.
QWidget* OptionsDialog::createServerBox(bool smtp) {
    auto* box = new QGroupBox(
        toQString(smtp ? texts::caption::kOutgoingMailFrame : texts::caption::kIncomingMailFrame),
        this);
    auto* form = new QFormLayout(box);
    const QString prefix = smtp ? QStringLiteral("smtp") : QStringLiteral("pop3");
    if (smtp) {
        QLineEdit* fromName =
            textField(&AccountFields::fromName, OptionsDialogModel::kServerLength, false);
        fromName->setObjectName("fromName");
        form->addRow(toQString(texts::caption::kFromName), fromName);
        m_fromAddress =
            textField(&AccountFields::fromAddress, OptionsDialogModel::kServerLength, false);
        m_fromAddress->setObjectName("fromAddress");
        // editingFinished is emitted when the field loses the focus and also on Return, so the
        // address is checked after editing and not at each keystroke.
        connect(m_fromAddress, &QLineEdit::editingFinished, this, &OptionsDialog::fromAddressLeft);
        form->addRow(toQString(texts::caption::kFromAddress), m_fromAddress);
    }
    QLineEdit* localPort =
        textField(smtp ? &AccountFields::smtpLocalPort : &AccountFields::pop3LocalPort,
                  OptionsDialogModel::kPortLength, true);
    localPort->setObjectName(prefix + "LocalPort");
    if (smtp) {
        m_smtpLocalPort = localPort;
    }
    form->addRow(toQString(texts::caption::kLocalPortNumber), localPort);
    QLineEdit* serverPort =
        textField(smtp ? &AccountFields::smtpServerPort : &AccountFields::pop3ServerPort,
                  OptionsDialogModel::kPortLength, true);
    serverPort->setObjectName(prefix + "ServerPort");
    form->addRow(toQString(texts::caption::kServerPortNumber), serverPort);
    QLineEdit* server = textField(smtp ? &AccountFields::smtpServer : &AccountFields::pop3Server,
                                  OptionsDialogModel::kServerLength, false);
    server->setObjectName(prefix + "Server");
    form->addRow(toQString(texts::caption::kServerName), server);

    // The slider covers 1..5 minutes; a longer stored time-out stays until it is moved.
    auto* timeoutRow = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(prefix + "Timeout");
    slider->setRange(OptionsDialogModel::kSliderMinutesMin, OptionsDialogModel::kSliderMinutesMax);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    auto* minutes = new QLabel(box);
    minutes->setObjectName(prefix + "TimeoutLabel");
    timeoutRow->addWidget(slider, 1);
    timeoutRow->addWidget(new QLabel(toQString(texts::caption::kServerTimeoutLong), box));
    timeoutRow->addWidget(minutes);
    const auto timeoutMember = smtp ? &AccountFields::smtpTimeout : &AccountFields::pop3Timeout;
    // Connected after setRange(), which lifts a new slider from 0 to the minimum and emits
    // valueChanged; an earlier connection could have taken that for a user's move. While values
    // are being shown, the handler also leaves the label alone, because showTimeout() writes the
    // real number there.
    connect(slider, &QSlider::valueChanged, this, [this, minutes, timeoutMember](int value) {
        if (!m_showing) {
            m_model.fields().*timeoutMember = value;
            minutes->setText(toQString(minutesLabel(value)));
        }
    });
    m_accountShowers.push_back([this, slider, minutes, timeoutMember] {
        showTimeout(*slider, *minutes, m_model.fields().*timeoutMember);
    });
    m_accountControls.push_back(slider);
    form->addRow(toQString(texts::caption::kServerTimeoutShort), timeoutRow);

    auto* securityRow = new QHBoxLayout;
    auto* security = new QComboBox(box);
    security->setObjectName(prefix + "Security");
    // The entry index is cast to UpstreamSecurity and back, so the names must be listed in the
    // order of that enum.
    for (std::string_view name : {texts::names::kSecurityNone, texts::names::kSecurityStartTls,
                                  texts::names::kSecurityTls}) {
        security->addItem(toQString(name));
    }
    auto* verify = new QCheckBox(toQString(texts::caption::kVerifyCertificate), box);
    verify->setObjectName(prefix + "VerifyCert");
    securityRow->addWidget(security);
    securityRow->addWidget(verify, 1);
    const auto securityMember = smtp ? &AccountFields::smtpSecurity : &AccountFields::pop3Security;
    const auto verifyMember =
        smtp ? &AccountFields::smtpVerifyCert : &AccountFields::pop3VerifyCert;
    // Connected after the entries are added, since the first addItem() selects entry 0 and emits
    // this signal. The handler would then call updateEnabled(), which uses widgets that are
    // created later. An index of -1 means no entry is current and is not stored.
    connect(security, &QComboBox::currentIndexChanged, this, [this, securityMember](int index) {
        if (!m_showing && index >= 0) {
            m_model.fields().*securityMember = static_cast<UpstreamSecurity>(index);
            updateEnabled();
        }
    });
    connect(verify, &QCheckBox::toggled, this, [this, verifyMember](bool on) {
        if (!m_showing) {
            m_model.fields().*verifyMember = on;
        }
    });
    m_accountShowers.push_back([this, security, verify, securityMember, verifyMember] {
        security->setCurrentIndex(static_cast<int>(m_model.fields().*securityMember));
        verify->setChecked(m_model.fields().*verifyMember);
    });
    // The certificate box is left out of this list because it depends on the chosen security as
    // well; updateEnabled() treats it separately.
    m_accountControls.push_back(security);
    form->addRow(toQString(texts::caption::kConnectionSecurity), securityRow);

    if (smtp) {
        auto* buttons = new QHBoxLayout;
        m_authentication = new QPushButton(toQString(texts::names::kButtonAuthentication), box);
        m_authentication->setObjectName("authentication");
        // An auto-default button takes Return for itself when it has the focus. With that turned
        // off, Return stays with OK.
        m_authentication->setAutoDefault(false);
        m_testConnection = new QPushButton(toQString(texts::names::kButtonTestConnection), box);
        m_testConnection->setObjectName("testConnection");
        m_testConnection->setAutoDefault(false);
        connect(m_authentication, &QPushButton::clicked, this, &OptionsDialog::authentication);
        connect(m_testConnection, &QPushButton::clicked, this, &OptionsDialog::testConnection);
        buttons->addWidget(m_authentication);
        buttons->addWidget(m_testConnection);
        buttons->addStretch(1);
        form->addRow(buttons);
    }
    return box;
}

QWidget* OptionsDialog::createAccountsTab() {
    auto* page = new QWidget(this);
    auto* layout = new QHBoxLayout(page);

    auto* listColumn = new QVBoxLayout;
    m_accounts = new QListWidget(page);
    m_accounts->setObjectName("accounts");
    // The row number is used directly as the account index in the model, so the list must show the
    // accounts in model order. The signal also fires with -1 when the list is cleared and again
    // when showAccountList() sets the row; the m_showing and range tests keep both from selecting
    // anything.
    connect(m_accounts, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_showing && row >= 0) {
            m_model.select(static_cast<std::size_t>(row));
            showAccount();
        }
    });
    listColumn->addWidget(m_accounts, 1);
    const auto button = [this, page, listColumn](std::string_view text, const char* name) {
        auto* pushButton = new QPushButton(toQString(text), page);
        pushButton->setObjectName(name);
        pushButton->setAutoDefault(false);
        listColumn->addWidget(pushButton);
        return pushButton;
    };
    m_add = button(texts::names::kButtonAddAccount, "add");
    m_remove = button(texts::names::kButtonRemoveAccount, "remove");
    m_rename = button(texts::names::kButtonRenameAccount, "rename");
    m_import = button(texts::names::kButtonImportAccount, "import");
    connect(m_add, &QPushButton::clicked, this, &OptionsDialog::addAccount);
    connect(m_remove, &QPushButton::clicked, this, &OptionsDialog::removeAccount);
    connect(m_rename, &QPushButton::clicked, this, &OptionsDialog::renameAccount);
    connect(m_import, &QPushButton::clicked, this, &OptionsDialog::importAccount);
    layout->addLayout(listColumn);

    auto* fields = new QVBoxLayout;
    fields->addWidget(createServerBox(true));
    fields->addWidget(createServerBox(false));

    m_enableCR = new QCheckBox(toQString(texts::caption::kEnableChallengeResponse), page);
    m_enableCR->setObjectName("enableCR");
    // Uses clicked and not toggled, so that setChecked() in the shower or in enableCRClicked()
    // does not ask the model again.
    connect(m_enableCR, &QCheckBox::clicked, this, &OptionsDialog::enableCRClicked);
    m_accountShowers.push_back([this] { m_enableCR->setChecked(m_model.fields().enableCR); });
    fields->addWidget(m_enableCR);

    auto* sending = new QGroupBox(toQString(texts::caption::kSendingChallengesFrame), page);
    auto* sendingLayout = new QGridLayout(sending);
    QLineEdit* count =
        textField(&AccountFields::maxSendCount, OptionsDialogModel::kCountLength, true);
    count->setObjectName("maxSendCount");
    sendingLayout->addWidget(new QLabel(toQString(texts::caption::kSendChallengesBefore), sending),
                             0, 0);
    sendingLayout->addWidget(count, 0, 1);
    sendingLayout->addWidget(new QLabel(toQString(texts::caption::kSendChallengesAfter), sending),
                             0, 2);
    QLineEdit* pause = textField(&AccountFields::sendPause, OptionsDialogModel::kCountLength, true);
    pause->setObjectName("sendPause");
    sendingLayout->addWidget(new QLabel(toQString(texts::caption::kPauseBetweenBatches), sending),
                             1, 0);
    sendingLayout->addWidget(pause, 1, 1);
    sendingLayout->addWidget(new QLabel(toQString(texts::caption::kMinutes), sending), 1, 2);
    sendingLayout->setColumnStretch(3, 1);
    fields->addWidget(sending);

    auto* size = new QGroupBox(toQString(texts::caption::kQuarantineSizeFrame), page);
    auto* sizeLayout = new QHBoxLayout(size);
    QLineEdit* sizeField =
        textField(&AccountFields::quarantineMaxSize, OptionsDialogModel::kCountLength, true);
    sizeField->setObjectName("quarantineMaxSize");
    sizeLayout->addWidget(new QLabel(toQString(texts::caption::kQuarantineSizeBefore), size));
    sizeLayout->addWidget(sizeField);
    sizeLayout->addWidget(new QLabel(toQString(texts::caption::kQuarantineSizeAfter), size));
    sizeLayout->addStretch(1);
    fields->addWidget(size);
    fields->addStretch(1);
    layout->addLayout(fields, 1);
    return page;
}

QWidget* OptionsDialog::createQuickViewTab() {
    namespace op = texts::names::option_pages;
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);

    auto* viewerGroup = new QButtonGroup(page);
    auto* internal = new QRadioButton(toQString(op::kInternalSafeViewer), page);
    internal->setObjectName("internalViewer");
    auto* external = new QRadioButton(toQString(op::kExternalViewer), page);
    external->setObjectName("externalViewer");
    viewerGroup->addButton(internal, 0);
    viewerGroup->addButton(external, 1);
    layout->addWidget(internal);
    layout->addWidget(external);
    auto* extensionRow = new QHBoxLayout;
    extensionRow->addWidget(new QLabel(toQString(op::kFileExtention), page));
    m_extension = new QLineEdit(page);
    m_extension->setObjectName("fileExtention");
    limitField(*m_extension, OptionsDialogModel::kExtensionLength, false);
    m_extension->setMaximumWidth(80);
    extensionRow->addWidget(m_extension);
    extensionRow->addStretch(1);
    layout->addLayout(extensionRow);
    // The ids stand for the boolean: 0 is the internal viewer, 1 the external one. updateEnabled()
    // follows because the extension field is usable only with the external viewer.
    connect(viewerGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_model.quickView().externalViewer = id == 1;
        updateEnabled();
    });
    m_optionShowers.push_back([this, internal, external] {
        (m_model.quickView().externalViewer ? external : internal)->setChecked(true);
    });

    auto* sizes = new QGroupBox(page);
    auto* grid = new QGridLayout(sizes);
    grid->addWidget(new QLabel(toQString(texts::caption::kQuickViewSizeBefore), sizes), 0, 1);
    grid->addWidget(new QLabel(toQString(texts::caption::kQuickViewSizeAfter), sizes), 0, 2);
    // The counterpart of textField() for settings that belong to no account: its shower goes into
    // m_optionShowers, so the field is refreshed by showValues() and not when another account is
    // selected, and it is not disabled when there is no account.
    const auto numberField = [this, sizes](std::string QuickViewFields::*member,
                                           std::size_t maxLength, const char* name) {
        auto* field = new QLineEdit(sizes);
        field->setObjectName(name);
        limitField(*field, maxLength, true);
        connect(field, &QLineEdit::textChanged, this, [this, member](const QString& text) {
            if (!m_showing) {
                m_model.quickView().*member = utf8(text);
            }
        });
        m_optionShowers.push_back(
            [this, field, member] { field->setText(toQString(m_model.quickView().*member)); });
        return field;
    };
    grid->addWidget(new QLabel(toQString(texts::caption::kShowWholeMessage), sizes), 1, 0);
    grid->addWidget(numberField(&QuickViewFields::size1, OptionsDialogModel::kSizeLength, "size1"),
                    1, 1);
    grid->addWidget(new QLabel(toQString(texts::caption::kAskBeforeShowingWholeMessage), sizes), 2,
                    0);
    grid->addWidget(numberField(&QuickViewFields::size2, OptionsDialogModel::kSizeLength, "size2"),
                    2, 1);

    auto* aboveGroup = new QButtonGroup(page);
    auto* firstOnly = new QRadioButton(toQString(op::kShowOnlyFirst), sizes);
    firstOnly->setObjectName("showOnlyFirst");
    auto* none = new QRadioButton(toQString(op::kDontShowAtAll), sizes);
    none->setObjectName("dontShowAtAll");
    aboveGroup->addButton(firstOnly, 0);
    aboveGroup->addButton(none, 1);
    m_firstRows =
        numberField(&QuickViewFields::firstRows, OptionsDialogModel::kRowsLength, "firstRows");
    grid->addWidget(firstOnly, 3, 0);
    grid->addWidget(m_firstRows, 3, 1);
    grid->addWidget(new QLabel(toQString(texts::caption::kRows), sizes), 3, 2);
    grid->addWidget(none, 4, 0);
    grid->setColumnStretch(3, 1);
    // Again id 1 means true. Choosing it disables the row count through updateEnabled(), but the
    // number in the model is kept and is there when the other choice returns.
    connect(aboveGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_model.quickView().dontShowAtAll = id == 1;
        updateEnabled();
    });
    m_optionShowers.push_back([this, firstOnly, none] {
        (m_model.quickView().dontShowAtAll ? none : firstOnly)->setChecked(true);
    });
    layout->addWidget(sizes);
    layout->addStretch(1);
    return page;
}

// --- showing

void OptionsDialog::showTimeout(QSlider& slider, QLabel& label, int minutes) {
    slider.setValue(std::clamp(minutes, OptionsDialogModel::kSliderMinutesMin,
                               OptionsDialogModel::kSliderMinutesMax));
    label.setText(toQString(minutesLabel(minutes)));
}

// Has to run with m_showing set, as in showValues(), because clearing the list and setting the row
// both emit currentRowChanged. With no selected account the list is left without a current row.
void OptionsDialog::showAccountList() {
    m_accounts->clear();
    for (const std::string& name : m_model.accountNames()) {
        m_accounts->addItem(toQString(name));
    }
    if (const auto selected = m_model.selected()) {
        m_accounts->setCurrentRow(static_cast<int>(*selected));
    }
}

void OptionsDialog::showAccount() {
    // The earlier value is restored instead of false because there are two kinds of callers: the
    // list handler calls with the flag off, while showValues() calls with it on and expects it to
    // stay on.
    const bool showing = m_showing;
    m_showing = true;
    for (const auto& show : m_accountShowers) {
        show();
    }
    m_showing = showing;
    updateEnabled();
}

// Rewrites the widgets from the working copy without calling fill(), so addAccount() and
// removeAccount() can use it and edits already in the model stay visible. The account list comes
// first, then the general settings, then the fields of the selected account, which ends with
// updateEnabled().
void OptionsDialog::showValues() {
    m_showing = true;
    showAccountList();
    for (const auto& show : m_optionShowers) {
        show();
    }
    showAccount();
    m_showing = false;
}

// Recomputes the enabled states from the model and m_testing alone, so it can be called after any
// change and in any order. The Add and Import buttons are not touched, as they need no selected
// account.
void OptionsDialog::updateEnabled() {
    const bool selected = m_model.accountSelected();
    for (QWidget* control : m_accountControls) {
        control->setEnabled(selected);
    }
    for (QWidget* control :
         {static_cast<QWidget*>(m_remove), static_cast<QWidget*>(m_rename),
          static_cast<QWidget*>(m_testConnection), static_cast<QWidget*>(m_authentication),
          static_cast<QWidget*>(m_enableCR)}) {
        control->setEnabled(selected);
    }
    // Comes after the loop, which has just enabled the button for a selected account. Selecting
    // another account during a running test would otherwise make the button clickable again.
    if (m_testing) {
        m_testConnection->setEnabled(false);
    }
    // The boxes are looked up by the object names that createServerBox() assembles from prefix and
    // suffix, and the prefix also tells which security applies; the names must stay in step. With
    // an account using TLS for SMTP and None for POP3, the first box is enabled and the second is
    // greyed out.
    for (QCheckBox* verify :
         {findChild<QCheckBox*>("smtpVerifyCert"), findChild<QCheckBox*>("pop3VerifyCert")}) {
        const bool smtp = verify->objectName().startsWith(QLatin1String("smtp"));
        const UpstreamSecurity security =
            smtp ? m_model.fields().smtpSecurity : m_model.fields().pop3Security;
        verify->setEnabled(selected && security != UpstreamSecurity::None);
    }
    m_extension->setEnabled(m_model.quickView().externalViewer);
    m_firstRows->setEnabled(!m_model.quickView().dontShowAtAll);
}

// --- actions

std::optional<std::string> OptionsDialog::askAccountName(std::string_view title) {
    AccountNameDialog dialog(title, this);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.name();
}

// `values` is changed only after OK, so on false the caller still holds what it passed in.
bool OptionsDialog::editSmtpAuth(SmtpAuthFields& values) {
    SmtpAuthDialog dialog(values, this);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    values = dialog.values();
    return true;
}

void OptionsDialog::addAccount() {
    const auto name = askAccountName(texts::caption::kEnterAccountName);
    // A name the model turns down ends the command with the widgets untouched.
    if (!name || !m_model.add(*name)) {
        return;
    }
    showValues();
    // showValues() has already enabled the field if the selection allows it; a disabled widget
    // could not take the focus, so this comes last.
    m_smtpLocalPort->setFocus();
}

void OptionsDialog::renameAccount() {
    if (!m_model.accountSelected()) {
        return;
    }
    const auto name = askAccountName(texts::caption::kEnterNewAccountName);
    if (!name || !m_model.rename(*name)) {
        return;
    }
    // List row and model index are the same number, so it is enough to change this one text. The
    // list is not rebuilt, and neither the selection nor the account fields are touched.
    if (QListWidgetItem* item = m_accounts->item(static_cast<int>(*m_model.selected()))) {
        item->setText(toQString(*name));
    }
}

void OptionsDialog::removeAccount() {
    if (m_model.remove()) {
        showValues();
    }
}

void OptionsDialog::importAccount() {
    // The wizard works on the account table and Accounts.ini, so both take the working
    // copy first; a failed save has been shown and the import still runs on the table.
    m_model.saveAccountsForImport();
    ProgramState& state = m_context.state;
    // The typed values are kept by the window that owns this dialog, for the whole run.
    QObject& owner = parent() != nullptr ? *parent() : static_cast<QObject&>(*this);
    // The wizard gets the account table itself and not the model. When it returns false the dialog
    // stays as it is.
    if (!RunAccountImportWizard(this, state.accounts, state.directory, state.ui, state.random,
                                keptRedirectFields(owner), false, m_importSources)) {
        return;
    }
    // The model does not see what the wizard did to the table, so it is filled again before the
    // widgets are; showValues() alone would show the old working copy.
    m_model.fill();
    showValues();
}

void OptionsDialog::authentication() {
    if (!m_model.accountSelected()) {
        return;
    }
    // A copy is edited and handed back only after OK; cancelling leaves the model unchanged.
    SmtpAuthFields values = m_model.smtpAuth();
    if (editSmtpAuth(values)) {
        m_model.setSmtpAuth(values);
    }
}

void OptionsDialog::testConnection() {
    // The local event loop below still delivers clicks and other calls, so a second test could
    // start inside the first without this test.
    if (m_testing) {
        return;
    }
    const auto settings = m_model.connectionTestSettings();
    // Without settings to test, the function leaves before the flag, the button and the cursor are
    // changed, so nothing needs undoing.
    if (!settings) {
        return;
    }
    // The dialogue with the server runs on a thread of its own; this loop keeps the
    // windows answering meanwhile.
    m_testing = true;
    m_testConnection->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The async policy is essential: with the default policy the task could be deferred,
    // wait_for() would then never report ready, and the loop would not end. The settings are
    // copied into the task, so edits made during the test do not reach the thread.
    std::future<std::string> result = std::async(std::launch::async, [settings = *settings] {
        return OptionsDialogModel::runConnectionTest(settings);
    });
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kTestPollInterval);
    // Waiting zero seconds only looks at the state and does not block the window. A test that
    // takes 120 ms is found unfinished at about 50 and 100 ms and ends the loop at about 150 ms.
    connect(&poll, &QTimer::timeout, &loop, [&result, &loop] {
        if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    QApplication::restoreOverrideCursor();
    m_testing = false;
    // The selection is asked for again because it may have changed while the loop was running.
    m_testConnection->setEnabled(m_model.accountSelected());
    // Called after the cursor and the button are restored. If the loop ended early, for example
    // because the application is quitting, get() still waits for the thread; an exception thrown
    // by the test would surface here, on the window's thread.
    m_model.showConnectionTestResult(result.get());
}

void OptionsDialog::fromAddressLeft() {
    // The signal can also arrive while values are being filled in or the dialog is hidden, when
    // sending the focus back would make no sense.
    if (m_showing || !isVisible()) {
        return;
    }
    // Leaving for "OK" is checked by OK itself; "Cancel" drops the value anyway.
    const QWidget* now = QApplication::focusWidget();
    if (now == m_ok || now == m_cancel) {
        return;
    }
    // A rejected address brings the focus back to the field, so the user stays with it until it
    // passes or the dialog is left through one of the two buttons.
    if (!m_model.checkFromAddress()) {
        m_fromAddress->setFocus();
    }
}

void OptionsDialog::enableCRClicked(bool on) {
    // The model decides, and the box shows its answer: if the user ticks the box and setEnableCR()
    // returns false, the tick is taken away again.
    const bool state = m_model.setEnableCR(on);
    const bool showing = m_showing;
    m_showing = true;
    m_enableCR->setChecked(state);
    m_showing = showing;
}

void OptionsDialog::tryAccept() {
    // Only a complaint about the sender address keeps the dialog open; any other result closes it.
    if (m_model.accept() == OptionsDialogModel::Field::FromAddress) {
        // The tab is switched first because the field may be on a hidden page, where it could not
        // receive the focus at once.
        m_tabs->setCurrentIndex(static_cast<int>(Tab::ProxyAccounts));
        m_fromAddress->setFocus();
        return;
    }
    accept();
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        const int tab = m_tabs->currentIndex();
        // The first two tabs have a help page each; for another tab the name stays empty and
        // nothing is opened.
        const std::string_view page = tab == static_cast<int>(Tab::General) ? kGeneralHelpFile
                                      : tab == static_cast<int>(Tab::ProxyAccounts)
                                          ? kAccountsHelpFile
                                          : std::string_view();
        if (!page.empty() && m_helpFile && m_openHelp) {
            // The lookup may yield no file, and then F1 does nothing.
            if (const auto file = m_helpFile(page)) {
                m_openHelp(*file);
            }
        }
        // F1 ends here even when no help was opened. Other keys go on to QDialog, which handles
        // Escape and Return.
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kestrova
