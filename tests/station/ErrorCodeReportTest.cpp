/*
 * Checks the error-code report at three depths: the rows its query yields, the PDF it prints, and
 * the preview opened from the station screen. The PDF tests write into a temporary folder, then
 * turn the file back into text with pdftotext and search that text, so they judge the finished
 * pages and not the report's internals. Both command-line tools, pdftotext and pdftoppm, go
 * through one helper and have to be installed for the tests to pass.
 */
#include "ModalWatcher.h"
#include "StationScreen.h"
#include "StationSql.h"
#include "TF_Preview.h"
#include "U_KORVA.h"

#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Order matters: the query test compares row i with entry i. ERROR_0001 to ERROR_0022 fill indexes
// 0 to 21, then the numbering jumps and ERROR_9992 sits at index 22.
const char *const codigos[] = {
    "ERROR_0001", "ERROR_0002", "ERROR_0003", "ERROR_0004", "ERROR_0005", "ERROR_0006",
    "ERROR_0007", "ERROR_0008", "ERROR_0009", "ERROR_0010", "ERROR_0011", "ERROR_0012",
    "ERROR_0013", "ERROR_0014", "ERROR_0015", "ERROR_0016", "ERROR_0017", "ERROR_0018",
    "ERROR_0019", "ERROR_0020", "ERROR_0021", "ERROR_0022", "ERROR_9992", "ERROR_9993",
    "ERROR_9994", "ERROR_9995", "ERROR_9996", "ERROR_9997", "ERROR_9998", "ERROR_9999",
};

