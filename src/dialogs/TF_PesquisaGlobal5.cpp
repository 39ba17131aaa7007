/*
 * Shows the result of the caller's select, optionally in an initial order, and returns one value
 * of the chosen row. When an order is given, Open prepares the query twice: first to learn the
 * real field names, then for the rows themselves. ROWID is filtered out by camposVisiveis, which
 * feeds both the grid columns and the search panel.
 */
#include "TF_PesquisaGlobal5.h"

#include "SearchResultModel.h"

TF_PesquisaGlobal5 *F_PesquisaGlobal5 = nullptr;

const QStringList TF_PesquisaGlobal5::Operadores = {
    QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
    QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
    QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>"),
};

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget *parent)
    : FramedSearchDialog(QStringLiteral("&Pesquisar"), parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
}

Variant TF_PesquisaGlobal5::Open(const QString &SQL, int ResultField, int DefaultField,
                                 int DefaultOperator, pgStyle Style, const QString &OrderField)
{
    // PostgreSQL 15 wants a name for a query in FROM
    const QString head = QStringLiteral("SELECT * FROM ("), tail = QStringLiteral(") T");
    QString ordem = OrderField.trimmed();
    if (!ordem.isEmpty()) {
        // the order names a field of the result: quoted as the database names it, so that
        // "NOME" finds the column nome
        montaFrame(SQL, head, tail);
        abreSemLinhas();
        const int field = model().fieldIndex(ordem);
        // A name that matches no field is quoted as the caller wrote it.
        ordem = quoted(field >= 0 ? model().sourceName(field) : ordem);
    }
    // The frame is built afresh, because the pass above served only to read the field names.
    montaFrame(SQL, head, tail);
    if (!ordem.isEmpty())
        Query.addLine(QStringLiteral("ORDER BY ") + ordem);
    Query.open();
    carregaGrid();
    preparaPainel(camposVisiveis(), Operadores, DefaultField, DefaultOperator);
    setStyle(Style);
    Word_Search->clear();
    if (exec() != QDialog::Accepted)
        return {};
    return currentValue(ResultField);
}

QList<int> TF_PesquisaGlobal5::camposVisiveis() const
{
    QList<int> fields;
    // The positions are those of the full result, so hiding ROWID leaves a gap: ID, ROWID, NOME
    // gives 0 and 2. ResultField therefore still counts ROWID.
    for (int f = 0; f < model().fieldNames().size(); ++f)
        if (model().fieldNames()[f].compare(QLatin1String("ROWID"), Qt::CaseInsensitive) != 0)
            fields.append(f);
    return fields;
}

void TF_PesquisaGlobal5::ajustaColunas()
{
    model().setColumns(camposVisiveis());
}
