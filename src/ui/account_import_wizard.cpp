/*
 * Imports an e-mail account from a local mail client through a modal dialog of three pages.
 * RunAccountImportWizard builds the ClientAccountRedirect, may return early, and otherwise runs
 * the dialog over the listed groups. Moving forward fills the coming page from m_kept, and edits
 * go back into m_kept as they are typed, so the caller's RedirectFields is the state the pages
 * share and it outlasts a cancelled run. m_showing marks the moments when the code itself sets the
 * widgets, so that those changes are not taken for typing.
 */
#include "ui/account_import_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "core/account_editing.h"
#include "core/texts.h"
#include "platform/net_tcp_client.h"
#include "platform/user_interface.h"
#include "ui/table_model.h"

namespace kestrova {
namespace {

constexpr int kPortLength = 5;
constexpr int kTimeoutLength = 5;
constexpr int kCountLength = 3;
// Only the account rows of the tree carry these two roles; together they locate an account in
// m_groups.
constexpr int kAccountRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole + 1;
// A local port answers at once when something listens on it.
constexpr std::chrono::milliseconds kProbeTimeout{1000};

// The values are the page indexes in m_steps, so they must match the order in which the
// constructor adds the pages. prior() also relies on them being consecutive.
enum Step { kAccountStep = 0, kServersStep = 1, kChallengeStep = 2 };

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Zero stands for "no value" on screen: 110 gives "110", while 0 gives an empty text.
QString numberText(int value) {
    return value == 0 ? QString() : QString::number(value);
}

// Limits typing to the digits 0 to 9. The pattern also accepts an empty field, so the stored text
// can be "". The validator is a child of the field and is deleted with it.
void digitsOnly(QLineEdit& field, int maxLength) {
    field.setMaxLength(maxLength);
    field.setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &field));
    // Leaves room for one digit more than allowed, plus 16 pixels: a limit of 5 gives six digit
    // widths + 16.
    field.setMaximumWidth(
        field.fontMetrics().horizontalAdvance(QLatin1Char('0')) * (maxLength + 1) + 16);
}

QLineEdit* readOnlyField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    return field;
}

// The heading of a step: its number and what it asks for.
void addStepHeading(QVBoxLayout& layout, QWidget* page, std::string_view step,
                    std::string_view heading) {
    auto* number = new QLabel(toQString(step), page);
    number->setObjectName("stepNumber");
    QFont bold = number->font();
    bold.setBold(true);
    number->setFont(bold);
    layout.addWidget(number);
    auto* text = new QLabel(toQString(heading), page);
    text->setObjectName("stepHeading");
    layout.addWidget(text);
}

// A connection that comes about means something listens on the port; a failed attempt, a time-out
// included, counts as not in use.
bool localPortInUse(int port) {
    return connectTcp("127.0.0.1", port, ConnectionSettings{}, kProbeTimeout).connection != nullptr;
}

// Holds the kept values as a child of their owner window.
class KeptRedirectFields : public QObject {
  public:
    explicit KeptRedirectFields(QObject* owner) : QObject(owner) {}
    RedirectFields fields;
};

}  // namespace

AccountImportSources userAccountImportSources() {
    // The home folder is looked up when `stores` is called, not when this struct is built.
    return {[] { return UserMailClientStores(QDir::homePath().toStdString()); }, localPortInUse};
}

RedirectFields& keptRedirectFields(QObject& owner) {
    const QString name = QStringLiteral("keptRedirectFields");
    // KeptRedirectFields has no Q_OBJECT macro, so findChild cannot search for it by type and the
    // object name identifies it instead. The static_cast below holds only as long as no other
    // direct child of `owner` takes this name.
    auto* kept = owner.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    if (kept == nullptr) {
        // The owner becomes the parent and deletes the object, so the returned reference is valid
        // only while `owner` lives.
        kept = new KeptRedirectFields(&owner);
        kept->setObjectName(name);
    }
    return static_cast<KeptRedirectFields*>(kept)->fields;
}

