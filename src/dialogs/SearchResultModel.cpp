/*
 * Keeps a full copy of a query's rows in memory and serves it to the grid. load() fills the rows
 * and resets the layout, then setColumns() chooses the fields shown and may put a check column in
 * front. m_checked runs parallel to m_rows, one entry per row. Painting, editing and headers go
 * through fieldOfColumn(), where -1 marks a column without a field.
 */
#include "SearchResultModel.h"

#include "Query.h"

#include <QColor>

SearchResultModel::SearchResultModel(QObject *parent) : QAbstractTableModel(parent) {}

// The query must be open; it is read to the end and then put back on its first row. Columns and
// ticks are reset, so setColumns() has to be called again after each load. The flag field survives
// unless the new result has too few fields for it.
void SearchResultModel::load(Query &query)
{
    beginResetModel();
    m_fieldNames.clear();
    m_sourceNames.clear();
    m_rows.clear();
    for (int f = 0; f < query.fieldCount(); ++f) {
        m_fieldNames.append(query.fieldName(f));
        m_sourceNames.append(query.sourceFieldName(f));
    }
    for (query.first(); !query.eof(); query.next()) {
        QVariantList row;
        row.reserve(query.fieldCount());
        for (int f = 0; f < query.fieldCount(); ++f)
            row.append(query.value(f));
        m_rows.push_back(std::move(row));
    }
    query.first();
    m_columns.clear();
    for (int f = 0; f < m_fieldNames.size(); ++f)
        m_columns.append(f);
    m_checkField = -1;
    m_checked.assign(m_rows.size(), false);
    if (m_flagField >= m_fieldNames.size())
        m_flagField = -1;
    endResetModel();
}

int SearchResultModel::fieldIndex(const QString &name) const
{
    for (int f = 0; f < m_fieldNames.size(); ++f)
        if (m_fieldNames[f].compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return -1;
}

// A row out of range gives a null value, and so does a field out of range, through QList::value().
Variant SearchResultModel::value(int row, int field) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    return m_rows[row].value(field);
}

// Ticks are taken afresh from the check field, so changes made by the user are lost. A null there
// reads as 0 and leaves the row unticked.
void SearchResultModel::setColumns(QList<int> fields, int checkField)
{
    beginResetModel();
    m_columns = std::move(fields);
    m_checkField = checkField;
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_checked[r] = checkField >= 0 && m_rows[r].value(checkField).toInt() == 1;
    endResetModel();
}

// With a check column and fields 3 and 1, columns 0, 1 and 2 give -1, 3 and 1; without the check
// column, columns 0 and 1 give 3 and 1.
int SearchResultModel::fieldOfColumn(int column) const
{
    const int offset = m_checkField >= 0 ? 1 : 0;
    if (column < offset)
        return -1;
    return m_columns.value(column - offset, -1);
}

bool SearchResultModel::isChecked(int row) const
{
    return row >= 0 && row < int(m_checked.size()) && m_checked[row];
}

// Ignored without a check column, because column 0 would then be an ordinary field.
void SearchResultModel::setChecked(int row, bool checked)
{
    if (row < 0 || row >= int(m_checked.size()) || m_checkField < 0)
        return;
    m_checked[row] = checked;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

void SearchResultModel::checkAll(bool checked)
{
    for (size_t r = 0; r < m_checked.size(); ++r)
        m_checked[r] = checked;
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void SearchResultModel::invertChecks()
{
    for (size_t r = 0; r < m_checked.size(); ++r)
        m_checked[r] = !m_checked[r];
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void SearchResultModel::setFlagField(int field)
{
    beginResetModel();
    m_flagField = field;
    endResetModel();
}

// A table's cells have no children, so a valid parent gets 0.
int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SearchResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size()) + (m_checkField >= 0 ? 1 : 0);
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const int field = fieldOfColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return field < 0 ? QVariant() : m_rows[index.row()].value(field);
    case Qt::CheckStateRole:
        if (field < 0)
            return m_checked[index.row()] ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ForegroundRole:
        // A null flag converts to 0, so its row is red as well.
        if (m_flagField >= 0 && m_rows[index.row()].value(m_flagField).toInt() != 1)
            return QColor(Qt::red);
        return {};
    default:
        return {};
    }
}

// Only the tick of the check column can be edited. Any state other than Qt::Checked, the partial
// one included, unticks the row.
bool SearchResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || fieldOfColumn(index.column()) >= 0)
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && fieldOfColumn(index.column()) < 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int field = fieldOfColumn(section);
    return field < 0 ? QString() : m_fieldNames.value(field);
}
