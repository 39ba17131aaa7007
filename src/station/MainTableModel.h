#pragma once

#include "RecordSet.h"

#include <QAbstractTableModel>

// The production list of the station screen (cxGrid1DBTableView1 over MainTable): the
// day's rows, read-only, each row coloured by the error code of its message.
class MainTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Registro,
        Serial,
        Produto,
        Descricao,
        PesoBruto,
        Tara,
        PesoLiquido,
        Qtd,
        OP,
        Numero,
        Mensagem,
        ColumnCount
    };

    explicit MainTableModel(QObject *parent = nullptr);

    void setRows(RecordSet rows);
    // Rows newer than every row shown, newest first, go on top; the others stay as they are.
    void prependRows(const RecordSet &newer);
    const RecordSet &rows() const { return m_rows; }

    // The field of a column as MainTable names it (DATA_CRIACAO, MENSAGEM ...).
    static QString fieldOf(int column);
    // What a cell shows, also used by tests: dates as dd/MM/yyyy hh:mm:ss, weights with
    // three decimals in the plant's format.
    QString displayText(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    RecordSet m_rows;
    int m_fields[ColumnCount] = {};
    int m_mensagemField = -1;
};