// The redirect, the kept fields and the user interface are held by reference and must outlive the
// dialog. The groups are owned and do not change after this, which keeps the indexes stored in the
// tree rows valid.
AccountImportWizard::AccountImportWizard(ClientAccountRedirect& redirect,
                                         std::vector<ClientAccountGroup> groups,
                                         RedirectFields& kept, UserInterface& ui, bool silent,
                                         QWidget* parent)
    : QDialog(parent),
      m_redirect(redirect),
      m_groups(std::move(groups)),
      m_kept(kept),
      m_ui(ui),
      m_silent(silent) {
    setObjectName("AccountImportWizard");
    setWindowTitle(toQString(texts::caption::kImportAccountsWizard));
    auto* layout = new QVBoxLayout(this);
    auto* banner = new QLabel(toQString(texts::caption::kCloseYourEmailProgram), this);
    banner->setObjectName("banner");
    QFont bannerFont = banner->font();
    bannerFont.setBold(true);
    bannerFont.setPointSizeF(bannerFont.pointSizeF() * 1.2);
    banner->setFont(bannerFont);
    banner->setAlignment(Qt::AlignCenter);
    layout->addWidget(banner);

    m_steps = new QStackedWidget(this);
    m_steps->addWidget(createAccountStep());
    m_steps->addWidget(createServersStep());
    m_steps->addWidget(createChallengeStep());
    layout->addWidget(m_steps, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto button = [this, buttons](std::string_view text, const char* name) {
        auto* pushButton = new QPushButton(toQString(text), this);
        pushButton->setObjectName(name);
        // Push buttons in a dialog are auto-default, so without this Enter in a text field could
        // click one of them and leave the page in the middle of typing.
        pushButton->setAutoDefault(false);
        buttons->addWidget(pushButton);
        return pushButton;
    };
    m_prior = button(texts::names::kWizardPrior, "prior");
    m_next = button(texts::names::kWizardNext, "next");
    m_finish = button(texts::names::kWizardFinish, "finish");
    m_cancel = button(texts::names::kButtonCancel, "cancel");
    connect(m_prior, &QPushButton::clicked, this, &AccountImportWizard::prior);
    connect(m_next, &QPushButton::clicked, this, &AccountImportWizard::next);
    connect(m_finish, &QPushButton::clicked, this, &AccountImportWizard::finishClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);

    // Comes after the buttons are made because showStep() uses three of them. Nothing is selected
    // yet, so "Next" starts disabled.
    showStep(kAccountStep);
    resize(700, 440);
}

AccountImportWizard::~AccountImportWizard() = default;

int AccountImportWizard::step() const {
    return m_steps->currentIndex();
}

// Hands out a copy, so changing the result does not touch m_groups.
std::optional<TEmailAccount> AccountImportWizard::selectedAccount() const {
    if (!m_selected) {
        return std::nullopt;
    }
    return m_groups[m_selected->first].accounts[m_selected->second];
}

// Without a selection the answer is true; next() asks only once it has an account.
bool AccountImportWizard::groupHasTimeouts() const {
    return !m_selected || m_groups[m_selected->first].hasTimeouts;
}

// --- building the steps

QWidget* AccountImportWizard::createAccountStep() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    addStepHeading(*layout, page, texts::caption::kStep1Of3,
                   texts::caption::kSelectAccountToImport);
    auto* row = new QHBoxLayout;
    m_tree = new QTreeWidget(page);
    m_tree->setObjectName("accounts");
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // Groups become top-level rows and accounts their children. accountSelected() tells the two
    // apart by whether a row has a parent.
    for (std::size_t group = 0; group < m_groups.size(); ++group) {
        auto* root = new QTreeWidgetItem(m_tree, {toQString(m_groups[group].rootName)});
        for (std::size_t index = 0; index < m_groups[group].accounts.size(); ++index) {
            auto* item =
                new QTreeWidgetItem(root, {toQString(m_groups[group].accounts[index].name)});
            item->setData(0, kGroupRole, static_cast<qulonglong>(group));
            item->setData(0, kAccountRole, static_cast<qulonglong>(index));
        }
    }
    m_tree->expandAll();
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
            &AccountImportWizard::accountSelected);
    row->addWidget(m_tree, 2);

    auto* values = new QVBoxLayout;
    const std::array<const char*, 6> names = {"pop3Server", "pop3Port", "pop3Timeout",
                                              "smtpServer", "smtpPort", "smtpTimeout"};
    for (int server = 0; server < 2; ++server) {
        auto* box = new QGroupBox(toQString(server == 0 ? texts::caption::kIncomingMailFrame
                                                        : texts::caption::kOutgoingMailFrame),
                                  page);
        auto* grid = new QGridLayout(box);
        const std::array labels = {texts::caption::kServerName, texts::caption::kServerPortNumber,
                                   texts::caption::kAccountTimeout};
        for (int line = 0; line < 3; ++line) {
            // The fields are stored in the order of `names`, at index server * 3 + line: the SMTP
            // port is 1 * 3 + 1 = 4. accountSelected() fills them by that index, so its array must
            // keep the same order.
            QLineEdit* field =
                readOnlyField(box, names[static_cast<std::size_t>(server * 3 + line)]);
            m_accountValues.push_back(field);
            grid->addWidget(new QLabel(toQString(labels[static_cast<std::size_t>(line)]), box),
                            line, 0);
            grid->addWidget(field, line, 1);
        }
        grid->addWidget(new QLabel(toQString(texts::caption::kTimeoutSeconds), box), 2, 2);
        grid->setColumnStretch(1, 1);
        values->addWidget(box);
    }
    values->addStretch(1);
    row->addLayout(values, 3);
    layout->addLayout(row, 1);
    return page;
}

