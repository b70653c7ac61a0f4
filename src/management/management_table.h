#pragma once

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "management/table_source.h"

namespace kestrova {

// How one column of a table of `Row` is shown and sorted.
template <typename Row>
struct TableColumn {
    ColumnInfo info;
    std::function<std::string(const Row&)> text;
    // Negative, 0 or positive; empty: the texts are compared.
    std::function<int(const Row&, const Row&)> compare;
};

// Compares two values of one field for a TableColumn.
template <typename Value>
int compareValues(const Value& a, const Value& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The management window's copy of one list: rows in storage order, the page's filter,
// the sort order in which the page shows them (and Save takes them back), the current
// row and the selection. User-interface thread only; the list it copies has its own lock.
template <typename Row>
class ManagementTable final : public TableSource {
  public:
    using Predicate = std::function<bool(const Row&)>;

    explicit ManagementTable(std::vector<TableColumn<Row>> columns, std::size_t sortColumn = 0)
        : m_columns(std::move(columns)), m_sortColumn(sortColumn) {
        for (const auto& column : m_columns) {
            m_infos.push_back(column.info);
        }
    }

    const std::vector<Row>& rows() const { return m_rows; }
    const Row& row(std::size_t index) const { return m_rows.at(index); }
    bool empty() const { return m_rows.empty(); }

    void assign(std::vector<Row> rows) {
        m_rows = std::move(rows);
        m_current.reset();
        m_selected.clear();
        notify({TableChange::Kind::Reset, 0});
    }
    void clear() { assign({}); }
    // Appends a row; answers its storage index.
    std::size_t insert(Row row) {
        m_rows.push_back(std::move(row));
        notify({TableChange::Kind::Reset, 0});
        return m_rows.size() - 1;
    }
    void update(std::size_t index, Row row) {
        m_rows.at(index) = std::move(row);
        notify({TableChange::Kind::RowChanged, index});
    }
    // Removes a row; the current row and the selection are moved with the rows after it.
    void erase(std::size_t index) {
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(index));
        const auto shift = [index](std::size_t value) { return value > index ? value - 1 : value; };
        if (m_current) {
            m_current = *m_current == index ? std::nullopt : std::optional(shift(*m_current));
        }
        std::erase(m_selected, index);
        std::transform(m_selected.begin(), m_selected.end(), m_selected.begin(), shift);
        notify({TableChange::Kind::Reset, 0});
    }

    // The page's filter condition; tested only while the filter is on.
    void setFilter(Predicate predicate) {
        m_filter = std::move(predicate);
        notify({TableChange::Kind::Filter, 0});
    }
    bool filterOn() const { return m_filterOn; }
    void setFilterOn(bool on) {
        if (m_filterOn != on) {
            m_filterOn = on;
            notify({TableChange::Kind::Filter, 0});
        }
    }
    // Tests every row again (the condition's inputs changed).
    void refilter() { notify({TableChange::Kind::Filter, 0}); }

    // Storage indexes in the page's order, every row.
    std::vector<std::size_t> order() const {
        std::vector<std::size_t> indexes(m_rows.size());
        std::iota(indexes.begin(), indexes.end(), std::size_t{0});
        std::stable_sort(indexes.begin(), indexes.end(), [this](std::size_t a, std::size_t b) {
            const int result = compareRows(a, b, m_sortColumn);
            return m_ascending ? result < 0 : result > 0;
        });
        return indexes;
    }
    // Storage indexes in the page's order, only the rows shown.
    std::vector<std::size_t> shownOrder() const {
        std::vector<std::size_t> indexes = order();
        std::erase_if(indexes, [this](std::size_t index) { return !rowShown(index); });
        return indexes;
    }
    std::size_t shownCount() const {
        std::size_t count = 0;
        for (std::size_t index = 0; index < m_rows.size(); ++index) {
            count += rowShown(index) ? 1 : 0;
        }
        return count;
    }
    // The current row's record, if there is one.
    const Row* currentRecord() const { return m_current ? &m_rows.at(*m_current) : nullptr; }

    // TableSource
    std::size_t rowCount() const override { return m_rows.size(); }
    const std::vector<ColumnInfo>& columns() const override { return m_infos; }
    std::string cellText(std::size_t row, std::size_t column) const override {
        return m_columns.at(column).text(m_rows.at(row));
    }
    bool rowShown(std::size_t row) const override {
        return !m_filterOn || !m_filter || m_filter(m_rows.at(row));
    }
    int compareRows(std::size_t a, std::size_t b, std::size_t column) const override {
        const auto& spec = m_columns.at(column);
        if (spec.compare) {
            return spec.compare(m_rows.at(a), m_rows.at(b));
        }
        return spec.text(m_rows.at(a)).compare(spec.text(m_rows.at(b)));
    }
    std::size_t sortColumn() const override { return m_sortColumn; }
    bool sortAscending() const override { return m_ascending; }
    void setSort(std::size_t column, bool ascending) override {
        m_sortColumn = std::min(column, m_columns.empty() ? 0 : m_columns.size() - 1);
        m_ascending = ascending;
        notify({TableChange::Kind::Sort, 0});
    }
    std::optional<std::size_t> currentRow() const override { return m_current; }
    void setCurrentRow(std::optional<std::size_t> row) override {
        m_current = row && *row < m_rows.size() ? row : std::nullopt;
        notify({TableChange::Kind::Current, 0});
    }
    const std::vector<std::size_t>& selectedRows() const override { return m_selected; }
    // The rows an action walks: the selected rows in the order the page shows them, or
    // the current row when none is selected (or when `currentOnly`).
    std::vector<std::size_t> rowsToActOn(bool currentOnly = false) const {
        std::vector<std::size_t> rows;
        if (!currentOnly && !m_selected.empty()) {
            std::vector<std::size_t> place(m_rows.size());
            const std::vector<std::size_t> shown = order();
            for (std::size_t at = 0; at < shown.size(); ++at) {
                place[shown[at]] = at;
            }
            rows = m_selected;
            std::sort(rows.begin(), rows.end(),
                      [&place](std::size_t a, std::size_t b) { return place[a] < place[b]; });
        } else if (m_current) {
            rows.push_back(*m_current);
        }
        return rows;
    }
    void setSelectedRows(std::vector<std::size_t> rows) override {
        std::erase_if(rows, [this](std::size_t row) { return row >= m_rows.size(); });
        m_selected = std::move(rows);
        notify({TableChange::Kind::Current, 0});
    }

  private:
    std::vector<TableColumn<Row>> m_columns;
    std::vector<ColumnInfo> m_infos;
    std::vector<Row> m_rows;
    Predicate m_filter;
    bool m_filterOn = false;
    std::size_t m_sortColumn = 0;
    bool m_ascending = true;
    std::optional<std::size_t> m_current;
    std::vector<std::size_t> m_selected;
};

}  // namespace kestrova
