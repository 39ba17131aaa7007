// Owed labels and physical labels: a label a printer took is delivered once whatever fails
// after it, a label is claimed by one session, a station clears only its own, and the
// printers close promptly with a job or its message in hand.
#include "EtiquetaDevida.h"
#include "DatabaseError.h"
#include "ImpressaoFixture.h"
#include "ImpressoraEtiquetas.h"
#include "LayoutEtiqueta.h"
#include "ModalWatcher.h"
#include "TF_EtiquetasDevidas.h"
#include "TF_MensagemPadrao.h"
#include "VerificaImpressora.h"

#include <QTableWidget>
#include <QTcpServer>
#include <libpq-fe.h>
#include <sys/stat.h>

namespace {

const QString CaixaSql = QStringLiteral("SELECT CAST(:NUMERO_CAIXA AS text) AS numero_caixa");
const QString CaixaZpl = QStringLiteral("^XA^FD<<NUMERO_CAIXA>>^FS^XZ");

QByteArray rotulo(const QByteArray &numero)
{
    return "^XA^FD" + numero + "^FS^XZ";
}

const QString Estacao = QStringLiteral("ESTACAO01");

} // namespace

class EtiquetaDevidaTest : public Impressao
{
protected:
    // A box row and the label it owes, as the box's transaction writes them, claimed by the
    // station's session as the transaction does.
    TEtiqueta devida(double id, double idLayout, const QString &porta)
    {
        executa(QStringLiteral("INSERT INTO korva_pcp.lote_entrada (id_lote_entrada, numero_caixa)"
                               " VALUES (%1, 'CX%1')")
                    .arg(id));
        TEtiqueta etq = pedido(idLayout, porta);
        etq.numeroCaixa = QStringLiteral("CX%1").arg(id);
        etq.idEtiquetaDevida = id;
        Query insert;
        insert.setSql(QString::fromUtf8(EtiquetaDevida::SqlRegistra));
        EtiquetaDevida::registra(insert, Estacao, etq);
        return etq;
    }
    static int devidas(double id)
    {
        Query q;
        q.setSql(QStringLiteral("SELECT count(*) FROM korva_pcp.etiqueta_devida"
                                " WHERE id_lote_entrada = %1 AND dispensada_em IS NULL")
                     .arg(id));
        q.open();
        return q.value(0).toInt();
    }
    static QString motivo(double id)
    {
        Query q;
        q.setSql(QStringLiteral("SELECT motivo FROM korva_pcp.etiqueta_devida"
                                " WHERE id_lote_entrada = %1")
                     .arg(id));
        q.open();
        return q.eof() ? QString() : q.value(0).toString();
    }
    // A session of its own on the test database: another station process of the same name.
    static PGconn *outraSessao()
    {
        PGconn *c = s_base->testDatabase().connect(true);
        EXPECT_EQ(PQstatus(c), CONNECTION_OK);
        return c;
    }
    static QString naSessao(PGconn *c, const QString &sql)
    {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        const QString v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                              ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                              : QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        return v;
    }
};

