#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariantHash>
#include <functional>

// A read-only grid model over rows already read from somewhere (a query's result, say):
// each row maps field names to values, each column shows one field under a caption.
// Field names compare without regard to case.
struct RecordColumn
{
    QString caption;
    QString field;
    // Text shown for a value; the value's own text when empty. Nulls show as nothing.
    std::function<QString(const QVariant &)> format = {};
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class RecordTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RecordTableModel(QObject *parent = nullptr);

    void setColumns(QList<RecordColumn> columns);
    const QList<RecordColumn> &columns() const { return m_columns; }
    void setRecords(QList<QVariantHash> records);
    void clear() { setRecords({}); }

    QVariant value(int row, const QString &field) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<RecordColumn> m_columns;
    QList<QVariantHash> m_records; // keys in upper case
};
