/*
 * Lets the user pick how a new addressee gets a key and turns the final state of the widgets into
 * a KeyChoiceAnswer. The constructor fills the widgets from the request, sets the preselection and
 * then connects the handlers. Each tree item carries the position of its entry in m_request.keys,
 * and applySearch() and answer() go back to the entry through it instead of reading cell texts.
 * accept() holds OK back while an existing key is wanted but none is current, so answer(), called
 * after the dialog has ended, finds a usable state.
 */
#include "ui/key_choice_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/texts.h"
#include "management/management_tables.h"

namespace kestrova {
namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Green for an enabled key, yellow for an enabled and spoiled one.
QIcon stateMark(bool spoiled) {
    QPixmap picture(12, 12);
    // A new pixmap has undefined content, so it is filled before painting; transparent lets the
    // row's background show around the circle.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::darkGray);
    painter.setBrush(spoiled ? QColor(0xf0, 0xd0, 0x20) : QColor(0x2e, 0xb0, 0x3a));
    painter.drawEllipse(1, 1, 10, 10);
    return QIcon(picture);
}

// Longest duration the field takes; more digits would not make a sensible key anyway.
constexpr int kDaysLength = 5;
// Data role on column 0 holding an entry's index in m_request.keys. The index stays right because
// the list is not changed after construction and the search hides items instead of removing them.
constexpr int kKeyIndexRole = Qt::UserRole;

}  // namespace