QWidget* AccountImportWizard::createServersStep() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    addStepHeading(*layout, page, texts::caption::kStep2Of2,
                   texts::caption::kParametersWillBeChanged);
    // Sends each change of a field straight to one member of m_kept, so nothing has to be
    // collected from the widgets later. While m_showing is set the text comes from m_kept itself
    // and is not written back.
    const auto bind = [this](QLineEdit* field, std::string RedirectFields::*member) {
        connect(field, &QLineEdit::textChanged, this, [this, member](const QString& text) {
            if (!m_showing) {
                m_kept.*member = utf8(text);
            }
        });
    };
    for (int server = 0; server < 2; ++server) {
        const bool smtp = server == 1;
        const QString prefix = smtp ? QStringLiteral("smtp") : QStringLiteral("pop3");
        auto* box = new QGroupBox(toQString(smtp ? texts::caption::kOutgoingMailFrame
                                                 : texts::caption::kIncomingMailFrame),
                                  page);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(toQString(texts::caption::kOldValues), box), 0, 1);
        grid->addWidget(new QLabel(toQString(texts::caption::kNewValues), box), 0, 2);
        grid->addWidget(new QLabel(toQString(texts::caption::kServerName), box), 1, 0);
        grid->addWidget(new QLabel(toQString(texts::caption::kServerPortNumber), box), 2, 0);
        auto* timeoutLabel = new QLabel(toQString(texts::caption::kAccountTimeout), box);
        grid->addWidget(timeoutLabel, 3, 0);
        for (const char* what : {"Server", "Port", "Timeout"}) {
            auto* old =
                readOnlyField(box, (QStringLiteral("old") + prefix + what).toUtf8().constData());
            // Same order as m_accountValues, because next() copies the texts index by index.
            m_oldValues.push_back(old);
            // The field is already in the list, so size() - 1 is its index: the POP3 server gets 0
            // % 3 + 1 = row 1, the SMTP port 4 % 3 + 1 = row 2. Row 0 holds the column titles.
            grid->addWidget(old, static_cast<int>(m_oldValues.size() - 1) % 3 + 1, 1);
        }
        auto* newServer =
            readOnlyField(box, (QStringLiteral("new") + prefix + "Server").toUtf8().constData());
        // Both protocols get the same fixed address, so this field is read-only and not bound to
        // m_kept.
        newServer->setText(toQString(texts::stored::kRedirectedServerAddress));
        grid->addWidget(newServer, 1, 2);
        auto* port = new QLineEdit(box);
        port->setObjectName(QStringLiteral("new") + prefix + "Port");
        digitsOnly(*port, kPortLength);
        bind(port, smtp ? &RedirectFields::smtpPort : &RedirectFields::pop3Port);
        grid->addWidget(port, 2, 2);
        auto* timeout = new QLineEdit(box);
        timeout->setObjectName(QStringLiteral("new") + prefix + "Timeout");
        digitsOnly(*timeout, kTimeoutLength);
        bind(timeout, smtp ? &RedirectFields::smtpTimeout : &RedirectFields::pop3Timeout);
        auto* seconds = new QLabel(toQString(texts::caption::kTimeoutSeconds), box);
        auto* timeoutRow = new QHBoxLayout;
        timeoutRow->addWidget(timeout);
        timeoutRow->addWidget(seconds);
        timeoutRow->addStretch(1);
        grid->addLayout(timeoutRow, 3, 2);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        (smtp ? m_smtpPort : m_pop3Port) = port;
        (smtp ? m_smtpTimeout : m_pop3Timeout) = timeout;
        // Collects the whole time-out row of this server so that next() can show or hide it.
        // back() is the old time-out only because the loop above adds it last; another field added
        // to m_oldValues in between would be hidden in its place.
        m_timeoutWidgets.insert(m_timeoutWidgets.end(),
                                {timeoutLabel, m_oldValues.back(), timeout, seconds});
        layout->addWidget(box);
    }
    m_detectPorts = new QCheckBox(toQString(texts::caption::kDetectFreePorts), page);
    m_detectPorts->setObjectName("detectPorts");
    // toggled is also emitted by setChecked(), which is why detectPortsToggled() has to look at
    // m_showing.
    connect(m_detectPorts, &QCheckBox::toggled, this, &AccountImportWizard::detectPortsToggled);
    layout->addWidget(m_detectPorts);
    layout->addStretch(1);
    return page;
}

