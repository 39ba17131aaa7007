/*
 * Copies a query's result into memory so that it can be read by row and field without the query.
 * Field names are stored once, in upper case, and shared by the set and the records taken from it,
 * while rows hold only values by position. Lookups raise the requested name to upper case, which
 * makes them case-insensitive.
 */
#include "RecordSet.h"

#include "Query.h"

Record::Record(std::shared_ptr<const QStringList> names, QVariantList values)
    : m_names(std::move(names)), m_values(std::move(values))
{
}

// Gives -1 for an unknown name and also for a default-made record, which has no names.
int Record::indexOf(const QString &name) const
{
    return m_names ? static_cast<int>(m_names->indexOf(name.toUpper())) : -1;
}

// An unknown field and a field holding null can't be told apart by the result.
Variant Record::value(const QString &name) const
{
    const int i = indexOf(name);
    return i >= 0 && i < m_values.size() ? m_values.at(i) : Variant();
}

RecordSet RecordSet::read(Query &query)
{
    RecordSet set;
    QStringList names;
    const int fields = query.fieldCount();
    for (int i = 0; i < fields; ++i)
        names << query.fieldName(i).toUpper();
    set.m_names = std::make_shared<const QStringList>(std::move(names));
    set.m_rows.reserve(query.recordCount());
    for (query.first(); !query.eof(); query.next()) {
        QVariantList row;
        row.reserve(fields);
        for (int i = 0; i < fields; ++i)
            row << query.value(i);
        set.m_rows.push_back(std::move(row));
    }
    return set;
}

int RecordSet::fieldIndex(const QString &name) const
{
    return static_cast<int>(m_names->indexOf(name.toUpper()));
}

Variant RecordSet::value(int row, int field) const
{
    if (row < 0 || row >= size() || field < 0 || field >= m_rows[row].size())
        return {};
    return m_rows[row].at(field);
}

Variant RecordSet::value(int row, const QString &name) const
{
    return value(row, fieldIndex(name));
}

// The record holds its own share of the name list, so it stays usable after the set is changed or
// destroyed.
Record RecordSet::record(int row) const
{
    if (row < 0 || row >= size())
        return {};
    return Record(m_names, m_rows[row]);
}

void RecordSet::prepend(const RecordSet &newer)
{
    if (newer.isEmpty())
        return;
    // Names are taken over only by an empty set. Otherwise the new rows are read by the existing
    // names, so both sets must have the same fields in the same order.
    if (isEmpty())
        m_names = newer.m_names;
    m_rows.insert(m_rows.begin(), newer.m_rows.begin(), newer.m_rows.end());
}

void RecordSet::append(const RecordSet &older)
{
    if (older.isEmpty())
        return;
    if (isEmpty())
        m_names = older.m_names;
    m_rows.insert(m_rows.end(), older.m_rows.begin(), older.m_rows.end());
}

// A count outside 0 to size() - 1 leaves the set as it is; 0 drops the rows but keeps the names.
void RecordSet::truncate(int rows)
{
    if (rows >= 0 && rows < size())
        m_rows.erase(m_rows.begin() + rows, m_rows.end());
}