// Whatever fails once the printer has the label (the layout's use stamp, the database going
// away at that moment, the rows after the first), the box has one label and owes none.
TEST_F(EtiquetaDevidaTest, ALabelThePrinterTook_IsDeliveredOnce_WhateverFailsAfterIt)
{
    executa(QStringLiteral(
        "CREATE OR REPLACE FUNCTION teste_falha_carimbo() RETURNS trigger LANGUAGE plpgsql AS $$"
        " BEGIN"
        "   IF NEW.id_layout_exp IN (9341, 9343) THEN RAISE EXCEPTION 'carimbo recusado'; END IF;"
        "   IF NEW.id_layout_exp = 9342 THEN PERFORM pg_terminate_backend(pg_backend_pid()); END "
        "IF;"
        "   RETURN NEW;"
        " END $$;"
        " DROP TRIGGER IF EXISTS falha_carimbo ON korva_ven.layout_exp;"
        " CREATE TRIGGER falha_carimbo BEFORE UPDATE ON korva_ven.layout_exp"
        " FOR EACH ROW EXECUTE FUNCTION teste_falha_carimbo()"));
    layout(9341, CaixaSql, CaixaZpl);
    layout(9342, CaixaSql, CaixaZpl);
    layout(9343,
           QStringLiteral("SELECT 'r' || n || CAST(:NUMERO_CAIXA AS text) AS numero_caixa"
                          " FROM generate_series(1, 2) n"),
           CaixaZpl);
    const struct
    {
        const char *caso;
        double idLayout;
        QByteArray rotulo;
    } casos[] = {
        {"the use stamp fails", 9341, rotulo("CX7341")},
        {"the database goes away at the stamp", 9342, rotulo("CX7342")},
        {"the first row's stamp fails in a two-row layout", 9343, rotulo("r1CX7343")},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        const double id = c.idLayout - 2000;
        const int antes = s_generico->captura.jobCount();
        const TEtiqueta etq = devida(id, c.idLayout, QStringLiteral("GENERIC"));
        const EtiquetaEmAndamento job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
        ASSERT_TRUE(waitUntil([&] { return job.processoTerminado(); }, 30000));
        EXPECT_TRUE(job.impressa());
        waitUntil([&] { return s_generico->captura.jobCount() > antes; }, 20000);
        waitUntil([] { return false; }, 500); // a second label would have arrived by now
        EXPECT_EQ(s_generico->captura.jobs().mid(antes), QByteArrayList{c.rotulo});
        EXPECT_EQ(devidas(id), 0);
    }
    executa(QStringLiteral("DROP TRIGGER falha_carimbo ON korva_ven.layout_exp"));
    EXPECT_EQ(mensagens().filter(QStringLiteral("carimbo recusado")).size(), 2)
        << mensagens().join('|').toStdString();
}

// Two processes of one station name (one per line) share the station's owed labels: the one
// whose session claimed a label prints it, the other never does; a session that ends lets go.
TEST_F(EtiquetaDevidaTest, AnOwedLabel_IsPrintedByTheSessionThatClaimedIt_Only)
{
    layout(9310, CaixaSql, CaixaZpl);
    const TEtiqueta etq = devida(7310, 9310, QStringLiteral("GENERIC"));
    PGconn *outra = outraSessao();
    EXPECT_EQ(naSessao(outra, QStringLiteral(
                                  "SELECT korva_pcp.reclama_etiqueta_devida(7310, 'ESTACAO01')")),
              QStringLiteral("f"))
        << "the box's own transaction claimed it";
    EtiquetaDevida::falha(QStringLiteral("Data_Base"), 7310, Estacao, QStringLiteral("teste"));
    EXPECT_EQ(naSessao(outra, QStringLiteral(
                                  "SELECT korva_pcp.reclama_etiqueta_devida(7310, 'ESTACAO01')")),
              QStringLiteral("t"));

    EtiquetaEmAndamento job = LayoutEtiqueta::reimprimeDevida(QStringLiteral("Data_Base"), 7310,
                                                              Estacao, QStringLiteral("GENERIC"));
    ASSERT_TRUE(job.iniciada());
    job.aguarda();
    EXPECT_FALSE(job.impressa()) << "the other process prints it";
    EXPECT_TRUE(nadaRecebido(*s_generico));
    EXPECT_EQ(devidas(7310), 1);

    const int outraPid = PQbackendPID(outra);
    PQfinish(outra); // that process ends: its claim goes with its session
    ASSERT_TRUE(waitUntil([&] {
        Query q;
        q.setSql(
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(outraPid));
        q.open();
        return q.value(0).toInt() == 0;
    }));
    job = LayoutEtiqueta::reimprimeDevida(QStringLiteral("Data_Base"), 7310, Estacao,
                                          QStringLiteral("GENERIC"));
    ASSERT_TRUE(job.iniciada());
    job.aguarda();
    EXPECT_TRUE(job.impressa());
    EXPECT_EQ(recebidos(*s_generico, 1), QByteArrayList{rotulo(etq.numeroCaixa.toLatin1())});
    EXPECT_EQ(devidas(7310), 0);
    EXPECT_FALSE(LayoutEtiqueta::reimprimeDevida(QStringLiteral("Data_Base"), 7310, Estacao,
                                                 QStringLiteral("GENERIC"))
                     .iniciada())
        << "printed: owed no more";
}

