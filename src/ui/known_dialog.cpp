/*
 * Puts two dialogs over their models: one picks a key from a list, the other edits a known
 * addressee and the keys given to him. Choices made with radio buttons, the combo box and the
 * lists go to the model at once, while the addressee's text fields are copied over by takeFields()
 * before a new key is added and before OK is checked. After each key operation the list is rebuilt
 * from the model, which holds the real state. On OK the model decides the outcome, and the dialog
 * closes or puts the focus where the input failed.
 */
#include "ui/known_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/texts.h"
#include "core/texts/list_dialogs.h"
#include "ui/key_dialog.h"

namespace kestrova {

KeySelectionDialog::KeySelectionDialog(QWidget* parent, DialogContext& context,
                                       KeySelectionDialogModel& model)
    : EditingDialog(parent, context, texts::caption::kSelectKeyDialog), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(qt(texts::names::kSearchFor), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName("search");
    m_search->setMaxLength(static_cast<int>(KeySelectionDialogModel::kSearchLength));
    searchRow->addWidget(m_search);
    auto* next = new QPushButton(qt(texts::names::kButtonNext), this);
    next->setObjectName("next");
    searchRow->addWidget(next);
    auto* clear = new QPushButton(qt(texts::names::kButtonClear), this);
    clear->setObjectName("clear");
    searchRow->addWidget(clear);
    layout->addLayout(searchRow);

    m_entries = new QListWidget(this);
    m_entries->setObjectName("entries");
    for (const std::string& entry : model.entries()) {
        m_entries->addItem(qt(entry));
    }
    layout->addWidget(m_entries);
    layout->addWidget(makeButtons());
    // The first selection is shown before currentRowChanged is connected, so it is not reported
    // back to the model.
    showSelection();

    m_searchTimer = new QTimer(this);
    // Each text change restarts this single-shot timer, so a burst of typing leads to one search.
    // Changes at 0, 400 and 800 ms give one timeout at about 1800 ms with the delay of 1000 ms.
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchDelayMs);
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        m_model.search();
        showSelection();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Only the search waits for the timer. The model gets the text at once, so it already has
        // what was typed if the next button is pressed before the timeout.
        m_model.setSearchText(utf8(text));
        m_searchTimer->start();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        m_model.next();
        showSelection();
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        // Emptying a field that holds text runs the textChanged handler first, so the model has
        // the empty text and the timer is running before m_model.clear() is called.
        m_search->clear();
        m_model.clear();
    });
    connect(m_entries, &QListWidget::currentRowChanged, this, [this](int row) {
        // Qt reports row -1 when no row is current. It must become nullopt, since converted to
        // std::size_t it would be a huge index.
        m_model.select(row < 0 ? std::nullopt : std::optional<std::size_t>(row));
    });
    connect(m_entries, &QListWidget::itemDoubleClicked, this, [this] { tryAccept(); });
}

void KeySelectionDialog::showSelection() {
    const auto selected = m_model.selected();
    // Row -1 removes the current row when the model has no selection. Once the constructor has
    // made its connections, a changed row also comes back to the model through currentRowChanged,
    // with the same index.
    m_entries->setCurrentRow(selected ? static_cast<int>(*selected) : -1);
}

void KeySelectionDialog::tryAccept() {
    // The choice is stored before the dialog closes because the caller reads chosenKey() after
    // exec() returns. Without a choice the dialog ends as rejected, so KnownDialog passes nullopt
    // to its model, just as after Cancel.
    m_chosen = m_model.accept();
    if (m_chosen) {
        accept();
    } else {
        reject();
    }
}

