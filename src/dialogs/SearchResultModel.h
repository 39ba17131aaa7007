#pragma once

#include "Variant.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <vector>

class Query;

// The rows of a search dialog's query, read at once, as a read-only grid: the columns show
// chosen fields in order, optionally after a check column taken from a 0/1 field (the
// rows' selection), and rows whose flag field is not 1 can be drawn in red.
class SearchResultModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit SearchResultModel(QObject *parent = nullptr);

    // Reads every row of an open query; shows every field until told otherwise.
    void load(Query &query);

    const QStringList &fieldNames() const { return m_fieldNames; } // as the query reports them
    // The database's own name of a field, for quoting it in SQL.
    QString sourceName(int field) const { return m_sourceNames.value(field); }
    int fieldIndex(const QString &name) const; // without regard to case; -1 when absent
    Variant value(int row, int field) const;

    // The fields shown, in order; a check column first when `checkField` is not -1.
    void setColumns(QList<int> fields, int checkField = -1);
    int fieldOfColumn(int column) const; // -1 for the check column
    int checkField() const { return m_checkField; }

    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    void checkAll(bool checked);
    void invertChecks();

    // Rows whose value of this field is not 1 are drawn in red; -1 for none.
    void setFlagField(int field);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QStringList m_fieldNames;
    QStringList m_sourceNames;
    std::vector<QVariantList> m_rows;
    std::vector<bool> m_checked;
    QList<int> m_columns;
    int m_checkField = -1;
    int m_flagField = -1;
};
