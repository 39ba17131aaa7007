/*
 * Shows accounting inconsistencies in a grid and prints them as an HTML table. AbreInconsistencias
 * copies the query's rows into m_model, and the grid, isEmpty and reportHtml all read that copy,
 * so printing runs no query and gives just the headings if nothing was loaded. A click on
 * B_Imprime picks the output, then Imprime sets up the page and renders what reportHtml builds.
 * The company and period in the report header are filled in by the constructor.
 */
#include "TF_ProcessarContabilizacaoInconsistencia.h"

#include "KorvaError.h"
#include "PlantLocale.h"
#include "RecordTableModel.h"
#include "U_KORVA.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The grid shows the shortened descricao, at most 250 characters, while the report takes the full
// descricao_erro that i.* brings along.
const QStringList Q_InconsistenciaSql = {
    QStringLiteral("select i.*,"),
    QStringLiteral("       substr(i.descricao_erro, 1, 250) descricao"),
    QStringLiteral("  from korva_fis.inconsistencia_contabilizacao i"),
    QStringLiteral(" order by i.data, i.especie"),
};

const QString reportTitle = QStringLiteral("Relação Inconsistências Contabilização");

// A date column shows the time only when there is one.
QString dateText(const QVariant &value)
{
    // Midnight counts as no time: a value at 00:00 shows the date alone, one at 14:30 shows both.
    // A value that is not a date keeps its own text.
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid())
        return value.toString();
    return dt.time() == QTime(0, 0) ? formatShortDate(dt.date()) : formatDateTime(dt);
}

// Codes arrive as numeric (double): 1, not 1.0.
QString codeText(const QVariant &value)
{
    // The 'f' format with no decimals keeps long codes out of exponent notation: 1234567 stays
    // 1234567 instead of 1.23457e+06. Text that is not a number passes through unchanged.
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    return isNumber ? QString::number(number, 'f', 0) : value.toString();
}

// One column of the printed table. A null format means the value's plain text is used.
struct ReportColumn
{
    const char *caption;
    const char *field;
    QString (*format)(const QVariant &);
};

const ReportColumn reportColumns[] = {
    {"Empresa", "CODIGO_EMPRESA", codeText},
    {"Espécie", "ESPECIE", nullptr},
    {"Data", "DATA", dateText},
    {"Chave", "CHAVE", nullptr},
    {"Documento", "DOCUMENTO", nullptr},
    {"Descrição", "DESCRICAO_ERRO", nullptr},
};

} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget *parent)
    : TF_Single_Form5(parent), Q_Inconsistencia(QStringLiteral("Data_Base")),
      DBGrid1(new QTableView(this)), B_Imprime(new QPushButton(QStringLiteral("&Imprime"), this)),
      m_model(new RecordTableModel(this))
{
    // The base class publishes this name as the active form when the window is shown and compares
    // it again on destruction, so it must be set before showing.
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    resize(860, 420);

    Q_Inconsistencia.setSql(Q_InconsistenciaSql);

    m_model->setColumns({
        {QStringLiteral("Empresa"), QStringLiteral("CODIGO_EMPRESA"), codeText,
         Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("Data"), QStringLiteral("DATA"), dateText},
        {QStringLiteral("Chave"), QStringLiteral("CHAVE")},
        {QStringLiteral("Espécie"), QStringLiteral("ESPECIE")},
        {QStringLiteral("Documento"), QStringLiteral("DOCUMENTO")},
        {QStringLiteral("Descrição"), QStringLiteral("DESCRICAO")},
    });
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(m_model);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->verticalHeader()->hide();
    contentLayout()->addWidget(DBGrid1);

    B_Imprime->setObjectName(QStringLiteral("B_Imprime"));
    B_Imprime->setAutoDefault(false);
    // The base row holds a stretch at 0 and B_Sair at 1, so index 1 puts this button between them,
    // at the right edge.
    buttonLayout()->insertWidget(1, B_Imprime);
    connect(B_Imprime, &QPushButton::clicked, this,
            &TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick);

    // Read once here; the period starts and ends on the server's current date.
    sEmpresaContabil = NomeEmpresa(EmpresaAtual().toDouble());
    const QString hoje = formatShortDate(DataServidor().date());
    sPeriodoContabil = hoje + QStringLiteral(" a ") + hoje;
}

TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() = default;

void TF_ProcessarContabilizacaoInconsistencia::AbreInconsistencias()
{
    Q_Inconsistencia.open();
    QList<QVariantHash> records;
    records.reserve(Q_Inconsistencia.recordCount());
    for (Q_Inconsistencia.first(); !Q_Inconsistencia.eof(); Q_Inconsistencia.next()) {
        QVariantHash record;
        for (int i = 0; i < Q_Inconsistencia.fieldCount(); ++i)
            record.insert(Q_Inconsistencia.fieldName(i), Q_Inconsistencia.value(i));
        records.append(std::move(record));
    }
    // Puts the query back on its first row, the one selected in the grid below.
    Q_Inconsistencia.first();
    m_model->setRecords(std::move(records));
    // With a current cell set, the first Enter in the grid moves on to the second column; without
    // one it would just select the first.
    if (m_model->rowCount() > 0)
        DBGrid1->setCurrentIndex(m_model->index(0, 0));
}

bool TF_ProcessarContabilizacaoInconsistencia::isEmpty() const
{
    return m_model->rowCount() == 0;
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    QPrinter printer(QPrinter::HighResolution);
    // A PDF file needs no installed printer, so the default-printer check applies just when no
    // path is set.
    if (!m_pdfOutput.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_pdfOutput);
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        throw KorvaError(QStringLiteral("Nenhuma impressora padrão está instalada."));
    }
    Imprime(printer);
}

void TF_ProcessarContabilizacaoInconsistencia::Imprime(QPrinter &printer)
{
    // The name and orientation must be set before print() starts the job, as they cannot be
    // changed once it is running.
    printer.setDocName(reportTitle);
    printer.setPageOrientation(QPageLayout::Landscape);
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Arial"), 9));
    document.setHtml(reportHtml());
    document.print(&printer);
    // print() returns nothing, so a failed job is detected from the printer's state.
    if (printer.printerState() == QPrinter::Error)
        throw KorvaError(QStringLiteral("Não foi possível imprimir o relatório."));
}

// The three header values go through a single arg() call, which substitutes them in one pass: a
// "%3" inside the company name stays text instead of being replaced by the period.
QString TF_ProcessarContabilizacaoInconsistencia::reportHtml() const
{
    // Every value is escaped: descriptions are free text from the database.
    QString html = QStringLiteral("<html><body>"
                                  "<h3 align=\"center\">%1</h3>"
                                  "<p><b>Empresa:</b> %2<br><b>Período:</b> %3</p>"
                                  "<table width=\"100%\" border=\"1\" cellspacing=\"0\" "
                                  "cellpadding=\"3\"><tr>")
                       .arg(reportTitle.toHtmlEscaped(), sEmpresaContabil.toHtmlEscaped(),
                            sPeriodoContabil.toHtmlEscaped());
    for (const ReportColumn &column : reportColumns)
        html += QStringLiteral("<th align=\"left\">%1</th>")
                    .arg(QString::fromUtf8(column.caption).toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int row = 0; row < m_model->rowCount(); ++row) {
        html += QStringLiteral("<tr>");
        for (const ReportColumn &column : reportColumns) {
            const QVariant value = m_model->value(row, QString::fromLatin1(column.field));
            // Null is tested before the formatter runs, because a typed null number would convert
            // to 0 and print as a code; the cell stays blank instead.
            const QString text = value.isNull()  ? QString()
                                 : column.format ? column.format(value)
                                                 : value.toString();
            html += QStringLiteral("<td>%1</td>").arg(text.toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    return html;
}
