/*
 * Shows the labels a station still owes in a three-column grid and lets the operator reprint them
 * or set one aside. The grid is the working state: each refresh writes the entry id behind the box
 * number, and the actions read ids and numbers back from there instead of querying again.
 * Reprinting hands each id to LayoutEtiqueta and schedules a later refresh, while setting aside
 * goes through EtiquetaDevida and refreshes at once. Database and printing exceptions are caught
 * here, so they end as text in the dialog or as a warning box.
 */
#include "TF_EtiquetasDevidas.h"

#include "EtiquetaDevida.h"
#include "LayoutEtiqueta.h"
#include "MessageBoxes.h"
#include "TGeraEtiquetaTesteira.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString DataBase = QStringLiteral("Data_Base");

} // namespace

TF_EtiquetasDevidas::TF_EtiquetasDevidas(const QString &estacao, const QString &portaImpressora,
                                         Log log, QWidget *parent)
    : QDialog(parent), m_estacao(estacao), m_porta(portaImpressora), m_log(std::move(log))
{
    setObjectName(QStringLiteral("TF_EtiquetasDevidas"));
    setWindowTitle(QStringLiteral("Etiquetas Devidas - ") + estacao);
    auto *layout = new QVBoxLayout(this);
    m_resumo = new QLabel(this);
    layout->addWidget(m_resumo);
    m_grade = new QTableWidget(0, 3, this);
    m_grade->setObjectName(QStringLiteral("grdEtiquetasDevidas"));
    m_grade->setHorizontalHeaderLabels(
        {QStringLiteral("Caixa"), QStringLiteral("Gravada em"), QStringLiteral("Motivo")});
    m_grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grade->horizontalHeader()->setStretchLastSection(true);
    m_grade->verticalHeader()->hide();
    layout->addWidget(m_grade, 1);

    auto *botoes = new QHBoxLayout;
    m_btnReimprimir = new QPushButton(QStringLiteral("Reimprimir"), this);
    m_btnReimprimirTodas = new QPushButton(QStringLiteral("Reimprimir Todas"), this);
    m_btnDispensar = new QPushButton(QStringLiteral("Dispensar..."), this);
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    for (QPushButton *b : {m_btnReimprimir, m_btnReimprimirTodas, m_btnDispensar, fechar})
        botoes->addWidget(b);
    layout->addLayout(botoes);
    connect(m_btnReimprimir, &QPushButton::clicked, this, [this] { reimprime(selecionadas()); });
    connect(m_btnReimprimirTodas, &QPushButton::clicked, this, [this] {
        // The list comes from the grid, so a label recorded since the last refresh is not
        // included.
        QList<double> todas;
        for (int r = 0; r < m_grade->rowCount(); ++r)
            todas << m_grade->item(r, 0)->data(Qt::UserRole).toDouble();
        reimprime(todas);
    });
    connect(m_btnDispensar, &QPushButton::clicked, this, &TF_EtiquetasDevidas::dispensa);
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    perguntaMotivo = [this] {
        bool ok = false;
        const QString motivo = QInputDialog::getText(
            this, QStringLiteral("Dispensar Etiqueta"),
            QStringLiteral("Motivo (a caixa foi etiquetada de outra forma, descartada...):"),
            QLineEdit::Normal, {}, &ok);
        // Cancel and a reason of nothing but spaces both come back empty, which dispensa() takes
        // as "do nothing".
        return ok ? motivo.trimmed() : QString();
    };
    resize(640, 360);
    atualiza();
}

