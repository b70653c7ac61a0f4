/*
 * Lists backcopies and lets the user create, restore and delete them, with one BackcopyTool doing
 * the work. Rows presents the tool's list as a TableSource so that ListView can show it, and the
 * tool alone holds the current row. The three action buttons each call the tool and then showRows,
 * which resets the grid and sets which buttons are enabled. The page is also the tool's host:
 * questions about unsaved edits, modes and the restore choice are passed to the management window
 * or to a dialog.
 */
#include "ui/tools_page.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

#include "core/texts.h"
#include "management/management_window.h"
#include "management/page_texts.h"
#include "management/table_source.h"
#include "smtp/program.h"
#include "ui/main_window.h"
#include "ui/restore_dialog.h"
#include "ui/table_model.h"
#include "ui/table_model_view.h"

namespace kestrova {

// The tool's rows as the grid's table: BkFileName and BkDateTime, the current row shared
// with the tool (the row Restore and Delete act on).
class ToolsPage::Rows : public TableSource {
  public:
    explicit Rows(BackcopyTool& tool) : m_tool(tool) {}

    // The tool's rows were replaced.
    void reset() {
        // Old selected indices refer to replaced rows, so the selection shrinks to the tool's
        // current row, or to nothing.
        const auto current = m_tool.currentRow();
        m_selected.clear();
        if (current) {
            m_selected.push_back(*current);
        }
        // The reset goes first, so that listeners already have the new rows when they look up the
        // current one.
        notify({TableChange::Kind::Reset, 0});
        notify({TableChange::Kind::Current, 0});
    }

    std::size_t rowCount() const override { return m_tool.rows().size(); }
    const std::vector<ColumnInfo>& columns() const override {
        // Built once and shared, which keeps the returned reference valid after the call.
        static const std::vector<ColumnInfo> columns = {
            {"BkFileName", std::string(texts::names::kBackcopyColumnName), false},
            {"BkDateTime", std::string(texts::names::kBackcopyColumnDate), false},
        };
        return columns;
    }
    std::string cellText(std::size_t row, std::size_t column) const override {
        const BackcopyRow& record = m_tool.rows().at(row);
        // Column 0 is the file name; any other column number gives the date.
        return column == 0 ? record.BkFileName : backcopyDateTimeText(record.BkDateTime);
    }
    bool rowShown(std::size_t /*row*/) const override { return true; }
    int compareRows(std::size_t a, std::size_t b, std::size_t column) const override {
        const BackcopyRow& left = m_tool.rows().at(a);
        const BackcopyRow& right = m_tool.rows().at(b);
        if (column == 0) {
            return left.BkFileName.compare(right.BkFileName);
        }
        // The second comparison turns into 1 or 0, so the result is -1, 1 or 0. Two equal dates
        // give 0, and the proxy then keeps their storage order.
        return left.BkDateTime < right.BkDateTime ? -1 : (left.BkDateTime > right.BkDateTime);
    }
    std::size_t sortColumn() const override { return m_sortColumn; }
    bool sortAscending() const override { return m_ascending; }
    void setSort(std::size_t column, bool ascending) override {
        // Both values are stored before the notice, because its receivers read them back through
        // sortColumn() and sortAscending().
        m_sortColumn = column;
        m_ascending = ascending;
        notify({TableChange::Kind::Sort, 0});
    }
    std::optional<std::size_t> currentRow() const override { return m_tool.currentRow(); }
    // The row goes straight to the tool without a notice; after a change made in the tool itself,
    // the grid's cursor catches up at the next reset().
    void setCurrentRow(std::optional<std::size_t> row) override { m_tool.setCurrentRow(row); }
    const std::vector<std::size_t>& selectedRows() const override { return m_selected; }
    void setSelectedRows(std::vector<std::size_t> rows) override { m_selected = std::move(rows); }

  private:
    BackcopyTool& m_tool;
    std::size_t m_sortColumn = 1;  // oldest first, as listed
    bool m_ascending = true;
    std::vector<std::size_t> m_selected;
};

// Rows keeps a reference to the tool, so the tool has to be created before it and to outlive it.
ToolsPage::ToolsPage(ManagementWindow& window, QWidget* parent)
    : OptionsForm(window, ManagementPage::Tools, page_texts::kPageTools, parent),
      m_tool(std::make_unique<BackcopyTool>(window.program().state().directory, window.ui(),
                                            static_cast<BackcopyHost&>(*this))),
      m_rows(std::make_unique<Rows>(*m_tool)) {
    m_tabs = new QTabWidget(this);
    pageLayout().addWidget(m_tabs, 1);
    auto* tab = new QWidget(m_tabs);
    m_tabs->addTab(tab, toQString(texts::caption::kBackcopyTab));
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel(toQString(texts::caption::kBackcopyExplanationLine1), tab));
    layout->addWidget(new QLabel(toQString(texts::caption::kBackcopyExplanationLine2), tab));

