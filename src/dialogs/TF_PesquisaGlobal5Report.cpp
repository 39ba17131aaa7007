/*
 * Searches the caller's SQL for one or several rows and returns their values as texts. Open takes
 * its input from parametrosPesquisa, reads the field names without rows, sets up the panels and
 * blocks in exec; the show event then runs the first search. Each search asks condicaoExtra for
 * the active/inactive filter, lays out the columns in ajustaColunas and may accept by itself in
 * aposPesquisa. The answer is collected in done, before the parameters go back to their defaults,
 * and Open returns it from m_resultado.
 */
#include "TF_PesquisaGlobal5Report.h"

#include "MessageBoxes.h"
#include "SearchResultModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QVBoxLayout>

TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report = nullptr;

namespace {

const QString CampoSelecao = QStringLiteral("SEL");

} // namespace

const QStringList TF_PesquisaGlobal5Report::Operadores = {
    QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
    QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
    QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>"),
};

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget *parent)
    : FramedSearchDialog(QStringLiteral("&Localizar"), parent), pnlAtivo(new QWidget(this)),
      chkAtivos(new QCheckBox(QStringLiteral("Ativos"), pnlAtivo)),
      chkInativos(new QCheckBox(QStringLiteral("Inativos"), pnlAtivo)),
      pnlSelecao(new QWidget(this)),
      btnSelecionarTodos(new QPushButton(QStringLiteral("Selecionar Todos"), pnlSelecao)),
      btnDesmarcarTodos(new QPushButton(QStringLiteral("Desmarcar Todos"), pnlSelecao)),
      btnInverterSelecao(new QPushButton(QStringLiteral("Inverter Seleção"), pnlSelecao))
{
    setObjectName(QStringLiteral("F_PesquisaGlobal5Report"));
    DBGrid1->setObjectName(QStringLiteral("cxGrid1"));

    pnlAtivo->setObjectName(QStringLiteral("pnlAtivo"));
    chkAtivos->setObjectName(QStringLiteral("chkAtivos"));
    chkInativos->setObjectName(QStringLiteral("chkInativos"));
    auto *ativo = new QHBoxLayout(pnlAtivo);
    ativo->setContentsMargins(0, 0, 0, 0);
    ativo->addWidget(chkAtivos);
    ativo->addWidget(chkInativos);
    ativo->addStretch(1);
    // The clicked signal is emitted for the operator's clicks but not for setChecked, so Open can
    // preset both boxes without starting a search.
    connect(chkAtivos, &QCheckBox::clicked, this, [this] { Pesquisa(); });
    connect(chkInativos, &QCheckBox::clicked, this, [this] { Pesquisa(); });

    pnlSelecao->setObjectName(QStringLiteral("pnlSelecao"));
    auto *selecao = new QHBoxLayout(pnlSelecao);
    selecao->setContentsMargins(0, 0, 0, 0);
    for (QPushButton *b : {btnSelecionarTodos, btnDesmarcarTodos, btnInverterSelecao}) {
        // Without this, Enter in the dialog could press one of these buttons instead of the
        // default one.
        b->setAutoDefault(false);
        selecao->addWidget(b);
    }
    selecao->addStretch(1);
    connect(btnSelecionarTodos, &QPushButton::clicked, this, [this] { model().checkAll(true); });
    connect(btnDesmarcarTodos, &QPushButton::clicked, this, [this] { model().checkAll(false); });
    connect(btnInverterSelecao, &QPushButton::clicked, this, [this] { model().invertChecks(); });

    // The cast is unchecked: the base dialog's top layout has to be a QVBoxLayout. Both panels go
    // directly below its first item.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->insertWidget(1, pnlAtivo);
    layout->insertWidget(2, pnlSelecao);
}

std::optional<QStringList> TF_PesquisaGlobal5Report::Open()
{
    // This refers to the live parameters, which done resets before exec returns; nothing after
    // exec may read p.
    const TParametrosPesquisa &p = parametrosPesquisa;
    // condicaoExtra and ajustaColunas look at this name and at the panel, so a flag column from an
    // earlier Open must not linger while the new query is prepared.
    m_campoAtivo.clear();
    pnlAtivo->hide();
    pnlSelecao->setVisible(p.utilizaMultiplasSelecao);

    montaFrame(p.Sql, QStringLiteral("SELECT T.*  FROM ("), QStringLiteral(") T "));
    // the fields, for the field list; the search on show reads the rows
    abreSemLinhas();

    // A query that merely mentions ATIVO somewhere (a condition, a join) but does not
    // return it has no flag column.
    m_campoAtivo = p.nomeCampoAtivo;
    if (m_campoAtivo.isEmpty() && p.Sql.contains(QLatin1String("ATIVO"), Qt::CaseInsensitive) &&
        model().fieldIndex(QStringLiteral("ATIVO")) >= 0)
        m_campoAtivo = QStringLiteral("ATIVO");
    pnlAtivo->setVisible(!m_campoAtivo.isEmpty());
    chkAtivos->setChecked(true);
    chkInativos->setChecked(false);
    QList<int> fields;
    // With multiple selection SEL holds the row marks, so it is not offered as a field to search.
    // DefaultField counts in this shortened list.
    for (int f = 0; f < model().fieldNames().size(); ++f)
        if (!p.utilizaMultiplasSelecao ||
            model().fieldNames()[f].compare(CampoSelecao, Qt::CaseInsensitive) != 0)
            fields.append(f);
    preparaPainel(fields, Operadores, p.DefaultField.toInt(), p.DefaultOperator.toInt());
    setStyle(p.Style);
    Word_Search->clear();

    m_resultado.clear();
    // A cancelled dialog gives no value at all, which the caller can tell from an accepted one
    // with nothing marked, an empty list.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_resultado;
}