// Rereads the list and rebuilds grid, summary and buttons. If the read throws, only the summary
// changes: rows and buttons stay as the last successful read left them.
void TF_EtiquetasDevidas::atualiza()
{
    QList<EtiquetaDevida::Devida> devidas;
    try {
        devidas = EtiquetaDevida::lista(DataBase, m_estacao);
    } catch (const std::exception &e) {
        m_resumo->setText(QStringLiteral("Etiquetas devidas não lidas: ") +
                          QString::fromUtf8(e.what()));
        return;
    }
    // Rows left from the previous read need no clearing, because setItem deletes the item it
    // replaces.
    m_grade->setRowCount(int(devidas.size()));
    for (int r = 0; r < devidas.size(); ++r) {
        const EtiquetaDevida::Devida &d = devidas[r];
        auto *caixa = new QTableWidgetItem(d.numeroCaixa);
        // The id travels as item data because the visible text is the box number, while the
        // reprint and set-aside calls take the id.
        caixa->setData(Qt::UserRole, d.idLoteEntrada);
        m_grade->setItem(r, 0, caixa);
        m_grade->setItem(
            r, 1, new QTableWidgetItem(d.criada.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
        // An empty reason is shown as "em impressão", so the column is never blank.
        m_grade->setItem(
            r, 2,
            new QTableWidgetItem(d.motivo.isEmpty() ? QStringLiteral("em impressão") : d.motivo));
    }
    m_resumo->setText(devidas.isEmpty()
                          ? QStringLiteral("Nenhuma etiqueta devida.")
                          : QStringLiteral("%1 etiqueta(s) devida(s).").arg(devidas.size()));
    m_btnReimprimir->setEnabled(!devidas.isEmpty());
    m_btnReimprimirTodas->setEnabled(!devidas.isEmpty());
    m_btnDispensar->setEnabled(!devidas.isEmpty());
}

QList<double> TF_EtiquetasDevidas::selecionadas() const
{
    QList<double> caixas;
    for (const QModelIndex &i : m_grade->selectionModel()->selectedRows())
        caixas << m_grade->item(i.row(), 0)->data(Qt::UserRole).toDouble();
    return caixas;
}

// Submits the boxes one by one and stops at the first exception. With three boxes and a failure on
// the second, the first is already submitted, the third is not tried and no refresh is scheduled.
// The timer is bound to this dialog, so closing and destroying it within 1.5 seconds drops the
// refresh.
void TF_EtiquetasDevidas::reimprime(const QList<double> &caixas)
{
    for (const double id : caixas) {
        QString numero;
        for (int r = 0; r < m_grade->rowCount(); ++r) {
            // Comparing doubles with == works here because the id came from this same item data
            // and was never recalculated.
            if (m_grade->item(r, 0)->data(Qt::UserRole).toDouble() == id)
                numero = m_grade->item(r, 0)->text();
        }
        try {
            const EtiquetaEmAndamento job =
                LayoutEtiqueta::reimprimeDevida(DataBase, id, m_estacao, m_porta);
            // Without a started job nothing is logged, though the loop goes on to the next box.
            if (job.iniciada() && m_log)
                m_log(QStringLiteral("Etiqueta devida reimpressa pelo operador: caixa ") + numero);
        } catch (const std::exception &e) {
            showMessageBox(QString::fromUtf8(e.what()), QStringLiteral(".:: Advertência ::."),
                           QMessageBox::Warning, QMessageBox::Ok, this);
            return;
        }
    }
    // the list again once the printer has had time for them
    QTimer::singleShot(1500, this, &TF_EtiquetasDevidas::atualiza);
}

void TF_EtiquetasDevidas::dispensa()
{
    const QList<double> caixas = selecionadas();
    // One reason is recorded for one box, so an empty or multiple selection is ignored before the
    // question is asked.
    if (caixas.size() != 1)
        return;
    const QString motivo = perguntaMotivo ? perguntaMotivo() : QString();
    if (motivo.isEmpty())
        return; // a label is set aside only with a reason
    const int linha = m_grade->selectionModel()->selectedRows().constFirst().row();
    const QString numero = m_grade->item(linha, 0)->text();
    try {
        // A false result means no log line.
        if (EtiquetaDevida::dispensa(DataBase, caixas.constFirst(), m_estacao, motivo)) {
            if (m_log)
                m_log(QStringLiteral("Etiqueta devida dispensada pelo operador: caixa ") + numero +
                      QStringLiteral(" (") + motivo + QLatin1Char(')'));
        }
    } catch (const std::exception &e) {
        showMessageBox(QString::fromUtf8(e.what()), QStringLiteral(".:: Advertência ::."),
                       QMessageBox::Warning, QMessageBox::Ok, this);
    }
    // Runs after success, a false result or an exception alike, so the grid again shows what the
    // database holds.
    atualiza();
}
