/*
 * Holds rows as hashes with upper-case keys and shows them through a list of columns, so a cell is
 * found by field name and not by position. setColumns() and setRecords() each replace their list
 * whole inside a model reset, in either order. data() reads a cell through value(), which
 * upper-cases the name it is asked for.
 */
#include "RecordTableModel.h"

RecordTableModel::RecordTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordTableModel::setColumns(QList<RecordColumn> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

void RecordTableModel::setRecords(QList<QVariantHash> records)
{
    beginResetModel();
    m_records.clear();
    m_records.reserve(records.size());
    for (const QVariantHash &record : records) {
        // Keys that differ only in case, such as "Codigo" and "CODIGO", fall together here, and
        // the one visited last stays.
        QVariantHash upper;
        for (auto it = record.cbegin(); it != record.cend(); ++it)
            upper.insert(it.key().toUpper(), it.value());
        m_records.append(std::move(upper));
    }
    endResetModel();
}

QVariant RecordTableModel::value(int row, const QString &field) const
{
    if (row < 0 || row >= m_records.size())
        return {};
    return m_records.at(row).value(field.toUpper());
}

int RecordTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int RecordTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant RecordTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || index.column() >= m_columns.size())
        return {};
    const RecordColumn &column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        const QVariant v = value(index.row(), column.field);
        // Nulls, and fields the row lacks, stop here, so a column's format function never receives
        // one.
        if (v.isNull())
            return QString();
        return column.format ? column.format(v) : v.toString();
    }
    case Qt::EditRole:
        return value(index.row(), column.field);
    case Qt::TextAlignmentRole:
        return int(column.alignment);
    default:
        return {};
    }
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_columns.size() ? m_columns.at(section).caption
                                                          : QVariant();
    // Row headers count from 1: section 0 shows 1.
    return section + 1;
}
