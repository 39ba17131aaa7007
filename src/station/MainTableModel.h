#pragma once

#include "RecordSet.h"

#include <QAbstractTableModel>
#include <functional>
#include <optional>

// The production list of the station screen (cxGrid1DBTableView1 over MainTable): the
// day's rows, newest first, read-only, each row coloured by the error code of its message.
// A long day is not held whole: the newest page of rows, and older pages as the view
// scrolls down to them (canFetchMore/fetchMore), each read by the row's id, its order key.
class MainTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Rows a read brings at most; the newest page is what a screen holds after a load.
    static constexpr int linhasPorPagina = 2000;

    // The day's rows older than the row `ateId`, newest first, at most a page; nothing when
    // the read failed (the reader has said so): no more reads until the next load.
    using LeituraAntigas = std::function<std::optional<RecordSet>(qlonglong ateId)>;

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

    void setLeituraAntigas(LeituraAntigas leitura);
    // The newest rows of the day, at most a page: when it is full, older rows follow as the
    // view asks for them.
    void setRows(RecordSet rows);
    // Rows newer than every row shown, newest first, go on top; the others stay as they are.
    void prependRows(const RecordSet &newer);
    // Keeps the newest `linhas` rows; those dropped are read again when scrolled to.
    void descartaAntigas(int linhas);
    const RecordSet &rows() const { return m_rows; }
    qlonglong idMaisNovo() const; // 0 while no row is held

    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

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
    qlonglong idDaLinha(int row) const;

    LeituraAntigas m_leituraAntigas;
    bool m_maisAntigas = false; // the day may have rows older than the last one held
    RecordSet m_rows;
    int m_fields[ColumnCount] = {};
    int m_mensagemField = -1;
    int m_idField = -1;
};
