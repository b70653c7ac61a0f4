#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/change_listeners.h"

namespace kestrova {

// One column of a management table: the field name it is stored under in
// ColumnsSettings.ini (empty: not stored) and its caption.
struct ColumnInfo {
    std::string fieldName;
    std::string caption;
    bool numeric = false;  // aligned right
};

// What changed in a table, for a view that mirrors it. Rows are named by their index in
// the table's storage order (which never changes by sorting).
struct TableChange {
    enum class Kind {
        Reset,       // rows were added, removed or replaced: read everything again
        RowChanged,  // the cells of `row` changed
        Filter,      // the filter was switched or its condition changed: test every row again
        Sort,        // the sort column or direction changed
        Current,     // the current row or the selection changed
    };
    Kind kind = Kind::Reset;
    std::size_t row = 0;
};

// The type-free face of a management table that a list view draws: cells as text, the
// page's filter, the sort order. Used on the user-interface thread only.
class TableSource {
  public:
    using Listener = ChangeListeners<TableChange>::Listener;
    using Subscription = ChangeListeners<TableChange>::Subscription;

    virtual ~TableSource() = default;

    // Every row, filter ignored.
    virtual std::size_t rowCount() const = 0;
    virtual const std::vector<ColumnInfo>& columns() const = 0;
    virtual std::string cellText(std::size_t row, std::size_t column) const = 0;
    // True when the row is shown: the filter is off or the row passes it.
    virtual bool rowShown(std::size_t row) const = 0;
    // Negative, 0 or positive as row `a` sorts before, with or after row `b` by `column`.
    virtual int compareRows(std::size_t a, std::size_t b, std::size_t column) const = 0;

    virtual std::size_t sortColumn() const = 0;
    virtual bool sortAscending() const = 0;
    // The view's header was clicked: the table's order (what Save takes back) follows.
    virtual void setSort(std::size_t column, bool ascending) = 0;

    // The row the view's cursor is on (storage index), and the selected rows; the view
    // keeps them up to date so that the commands act on what the user sees.
    virtual std::optional<std::size_t> currentRow() const = 0;
    virtual void setCurrentRow(std::optional<std::size_t> row) = 0;
    virtual const std::vector<std::size_t>& selectedRows() const = 0;
    virtual void setSelectedRows(std::vector<std::size_t> rows) = 0;

    [[nodiscard]] Subscription subscribe(Listener listener) {
        return m_listeners.subscribe(std::move(listener));
    }

  protected:
    void notify(TableChange change) const { m_listeners.notify(change); }

  private:
    ChangeListeners<TableChange> m_listeners;
};

}  // namespace kestrova
