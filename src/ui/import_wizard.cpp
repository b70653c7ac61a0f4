/*
 * Shows imported addresses in an editable grid on one page and the import settings on a second,
 * then commits both to the program's lists. The model edits the wizard's own row vector in place,
 * so whatever the grid posts is what save() hands to CommitImport(). The navigator buttons work on
 * the grid's current row, and m_insertedRow marks a new row that Cancel may still take back. An
 * open cell editor holds text the rows don't have yet, so the steps that move on or save post it
 * first.
 */
#include "ui/import_wizard.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <string>
#include <utility>

#include "core/texts.h"
#include "lists/key_syntax.h"
#include "lists/welcome_rule_list.h"
#include "maintenance/import_commit.h"
#include "management/management_tables.h"
#include "management/management_window.h"
#include "platform/day_number.h"
#include "smtp/program.h"
#include "ui/bold_label.h"
#include "ui/import_key_dialog.h"
#include "ui/table_model.h"

namespace kestrova {

namespace {

constexpr int kNameColumn = 0;
constexpr int kEmailColumn = 1;
constexpr int kKeyColumn = 2;
// Passed to knownRowOf() in place of kKeyEnabled when a known address arrives without a key.
constexpr std::int32_t kNoKeyState = -2;

// The rules page's row of a rule the import created shows no state text.
WelcomeRuleRow importedRuleRow(const AWelcomeRule& rule) {
    WelcomeRuleRow row = welcomeRuleRowOf(rule);
    row.RuleStateIndicator.clear();
    return row;
}

}  // namespace

// The import table as a Qt model: name and e-mail are edited in place, the key only
// through "Select the key for Known".
class ImportRowsModel : public QAbstractTableModel {
  public:
    // Holds a reference, so the vector must outlive the model's use and change its size only
    // between begin and end calls.
    ImportRowsModel(std::vector<ImportAddressRow>& rows, QObject* parent)
        : QAbstractTableModel(parent), m_rows(rows) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // EditRole gets the same text as DisplayRole, so a cell editor opens on the present value.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
            return {};
        }
        const ImportAddressRow& row = m_rows.at(static_cast<std::size_t>(index.row()));
        switch (index.column()) {
            case kNameColumn:
                return toQString(row.FriendName);
            case kEmailColumn:
                return toQString(row.FriendEMail);
            // The key column shows FriendKeyFor, which setKey() fills from the choice's shown
            // text; FriendKey itself is not displayed.
            default:
                return toQString(row.FriendKeyFor);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return QAbstractTableModel::headerData(section, orientation, role);
        }
        static constexpr std::array kCaptions = {texts::names::kImportColumnName,
                                                 texts::names::kImportColumnEmail,
                                                 texts::names::kImportColumnKey};
        return toQString(kCaptions.at(static_cast<std::size_t>(section)));
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        // Keeping the key column uneditable stops the view from opening a text editor there;
        // navigate() and the delegate lead to the key dialog instead.
        if (index.isValid() && index.column() != kKeyColumn) {
            flags |= Qt::ItemIsEditable;
        }
        return flags;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole || index.column() == kKeyColumn) {
            return false;
        }
        ImportAddressRow& row = m_rows.at(static_cast<std::size_t>(index.row()));
        // The text is stored as typed, empty included; the conditional picks which of the two
        // fields receives it.
        std::string text = value.toString().toStdString();
        (index.column() == kNameColumn ? row.FriendName : row.FriendEMail) = std::move(text);
        emit dataChanged(index, index);
        return true;
    }

    // The position may run from 0 to the row count, which appends. Views are told before and
    // after, because they keep indexes into the rows.
    void insertBlankRow(int at) {
        beginInsertRows({}, at, at);
        m_rows.insert(m_rows.begin() + at, ImportAddressRow{});
        endInsertRows();
    }
    void removeRowAt(int at) {
        beginRemoveRows({}, at, at);
        m_rows.erase(m_rows.begin() + at);
        endRemoveRows();
    }
    // Sets the key and its shown text together so they cannot drift apart; it writes past
    // setData(), which refuses this column.
    void setKey(int at, const ImportKeyChoice& choice) {
        ImportAddressRow& row = m_rows.at(static_cast<std::size_t>(at));
        row.FriendKey = choice.key;
        row.FriendKeyFor = choice.shown;
        const QModelIndex cell = index(at, kKeyColumn);
        emit dataChanged(cell, cell);
    }
    // Around a change of the rows made elsewhere (the commit empties them).
    void beginChange() { beginResetModel(); }
    void endChange() { endResetModel(); }

  private:
    std::vector<ImportAddressRow>& m_rows;
};

