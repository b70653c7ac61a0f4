/*
 * Joins a management table to Qt's views in two layers. TableModel turns cells into text and
 * styles and translates the table's notices into Qt signals; TableProxyModel on top asks the table
 * which rows are shown and how two rows compare. Row numbers are storage indices in the first
 * layer and shown positions in the second, so callers must convert between them. A sort order can
 * start on either side, and comparing it with the other side's order before passing it on keeps
 * the two from calling each other without end.
 */
#include "ui/table_model.h"

#include <QFont>

namespace kestrova {

TableModel::TableModel(TableSource& source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source) {
    // The callback captures this, so the subscription is held as a member and shares the model's
    // lifetime.
    m_subscription = m_source.subscribe([this](const TableChange& change) { onChange(change); });
}

void TableModel::setCellStyler(CellStyler styler) {
    m_styler = std::move(styler);
    // An empty table has no corner cells to name in the signal, so nothing is sent for it.
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

int TableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_source.rowCount());
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_source.columns().size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    // The bounds are read from the table as it is now, because it may have shrunk before a view
    // drops its old indexes.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return QString::fromStdString(m_source.cellText(row, column));
        case Qt::TextAlignmentRole:
            if (m_source.columns().at(column).numeric) {
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            }
            return {};
        case Qt::ForegroundRole:
        case Qt::BackgroundRole:
        case Qt::FontRole: {
            if (!m_styler) {
                return {};
            }
            const CellStyle style = m_styler(row, column);
            if (role == Qt::FontRole) {
                if (!style.bold) {
                    return {};
                }
                // Only the weight is set on this font, so the delegate takes family and size from
                // the view's own font.
                QFont font;
                font.setBold(true);
                return font;
            }
            const QColor& colour = role == Qt::ForegroundRole ? style.foreground : style.background;
            return colour.isValid() ? QVariant(colour) : QVariant();
        }
        default:
            return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount()) {
        return {};
    }
    return QString::fromStdString(m_source.columns().at(static_cast<std::size_t>(section)).caption);
}

void TableModel::onChange(const TableChange& change) {
    switch (change.kind) {
        case TableChange::Kind::Reset:
            // The table has already changed; a reset makes every view read it anew.
            beginResetModel();
            endResetModel();
            break;
        case TableChange::Kind::RowChanged:
            // The row is checked before the cast to int, and without columns the last cell would
            // have column -1.
            if (change.row < m_source.rowCount() && columnCount() > 0) {
                const int row = static_cast<int>(change.row);
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
            }
            break;
        case TableChange::Kind::Filter:
            emit filterChanged();
            break;
        case TableChange::Kind::Sort:
            emit sortChanged();
            break;
        case TableChange::Kind::Current:
            emit currentChanged();
            break;
    }
}

TableProxyModel::TableProxyModel(TableModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), m_model(model) {
    setSourceModel(&model);
    setDynamicSortFilter(true);
    connect(&model, &TableModel::filterChanged, this, &TableProxyModel::refilter);
    connect(&model, &TableModel::sortChanged, this, &TableProxyModel::followTableSort);
    // No signal announces the order the table already has, so it is fetched once here.
    followTableSort();
}

void TableProxyModel::sort(int column, Qt::SortOrder order) {
    TableSource& source = m_model.source();
    // Qt passes column -1 for "unsorted"; the table has no such state, so its own order is put
    // back.
    if (column < 0 || column >= m_model.columnCount()) {
        followTableSort();
        return;
    }
    // The proxy sorts first. For a click giving column 1 descending, setSort(1, false) leads back
    // to followTableSort, which then finds 1 and descending already in place and stops.
    QSortFilterProxyModel::sort(column, order);
    const bool ascending = order == Qt::AscendingOrder;
    if (source.sortColumn() != static_cast<std::size_t>(column) ||
        source.sortAscending() != ascending) {
        source.setSort(static_cast<std::size_t>(column), ascending);
    }
}

void TableProxyModel::refilter() {
    // Only the filter is run again; the sort order stays as it is.
    invalidateRowsFilter();
}

int TableProxyModel::storageRow(int proxyRow) const {
    if (proxyRow < 0 || proxyRow >= rowCount()) {
        return -1;
    }
    return mapToSource(index(proxyRow, 0)).row();
}

int TableProxyModel::proxyRow(std::size_t storageRow) const {
    if (storageRow >= m_model.source().rowCount()) {
        return -1;
    }
    // A row the filter hides maps to an invalid index, whose row() is -1, which is the promised
    // answer.
    return mapFromSource(m_model.index(static_cast<int>(storageRow), 0)).row();
}

bool TableProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (sourceParent.isValid() || sourceRow < 0 ||
        static_cast<std::size_t>(sourceRow) >= m_model.source().rowCount()) {
        return false;
    }
    return m_model.source().rowShown(static_cast<std::size_t>(sourceRow));
}

bool TableProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Both indexes belong to the source model, so their rows are storage rows and need no mapping.
    const int result = m_model.source().compareRows(static_cast<std::size_t>(left.row()),
                                                    static_cast<std::size_t>(right.row()),
                                                    static_cast<std::size_t>(left.column()));
    // Ties go on to the storage rows. With equal rows 2 and 5 in descending order, Qt calls
    // lessThan(5, 2) to ask whether 2 comes first, and 5 > 2 says yes.
    if (result != 0) {
        return result < 0;
    }
    // Equal rows keep their storage order in both directions, as the table's own order
    // does; Qt sorts a descending order by swapping the arguments.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

void TableProxyModel::followTableSort() {
    const TableSource& source = m_model.source();
    if (m_model.columnCount() == 0) {
        return;
    }
    const int column = static_cast<int>(source.sortColumn());
    const Qt::SortOrder order = source.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder;
    // An order already in place is left alone, which also ends the round trip started by sort().
    if (sortColumn() != column || sortOrder() != order) {
        QSortFilterProxyModel::sort(column, order);
    }
}

}  // namespace kestrova
