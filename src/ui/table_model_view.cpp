/*
 * Keeps a grid and its management table in step in both directions. Cursor moves and selections
 * made in the view are mapped through the proxy to storage rows and written to the table, while
 * the table's notices come back as model signals that move the cursor, the selection and the sort
 * arrow. Both directions set m_writingToTable while they write, so the echo of a change is
 * ignored. Column widths travel the same way between the header and the window's column layout,
 * with m_applyingWidths as their guard.
 */
#include "ui/table_model_view.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <set>
#include <string>

#include "management/management_window.h"
#include "management/page_texts.h"

namespace kestrova {

ListView::ListView(ManagementWindow& window, ManagementPage page, TableSource& source,
                   std::string viewName, QWidget* parent)
    : QTableView(parent), m_window(window), m_page(page), m_viewName(std::move(viewName)) {
    m_model = new TableModel(source, this);
    m_proxy = new TableProxyModel(*m_model, this);
    // setModel creates the selection model, so the connections to selectionModel() below have to
    // come after it.
    setModel(m_proxy);
    setObjectName(QString::fromStdString(m_viewName));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
    // The default widths are set before sectionResized is connected; otherwise they would be
    // written over the user's stored widths before those are read.
    setDefaultColumnWidths();
    horizontalHeader()->setSectionsMovable(false);
    // Enabling sorting sorts at once by the header's indicator. The indicator is therefore set
    // from the table first, or the header's default would become the table's order.
    horizontalHeader()->setSortIndicator(
        static_cast<int>(source.sortColumn()),
        source.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    setSortingEnabled(true);

    m_copyAction = new QAction(toQString(page_texts::kCopyValue), this);
    m_copyAction->setShortcut(QKeySequence::Copy);
    // The shortcut works only while this grid has the focus, so several grids in one window can
    // each have their own Ctrl+C.
    m_copyAction->setShortcutContext(Qt::WidgetShortcut);
    connect(m_copyAction, &QAction::triggered, this, &ListView::copyFocusedValue);
    addAction(m_copyAction);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { writeCurrentToTable(current); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { writeSelectionToTable(); });
    connect(m_model, &TableModel::currentChanged, this, &ListView::followTableCurrent);
    connect(m_model, &TableModel::sortChanged, this, [this] {
        const TableSource& table = this->source();
        const int column = static_cast<int>(table.sortColumn());
        const Qt::SortOrder order =
            table.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder;
        // Setting the indicator makes the view sort again, so it is changed only when it differs,
        // which it does not after a header click.
        if (horizontalHeader()->sortIndicatorSection() != column ||
            horizontalHeader()->sortIndicatorOrder() != order) {
            horizontalHeader()->setSortIndicator(column, order);
        }
    });
    // A reset forgets the view's cursor; the table may still have a current row.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] {
        // The selection comes back before the cursor. The signal is sent even if the current row
        // is the same one, since its contents may be new.
        followTableSelection();
        followTableCurrent();
        emit currentRowMoved();
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            emit rowActivated();
        }
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!m_applyingWidths) {
            storeColumnWidths();
        }
    });
    applyColumnWidths();
}

void ListView::applyFilter(const std::function<void()>& apply) {
    // The former state is put back instead of true, so a call made while redrawing is already off
    // leaves it off.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    apply();
    setUpdatesEnabled(updates);
}

bool ListView::selectStorageRow(std::size_t row) {
    const int proxyRow = m_proxy->proxyRow(row);
    if (proxyRow < 0) {
        return false;
    }
    // The cursor stays in its column; without a current cell column() is -1, which becomes 0.
    const int column = std::max(0, currentIndex().column());
    const QModelIndex index = m_proxy->index(proxyRow, column);
    // Only the view is changed here. The selection model's signals then run writeSelectionToTable
    // and writeCurrentToTable, which carry the row into the table.
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    return true;
}

void ListView::copyFocusedValue() {
    const QModelIndex index = currentIndex();
    if (!index.isValid()) {
        return;
    }
    QGuiApplication::clipboard()->setText(m_proxy->data(index, Qt::DisplayRole).toString());
}

// Until ColumnsSettings.ini holds the user's widths: names, addresses, subjects and
// texts get room to be read, the short columns stay narrow.
void ListView::setDefaultColumnWidths() {
    static const std::set<std::string, std::less<>> kWideFields = {
        "Description",   "FriendName",      "FriendEMail",
        "FriendComment", "RuleName",        "SearchStringWithoutType",
        "AddressField",  "CommentField",    "KarantinFrom",
        "KarantinTo",    "KarantinSubject", "CandFromEMail",
        "CandToEMail",   "CandSubject",     "FromField",
        "ToField",       "SubjectField",    "text"};
    const auto& columns = source().columns();
    // A narrow column is measured to hold a full date and time in the current font.
    const int narrow = fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + 20;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int caption =
            fontMetrics().horizontalAdvance(QString::fromStdString(columns[i].caption)) + 28;
        // The caption wins when it needs more room. With narrow at 140 and a caption of 160, a
        // short column gets 160 and a wide one 280.
        const int wanted = kWideFields.contains(columns[i].fieldName) ? 2 * narrow : narrow;
        setColumnWidth(static_cast<int>(i), std::max(wanted, caption));
    }
}