QWidget* AccountImportWizard::createChallengeStep() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    addStepHeading(*layout, page, texts::caption::kStep3Of3,
                   texts::caption::kInputChallengeParameters);
    auto* grid = new QGridLayout;
    // Works like `bind` on the servers page, but also creates the field.
    const auto text = [this, page](std::string RedirectFields::*member, const char* name) {
        auto* field = new QLineEdit(page);
        field->setObjectName(name);
        connect(field, &QLineEdit::textChanged, this, [this, member](const QString& value) {
            if (!m_showing) {
                m_kept.*member = utf8(value);
            }
        });
        return field;
    };
    m_fromName = text(&RedirectFields::fromName, "fromName");
    m_fromAddress = text(&RedirectFields::fromAddress, "fromAddress");
    // editingFinished comes on Enter or when the focus leaves, after textChanged has stored the
    // text, so the handler can check m_kept instead of the field.
    connect(m_fromAddress, &QLineEdit::editingFinished, this,
            &AccountImportWizard::fromAddressLeft);
    m_sendCount = text(&RedirectFields::sendCount, "sendCount");
    digitsOnly(*m_sendCount, kCountLength);
    m_sendPause = text(&RedirectFields::sendPause, "sendPause");
    digitsOnly(*m_sendPause, kCountLength);
    grid->addWidget(new QLabel(toQString(texts::caption::kFromName), page), 0, 0);
    grid->addWidget(m_fromName, 0, 1, 1, 2);
    grid->addWidget(new QLabel(toQString(texts::caption::kFromAddress), page), 1, 0);
    grid->addWidget(m_fromAddress, 1, 1, 1, 2);
    grid->addWidget(new QLabel(toQString(texts::caption::kSendChallengesBefore), page), 2, 0);
    grid->addWidget(m_sendCount, 2, 1);
    grid->addWidget(new QLabel(toQString(texts::caption::kSendChallengesAfter), page), 2, 2);
    grid->addWidget(new QLabel(toQString(texts::caption::kPauseBetweenBatches), page), 3, 0);
    grid->addWidget(m_sendPause, 3, 1);
    grid->addWidget(new QLabel(toQString(texts::caption::kMinutes), page), 3, 2);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    m_enableCR = new QCheckBox(toQString(texts::caption::kEnableChallengeResponse), page);
    m_enableCR->setObjectName("enableCR");
    // Unlike toggled, clicked is not emitted by setChecked(), so the places that set or clear this
    // box in code do not run the handler again.
    connect(m_enableCR, &QCheckBox::clicked, this, &AccountImportWizard::enableCRClicked);
    layout->addWidget(m_enableCR);
    layout->addStretch(1);
    return page;
}

// --- moving between the steps