KnownDialog::KnownDialog(QWidget* parent, DialogContext& context, KnownDialogModel& model)
    : EditingDialog(parent, context, model.title(), model.helpFile()), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Adds one labelled edit to the form and returns it. Rows appear in the order of the calls,
    // which is why the comment field is created only after the key list. The length limit is set
    // after the text, so a longer value from the model is cut to it.
    const auto field = [this, form](const char* name, std::string_view label,
                                    const std::string& text, std::size_t length) {
        auto* edit = new QLineEdit(qt(text), this);
        edit->setObjectName(name);
        edit->setMaxLength(static_cast<int>(length));
        form->addRow(qt(label), edit);
        return edit;
    };
    m_name = field("name", texts::caption::kKnownDialogName, model.name(),
                   KnownDialogModel::kNameLength);
    m_email = field("email", texts::caption::kDefaultEmail, model.email(),
                    KnownDialogModel::kEMailLength);
    m_hisKey = field("hisKey", texts::caption::kKnownDialogHisKeyForMe, model.hisKey(),
                     KnownDialogModel::kHisKeyLength);

    auto* typeRow = new QHBoxLayout;
    m_ownKey = new QRadioButton(qt(texts::caption::kKnownDialogKestrovaKey), this);
    m_ownKey->setObjectName("ownKey");
    m_otherKey = new QRadioButton(qt(texts::caption::kKnownDialogOtherKey), this);
    m_otherKey->setObjectName("otherKey");
    (model.ownKeyType() ? m_ownKey : m_otherKey)->setChecked(true);
    typeRow->addWidget(m_ownKey);
    typeRow->addWidget(m_otherKey);
    form->addRow(typeRow);
    m_wherePut = new QComboBox(this);
    m_wherePut->setObjectName("wherePut");
    m_wherePut->addItem(qt(texts::names::kWherePutSubject));
    m_wherePut->addItem(qt(texts::names::kWherePutTo));
    // Index 0 is the subject and index 1 is the To field. The order of the two addItem calls, this
    // line and the change handler below must agree.
    m_wherePut->setCurrentIndex(model.wherePut() == KnownDialogModel::WherePut::To ? 1 : 0);
    form->addRow(qt(texts::caption::kKnownDialogWherePut), m_wherePut);

    auto* keysBox = new QGridLayout;
    m_keys = new QListWidget(this);
    m_keys->setObjectName("keys");
    // The list spans four rows of column 0, one for each button in column 1; a fifth button would
    // need a larger span.
    keysBox->addWidget(m_keys, 0, 0, 4, 1);
    const auto button = [this, keysBox](const char* name, std::string_view text, int row) {
        auto* pushButton = new QPushButton(qt(text), this);
        pushButton->setObjectName(name);
        keysBox->addWidget(pushButton, row, 1);
        return pushButton;
    };
    m_addNewKey = button("addNewKey", texts::names::kButtonAddNewKey, 0);
    QPushButton* addExisting = button("addExistingKey", texts::names::kButtonAddExistingKey, 1);
    QPushButton* deleteKey = button("deleteKey", texts::names::kButtonDeleteKey, 2);
    QPushButton* setDefault = button("setKeyAsDefault", texts::names::kButtonSetKeyAsDefault, 3);
    form->addRow(qt(texts::caption::kKnownDialogMyKeys), keysBox);
    m_comment = field("comment", texts::caption::kKnownDialogComment, model.comment(),
                      KnownDialogModel::kCommentLength);

    layout->addLayout(form);
    layout->addWidget(makeButtons());
    // The key list and the combo box state are set up from the model before the connections below
    // exist.
    showKeys();
    showKeyType();

    // One connection covers both radio buttons: they share a parent and exclude each other, so
    // choosing either one toggles m_ownKey. `own` is false when the other key type is chosen.
    connect(m_ownKey, &QRadioButton::toggled, this, [this](bool own) {
        m_model.setOwnKeyType(own);
        showKeyType();
    });
    connect(m_wherePut, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model.setWherePut(index == 1 ? KnownDialogModel::WherePut::To
                                       : KnownDialogModel::WherePut::Subject);
    });
    connect(m_keys, &QListWidget::currentRowChanged, this, [this](int row) {
        m_model.selectKey(row < 0 ? std::nullopt : std::optional<std::size_t>(row));
    });
    connect(m_addNewKey, &QPushButton::clicked, this, [this] {
        // The typed texts go to the model first, so it has what is on the screen when it calls
        // back with the purpose for the new key.
        takeFields();
        m_model.addNewKey([this](const std::string& purpose) -> std::optional<KnownKeyChoice> {
            const auto row = execKeyDialog(this, m_context, DialogMode::Create, purpose);
            // No row means that the key dialog ended without writing one; nullopt tells the model
            // that there is no key to add.
            if (!row) {
                return std::nullopt;
            }
            return KnownKeyChoice{row->PostBoxName, row->State};
        });
        showKeys();
    });
    connect(addExisting, &QPushButton::clicked, this, [this] {
        m_model.addExistingKey(
            [this](KeySelectionDialogModel& selection) -> std::optional<KnownKeyChoice> {
                KeySelectionDialog dialog(this, m_context, selection);
                if (dialog.exec() != QDialog::Accepted) {
                    return std::nullopt;
                }
                // This returns a copy of the choice, which is needed because the dialog that owns
                // it is destroyed on leaving the lambda.
                return dialog.chosenKey();
            });
        showKeys();
    });
    connect(deleteKey, &QPushButton::clicked, this, [this] {
        m_model.deleteKey();
        showKeys();
    });
    connect(setDefault, &QPushButton::clicked, this, [this] {
        m_model.setKeyAsDefault();
        showKeys();
    });
    m_name->setFocus();
}

void KnownDialog::showKeys() {
    // The selection is read after the model's operation, so the row shown is the one the model now
    // holds, not the one the list had before.
    const auto selected = m_model.selectedKey();
    // Clearing and refilling the list changes its current row. Without the blocker those changes
    // would reach selectKey() and overwrite the model's selection, for example with nullopt when
    // the list is emptied.
    const QSignalBlocker blocker(m_keys);
    m_keys->clear();
    for (const std::string& entry : m_model.keyEntries()) {
        m_keys->addItem(qt(entry));
    }
    m_keys->setCurrentRow(selected ? static_cast<int>(*selected) : -1);
}

void KnownDialog::showKeyType() {
    // Only the enabled state changes here; the combo box keeps its chosen entry while it is
    // disabled.
    m_wherePut->setEnabled(m_model.wherePutEnabled());
}

void KnownDialog::takeFields() {
    // The model's accessors are assigned through, so each line overwrites the model's own text.
    // Edits reach the model only here, and code that needs the current texts must call this first.
    m_model.name() = utf8(m_name->text());
    m_model.email() = utf8(m_email->text());
    m_model.hisKey() = utf8(m_hisKey->text());
    m_model.comment() = utf8(m_comment->text());
}

void KnownDialog::tryAccept() {
    takeFields();
    const KnownDialogModel::Field failed = m_model.accept();
    // accept() may have changed these texts, so they are written back whether it succeeded or not.
    // The comment is not written back.
    m_name->setText(qt(m_model.name()));
    m_email->setText(qt(m_model.email()));
    m_hisKey->setText(qt(m_model.hisKey()));
    // None closes the dialog. With the other values it stays open, with the focus on the widget to
    // correct; for AddNewKey that is the button, as no text field is at fault.
    switch (failed) {
        case KnownDialogModel::Field::None:
            accept();
            return;
        case KnownDialogModel::Field::Name:
            m_name->setFocus();
            return;
        case KnownDialogModel::Field::EMail:
            m_email->setFocus();
            return;
        case KnownDialogModel::Field::HisKey:
            m_hisKey->setFocus();
            return;
        case KnownDialogModel::Field::AddNewKey:
            m_addNewKey->setFocus();
            return;
    }
}

}  // namespace kestrova