namespace {

// Draws the key column's ellipsis button and reports its clicks (and double-clicks on the
// key cell); remembers the editor open in the name or e-mail column.
class ImportGridDelegate : public QStyledItemDelegate {
  public:
    ImportGridDelegate(std::function<void(int row)> keyButton, QObject* parent)
        : QStyledItemDelegate(parent), m_keyButton(std::move(keyButton)) {}

    QWidget* editor() const { return m_editor; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The view calls this const method to open an editor, hence the mutable pointer.
        m_editor = QStyledItemDelegate::createEditor(parent, option, index);
        return m_editor;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        // Cleared here at once, because the base class deletes the editor only later and QPointer
        // would still point to it until then.
        if (editor == m_editor) {
            m_editor = nullptr;
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem textOption = option;
        // The text must end before the button, or a long one would run beneath it; with the button
        // starting at 80 it ends at 79.
        if (index.column() == kKeyColumn) {
            textOption.rect.setRight(buttonRect(option.rect).left() - 1);
        }
        QStyledItemDelegate::paint(painter, textOption, index);
        if (index.column() != kKeyColumn) {
            return;
        }
        QStyleOptionButton button;
        button.rect = buttonRect(option.rect);
        button.text = QStringLiteral("…");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        // The widget is optional in the option, so the application's style stands in.
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (index.column() == kKeyColumn) {
            const bool release = event->type() == QEvent::MouseButtonRelease;
            const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
            if (release || doubleClick) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const bool onButton = buttonRect(option.rect).contains(mouse->position().toPoint());
                // A left release counts on the button and a double click counts beside it, so one
                // gesture on the button isn't reported by both events. Returning true also keeps
                // the view from emitting activated() for the double click, which would open the
                // key dialog again.
                if (mouse->button() == Qt::LeftButton && (release ? onButton : !onButton)) {
                    m_keyButton(index.row());
                    return true;
                }
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    // A square as high as the cell, at its right edge. For a cell from x 0, 100 wide and 20 high,
    // right() is 99, so the square starts at 99 - 20 + 1 = 80.
    static QRect buttonRect(const QRect& cell) {
        const int side = cell.height();
        return {cell.right() - side + 1, cell.top(), side, side};
    }

  private:
    std::function<void(int row)> m_keyButton;
    mutable QPointer<QWidget> m_editor;
};

}  // namespace

// The grid with the navigator's post and cancel of an open cell editor.
class ImportGrid : public QTableView {
  public:
    ImportGrid(std::function<void(int row)> keyButton, QWidget* parent)
        : QTableView(parent), m_delegate(new ImportGridDelegate(std::move(keyButton), this)) {
        // setItemDelegate() takes no ownership; the delegate is the grid's child instead.
        setItemDelegate(m_delegate);
    }

    bool editing() const { return m_delegate->editor() != nullptr; }
    // Writes the open editor's text into the row and closes it.
    void postEdit() {
        if (QWidget* editor = m_delegate->editor()) {
            // Committing comes first, as closeEditor() alone would drop the text.
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    // Closes the open editor and keeps the row as it was.
    void cancelEdit() {
        if (QWidget* editor = m_delegate->editor()) {
            closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        }
    }

  private:
    ImportGridDelegate* m_delegate;
};

ImportWizard::ImportWizard(ManagementWindow& window, std::string_view title,
                           std::vector<ImportAddressRow> rows, QWidget* parent)
    : QDialog(parent),
      m_window(window),
      m_rows(std::move(rows)),
      m_runKeyDialog([](ImportKeyDialog& dialog) { return dialog.exec() == QDialog::Accepted; }) {
    setWindowTitle(toQString(title));
    setModal(true);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));

    // "Browse"
    auto* browse = new QWidget(m_pages);
    auto* browseLayout = new QVBoxLayout(browse);
    browseLayout->addWidget(boldLabel(texts::names::kImportPageBrowse, browse));
    browseLayout->addWidget(new QLabel(toQString(texts::caption::kImportBrowseHeading), browse));
    m_model = new ImportRowsModel(m_rows, this);
    m_grid = new ImportGrid([this](int row) { chooseKey(row); }, browse);
    m_grid->setObjectName(QStringLiteral("grid"));
    // The model goes in before the column widths and the selectionModel() connection below: the
    // header has no sections without it, and setModel() installs a new selection model.
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 8);
    m_grid->setColumnWidth(kNameColumn, 200);
    m_grid->setColumnWidth(kEmailColumn, 220);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    browseLayout->addWidget(m_grid, 1);

    struct NavigatorButton {
        Navigate action;
        const char* name;
        QString glyph;
        std::string_view tip;
    };
    // updateNavigator() pairs m_navigator[i] with its own array by position, so this order and
    // that one must change together.
    const std::array<NavigatorButton, 9> buttons = {{
        {Navigate::First, "first", QStringLiteral("|◀"), texts::names::kNavigatorFirst},
        {Navigate::Prior, "prior", QStringLiteral("◀"), texts::names::kNavigatorPrior},
        {Navigate::Next, "next", QStringLiteral("▶"), texts::names::kNavigatorNext},
        {Navigate::Last, "last", QStringLiteral("▶|"), texts::names::kNavigatorLast},
        {Navigate::Insert, "insert", QStringLiteral("+"), texts::names::kNavigatorInsert},
        {Navigate::Delete, "delete", QStringLiteral("−"), texts::names::kNavigatorDelete},
        {Navigate::Edit, "edit", QStringLiteral("✎"), texts::names::kNavigatorEdit},
        {Navigate::Post, "post", QStringLiteral("✔"), texts::names::kNavigatorPost},
        {Navigate::Cancel, "cancel", QStringLiteral("✖"), texts::names::kNavigatorCancel},
    }};
    auto* navigator = new QHBoxLayout;
    navigator->setSpacing(2);
    for (const NavigatorButton& button : buttons) {
        auto* tool = new QToolButton(browse);
        tool->setObjectName(QStringLiteral("navigator-") + QLatin1String(button.name));
        tool->setText(button.glyph);
        tool->setToolTip(toQString(button.tip));
        tool->setAutoRaise(false);
        tool->setMinimumWidth(30);
        connect(tool, &QToolButton::clicked, this,
                [this, action = button.action] { navigate(action); });
        navigator->addWidget(tool);
        m_navigator.push_back(tool);
    }
    navigator->addStretch(1);
    browseLayout->addLayout(navigator);
    m_pages->addWidget(browse);

    // "Settings"
    auto* settings = new QWidget(m_pages);
    auto* settingsLayout = new QVBoxLayout(settings);
    settingsLayout->addWidget(boldLabel(texts::names::kImportPageSettings, settings));
    settingsLayout->addWidget(
        new QLabel(toQString(texts::caption::kImportSettingsHeading), settings));
    m_addToKnown = new QCheckBox(toQString(texts::names::kImportAddToKnown), settings);
    m_addToKnown->setObjectName(QStringLiteral("addToKnown"));
    m_addToKnown->setChecked(true);
    m_createRules = new QCheckBox(toQString(texts::names::kImportCreateRules), settings);
    m_createRules->setObjectName(QStringLiteral("createRules"));
    auto* ruleChoice = new QGroupBox(settings);
    auto* ruleLayout = new QVBoxLayout(ruleChoice);
    m_ruleForEmail = new QRadioButton(toQString(texts::names::kImportRuleForEmail), ruleChoice);
    m_ruleForEmail->setObjectName(QStringLiteral("ruleForEmail"));
    m_ruleForEmail->setChecked(true);
    m_ruleForName = new QRadioButton(toQString(texts::names::kImportRuleForName), ruleChoice);
    m_ruleForName->setObjectName(QStringLiteral("ruleForName"));
    ruleLayout->addWidget(m_ruleForEmail);
    ruleLayout->addWidget(m_ruleForName);
    // The rule choice starts disabled to match the unchecked box; from then on toggled() keeps the
    // two in step.
    ruleChoice->setEnabled(false);
    connect(m_createRules, &QCheckBox::toggled, ruleChoice, &QWidget::setEnabled);
    settingsLayout->addSpacing(8);
    settingsLayout->addWidget(m_addToKnown);
    settingsLayout->addWidget(m_createRules);
    settingsLayout->addWidget(ruleChoice);
    settingsLayout->addStretch(1);
    m_pages->addWidget(settings);

    const auto addButton = [this](std::string_view text, const char* name) {
        auto* button = new QPushButton(toQString(text), this);
        button->setObjectName(QLatin1String(name));
        // A Return pressed in the grid can travel on to the dialog, which would then click an
        // auto-default button.
        button->setAutoDefault(false);
        return button;
    };
    m_prior = addButton(texts::names::kWizardPrior, "priorPage");
    m_next = addButton(texts::names::kWizardNext, "nextPage");
    m_save = addButton(texts::names::kWizardSave, "save");
    m_cancel = addButton(texts::names::kWizardCancel, "cancelWizard");
    connect(m_prior, &QPushButton::clicked, this, [this] { showPage(0); });
    connect(m_next, &QPushButton::clicked, this, [this] { showPage(1); });
    connect(m_save, &QPushButton::clicked, this, &ImportWizard::save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    for (QPushButton* button : {m_prior, m_next, m_save, m_cancel}) {
        buttonRow->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttonRow);

    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // Leaving an inserted row keeps it, as a post does.
                if (m_insertedRow >= 0 && current.row() != m_insertedRow) {
                    m_insertedRow = -1;
                }
                updateNavigator();
            });
    // Return on the key cell opens the key choice, as the ellipsis button does.
    connect(m_grid, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (index.column() == kKeyColumn) {
            chooseKey(index.row());
        }
    });
    // A change in the row count can enable or disable Next and Last while the current row stays
    // put.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ImportWizard::updateNavigator);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ImportWizard::updateNavigator);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ImportWizard::updateNavigator);
    // Done after the connections, so the first row's selection already goes through the handler
    // above.
    if (!m_rows.empty()) {
        setCurrentRow(0);
    }
    showPage(0);
    resize(720, 460);
}

