/*
 * Runs the caller's prepared Query as a modal search and hands back values of the chosen row. Open
 * blocks in exec; the show event starts the first search, and Pesquisa turns the typed word into a
 * LIKE pattern, binds it and reopens Query. OrdenaPor rewrites the SQL text of the same Query, so
 * a new order stays in force for later searches. The chosen row is copied into m_results once the
 * dialog is accepted, and GetResults reads it from there.
 */
#include "TF_PesquisaGlobal.h"

#include "MessageBoxes.h"
#include "SearchResultModel.h"

#include <QRegularExpression>
#include <QShowEvent>

TF_PesquisaGlobal *F_PesquisaGlobal = nullptr;

namespace {

const QString ParametroWordSearch = QStringLiteral("WordSearch");

} // namespace

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget *parent)
    : SearchDialog(QStringLiteral("&Pesquisar"), parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    // the caller's query decides the column searched, and the word is upper-cased
    ComboBox1->hide();
    RadioMaiuscula->hide();
    RadioMinuscula->hide();
    RadioIdentico->hide();
    ComboBox2->addItems({QStringLiteral("Conteúdo"), QStringLiteral("Iniciado por"),
                         QStringLiteral("Finalizado por")});
}

Variant TF_PesquisaGlobal::Open()
{
    // Cleared before the dialog runs, so that after a cancelled search GetResults gives null
    // instead of the previous row.
    m_results.clear();
    pnlWordSearch->setVisible(WordSearch);
    if (exec() != QDialog::Accepted || currentRow() < 0)
        return {};
    for (int f = 1; f <= model().fieldNames().size(); ++f)
        m_results.append(currentValue(f));
    return GetResults(ResultField);
}

Variant TF_PesquisaGlobal::GetResults(int index) const
{
    // An index outside the stored row, or any index after a cancelled Open, yields a null value
    // because QList::value checks the range.
    return m_results.value(index - 1);
}

void TF_PesquisaGlobal::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    Word_Search->clear();
    Pesquisa();
}

void TF_PesquisaGlobal::Pesquisa()
{
    // The wildcards are added after literalLike has run, so it handles only the operator's text.
    // Typing " ana " gives ANA, which becomes %ANA%, ANA% or %ANA according to the combo box.
    const QString text = literalLike(Word_Search->text().trimmed().toUpper());
    QString pattern;
    switch (ComboBox2->currentIndex()) {
    case 1: // Iniciado por
        pattern = text + QLatin1Char('%');
        break;
    case 2: // Finalizado por
        pattern = QLatin1Char('%') + text;
        break;
    default: // Conteúdo
        pattern = QLatin1Char('%') + text + QLatin1Char('%');
        break;
    }
    // A caller's query may have no WordSearch parameter; it is then simply run again without a
    // binding.
    if (Query.paramNames().contains(ParametroWordSearch, Qt::CaseInsensitive))
        Query.bind(ParametroWordSearch, pattern, ParamType::String);
    Query.close();
    Query.open();
    carregaGrid();
}

void TF_PesquisaGlobal::OrdenaPor(int field)
{
    static const QRegularExpression whereWord(QStringLiteral("\\bwhere\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression orderByWords(QStringLiteral("\\border\\s+by\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QStringList anterior = Query.sql();
    const QString text = Query.sqlText();

    const int where = int(text.indexOf(whereWord));
    const int orderBy = int(text.indexOf(orderByWords, std::max(where, 0)));
    // The text is cut into head, condition and order. In "select a from t where x = 1 order by b"
    // the head ends at "where", the condition is what lies between the two keywords, and the old
    // order is dropped. Without a "where" the head runs up to "order by" or to the end.
    const int headEnd = where >= 0 ? where : orderBy >= 0 ? orderBy : int(text.size());
    QString novo = text.left(headEnd);
    if (where >= 0) {
        const int conditionStart = where + 5;
        const int conditionEnd = orderBy >= 0 ? orderBy : int(text.size());
        novo += QStringLiteral(" where ") + text.mid(conditionStart, conditionEnd - conditionStart);
    }
    const QString campo = quoted(model().sourceName(field));
    const QString ascendente = campo + QStringLiteral(" ASC /* ORDER ASC */");
    // The comment written into the SQL is the memory of the last order: if this field is already
    // marked ascending, the click turns it to descending.
    const bool jaAscendente = orderBy >= 0 && text.mid(orderBy).contains(ascendente);
    novo += QStringLiteral(" order by ") +
            (jaAscendente ? campo + QStringLiteral(" DESC /* ORDER DESC */") : ascendente);

    // the bound values stay: the parameters are the same
    Query.setSql(novo.split(QLatin1Char('\n')));
    try {
        Query.open();
    } catch (const std::exception &) {
        showMessageBox(QStringLiteral("Erro no filtro!"), QStringLiteral("Erro"),
                       QMessageBox::Critical, QMessageBox::Ok, this);
        // The previous text is put back and reopened, so the grid has rows to load even when the
        // new order is refused.
        Query.setSql(anterior);
        Query.open();
    }
    carregaGrid();
}