void AccountImportWizard::showStep(int step) {
    m_steps->setCurrentIndex(step);
    m_prior->setEnabled(step != kAccountStep);
    // "Next" and "Finish" take turns: one of the two is visible on each page.
    m_next->setVisible(step != kChallengeStep);
    // Only the first page has a condition for going on, namely a selected account.
    m_next->setEnabled(step != kAccountStep || m_selected.has_value());
    m_finish->setVisible(step == kChallengeStep);
}

void AccountImportWizard::accountSelected() {
    // Cleared first, so that a group row or an empty selection leaves no account chosen.
    m_selected.reset();
    const QList<QTreeWidgetItem*> items = m_tree->selectedItems();
    if (!items.isEmpty() && items.front()->parent() != nullptr) {
        const QTreeWidgetItem* item = items.front();
        m_selected = std::pair{static_cast<std::size_t>(item->data(0, kGroupRole).toULongLong()),
                               static_cast<std::size_t>(item->data(0, kAccountRole).toULongLong())};
    }
    const std::optional<TEmailAccount> account = selectedAccount();
    // Without an account this is six empty strings, which blank the values of the previous choice.
    const std::array<QString, 6> values =
        account ? std::array<QString, 6>{toQString(account->pop3Server),
                                         numberText(account->pop3Port),
                                         numberText(account->pop3Timeout),
                                         toQString(account->smtpServer),
                                         numberText(account->smtpPort),
                                         numberText(account->smtpTimeout)}
                : std::array<QString, 6>{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        m_accountValues[i]->setText(values[i]);
    }
    m_next->setEnabled(step() != kAccountStep || account.has_value());
}

void AccountImportWizard::next() {
    const int current = step();
    if (current == kAccountStep) {
        const auto account = selectedAccount();
        if (!account) {
            return;
        }
        // Must run before showNewValues(), which copies m_kept into the widgets. It runs whenever
        // "Next" leaves the first page, so an account chosen after going back gets its own
        // proposal.
        m_redirect.proposeValues(*account, m_kept);
        for (std::size_t i = 0; i < m_oldValues.size(); ++i) {
            m_oldValues[i]->setText(m_accountValues[i]->text());
        }
        // Visibility is set both ways because the user can go back and pick an account from a
        // group that differs in this.
        const bool timeouts = groupHasTimeouts();
        for (QWidget* widget : m_timeoutWidgets) {
            widget->setVisible(timeouts);
        }
        showNewValues();
        showStep(kServersStep);
    } else if (current == kServersStep) {
        // Challenge-response needs a sender address, so a kept "on" without one is dropped before
        // the box is shown. The address can be empty here after "Prior", since fromAddressLeft()
        // then skips its check.
        if (m_kept.fromAddress.empty()) {
            m_kept.enableCR = false;
        }
        // Without the flag, setText() would write back into m_kept what the field made of the
        // value: a kept count of more than three characters would come back cut to three.
        m_showing = true;
        m_fromName->setText(toQString(m_kept.fromName));
        m_fromAddress->setText(toQString(m_kept.fromAddress));
        m_sendCount->setText(toQString(m_kept.sendCount));
        m_sendPause->setText(toQString(m_kept.sendPause));
        m_enableCR->setChecked(m_kept.enableCR);
        m_showing = false;
        showStep(kChallengeStep);
    }
}

// Nothing is refilled on the way back: the widgets keep their contents, and m_kept already holds
// what was typed.
void AccountImportWizard::prior() {
    if (step() > kAccountStep) {
        showStep(step() - 1);
    }
}

void AccountImportWizard::showNewValues() {
    m_showing = true;
    m_pop3Port->setText(toQString(m_kept.pop3Port));
    m_smtpPort->setText(toQString(m_kept.smtpPort));
    m_pop3Timeout->setText(toQString(m_kept.pop3Timeout));
    m_smtpTimeout->setText(toQString(m_kept.smtpTimeout));
    // A change here emits toggled. Outside the m_showing bracket that would lead through
    // detectPortsToggled() to new proposals and back into this method.
    m_detectPorts->setChecked(m_kept.detectPorts);
    m_showing = false;
}