// Returns the program's standard output. A failed start, a timeout after 60 seconds or a nonzero
// exit code records a non-fatal failure and gives an empty string, so the caller carries on and
// its own text checks fail too.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a PDF, with its layout, and without the line breaks of wrapped cells.
QString pdfText(const QString &pdf)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// Where a person can look at the report's first page after the run.
QString pictureFolder()
{
    QString dir = qEnvironmentVariable("KORVA_SCREENSHOT_DIR");
    // An unset variable and an empty one both read as empty, so either falls back to the build's
    // folder.
    if (dir.isEmpty())
        dir = QStringLiteral(KORVA_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

class ErrorCodeReportTest : public StationScreenTest
{
protected:
    // Deleted with the fixture after each test, so the PDFs vanish; the picture meant for people
    // goes to pictureFolder() instead.
    QTemporaryDir m_dir;
};

TEST_F(ErrorCodeReportTest, Q_ListErrorHoldsEveryCodeInOrderWithoutATable)
{
    Query q;
    q.setSql(QString::fromUtf8(Sql::Q_ListError));
    q.open();
    const QList<ErrorCodeRow> rows = ErrorCodeReport::rowsOf(q);
    // Fatal on purpose, because the fixed indexes below would run past the end of a shorter list.
    ASSERT_EQ(rows.size(), int(std::size(codigos)));
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].codigo, QLatin1String(codigos[i]));
    EXPECT_EQ(rows[0].label1, QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g"));
    EXPECT_EQ(rows[0].label2, QStringLiteral("0000000000000000000000%12345g"));
    EXPECT_EQ(rows[9].descricao, QStringLiteral("ERROR_0010: Não leitura de quantidade de peças"));
    EXPECT_EQ(rows[9].label2, QStringLiteral("CCCCCCCCCSSSSSSSSSST00%12345g"));
    // Index 23 is ERROR_9993, the second code after the jump.
    EXPECT_EQ(
        rows[23].descricao,
        QStringLiteral("Erro ao montar estrutura de leitura: Quantidade de tag's divergente"));
    EXPECT_TRUE(rows[10].label1.isEmpty());
    EXPECT_TRUE(rows[10].label2.isEmpty());
}

TEST_F(ErrorCodeReportTest, TheReportPrintedToPdfHoldsTitleEveryCodeAndTheFooter)
{
    Query q;
    q.setSql(QString::fromUtf8(Sql::Q_ListError));
    q.open();
    ErrorCodeReport report;
    report.setRows(ErrorCodeReport::rowsOf(q));
    // A fixed moment makes the footer predictable: it has to print as 07/03/2026 14:05:09, day
    // first.
    report.setPrintedAt(QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9)));
    int antes = 0;
    // Counts its calls to show that the hook runs once per print, not once per page.
    report.beforePrint = [&] {
        ++antes;
        report.setLogo(LogotipoEmpresa().value_or(QImage())); // the demo company's
    };

    const QString pdf = m_dir.filePath(QStringLiteral("tabela.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    report.print(printer);
    EXPECT_EQ(antes, 1);
    // The test sets neither paper nor margins on the printer, so both are read after print(). The
    // 6.35 mm margin is a quarter of an inch.
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_NEAR(printer.pageLayout().margins(QPageLayout::Millimeter).left(), 6.35, 0.01);

    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Tabela de Erros do PLC / ERP")));
    EXPECT_TRUE(text.contains(QStringLiteral("Código DataMatrix")));
    EXPECT_TRUE(text.contains(QStringLiteral("Descrição do Erro")));
    for (const char *codigo : codigos)
        EXPECT_TRUE(text.contains(QLatin1String(codigo))) << codigo;
    EXPECT_TRUE(text.contains(QStringLiteral("Peso abaixo do permitido")));
    EXPECT_TRUE(text.contains(QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%00000g")));
    const int paginas = report.pageCount();
    ASSERT_GE(paginas, 2); // thirty rows with their readings take more than a Letter page
    for (int p = 1; p <= paginas; ++p)
        EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %2").arg(p).arg(paginas))) << p;
    // Comparing the count with the page total, instead of just looking for the text, catches a
    // footer or title missing from a later page.
    EXPECT_EQ(text.count(QStringLiteral("Talvenor - Sistemas Coperativos")), paginas);
    EXPECT_EQ(text.count(QStringLiteral("07/03/2026 14:05:09")), paginas);
    EXPECT_EQ(text.count(QStringLiteral("Tabela de Erros do PLC / ERP")), paginas);

    // the first page as a picture, for people to look at
    const QString prefix = QDir(pictureFolder()).filePath(QStringLiteral("tabela-de-erros"));
    // With -singlefile the output is the prefix plus .png, without a page number, which is the
    // name loaded next. At 80 dpi a Letter page is about 680 by 880 pixels, a ratio of 0.773.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
         QStringLiteral("-singlefile"), pdf, prefix});
    const QImage page(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(double(page.width()) / page.height(), 215.9 / 279.4, 0.01); // Letter
}

TEST_F(ErrorCodeReportTest, TheScreensButtonShowsTheReportInThePreviewWithTheCompanyLogo)
{
    TF_ProducaoAutomatizada &screen = showScreen();
    auto *button = child<QToolButton>("btnTabelaErros");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Tabela de Erros PLC/ERP"));

    const QString pdf = m_dir.filePath(QStringLiteral("preview.pdf"));
    bool seen = false;
    QString status;
    // Has to exist before the click below, since the preview is handled while that click is still
    // running. The status is copied out here because the preview is gone afterwards, and seen
    // keeps a repeated call from printing twice.
    ModalWatcher operador([&](QWidget *modal) {
        auto *preview = expectForm<TF_Preview>(modal);
        if (!preview || seen)
            return;
        seen = true;
        EXPECT_EQ(preview->parentWidget(), &screen);
        // The status is read only once more than one page exists, so that it shows the final
        // total.
        EXPECT_TRUE(waitUntil([&] { return preview->pageCount() > 1; }));
        status = preview->L_Status->text();
        preview->setPdfOutput(pdf);
        preview->B_Imprime->click();
        preview->B_Sair->click();
    });
    button->click();
    ASSERT_TRUE(seen);
    EXPECT_EQ(status, QStringLiteral("Página 1 de %1").arg(screen.relatorioErros().pageCount()));
    EXPECT_FALSE(screen.relatorioErros().logo().isNull());      // the demo company's logo
    EXPECT_TRUE(screen.findChildren<TF_Preview *>().isEmpty()); // released after showing

    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Tabela de Erros do PLC / ERP")));
    // The last code in the list, so finding it shows that the printout reached the end of the
    // table.
    EXPECT_TRUE(text.contains(QStringLiteral("ERROR_9999")));
    EXPECT_TRUE(text.contains(QStringLiteral("Erro geral")));
}

} // namespace