// A station changes its own station's owed labels only, and only through its functions.
TEST_F(EtiquetaDevidaTest, AStation_ClearsOrSetsAsideItsOwnStationsLabelsOnly)
{
    layout(9311, CaixaSql, CaixaZpl);
    devida(7311, 9311, QStringLiteral("GENERIC"));
    EtiquetaDevida::falha(QStringLiteral("Data_Base"), 7311, Estacao, QStringLiteral("teste"));

    Query apaga;
    apaga.setSql(
        QStringLiteral("DELETE FROM korva_pcp.etiqueta_devida WHERE id_lote_entrada = 7311"));
    EXPECT_THROW(apaga.execSql(), DatabaseError) << "no DELETE of the station's own";
    EXPECT_FALSE(EtiquetaDevida::dispensa(QStringLiteral("Data_Base"), 7311,
                                          QStringLiteral("ESTACAO02"), QStringLiteral("outra")));
    EXPECT_TRUE(EtiquetaDevida::quita(QStringLiteral("Data_Base"), 7311,
                                      QStringLiteral("ESTACAO02"), 10, [] { return false; }));
    EXPECT_EQ(devidas(7311), 1) << "another station's name changes nothing";
    EXPECT_EQ(
        EtiquetaDevida::lista(QStringLiteral("Data_Base"), QStringLiteral("ESTACAO02")).size(), 0);

    const QList<EtiquetaDevida::Devida> lista =
        EtiquetaDevida::lista(QStringLiteral("Data_Base"), Estacao);
    ASSERT_EQ(lista.size(), 1);
    EXPECT_EQ(lista[0].numeroCaixa, QStringLiteral("CX7311"));
    EXPECT_EQ(lista[0].motivo, QStringLiteral("teste"));
    EXPECT_TRUE(EtiquetaDevida::dispensa(QStringLiteral("Data_Base"), 7311, Estacao,
                                         QStringLiteral("caixa reetiquetada à mão")));
    EXPECT_EQ(devidas(7311), 0);
    EXPECT_TRUE(EtiquetaDevida::lista(QStringLiteral("Data_Base"), Estacao).isEmpty());
}

// A label no printer took stays owed with the reason: a device nobody reads (a pipe without a
// reader) fails at once instead of holding the printer, and the next label goes on.
TEST_F(EtiquetaDevidaTest, ADeviceThatCannotTakeTheLabel_FailsAtOnce_AndTheLabelStaysOwed)
{
    layout(9312, CaixaSql, CaixaZpl);
    const QString fifo = arquivo("fila");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const TEtiqueta etq = devida(7312, 9312, fifo);
    const EtiquetaEmAndamento job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
    ASSERT_TRUE(waitUntil([&] { return job.processoTerminado(); }, 20000));
    EXPECT_FALSE(job.impressa());
    EXPECT_EQ(devidas(7312), 1);
    const QString esperado =
        QStringLiteral("Problemas ao abrir a porta ") + fifo + QStringLiteral(" da impressora !");
    EXPECT_EQ(motivo(7312), esperado);
    EXPECT_EQ(mensagens(), QStringList{esperado});

    const QString outra = arquivo("zebra");
    roda(pedido(9312, outra));
    EXPECT_EQ(conteudo(outra), rotulo("00000123025") + "\r\n");
}