void AccountImportWizard::detectPortsToggled(bool on) {
    if (m_showing) {
        return;
    }
    // Stored before the copy below is taken, so that the proposal is made with the new state of
    // the box.
    m_kept.detectPorts = on;
    if (const auto account = selectedAccount()) {
        // Only the ports follow the box; the other typed values stay.
        RedirectFields proposed = m_kept;
        m_redirect.proposeValues(*account, proposed);
        m_kept.pop3Port = proposed.pop3Port;
        m_kept.smtpPort = proposed.smtpPort;
    }
    showNewValues();
}

void AccountImportWizard::fromAddressLeft() {
    // The focus also leaves the field when the dialog closes or the page changes, and neither
    // should bring up an error box.
    if (m_showing || !isVisible() || step() != kChallengeStep) {
        return;
    }
    // Leaving for "Cancel" or "< Prior" checks nothing: the value is kept either way.
    const QWidget* now = QApplication::focusWidget();
    if (now == m_cancel || now == m_prior) {
        return;
    }
    // An empty address is accepted without a message; it only switches challenge-response off.
    if (m_kept.fromAddress.empty()) {
        m_kept.enableCR = false;
        m_enableCR->setChecked(false);
        return;
    }
    const std::string problem = checkFromAddress(m_kept.fromAddress);
    if (!problem.empty()) {
        m_ui.showError(problem, std::string(texts::caption::kError));
        // The rejected text stays in the field and in m_kept; the focus goes back so that the user
        // can correct it.
        m_fromAddress->setFocus();
    }
}

void AccountImportWizard::enableCRClicked(bool on) {
    // The box has already changed when clicked arrives, so a refusal has to take the mark off
    // again. This happens before the message, so the box is right while the message is open.
    if (on && m_kept.fromAddress.empty()) {
        m_enableCR->setChecked(false);
        m_kept.enableCR = false;
        m_ui.showInformation(std::string(texts::msg::kEnableChallengesNeedsFromAddressStart) +
                                 std::string(texts::msg::kImportLineBreak) +
                                 std::string(texts::msg::kEnableChallengesNeedsFromAddressEnd),
                             std::string(texts::caption::kInformation));
        return;
    }
    m_kept.enableCR = on;
}

void AccountImportWizard::finishClicked() {
    const auto account = selectedAccount();
    if (!account) {
        return;
    }
    // Any result other than Done leaves the dialog open on the last page. accept() is what makes
    // exec() in RunAccountImportWizard report success.
    if (m_redirect.finish(*account, m_kept, m_silent) ==
        ClientAccountRedirect::FinishResult::Done) {
        accept();
    }
}

bool RunAccountImportWizard(QWidget* parent, AccountTable& accounts, const DataDirectory& directory,
                            UserInterface& ui, RandomSource& random, RedirectFields& kept,
                            bool silent, const AccountImportSources& sources) {
    // Members of `sources` may be empty functions: without `stores` the list of stores is empty,
    // and without `inUse` localPortInUse is the probe. The wizard refers to this object, so it is
    // declared first and destroyed last.
    ClientAccountRedirect redirect(
        accounts, directory, ui, random,
        sources.stores ? sources.stores() : std::vector<std::unique_ptr<MailClientStore>>{},
        sources.inUse ? sources.inUse : LocalPortProbe(localPortInUse));
    // With no free slot the function ends here, before the client accounts are listed.
    if (!redirect.freeSlot()) {
        if (!silent) {
            ui.showInformation(std::string(texts::msg::kNoMoreSlotsForAccounts),
                               std::string(texts::caption::kInformation));
        }
        return false;
    }
    std::vector<ClientAccountGroup> groups = redirect.listAccounts();
    // Only a silent run ends here without a window; a normal one opens the wizard even with no
    // account to choose. all_of is true for an empty list, so no groups counts as no accounts,
    // while two groups with 0 and 1 accounts still open the wizard.
    if (silent) {
        const bool none =
            std::all_of(groups.begin(), groups.end(),
                        [](const ClientAccountGroup& group) { return group.accounts.empty(); });
        if (none) {
            return false;
        }
    }
    // The groups are moved out here, so the test above has to come first.
    AccountImportWizard wizard(redirect, std::move(groups), kept, ui, silent, parent);
    return wizard.exec() == QDialog::Accepted;
}

}  // namespace kestrova