void TF_PesquisaGlobal5Report::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        Pesquisa();
}

// Gives the text that narrows the rows by the flag column. With only "Ativos" ticked and the
// column ATIVO it is " AND ATIVO = 1 "; with both ticked, or without a flag column, there is
// nothing to add. With neither ticked the operator is told and permitida becomes false, to tell
// the caller that the empty text is not a filter.
QString TF_PesquisaGlobal5Report::condicaoExtra(bool &permitida)
{
    permitida = true;
    if (m_campoAtivo.isEmpty())
        return {};
    const bool ativos = chkAtivos->isChecked();
    const bool inativos = chkInativos->isChecked();
    if (!ativos && !inativos) {
        permitida = false;
        showMessageBox(QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"),
                       QStringLiteral("Informação"), QMessageBox::Information, QMessageBox::Ok,
                       this);
        return {};
    }
    // the flag column is the caller's constant (or "ATIVO"), never operator input
    if (ativos && inativos)
        return {};
    // The text starts with AND, so it has to follow a condition already in the query.
    return QStringLiteral(" AND ") + m_campoAtivo +
           (ativos ? QStringLiteral(" = 1 ") : QStringLiteral(" = 0 "));
}

void TF_PesquisaGlobal5Report::ajustaColunas()
{
    // In single selection this is -1, and a SEL column is shown like any other.
    const int sel =
        parametrosPesquisa.utilizaMultiplasSelecao ? model().fieldIndex(CampoSelecao) : -1;
    QList<int> fields;
    for (int f = 0; f < model().fieldNames().size(); ++f)
        if (f != sel)
            fields.append(f);
    model().setColumns(fields, sel);
    // isHidden tells whether the panel itself was hidden, even before the dialog is on screen;
    // isVisible would be false until then and the flag would be lost.
    model().setFlagField(!pnlAtivo->isHidden() ? model().fieldIndex(m_campoAtivo) : -1);
    // up to three fields share the grid's width; more keep their own widths
    QHeaderView *header = DBGrid1->horizontalHeader();
    if (fields.size() > 3) {
        header->setSectionResizeMode(QHeaderView::Interactive);
        DBGrid1->resizeColumnsToContents();
    } else {
        header->setSectionResizeMode(QHeaderView::Stretch);
    }
}

void TF_PesquisaGlobal5Report::aposPesquisa()
{
    if (model().rowCount() != 1)
        return;
    // one matching row is the answer: taken once the dialog is up
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The call is queued, so the dialog may have been closed or another search may have
            // changed the rows by the time it runs.
            if (isVisible() && model().rowCount() == 1)
                B_OK->click();
        },
        Qt::QueuedConnection);
}

void TF_PesquisaGlobal5Report::DBGrid1DblClick()
{
    // The row double-clicked joins those already marked, since the answer is made from the marks
    // and not from the current row.
    if (parametrosPesquisa.utilizaMultiplasSelecao)
        model().setChecked(currentRow(), true);
    B_OK->click();
}

QStringList TF_PesquisaGlobal5Report::resultado() const
{
    const int field = parametrosPesquisa.ResultField.toInt() - 1;
    QStringList values;
    // A single row is the answer even when unmarked, which lets aposPesquisa accept it in multiple
    // selection too. With more rows, the marks decide here, or the current row in single
    // selection.
    if (parametrosPesquisa.utilizaMultiplasSelecao && model().rowCount() != 1) {
        for (int row = 0; row < model().rowCount(); ++row)
            if (model().isChecked(row))
                values << model().value(row, field).toString();
        return values;
    }
    const int row = model().rowCount() == 1 ? 0 : currentRow();
    if (row >= 0)
        values << model().value(row, field).toString();
    return values;
}

void TF_PesquisaGlobal5Report::done(int result)
{
    // The result is collected first because it depends on ResultField and utilizaMultiplasSelecao,
    // both of which the reset changes.
    if (result == QDialog::Accepted)
        m_resultado = resultado();
    resetaParametros();
    FramedSearchDialog::done(result);
}

void TF_PesquisaGlobal5Report::resetaParametros()
{
    // These values repeat the defaults of TParametrosPesquisa; change them together.
    parametrosPesquisa.utilizaMultiplasSelecao = false;
    parametrosPesquisa.ResultField = 1;
    parametrosPesquisa.DefaultField = 2;
    parametrosPesquisa.DefaultOperator = 3;
    parametrosPesquisa.Style = pgWordSearch;
}
