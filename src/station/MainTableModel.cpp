/*
 * Serves a grid with rows held in one RecordSet, turning raw field values into display text,
 * alignment and colours. A load through setRows resolves each column's field name to an index
 * once, and the cell reads that follow use those indexes. Newer rows are put on top and older
 * pages are fetched below the last row, whose id is the key for the next read. The flag for older
 * rows, set by loads, fetches and discards, decides whether the view may ask for more. Structural
 * changes are bracketed by the begin/end calls that Qt needs to keep views and selections in step.
 */
#include "MainTableModel.h"

#include "ErrorColour.h"
#include "PlantLocale.h"

#include <QBrush>
#include <QDateTime>

namespace {

enum class Display { DateTime, Text, Weight, Integer };

// One grid column. The entries of the table below must stand in the order of
// MainTableModel::Column, because a column number indexes the table directly.
struct ColumnDef
{
    const char *caption;
    const char *field;
    Display display;
    bool rightAligned;
};

// Display order of the grid.
const ColumnDef columns[MainTableModel::ColumnCount] = {
    {"Registro", "DATA_CRIACAO", Display::DateTime, false},
    {"Serial", "ID_PRE_ETIQUETA", Display::Text, false},
    {"Produto", "CODIGO_PRODUTO", Display::Integer, false},
    {"Descrição", "DESCPRODUTO", Display::Text, false},
    {"Peso Bruto", "PESO", Display::Weight, true},
    {"Tara", "TARA", Display::Weight, true},
    {"Peso Liquido", "PESO_LIQUIDO", Display::Weight, true},
    {"Qtd", "QTD_PECAS", Display::Integer, true},
    {"OP", "OP", Display::Integer, true},
    {"Número", "NUMERO_CAIXA", Display::Text, false},
    {"Mensagem", "MENSAGEM", Display::Text, false},
};

// A null value gives an empty cell, so a missing weight is not shown as zero.
QString formatted(const Variant &value, Display display)
{
    if (value.isNull())
        return {};
    switch (display) {
    case Display::DateTime:
        return formatDateTime(value.toDateTime());
    case Display::Weight:
        return formatNumber(value.toDouble(), 3);
    case Display::Integer:
        // A double is written in fixed notation without decimals, so 1234567.0 shows as "1234567"
        // and never with an exponent. Other types fall through to their own text.
        if (value.typeId() == QMetaType::Double)
            return QString::number(value.toDouble(), 'f', 0);
        break;
    case Display::Text:
        break;
    }
    return value.toString();
}

} // namespace

MainTableModel::MainTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    // Index -1 makes RecordSet::value return a null value, so no column reads field 0 by mistake
    // before the first load.
    std::fill(std::begin(m_fields), std::end(m_fields), -1);
}

void MainTableModel::setLeituraAntigas(LeituraAntigas leitura)
{
    m_leituraAntigas = std::move(leitura);
}

// Replaces everything held. The field indexes belong to the new set's column order, so they are
// looked up after the move and before endResetModel lets the views read cells.
void MainTableModel::setRows(RecordSet rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    for (int c = 0; c < ColumnCount; ++c)
        m_fields[c] = m_rows.fieldIndex(QLatin1String(columns[c].field));
    m_mensagemField = m_fields[Mensagem];
    m_idField = m_rows.fieldIndex(QStringLiteral("ID_PRODUCAO_AUTOMATICA"));
    // A full page is the only sign that more may exist: 2000 rows leave paging open, 1999 close
    // it. A day of exactly 2000 rows costs one more read, which comes back empty.
    m_maisAntigas = m_rows.size() >= linhasPorPagina;
    endResetModel();
}

// The field indexes are not looked up again here, so the newer rows must have the same column
// order as those held. With nothing held, the rows go through setRows, which does look them up.
void MainTableModel::prependRows(const RecordSet &newer)
{
    if (newer.isEmpty())
        return;
    if (m_rows.isEmpty()) {
        setRows(newer);
        return;
    }
    // The range is inclusive: three new rows take positions 0 to 2.
    beginInsertRows({}, 0, newer.size() - 1);
    m_rows.prepend(newer);
    endInsertRows();
}

// A count that is negative or not below the number of rows held changes nothing. With 5000 rows
// and a count of 2000, rows 2000 to 4999 go, and paging is opened again so that they can be
// fetched back.
void MainTableModel::descartaAntigas(int linhas)
{
    if (linhas < 0 || linhas >= m_rows.size())
        return;
    beginRemoveRows({}, linhas, m_rows.size() - 1);
    m_rows.truncate(linhas);
    m_maisAntigas = true;
    endRemoveRows();
}

qlonglong MainTableModel::idDaLinha(int row) const
{
    return m_rows.value(row, m_idField).toLongLong();
}

qlonglong MainTableModel::idMaisNovo() const
{
    return m_rows.isEmpty() ? 0 : idDaLinha(0);
}

// The model is flat, so a valid parent never has more rows. An empty model has no last id to read
// from and must be filled by setRows or prependRows first.
bool MainTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_maisAntigas && m_leituraAntigas && !m_rows.isEmpty();
}

void MainTableModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // keyset: the ids are unique and the order is theirs, so the next page starts right
    // after the last row held, whatever was added or dropped above it meanwhile
    const std::optional<RecordSet> older = m_leituraAntigas(idDaLinha(m_rows.size() - 1));
    // Set before the early return, so a failed or empty read also ends the paging and the view
    // does not keep asking.
    m_maisAntigas = older && older->size() >= linhasPorPagina;
    if (!older || older->isEmpty())
        return;
    // With 2000 rows held and 500 fetched, the new rows take positions 2000 to 2499.
    beginInsertRows({}, m_rows.size(), m_rows.size() + older->size() - 1);
    m_rows.append(*older);
    endInsertRows();
}

QString MainTableModel::fieldOf(int column)
{
    return column >= 0 && column < ColumnCount ? QLatin1String(columns[column].field) : QString();
}

// A row out of range, or a column whose field the query did not return, gives an empty string,
// since RecordSet::value checks both indexes.
QString MainTableModel::displayText(int row, int column) const
{
    if (column < 0 || column >= ColumnCount)
        return {};
    return formatted(m_rows.value(row, m_fields[column]), columns[column].display);
}

int MainTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int MainTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MainTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == Mensagem)
            return displayText(index.row(), index.column());
        return {};
    // The colour comes from the row's message field, not from the cell's own column.
    case Qt::BackgroundRole:
        // every cell of a row by the same rule, so the whole row takes the colour
        if (const auto colour = errorColourForMessage(m_rows.value(index.row(), m_mensagemField)))
            return QBrush(*colour);
        return {};
    case Qt::ForegroundRole:
        // dark text stays readable on the light error colours whatever the palette
        if (errorColourForMessage(m_rows.value(index.row(), m_mensagemField)))
            return QBrush(Qt::black);
        return {};
    case Qt::TextAlignmentRole:
        return columns[index.column()].rightAligned ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                    : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant MainTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(columns[section].caption);
    if (role == Qt::TextAlignmentRole)
        return columns[section].rightAligned ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                             : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags MainTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
