/*
 * Checks how accounting inconsistencies recorded in the database reach the operator, both through
 * TF_Erro::Translate and in the list form opened directly. registra() and grava() call the
 * database package over the session named "Data_Base", whose state the tests share, so TearDown
 * clears the table and the package after each one. translateCtb() raises an accounting error and
 * copies the list while it is open. The tests that build the form themselves call grava() before
 * AbreInconsistencias() and need no watcher, because the form is not run modally.
 */
#include "TF_ProcessarContabilizacaoInconsistencia.h"
#include "DialogsDatabase.h"
#include "ModalWatcher.h"
#include "Query.h"
#include "TF_Erro.h"

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// Accounting routines record inconsistencies on their own session before they raise the
// error; the station's session is "Data_Base".
void registra(int empresa, const QString &data, const QString &especie, const QString &descricao)
{
    Query q(QStringLiteral("Data_Base"));
    q.setSql({QStringLiteral("CALL pkg_inconsistencia_contabil.registra_inconsistencia("),
              QStringLiteral("  :empresa, :data, :chave, :especie, :documento, :descricao)")});
    q.bind(QStringLiteral("empresa"), empresa, ParamType::Integer);
    q.bind(QStringLiteral("data"), QDateTime::fromString(data, Qt::ISODate), ParamType::DateTime);
    // The key is derived from the kind, so "NFE" is recorded, and later expected in the list, as
    // "NF-NFE".
    q.bind(QStringLiteral("chave"), QStringLiteral("NF-") + especie, ParamType::String);
    q.bind(QStringLiteral("especie"), especie, ParamType::String);
    q.bind(QStringLiteral("documento"), QStringLiteral("000123"), ParamType::String);
    q.bind(QStringLiteral("descricao"), descricao, ParamType::String);
    q.execSql();
}

void grava()
{
    Query q(QStringLiteral("Data_Base"));
    q.setSql(QStringLiteral("CALL pkg_inconsistencia_contabil.grava_inconsistencia()"));
    q.execSql();
}

class Inconsistencias : public DialogsDatabase
{
public:
    static void SetUpTestSuite()
    {
        // The base set-up runs first because the insert below goes through fixture(). ON CONFLICT
        // DO NOTHING lets the insert be repeated when company 1 is already there.
        DialogsDatabase::SetUpTestSuite();
        fixture().execute("INSERT INTO korva_fis.empresa (codigo_empresa, razao_social) "
                          "VALUES (1, 'Frigorífico Modelo') ON CONFLICT DO NOTHING");
    }

protected:
    void TearDown() override
    {
        // Clears the stored rows and then calls the package's own reset, since an inconsistency
        // can be recorded without grava() being called. Leftovers would show up in the next test's
        // list.
        Query q(QStringLiteral("Data_Base"));
        q.setSql(QStringLiteral("DELETE FROM korva_fis.inconsistencia_contabilizacao"));
        q.execSql();
        q.setSql(QStringLiteral("CALL pkg_inconsistencia_contabil.zera_inconsistencia()"));
        q.execSql();
    }

    static qlonglong rowsLeft()
    {
        return scalar("SELECT count(*) FROM korva_fis.inconsistencia_contabilizacao").toLongLong();
    }
};

// What the operator saw of the list before closing it with "Sair".
struct Lista
{
    QStringList captions;
    QList<QStringList> rows;
};

// Translates an error whose text carries CTB_ONLINE and returns what the list showed; `dialogs`
// receives the number of modal windows seen. With no window the returned lists stay empty.
Lista translateCtb(int &dialogs)
{
    Lista seen;
    ModalWatcher operador([&](QWidget *modal) {
        auto *lista = expectForm<TF_ProcessarContabilizacaoInconsistencia>(modal);
        if (!lista)
            return;
        const QAbstractItemModel *model = lista->DBGrid1->model();
        // Reads headers and cells in their display form, so the tests compare formatted text such
        // as "09/03/2024" and not raw values.
        for (int c = 0; c < model->columnCount(); ++c)
            seen.captions << model->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < model->columnCount(); ++c)
                row << model->index(r, c).data().toString();
            seen.rows << row;
        }
        lista->B_Sair->click();
    });
    TF_Erro::Translate(nullptr, std::runtime_error("ERROR:  CTB_ONLINE: conta sem "
                                                   "contrapartida"));
    // Counts every modal the watcher saw, so an error dialog shown as well as the list would raise
    // the number above 1.
    dialogs = operador.seen();
    return seen;
}

TEST_F(Inconsistencias, AnAccountingErrorWithNothingRecordedShowsNothing)
{
    // Starts at a count that cannot occur, so the 0 below has to come from translateCtb().
    int dialogs = -1;
    translateCtb(dialogs);
    EXPECT_EQ(dialogs, 0);
    // The global error form may not have been created at all, which is as good as hidden.
    EXPECT_TRUE(F_Erro == nullptr || !F_Erro->isVisible());
    EXPECT_EQ(rowsLeft(), 0);
}

