/*
 * Shows the result of any select the caller passes and returns one value of the chosen row. Open
 * wraps the SQL as a derived table, runs it and loads the grid before it builds the search panel,
 * since the field list comes from the loaded model. It then blocks in exec until the operator
 * answers.
 */
#include "TF_PesquisaGlobal2.h"

#include "SearchResultModel.h"

TF_PesquisaGlobal2 *F_PesquisaGlobal2 = nullptr;

const QStringList TF_PesquisaGlobal2::Operadores = {
    QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
    QStringLiteral("="),        QStringLiteral("<"),        QStringLiteral("<="),
    QStringLiteral(">"),        QStringLiteral(">="),       QStringLiteral("<>"),
};

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget *parent)
    : FramedSearchDialog(QStringLiteral("&Pesquisar"), parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
}

Variant TF_PesquisaGlobal2::Open(const QString &SQL, int ResultField, int DefaultField,
                                 int DefaultOperator, pgStyle Style)
{
    // PostgreSQL 15 wants a name for a query in FROM
    montaFrame(SQL, QStringLiteral("SELECT * FROM ("), QStringLiteral(") T"));
    Query.open();
    carregaGrid();
    QList<int> fields;
    // These are 0-based model positions, whereas DefaultField and ResultField count from 1.
    for (int f = 0; f < model().fieldNames().size(); ++f)
        fields.append(f);
    preparaPainel(fields, Operadores, DefaultField, DefaultOperator);
    setStyle(Style);
    Word_Search->clear();
    if (exec() != QDialog::Accepted)
        return {};
    return currentValue(ResultField);
}