// The route of a network label printer without a spooler: the raw bytes over TCP, taken once
// written; a printer that does not answer is a failure that names the port.
TEST_F(EtiquetaDevidaTest, ASocketPort_WritesTheLabelToTheNetworkPrinter)
{
    layout(9313, CaixaSql, CaixaZpl);
    PrinterCapture impressora;
    const QString porta = impressora.deviceUri();
    ASSERT_TRUE(porta.startsWith(QLatin1String("socket://")));
    TEtiqueta etq = pedido(9313, porta);
    etq.numeroCaixa = QStringLiteral("ISENTO");
    etq.qtdEtiquetas = 2;
    roda(etq);
    ASSERT_TRUE(waitUntil([&] { return impressora.jobCount() >= 2; }, 20000));
    EXPECT_EQ(impressora.jobs(),
              (QByteArrayList{rotulo("ISENTO") + "\r\n", rotulo("ISENTO") + "\r\n"}));
    EXPECT_EQ(VerificaImpressora(true, porta), QString());

    QTcpServer fechado;
    ASSERT_TRUE(fechado.listen(QHostAddress::LocalHost, 0));
    const QString semImpressora = QStringLiteral("socket://127.0.0.1:%1").arg(fechado.serverPort());
    fechado.close();
    roda(pedido(9313, semImpressora));
    EXPECT_EQ(mensagens(), QStringList{QStringLiteral("Problemas ao abrir a porta ") +
                                       semImpressora + QStringLiteral(" da impressora !")});
}

// A station quitting with a label job waiting on its operator's message does not wait for
// the message: the job ends, and the printers close, at once.
TEST_F(EtiquetaDevidaTest, ClosingThePrinters_EndsAJobWaitingOnItsMessage)
{
    MensagemEtiqueta::defineSemOperador(false);
    EtiquetaEmAndamento job;
    bool fechouComAMensagem = false;
    ModalWatcher operador([&](QWidget *modal) {
        if (!fechouComAMensagem) {
            ImpressoraEtiquetas::encerra(std::chrono::seconds(5)); // the station quits now
            fechouComAMensagem = job.processoTerminado();
        }
        modal->close();
    });
    job = TGeraEtiquetaTesteira::CriarEtq(pedido(4790, QStringLiteral("GENERIC")), false);
    EXPECT_TRUE(waitUntil([&] { return operador.seen() > 0 && job.processoTerminado(); }, 20000));
    EXPECT_TRUE(fechouComAMensagem);
    // jobs after the close are dropped at once, not left waiting
    const EtiquetaEmAndamento depois =
        TGeraEtiquetaTesteira::CriarEtq(pedido(4790, QStringLiteral("GENERIC")), false);
    EXPECT_TRUE(depois.processoTerminado());
    ImpressoraEtiquetas::reabre();
    MensagemEtiqueta::defineSemOperador(true);
}