ImportWizard::~ImportWizard() = default;

QTableView& ImportWizard::grid() const {
    return *m_grid;
}

bool ImportWizard::onSettingsPage() const {
    return m_pages->currentIndex() == 1;
}

// Index 0 is the rows page, 1 the settings page. Going to the settings posts the open editor, so
// its text is in the row; Save is enabled only there.
void ImportWizard::showPage(int index) {
    if (index == 1) {
        m_grid->postEdit();
    }
    m_pages->setCurrentIndex(index);
    m_prior->setEnabled(index == 1);
    m_next->setEnabled(index == 0);
    m_save->setEnabled(index == 1);
    updateNavigator();
}

int ImportWizard::currentRow() const {
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Out-of-range rows are ignored, so navigate() can pass row - 1 or count - 1 without checking for
// the ends or an empty table.
void ImportWizard::setCurrentRow(int row, int column) {
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const QModelIndex cell = m_model->index(row, column);
    m_grid->setCurrentIndex(cell);
    m_grid->scrollTo(cell);
}

void ImportWizard::updateNavigator() {
    const int row = currentRow();
    const int count = m_model->rowCount();
    // Post and Cancel apply to an open editor and also to an inserted row whose editor is already
    // closed.
    const bool editing = m_grid->editing() || m_insertedRow >= 0;
    // With three rows and row 2 current, First and Prior are on, and Next is off because 2 + 1 is
    // not below 3. With no current row, row is -1 and only Insert stays on, apart from Post and
    // Cancel.
    const std::array<bool, 9> enabled = {
        row > 0,                      // first
        row > 0,                      // prior
        row >= 0 && row + 1 < count,  // next
        row >= 0 && row + 1 < count,  // last
        true,                         // insert
        row >= 0,                     // delete
        row >= 0,                     // edit
        editing,                      // post
        editing,                      // cancel
    };
    for (std::size_t i = 0; i < m_navigator.size(); ++i) {
        m_navigator[i]->setEnabled(enabled[i]);
    }
}

// The four moves post the open editor before leaving and keep the column. Moving off an inserted
// row also clears m_insertedRow through the currentRowChanged handler.
void ImportWizard::navigate(Navigate action) {
    const int row = currentRow();
    const int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0;
    const int count = m_model->rowCount();
    switch (action) {
        case Navigate::First:
            m_grid->postEdit();
            setCurrentRow(0, column);
            break;
        case Navigate::Prior:
            m_grid->postEdit();
            setCurrentRow(row - 1, column);
            break;
        case Navigate::Next:
            m_grid->postEdit();
            setCurrentRow(row + 1, column);
            break;
        case Navigate::Last:
            m_grid->postEdit();
            setCurrentRow(count - 1, column);
            break;
        case Navigate::Insert: {
            m_grid->postEdit();
            // The new row takes the current row's place and pushes that one down; in a grid with
            // no current row it goes to the top.
            const int at = row < 0 ? 0 : row;
            m_model->insertBlankRow(at);
            setCurrentRow(at, kNameColumn);
            // Set with the cursor already on the new row, so the handler that clears the mark on
            // leaving does not apply.
            m_insertedRow = at;
            m_grid->edit(m_grid->currentIndex());
            break;
        }
        case Navigate::Delete:
            if (row >= 0) {
                // The row is going away, so its open text is discarded, and the inserted mark with
                // it.
                m_grid->cancelEdit();
                m_insertedRow = -1;
                m_model->removeRowAt(row);
                // The cursor stays at the same position, now the following row: of three rows,
                // deleting 0 leaves it at 0, deleting 2 moves it to 1. Deleting the only row gives
                // -1, which setCurrentRow() ignores.
                setCurrentRow(row < m_model->rowCount() ? row : row - 1, column);
            }
            break;
        case Navigate::Edit:
            if (row >= 0) {
                // The key column is not editable in the model, so Edit opens the key dialog there.
                if (column == kKeyColumn) {
                    chooseKey(row);
                } else {
                    m_grid->edit(m_grid->currentIndex());
                }
            }
            break;
        case Navigate::Post:
            m_grid->postEdit();
            // Once posted, the row is an ordinary one that a later Cancel no longer removes.
            m_insertedRow = -1;
            break;
        case Navigate::Cancel:
            m_grid->cancelEdit();
            // In an existing row Cancel drops only the open editor's text; an inserted row is
            // removed whole, even when a cell of it was already committed.
            if (m_insertedRow >= 0 && m_insertedRow < m_model->rowCount()) {
                // The index is copied because the mark is cleared before the removal, which can
                // move the current row and so run the handler that reads it.
                const int inserted = m_insertedRow;
                m_insertedRow = -1;
                m_model->removeRowAt(inserted);
                setCurrentRow(inserted < m_model->rowCount() ? inserted : inserted - 1);
            }
            break;
    }
    // Needed after the switch too, since the editor and m_insertedRow can change after the last
    // signal, or without one.
    updateNavigator();
}

void ImportWizard::chooseKey(int row) {
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    // Text being typed in another cell is stored before the cursor moves to the key cell.
    m_grid->postEdit();
    setCurrentRow(row, kKeyColumn);
    ImportKeyDialog dialog(ImportKeyChoices(m_window.program().keys()), this);
    if (m_runKeyDialog(dialog)) {
        // Accepting an empty key list yields no choice, and the row keeps its key.
        if (const std::optional<ImportKeyChoice> choice = dialog.chosen()) {
            m_model->setKey(row, *choice);
        }
    }
}

void ImportWizard::save() {
    // CommitImport() reads m_rows directly, so text still in an editor would be missed.
    m_grid->postEdit();
    m_insertedRow = -1;
    Program& program = m_window.program();
    ManagementTables& tables = m_window.tables();
    ImportSettings settings;
    settings.addToKnown = m_addToKnown->isChecked();
    settings.createRules = m_createRules->isChecked();
    settings.ruleForName = m_ruleForName->isChecked();
    // ImportTargets is filled by position, so the callbacks must stay in its members' order.
    ImportTargets targets{
        program.keys(),
        program.known(),
        program.welcomeRules(),
        program.state().random,
        todayDayNumber(),
        // The window's tables get the rows here; the list-append notifications that
        // follow find them there and add nothing.
        [&tables](const AVPostBox& key) { ApplyKeyAppended(tables.keys, key); },
        [&tables](const AFriend& known, bool hasKey) {
            tables.known.insert(knownRowOf(known, hasKey ? kKeyEnabled : kNoKeyState));
        },
        [&tables] { return tables.rules.rowCount(); },
        [&tables](const AWelcomeRule& rule) { tables.rules.insert(importedRuleRow(rule)); },
        [&program] { program.saveChangedLists(); },
    };
    // The commit changes the vector without the model's insert and remove calls, so the views must
    // be reset around it; they lose their current cell with that.
    m_model->beginChange();
    const ImportCommitResult result = CommitImport(m_rows, settings, targets, m_window.ui());
    m_model->endChange();
    // The dialog stays open with the focus on a setting to check; any other result closes it as
    // accepted.
    if (result == ImportCommitResult::NothingChecked) {
        m_createRules->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

}  // namespace kestrova
