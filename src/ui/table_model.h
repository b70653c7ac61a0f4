#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>

#include <cstddef>
#include <functional>
#include <string_view>

#include "management/table_source.h"

namespace kestrova {

// A UTF-8 text of the management layer as a Qt string.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How a cell looks beyond its text; an invalid colour leaves the view's own.
struct CellStyle {
    QColor foreground;
    QColor background;
    bool bold = false;
};
// The style of a cell by its storage row and column.
using CellStyler = std::function<CellStyle(std::size_t row, std::size_t column)>;

// A Qt model over one management table: rows in the table's storage order, cells as
// text. It mirrors the table's change notifications; filtering and sorting belong to
// TableProxyModel, which asks the table itself.
class TableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // The source must outlive the model.
    explicit TableModel(TableSource& source, QObject* parent = nullptr);

    TableSource& source() const { return m_source; }
    // Colours and weight of the cells; without a styler the view's defaults.
    void setCellStyler(CellStyler styler);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  signals:
    // The table's filter was switched or its condition changed.
    void filterChanged();
    // The table's sort column or direction changed.
    void sortChanged();
    // The table's current row or selection changed.
    void currentChanged();

  private:
    void onChange(const TableChange& change);

    TableSource& m_source;
    TableSource::Subscription m_subscription;
    CellStyler m_styler;
};

// Shows the rows the table's filter passes, in the table's sort order. Sorting goes
// through the table's compareRows and never copies rows; a sort asked for by the view
// (a header click) becomes the table's own order, which is what Save takes back.
class TableProxyModel : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit TableProxyModel(TableModel& model, QObject* parent = nullptr);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Tests every row against the table's filter again.
    void refilter();

    // The storage index of a proxy row; -1 when out of range.
    int storageRow(int proxyRow) const;
    // The proxy row of a storage index; -1 when the row is not shown.
    int proxyRow(std::size_t storageRow) const;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    // Follows a sort order the table was given from elsewhere.
    void followTableSort();

    TableModel& m_model;
};

}  // namespace kestrova
