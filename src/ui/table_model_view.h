#pragma once

#include <QTableView>

#include <functional>
#include <optional>
#include <string>

#include "management/management_page.h"
#include "ui/table_model.h"

class QAction;
class QMenu;

namespace kestrova {

class ManagementWindow;

// The list view of one management table: several rows may be selected, a header click
// sorts the table itself, the current row and the selection are written back into the
// table, focus changes reach ManagementWindow::listViewFocus, "Copy the value" (Ctrl+C)
// copies the focused cell, and the column widths live in the window's column layout
// under the view's name ("KeysGrid", ...) by the columns' field names.
class ListView : public QTableView {
    Q_OBJECT

  public:
    ListView(ManagementWindow& window, ManagementPage page, TableSource& source,
             std::string viewName, QWidget* parent = nullptr);

    TableSource& source() const { return m_model->source(); }
    TableProxyModel& proxy() const { return *m_proxy; }
    const std::string& viewName() const { return m_viewName; }

    // Runs `apply`, which applies the page's filter again, with redrawing suspended.
    void applyFilter(const std::function<void()>& apply);

    // Puts the cursor on a row (storage index) and makes it the table's current row;
    // false when the row is not shown.
    bool selectStorageRow(std::size_t row);

    // Copies the text of the focused cell of the current row to the clipboard (an empty
    // cell gives an empty text); nothing without a current row.
    void copyFocusedValue();
    QAction* copyValueAction() const { return m_copyAction; }

    // Entries put before "Copy the value" each time the context menu opens.
    void setContextMenuHook(std::function<void(QMenu&)> hook) { m_menuHook = std::move(hook); }

    // Off for the views of the log windows, which are no list of the toolbar commands.
    void setReportsFocus(bool on) { m_reportsFocus = on; }

    // Column widths from the window's column layout; columns it does not name keep theirs.
    void applyColumnWidths();
    // Writes the current widths into the window's column layout.
    void storeColumnWidths();

  signals:
    // The view took (true) or lost (false) the input focus; the window was told first.
    void focusChanged(bool focused);
    // A row was double-clicked.
    void rowActivated();
    // The Delete key was pressed.
    void deletePressed();
    // The current row moved (or the rows were read again).
    void currentRowMoved();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void setDefaultColumnWidths();
    void writeCurrentToTable(const QModelIndex& current);
    void writeSelectionToTable();
    void followTableCurrent();
    void followTableSelection();

    ManagementWindow& m_window;
    ManagementPage m_page;
    std::string m_viewName;
    TableModel* m_model = nullptr;
    TableProxyModel* m_proxy = nullptr;
    QAction* m_copyAction = nullptr;
    std::function<void(QMenu&)> m_menuHook;
    bool m_writingToTable = false;
    bool m_applyingWidths = false;
    bool m_reportsFocus = true;
};

}  // namespace kestrova