    layout->addWidget(new QLabel(toQString(texts::names::option_pages::kBackCopyDir), tab));
    auto* directoryRow = new QHBoxLayout;
    layout->addLayout(directoryRow);
    m_directoryField = addText(*directoryRow, window.backCopyDirField());
    m_directoryField->setObjectName("backCopyDir");
    m_browse = new QPushButton(toQString(texts::names::kBrowseBackcopyDir), tab);
    m_browse->setObjectName("browseBackCopyDir");
    directoryRow->addWidget(m_browse);
    connect(m_browse, &QPushButton::clicked, this, &ToolsPage::browse);

    auto* gridRow = new QHBoxLayout;
    layout->addLayout(gridRow, 1);
    // The name is the key under which the column widths are stored; another name would start a new
    // entry with default widths.
    m_view = new ListView(window, ManagementPage::Tools, *m_rows, "DBGridEh1", tab);
    // Replaces the multiple selection that ListView sets up, since Restore and Delete act on a
    // single row.
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    gridRow->addWidget(m_view, 1);
    auto* buttons = new QVBoxLayout;
    gridRow->addLayout(buttons);
    const auto addButton = [&](std::string_view text, const char* name) {
        auto* button = new QPushButton(toQString(text), tab);
        button->setObjectName(name);
        buttons->addWidget(button);
        return button;
    };
    m_create = addButton(texts::names::kCreateBackcopy, "createBackcopy");
    m_restore = addButton(texts::names::kRestoreBackcopy, "restoreBackcopy");
    m_delete = addButton(texts::names::kDeleteBackcopy, "deleteBackcopy");
    buttons->addStretch(1);
    // The rows are shown again after each action whatever its outcome, so the grid and the buttons
    // match the tool's list.
    connect(m_create, &QPushButton::clicked, this, [this] {
        m_tool->create();
        showRows();
    });
    connect(m_restore, &QPushButton::clicked, this, [this] {
        m_tool->restore();
        showRows();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        m_tool->remove();
        showRows();
    });

    // The callback uses the grid and the tool, so it is registered once both exist.
    window.setBackcopyListener(
        [this](const std::filesystem::path& directory) { listBackcopies(directory); });
    // Only the directory is set here; list() is called when the window asks through the listener.
    m_tool->setDirectory(window.backCopyDirectory());
    showValues();
    showRows();
}

ToolsPage::~ToolsPage() {
    // The listener captured this page, so it is replaced by an empty one before the page goes.
    window().setBackcopyListener({});
    // The grid's model is subscribed to the rows, which go before Qt deletes the children.
    delete m_tabs;
}

void ToolsPage::listBackcopies(const std::filesystem::path& directory) {
    // The directory is set first, as list() takes no argument and works on the one the tool holds.
    m_tool->setDirectory(directory);
    m_tool->list();
    // The widths may have been read from ColumnsSettings.ini since the grid was made.
    m_view->applyColumnWidths();
    showRows();
}

void ToolsPage::showRows() {
    // The reset hands the tool's current row to the grid before the buttons are set.
    m_rows->reset();
    const bool rows = m_tool->rowActionsEnabled();
    m_restore->setEnabled(rows);
    m_delete->setEnabled(rows);
}

void ToolsPage::browse() {
    const QString current = m_directoryField->text();
    // A chooser, when one is set, takes the place of the system dialog.
    const QString chosen =
        m_chooseDirectory ? m_chooseDirectory(this, current)
                          : QFileDialog::getExistingDirectory(
                                this, toQString(texts::names::option_pages::kBackCopyDir), current);
    // An empty answer means the dialog was cancelled. The same directory again is not written
    // either, so it does not mark the page as edited.
    if (!chosen.isEmpty() && chosen != current) {
        // As typed: the field's change marks the page edited.
        m_directoryField->setText(chosen);
    }
}

bool ToolsPage::hasUnsavedEdits() const {
    return window().hasUnsavedEdits();
}

void ToolsPage::saveEdits() {
    window().save();
    // The signals follow the save, so that their receivers read the saved values.
    emit tablesChanged();
    emit commandsChanged();
}

// Here window() gives the management window, so the widget's top-level window must be asked for as
// QWidget::window(). When that is no MainWindow, the cast gives null and the management window
// saves the grids' widths alone.
void ToolsPage::writeColumnSettings() {
    // The main window adds the side bar's width to the grids' widths.
    if (auto* main = qobject_cast<MainWindow*>(QWidget::window())) {
        main->saveColumnSettings();
    } else {
        window().saveColumnSettings();
    }
}

const ModeState& ToolsPage::modes() const {
    return window().program().modes();
}

bool ToolsPage::setMode(Mode mode) {
    // The program tells the main window, which shows the mode in its title and tray.
    const bool entered = window().setMode(mode);
    // Sent even when the mode was not entered, so the commands are brought up to date either way.
    emit commandsChanged();
    return entered;
}

std::optional<RestoreSelection> ToolsPage::askRestoreSelection(const std::string& title) {
    // An empty result means that no selection was made.
    return m_askRestore ? m_askRestore(this, title) : RestoreDialog::ask(this, title);
}

void ToolsPage::exitAfterRestore() {
    if (m_exitAfterRestore) {
        m_exitAfterRestore();
    } else {
        // exit() only tells the event loop to end and then returns, so the code that called this
        // method still runs to its end.
        QCoreApplication::exit(0);
    }
}

}  // namespace kestrova