// The request is copied into m_request because applySearch() and answer() still read its keys long
// after the constructor has returned.
KeyChoiceDialog::KeyChoiceDialog(const KeyChoiceRequest& request, QWidget* parent)
    : QDialog(parent), m_request(request) {
    setWindowTitle(qt(texts::caption::kKeyForNewKnownWindow));
    // Adds to the present flags, as setWindowFlags() replaces the whole set and would otherwise
    // drop those that QDialog has set.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    auto* address = new QLabel(qt(request.address), this);
    address->setObjectName("address");
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = address->font();
    bold.setBold(true);
    address->setFont(bold);
    layout->addWidget(address);

    // The group keeps the three choices exclusive: when a handler below checks one button, the
    // others are unchecked without further code.
    m_choices = new QButtonGroup(this);
    m_newKey = new QRadioButton(qt(texts::names::kKeyChoiceCreateNew), this);
    m_newKey->setObjectName("newKey");
    m_noKey = new QRadioButton(qt(texts::names::kKeyChoiceNoKey), this);
    m_noKey->setObjectName("noKey");
    m_existingKey = new QRadioButton(qt(texts::names::kKeyChoiceExisting), this);
    m_existingKey->setObjectName("existingKey");
    m_choices->addButton(m_newKey, static_cast<int>(KeyChoice::NewKey));
    m_choices->addButton(m_noKey, static_cast<int>(KeyChoice::NoKey));
    m_choices->addButton(m_existingKey, static_cast<int>(KeyChoice::ExistingKey));

    layout->addWidget(m_newKey);
    auto* newKeyRow = new QHBoxLayout;
    newKeyRow->addSpacing(24);
    m_keyType = new QComboBox(this);
    m_keyType->setObjectName("keyType");
    // The order counts: index 0 is the permanent and index 1 the temporary key, and
    // showEnabledFields() and answer() test for index 1. A requested type other than 1 falls back
    // to permanent.
    m_keyType->addItem(qt(texts::names::kKeyChoicePermanentKey));
    m_keyType->addItem(qt(texts::names::kKeyChoiceTemporaryKey));
    m_keyType->setCurrentIndex(request.newKeyType == 1 ? 1 : 0);
    newKeyRow->addWidget(m_keyType);
    m_days = new QLineEdit(QString::number(request.newKeyDays), this);
    m_days->setObjectName("days");
    m_days->setMaxLength(kDaysLength);
    // Keeps out signs and letters, but an empty field and "0" still pass; answer() deals with
    // those. With at most five digits the largest entry is 99999, which fits an int.
    m_days->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), this));
    m_days->setMaximumWidth(80);
    newKeyRow->addWidget(m_days);
    newKeyRow->addStretch();
    layout->addLayout(newKeyRow);

    layout->addWidget(m_noKey);
    layout->addWidget(m_existingKey);

    m_keys = new QTreeWidget(this);
    m_keys->setObjectName("keys");
    m_keys->setColumnCount(3);
    m_keys->setHeaderHidden(true);
    m_keys->setRootIsDecorated(false);
    m_keys->setSelectionMode(QAbstractItemView::SingleSelection);
    for (std::size_t i = 0; i < request.keys.size(); ++i) {
        const KeyChoiceEntry& key = request.keys[i];
        // Giving the tree as parent appends the item to it and hands over ownership, so the items
        // stand in the order of the request.
        auto* item = new QTreeWidgetItem(m_keys, {qt(key.name), qt(key.typeName), qt(key.purpose)});
        item->setIcon(0, stateMark(key.spoiled));
        item->setData(0, kKeyIndexRole, static_cast<qulonglong>(i));
    }
    m_keys->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_keys->header()->setStretchLastSection(true);
    layout->addWidget(m_keys, 1);

    auto* searchRow = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName("search");
    searchRow->addWidget(m_search, 1);
    m_clear = new QPushButton(qt(texts::names::kKeyChoiceClear), this);
    m_clear->setObjectName("clear");
    searchRow->addWidget(m_clear);
    layout->addLayout(searchRow);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(qt(texts::names::kButtonOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    buttons->addButton(qt(texts::names::kButtonCancel), QDialogButtonBox::RejectRole)
        ->setObjectName("cancel");
    // accept() is virtual, so this connection reaches the override below and its check, not just
    // the base version.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    if (request.keys.empty()) {
        m_existingKey->setEnabled(false);
        m_newKey->setChecked(true);
    } else {
        // A current item has to go with this choice, as accept() refuses OK without one.
        m_existingKey->setChecked(true);
        m_keys->setCurrentItem(m_keys->topLevelItem(0));
    }
    // Called directly because the type was set before its signal was connected.
    showEnabledFields();

    connect(m_keyType, &QComboBox::currentIndexChanged, this, [this] { showEnabledFields(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { applySearch(); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Clearing a non-empty field emits textChanged, which runs applySearch() and brings all
        // keys back.
        m_search->clear();
        m_keys->setFocus();
    });
    // Working on a choice's own fields means choosing it.
    connect(m_keyType, &QComboBox::activated, this, [this] { m_newKey->setChecked(true); });
    // textEdited, like activated above, reports user input and not changes made by code.
    connect(m_days, &QLineEdit::textEdited, this, [this] { m_newKey->setChecked(true); });
    connect(m_keys, &QTreeWidget::itemClicked, this, [this] {
        if (m_existingKey->isEnabled()) {
            m_existingKey->setChecked(true);
        }
    });
    // A double click answers the dialog at once. The item clicked is already the current one, so
    // accept() finds its key.
    connect(m_keys, &QTreeWidget::itemDoubleClicked, this, [this] {
        m_existingKey->setChecked(true);
        accept();
    });
    resize(460, 420);
}

// The number of days matters just for a temporary key. The radio buttons are left out of the test
// on purpose: the field stays usable while another choice is checked, and editing it then selects
// the new key.
void KeyChoiceDialog::showEnabledFields() {
    m_days->setEnabled(m_keyType->currentIndex() == 1);
}

// Example: with keys A, B, C and B current, a text matching A and C hides B and makes A current.
// Emptying the field afterwards shows B again but leaves A current, since A is not hidden.
void KeyChoiceDialog::applySearch() {
    const std::string text = utf8(m_search->text());
    QTreeWidgetItem* firstShown = nullptr;
    for (int row = 0; row < m_keys->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_keys->topLevelItem(row);
        const auto index = item->data(0, kKeyIndexRole).toULongLong();
        const KeyChoiceEntry& key = m_request.keys[static_cast<std::size_t>(index)];
        const bool shown = text.empty() ||
                           cellContains(key.name, text, m_request.searchCaseSensitive) ||
                           cellContains(key.purpose, text, m_request.searchCaseSensitive);
        item->setHidden(!shown);
        if (shown && firstShown == nullptr) {
            firstShown = item;
        }
    }
    QTreeWidgetItem* current = m_keys->currentItem();
    // The current item is null after a search without a match; the next search that finds
    // something then selects its first hit.
    if (current == nullptr || current->isHidden()) {
        m_keys->setCurrentItem(firstShown);
        // Without a match no selection may linger on a hidden row, where the user could not see
        // what OK would take.
        if (firstShown == nullptr) {
            m_keys->clearSelection();
        }
    }
}

// Runs for OK and for a double click. Returning without calling QDialog::accept() keeps the dialog
// open; the other two choices need no key and pass straight through.
void KeyChoiceDialog::accept() {
    if (m_existingKey->isChecked()) {
        QTreeWidgetItem* current = m_keys->currentItem();
        if (current == nullptr || current->isHidden()) {
            // No key is selected: the choice cannot be answered yet.
            m_keys->setFocus();
            return;
        }
    }
    QDialog::accept();
}

KeyChoiceAnswer KeyChoiceDialog::answer() const {
    KeyChoiceAnswer answer;
    // Cancelled or not yet finished: the default-built answer goes back, whatever the widgets
    // show. The same default stands when "no key" is checked, as neither branch below applies.
    if (result() != QDialog::Accepted) {
        return answer;
    }
    if (m_newKey->isChecked()) {
        answer.choice = KeyChoice::NewKey;
        answer.keyType = m_keyType->currentIndex() == 1 ? 1 : 0;
        bool number = false;
        const int days = m_days->text().toInt(&number);
        // "30" gives 30; an empty field fails to convert and "0" is not positive, so both give 1.
        // The days are filled in for a permanent key too, so keyType has to be looked at first.
        answer.days = number && days > 0 ? days : 1;
    } else if (m_existingKey->isChecked()) {
        const QTreeWidgetItem* current = m_keys->currentItem();
        if (current != nullptr) {
            answer.choice = KeyChoice::ExistingKey;
            // The name is taken from the request's entry through the stored index, so it is the
            // original text and not one converted for display.
            const auto index = current->data(0, kKeyIndexRole).toULongLong();
            answer.keyName = m_request.keys[static_cast<std::size_t>(index)].name;
        }
    }
    return answer;
}

}  // namespace kestrova