// A printer setting that cannot work is said before the first box.
TEST(VerificaImpressoraTest, APrinterSettingThatCannotWork_IsNamed)
{
    QTemporaryDir pasta;
    const QString existente = pasta.filePath(QStringLiteral("LPT1"));
    QFile(existente).open(QIODevice::WriteOnly);
    const struct
    {
        const char *caso;
        bool temParametros;
        QString porta;
        const char *inicio; // of the problem; empty: none
    } casos[] = {
        {"no parameter row", false, QStringLiteral("GENERIC"), "A estação não tem parâmetros"},
        {"no port", true, QStringLiteral("  "), "A estação não tem porta de impressora"},
        {"an existing device", true, existente, ""},
        {"a queue's name typed as the port", true, QStringLiteral("Zebra_ZT410"),
         "A porta Zebra_ZT410 não é uma rota de impressão"},
        {"a network printer", true, QStringLiteral("socket://10.0.0.5:9100"), ""},
        {"a network printer without a host", true, QStringLiteral("socket://"),
         "A porta socket:// não é um endereço válido"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        const QString problema = VerificaImpressora(c.temParametros, c.porta);
        if (*c.inicio == '\0')
            EXPECT_EQ(problema, QString());
        else
            EXPECT_TRUE(problema.startsWith(QString::fromUtf8(c.inicio))) << problema.toStdString();
    }
}

// The operator's list: the station's owed labels with box, time and reason; a reprint to the
// printer as it is now, a label set aside with a reason, each logged.
TEST_F(EtiquetaDevidaTest, TheOperatorsList_ReprintsOrSetsAsideEachOwedLabel)
{
    layout(9314, CaixaSql, CaixaZpl);
    executa(QStringLiteral("DELETE FROM korva_pcp.etiqueta_devida")); // earlier tests' rows
    devida(7314, 9314, arquivo("antiga")); // the port it had when recorded
    devida(7315, 9314, arquivo("antiga"));
    EtiquetaDevida::falha(QStringLiteral("Data_Base"), 7314, Estacao, QStringLiteral("sem papel"));
    EtiquetaDevida::falha(QStringLiteral("Data_Base"), 7315, Estacao, QStringLiteral("sem papel"));
    QStringList log;
    TF_EtiquetasDevidas lista(Estacao, QStringLiteral("GENERIC"),
                              [&](const QString &l) { log << l; });
    ASSERT_EQ(lista.grade()->rowCount(), 2);
    EXPECT_EQ(lista.grade()->item(0, 0)->text(), QStringLiteral("CX7314"));
    EXPECT_EQ(lista.grade()->item(0, 2)->text(), QStringLiteral("sem papel"));

    lista.grade()->selectRow(0);
    lista.btnReimprimir()->click();
    EXPECT_EQ(recebidos(*s_generico, 1), QByteArrayList{rotulo("CX7314")}) << "today's port";
    EXPECT_TRUE(waitUntil([&] { return devidas(7314) == 0; }, 20000));
    lista.atualiza();
    ASSERT_EQ(lista.grade()->rowCount(), 1);

    lista.perguntaMotivo = [] { return QStringLiteral("etiquetada à mão"); };
    lista.grade()->selectRow(0);
    lista.btnDispensar()->click();
    EXPECT_EQ(lista.grade()->rowCount(), 0);
    EXPECT_EQ(devidas(7315), 0);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(s_generico->captura.jobCount() - s_generico->marca, 1) << "set aside: not printed";
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("Etiqueta devida reimpressa pelo operador: caixa CX7314"),
                           QStringLiteral("Etiqueta devida dispensada pelo operador: caixa CX7315 "
                                          "(etiquetada à mão)")}));
}

// A label its layout can never make (no layout, a layout without its SQL) is not owed: the
// reason stays with the box, and nothing waits to print it.
TEST_F(EtiquetaDevidaTest, ALabelItsLayoutCanNeverMake_IsNotOwed_AndKeepsTheReason)
{
    layout(9316, QString(), CaixaZpl);
    const struct
    {
        const char *caso;
        double id, idLayout;
        const char *motivo;
    } casos[] = {
        {"no layout", 7316, 4791,
         "etiqueta impossível: Verifique a existência do Layout Informado(4791)!"},
        {"a layout without its SQL", 7317, 9316,
         "etiqueta impossível: O campo Comando SQL do Layout Etiqueta (9316) está vazio. Por favor "
         "verifique."},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        const EtiquetaEmAndamento job = TGeraEtiquetaTesteira::CriarEtq(
            devida(c.id, c.idLayout, QStringLiteral("GENERIC")), false);
        job.aguarda();
        EXPECT_FALSE(job.impressa());
        EXPECT_EQ(devidas(c.id), 0);
        Query q;
        q.setSql(QStringLiteral("SELECT motivo_dispensa FROM korva_pcp.etiqueta_devida"
                                " WHERE id_lote_entrada = %1")
                     .arg(c.id));
        q.open();
        EXPECT_EQ(q.value(0).toString(), QString::fromUtf8(c.motivo));
    }
    EXPECT_TRUE(nadaRecebido(*s_generico));
}
