// The label job: how many labels, which box numbers, the label lock, the end flag, and the
// operator's messages.
#include "ImpressaoFixture.h"
#include "ModalWatcher.h"
#include "TF_MensagemPadrao.h"

#include <libpq-fe.h>

namespace {

const QString CaixaSql = QStringLiteral("SELECT CAST(:NUMERO_CAIXA AS text) AS numero_caixa");
const QString CaixaZpl = QStringLiteral("^XA^FD<<NUMERO_CAIXA>>^FS^XZ");

QByteArray rotulo(const QByteArray &numero)
{
    return "^XA^FD" + numero + "^FS^XZ"; // a raw job: the text alone
}

} // namespace

TEST_F(Impressao, ARequestForNoLabels_PrintsOne)
{
    layout(9201, CaixaSql, CaixaZpl);
    TEtiqueta etq = pedido(9201, QStringLiteral("GENERIC"));
    etq.qtdEtiquetas = 0;
    roda(etq);
    EXPECT_EQ(recebidos(*s_generico, 1), QByteArrayList{rotulo("00000123025")});
    waitUntil([] { return false; }, 300); // and no second one
    EXPECT_EQ(s_generico->captura.jobCount() - s_generico->marca, 1);
}

TEST_F(Impressao, Isento_IsOnEveryLabelOfTheJob)
{
    layout(9202, CaixaSql, CaixaZpl);
    TEtiqueta etq = pedido(9202, QStringLiteral("GENERIC"));
    etq.qtdEtiquetas = 2;
    etq.numeroCaixa = QStringLiteral("Isento");
    roda(etq);
    EXPECT_EQ(recebidos(*s_generico, 2), (QByteArrayList{rotulo("Isento"), rotulo("Isento")}));
}

TEST_F(Impressao, AJobOfThreeLabels_DrawsANewNumberForTheSecondAndThird)
{
    layout(9203, CaixaSql, CaixaZpl);
    TEtiqueta etq = pedido(9203, QStringLiteral("GENERIC"));
    etq.qtdEtiquetas = 3;
    etq.numeroCaixa = QStringLiteral("X");
    roda(etq);
    const QByteArrayList jobs = recebidos(*s_generico, 3);
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0], rotulo("X"));
    // line 1's company numbers with eight digits and the factory code 25
    const QByteArray segundo = jobs[1].mid(6, 11), terceiro = jobs[2].mid(6, 11);
    EXPECT_EQ(jobs[1], rotulo(segundo));
    EXPECT_TRUE(segundo.endsWith("025")) << segundo.constData();
    EXPECT_EQ(terceiro.left(8).toLongLong(), segundo.left(8).toLongLong() + 1);
    EXPECT_EQ(jobs[2], rotulo(terceiro));
}

TEST_F(Impressao, ARequestWithoutABoxNumber_GetsOneBeforeItsLabel)
{
    layout(9204, CaixaSql, CaixaZpl);
    TEtiqueta etq = pedido(9204, QStringLiteral("GENERIC"));
    etq.numeroCaixa.clear();
    roda(etq);
    const QByteArrayList jobs = recebidos(*s_generico, 1);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(QByteArray(jobs[0]).replace("^XA^FD", "").startsWith("0000"))
        << jobs[0].constData();
    EXPECT_TRUE(jobs[0].endsWith("025^FS^XZ")) << jobs[0].constData();
}

TEST_F(Impressao, ALayoutThatDoesNotExist_IsNamedAndTheJobEndsReleasingTheLock)
{
    roda(pedido(4711, QStringLiteral("GENERIC")));
    EXPECT_EQ(mensagens(),
              QStringList{QStringLiteral("Verifique a existência do Layout Informado(4711)!")});
    // the lock was let go: a job with the spool switch off still runs
    layout(9205, CaixaSql, CaixaZpl);
    roda(pedido(9205, QStringLiteral("GENERIC")));
    EXPECT_EQ(recebidos(*s_generico, 1), QByteArrayList{rotulo("00000123025")});
}

TEST_F(Impressao, AFailingZplLayout_TellsTheOperatorAndTheJobGoesOn)
{
    layout(9206, QStringLiteral("SELECT :LOTE AS lote"), CaixaZpl);
    TEtiqueta etq = pedido(9206, QStringLiteral("GENERIC"));
    etq.qtdEtiquetas = 2;
    etq.numeroCaixa = QStringLiteral("ISENTO");
    roda(etq);
    const QString erro = QStringLiteral("Parâmetro (LOTE) informado no SQL do Layout de Etiqueta "
                                        "(9206) não previsto na Rotina de Impressão");
    EXPECT_EQ(mensagens(), (QStringList{erro, erro}));
    EXPECT_TRUE(nadaRecebido(*s_generico));
}