void ListView::applyColumnWidths() {
    ColumnLayout& layout = m_window.columnLayout();
    const auto view =
        std::find_if(layout.views.begin(), layout.views.end(),
                     [this](const ViewColumns& v) { return v.viewName == m_viewName; });
    // A view without an entry keeps its present widths, and they become its first entry.
    if (view == layout.views.end()) {
        storeColumnWidths();
        return;
    }
    // setColumnWidth emits sectionResized, and storeColumnWidths writes all columns. Without the
    // flag, applying the first column's width would overwrite the stored width of the second
    // before it is read.
    m_applyingWidths = true;
    const auto& columns = source().columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Widths are found by field name, so a column without one can be neither stored nor
        // restored.
        if (columns[i].fieldName.empty()) {
            continue;
        }
        const auto stored =
            std::find_if(view->columns.begin(), view->columns.end(),
                         [&](const ColumnWidth& c) { return c.fieldName == columns[i].fieldName; });
        // A stored width of 0 is passed over, so it cannot make a column vanish.
        if (stored != view->columns.end() && stored->width > 0) {
            setColumnWidth(static_cast<int>(i), stored->width);
        }
    }
    m_applyingWidths = false;
    // Storing once at the end adds the columns that the entry did not name yet.
    storeColumnWidths();
}

void ListView::storeColumnWidths() {
    ColumnLayout& layout = m_window.columnLayout();
    auto view = std::find_if(layout.views.begin(), layout.views.end(),
                             [this](const ViewColumns& v) { return v.viewName == m_viewName; });
    if (view == layout.views.end()) {
        layout.views.push_back({m_viewName, {}});
        // push_back may move the vector's elements, so the iterator is taken anew.
        view = std::prev(layout.views.end());
    }
    const auto& columns = source().columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].fieldName.empty()) {
            continue;
        }
        const int width = columnWidth(static_cast<int>(i));
        const auto stored =
            std::find_if(view->columns.begin(), view->columns.end(),
                         [&](const ColumnWidth& c) { return c.fieldName == columns[i].fieldName; });
        // Widths are updated in place, and entries for fields this table lacks are left as they
        // are.
        if (stored != view->columns.end()) {
            stored->width = width;
        } else {
            view->columns.push_back({columns[i].fieldName, width});
        }
    }
}

void ListView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (m_reportsFocus) {
        m_window.listViewFocus(m_page, true);
    }
    emit focusChanged(true);
}

void ListView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    // The view's own context menu does not take the view's list away.
    if (event->reason() == Qt::PopupFocusReason) {
        return;
    }
    if (m_reportsFocus) {
        m_window.listViewFocus(m_page, false);
    }
    emit focusChanged(false);
}

void ListView::keyPressEvent(QKeyEvent* event) {
    // Delete together with a modifier is left to the base class.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit deletePressed();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ListView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    if (m_menuHook) {
        m_menuHook(menu);
        // The separator is added only when the hook has put entries above it.
        if (!menu.actions().isEmpty()) {
            menu.addSeparator();
        }
    }
    // The view owns this action, so it outlives the menu, which is gone when this method returns.
    menu.addAction(m_copyAction);
    menu.exec(event->globalPos());
}

void ListView::writeCurrentToTable(const QModelIndex& current) {
    if (m_writingToTable) {
        return;
    }
    // The table may answer setCurrentRow with a notice that ends in followTableCurrent; the flag
    // makes that call return at once.
    m_writingToTable = true;
    // No current cell, or one that maps to no storage row, clears the table's current row.
    const int row = current.isValid() ? m_proxy->storageRow(current.row()) : -1;
    source().setCurrentRow(row >= 0 ? std::optional(static_cast<std::size_t>(row)) : std::nullopt);
    m_writingToTable = false;
    emit currentRowMoved();
}

void ListView::writeSelectionToTable() {
    if (m_writingToTable) {
        return;
    }
    // In the order the view shows them, which is the order the commands walk them.
    std::vector<int> shown;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        shown.push_back(index.row());
    }
    // selectedRows() promises no order, so the shown positions are sorted before they are mapped.
    // If shown rows 0 and 2 are storage rows 7 and 4, the table receives 7, 4.
    std::sort(shown.begin(), shown.end());
    std::vector<std::size_t> rows;
    for (const int proxyRow : shown) {
        const int row = m_proxy->storageRow(proxyRow);
        if (row >= 0) {
            rows.push_back(static_cast<std::size_t>(row));
        }
    }
    m_writingToTable = true;
    source().setSelectedRows(std::move(rows));
    m_writingToTable = false;
}

void ListView::followTableSelection() {
    QItemSelection selection;
    // Selected rows that the filter hides are left out of the view's selection. The table still
    // keeps them, because the flag below stops the view from writing its shorter selection back.
    for (const std::size_t row : source().selectedRows()) {
        const int proxyRow = m_proxy->proxyRow(row);
        if (proxyRow >= 0) {
            selection.select(m_proxy->index(proxyRow, 0),
                             m_proxy->index(proxyRow, m_proxy->columnCount() - 1));
        }
    }
    m_writingToTable = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_writingToTable = false;
}

void ListView::followTableCurrent() {
    if (m_writingToTable) {
        return;
    }
    const std::optional<std::size_t> current = source().currentRow();
    const QModelIndex shown = currentIndex();
    const int shownRow = shown.isValid() ? m_proxy->storageRow(shown.row()) : -1;
    // The cursor is already on the table's row, so neither scrolling nor a signal is needed.
    if (current && static_cast<int>(*current) == shownRow) {
        return;
    }
    m_writingToTable = true;
    // A current row hidden by the filter moves nothing, but currentRowMoved is still sent.
    if (current && m_proxy->proxyRow(*current) >= 0) {
        const QModelIndex index =
            m_proxy->index(m_proxy->proxyRow(*current), std::max(0, shown.column()));
        // NoUpdate moves the cursor without touching the selection, which followTableSelection
        // restores separately.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        scrollTo(index);
    } else if (!current && shown.isValid()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_writingToTable = false;
    emit currentRowMoved();
}

}  // namespace kestrova
