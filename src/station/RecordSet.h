#pragma once

#include "Variant.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Query;

// One row of a query result, kept after the query is gone. Fields by name without regard
// to case; an unknown field reads as null.
class Record
{
public:
    Record() = default;
    Record(std::shared_ptr<const QStringList> names, QVariantList values);

    bool isEmpty() const { return m_values.isEmpty(); }
    bool contains(const QString &name) const { return indexOf(name) >= 0; }
    Variant value(const QString &name) const;

private:
    int indexOf(const QString &name) const;

    std::shared_ptr<const QStringList> m_names; // upper case
    QVariantList m_values;
};

// All rows of a query result, read at once.
class RecordSet
{
public:
    static RecordSet read(Query &query); // every row of an open query

    int size() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const QStringList &fieldNames() const { return *m_names; }
    int fieldIndex(const QString &name) const; // -1 when absent
    Variant value(int row, int field) const;
    Variant value(int row, const QString &name) const;
    Record record(int row) const; // empty when out of range
    // Puts the rows of `newer` (a result of the same statement) before these.
    void prepend(const RecordSet &newer);
    // Puts the rows of `older` (a result of the same statement) after these.
    void append(const RecordSet &older);
    void truncate(int rows); // keeps the first `rows`

private:
    std::shared_ptr<const QStringList> m_names = std::make_shared<const QStringList>();
    std::vector<QVariantList> m_rows;
};