TEST_F(Impressao, JobsWithTheSpoolSwitchOff_RunOneAfterTheOther)
{
    layout(9207, CaixaSql, CaixaZpl);
    // a pause long enough for a second job to slip in between, were there no lock
    TGeraEtiquetaTesteira::definePausaAposEtiqueta(std::chrono::milliseconds(150));
    TEtiqueta primeiro = pedido(9207, QStringLiteral("GENERIC"));
    primeiro.qtdEtiquetas = 2;
    primeiro.numeroCaixa = QStringLiteral("ISENTO");
    TEtiqueta segundo = pedido(9207, QStringLiteral("GENERIC"));
    segundo.numeroCaixa = QStringLiteral("B");
    const EtiquetaEmAndamento a = TGeraEtiquetaTesteira::CriarEtq(primeiro, false);
    const EtiquetaEmAndamento b = TGeraEtiquetaTesteira::CriarEtq(segundo, false);
    ASSERT_TRUE(waitUntil([&] { return a.processoTerminado() && b.processoTerminado(); }, 30000));
    // whichever took the lock first, the two labels of the first job are not split
    const QByteArrayList jobs = recebidos(*s_generico, 3);
    const QByteArrayList umAntes{rotulo("ISENTO"), rotulo("ISENTO"), rotulo("B")};
    const QByteArrayList outroAntes{rotulo("B"), rotulo("ISENTO"), rotulo("ISENTO")};
    EXPECT_TRUE(jobs == umAntes || jobs == outroAntes) << jobs.join('|').constData();
}

TEST_F(Impressao, WithAnOperator_TheMessageWaitsForOk)
{
    MensagemEtiqueta::defineSemOperador(false);
    StationConfig config = StationConfig::current();
    config.labelMessageTimeoutMs = 1; // not used with an operator
    StationConfig::setCurrent(config);
    QString visto;
    ModalWatcher operador([&](QWidget *modal) {
        if (auto *form = expectForm<TF_MensagemPadrao>(modal)) {
            visto = form->lblMsg->text();
            form->btnOk->click();
        }
    });
    roda(pedido(4712, QStringLiteral("GENERIC")));
    EXPECT_EQ(visto, QStringLiteral("Verifique a existência do Layout Informado(4712)!"));
    EXPECT_EQ(operador.seen(), 1);
    EXPECT_EQ(mensagens(), QStringList()); // nothing logged with an operator
}

TEST_F(Impressao, Unattended_TheMessageIsLoggedAndClosesItself)
{
    // no one presses Ok: the job ends anyway
    roda(pedido(4713, QStringLiteral("GENERIC")));
    EXPECT_EQ(mensagens(),
              QStringList{QStringLiteral("Verifique a existência do Layout Informado(4713)!")});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A box recorded a moment before its database went away (the server restarting) still gets
// its label: the job waits for the database and prints once it is back.
TEST_F(Impressao, ALabelWhoseDatabaseWentAway_WaitsForItAndIsPrinted)
{
    layout(9210, CaixaSql, CaixaZpl);
    TestDatabase &db = s_base->testDatabase();
    // the cluster's administrator on another database, kept: no new session gets in meanwhile
    const QByteArray adminInfo = "host='" + qgetenv("KORVA_TEST_PGHOST") + "' port='" +
                                 qgetenv("KORVA_TEST_PGPORT") + "' user='" +
                                 qgetenv("KORVA_TEST_PGSUPERUSER") + "' dbname=postgres";
    PGconn *admin = PQconnectdb(adminInfo.constData());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    const auto sql = [admin](const QString &texto) {
        PGresult *r = PQexec(admin, texto.toUtf8().constData());
        const bool ok =
            PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok)
            ADD_FAILURE() << texto.toStdString() << ": " << PQresultErrorMessage(r);
        PQclear(r);
        return ok;
    };
    // the station's session ends and a new one is refused, as while the server restarts
    ASSERT_TRUE(sql(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(db.name())));
    ASSERT_TRUE(sql(
        QStringLiteral("SELECT pg_terminate_backend(%1)").arg(PQbackendPID(s_base->connection()))));

    const EtiquetaEmAndamento job =
        TGeraEtiquetaTesteira::CriarEtq(pedido(9210, QStringLiteral("GENERIC")), false);
    const bool aguardou = waitUntil(
        [&] {
            return !mensagens().filter(QStringLiteral("aguarda a reconexão")).isEmpty() ||
                   job.processoTerminado();
        },
        20000);
    EXPECT_TRUE(sql(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(db.name())));
    PQfinish(admin);
    ASSERT_TRUE(aguardou);

    EXPECT_EQ(recebidos(*s_generico, 1), QByteArrayList{rotulo("00000123025")});
    EXPECT_TRUE(waitUntil([&] { return job.processoTerminado(); }, 30000));
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral(
                               "Banco de dados indisponível: a etiqueta da caixa 00000123025 "
                               "aguarda a reconexão")});
}