TEST_F(Inconsistencias, AnAccountingErrorListsWhatWasRecordedAndLeavesTheTableEmpty)
{
    // grava() is not called here: the error path itself has to bring up what was recorded.
    registra(1, QStringLiteral("2024-03-09T00:00:00"), QStringLiteral("NFE"),
             QStringLiteral("Conta contábil não parametrizada"));

    int dialogs = 0;
    const Lista seen = translateCtb(dialogs);

    EXPECT_EQ(dialogs, 1); // the list only: never the error dialog
    EXPECT_EQ(seen.captions,
              (QStringList{QStringLiteral("Empresa"), QStringLiteral("Data"),
                           QStringLiteral("Chave"), QStringLiteral("Espécie"),
                           QStringLiteral("Documento"), QStringLiteral("Descrição")}));
    ASSERT_EQ(seen.rows.size(), 1);
    // The cells follow the order of the captions. The date went in as 2024-03-09 and is shown day
    // first.
    EXPECT_EQ(seen.rows[0], (QStringList{QStringLiteral("1"), QStringLiteral("09/03/2024"),
                                         QStringLiteral("NF-NFE"), QStringLiteral("NFE"),
                                         QStringLiteral("000123"),
                                         QStringLiteral("Conta contábil não parametrizada")}));
    EXPECT_EQ(rowsLeft(), 0);

    // The next accounting error shows only its own inconsistencies: none.
    translateCtb(dialogs);
    EXPECT_EQ(dialogs, 0);
}

TEST_F(Inconsistencias, TheListIsOrderedByDateAndKindAndCutsDescriptionsAt250)
{
    // 300 characters, 50 more than the list shows, so that the cut at 250 is visible.
    const QString longa = QString(300, QLatin1Char('x'));
    // Recorded in the reverse of the expected order. Sorting by kind alone would give CTE, NFE,
    // NFS, and by date alone would not settle NFE against NFS; only date and then kind gives NFE,
    // NFS, CTE.
    registra(1, QStringLiteral("2024-03-10T00:00:00"), QStringLiteral("CTE"), QStringLiteral("c"));
    registra(1, QStringLiteral("2024-03-09T00:00:00"), QStringLiteral("NFS"), longa);
    registra(1, QStringLiteral("2024-03-09T00:00:00"), QStringLiteral("NFE"), QStringLiteral("a"));
    grava();

    TF_ProcessarContabilizacaoInconsistencia lista;
    lista.AbreInconsistencias();

    const QAbstractItemModel *model = lista.DBGrid1->model();
    ASSERT_EQ(model->rowCount(), 3);
    // Column 3 is "Espécie" and column 5 "Descrição". The long text belongs to the NFS row, which
    // sorts to position 1.
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("NFE"));
    EXPECT_EQ(model->index(1, 3).data().toString(), QStringLiteral("NFS"));
    EXPECT_EQ(model->index(2, 3).data().toString(), QStringLiteral("CTE"));
    EXPECT_EQ(model->index(1, 5).data().toString(), longa.left(250));
    EXPECT_EQ(lista.windowTitle(), QStringLiteral("Inconsistências Contábeis"));
    EXPECT_EQ(lista.B_Imprime->text(), QStringLiteral("&Imprime"));
}

TEST_F(Inconsistencias, TheReportHeaderNamesTheCompanyAndTodayOnTheServer)
{
    TF_ProcessarContabilizacaoInconsistencia lista;
    // Today is asked of the server, as the clock or time zone of the machine running the test may
    // put it on another day.
    const QString hoje = scalar("SELECT to_char(current_date, 'DD/MM/YYYY')").toString();
    // The company was inserted as "Frigorífico Modelo"; the header has it in capitals, with the
    // accented letter raised too. Both ends of the period are the same day.
    EXPECT_EQ(lista.sEmpresaContabil, QStringLiteral("FRIGORÍFICO MODELO"));
    EXPECT_EQ(lista.sPeriodoContabil, hoje + QStringLiteral(" a ") + hoje);
}

TEST_F(Inconsistencias, ImprimePrintsTheReportToThePdfFileGiven)
{
    // The description holds <, > and &, which would upset a report built as markup if they went in
    // unescaped.
    registra(1, QStringLiteral("2024-03-09T00:00:00"), QStringLiteral("NFE"),
             QStringLiteral("Conta <sem> contrapartida & histórico"));
    grava();
    TF_ProcessarContabilizacaoInconsistencia lista;
    lista.AbreInconsistencias();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("inconsistencias.pdf"));
    lista.setPdfOutput(pdf);

    lista.B_Imprime->click();

    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // These checks cover the frame of the PDF, not its wording: a plausible size, the header, a
    // page object and the end marker. trimmed() drops a line break after the marker.
    EXPECT_GT(content.size(), 1000);
    EXPECT_TRUE(content.startsWith("%PDF"));
    EXPECT_TRUE(content.contains("/Type /Page")) << "a page was painted";
    EXPECT_TRUE(content.trimmed().endsWith("%%EOF")) << "the document was finished";
}

} // namespace
