// The reading thread on an "Asuan" line: the station talks to the line's PLC through the OPC
// client library, loaded from the test's folder; the PLC is the simulator of sim/plc.
#include "StationScreen.h"

#include "PlcSimulator.h"

#include "LeiturasCaixa.h"
#include "MessageBoxes.h"
#include "OpcClient.h"
#include "TThreadLeitura.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLibrary>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

namespace {

const QString ERROR_0010 = QString::fromUtf8("ERROR_0010: Não leitura de quantidade de peças");
const QString ERROR_9993 = QString::fromUtf8(
    "ERROR_9993: Erro ao montar estrutura de leitura: Quantidade de tag's divergente");
const QString ERROR_9994 =
    QString::fromUtf8("ERROR_9994: Erro ao buscar nomes da tag's na tabela de parâmetros");
const QString ERROR_9995 =
    QString::fromUtf8("ERROR_9995: Tag referente ao servidor divergente ou não parametrizada");
const QString ERROR_9996 = QString::fromUtf8(
    "ERROR_9996: Tag referente ao identificador de leitura divergente ou não parametrizada");
const QString ERROR_9997 = QString::fromUtf8(
    "ERROR_9997: Tag referente aos dados da balança divergente ou não parametrizada");
const QString Aguardando = QString::fromUtf8("ERP Disponível - Aguardando Retorno...");

// The station, the PLC simulator and the database share a machine that may be busy: the
// waits give them time, and end as soon as the condition holds.
bool espera(const std::function<bool()> &condicao)
{
    return waitUntil(condicao, 30000);
}

// A box of demo line 4: product 1001, the pre-label, pieces, 20.3 kg.
QString caixa(const char *preEtiqueta, const char *pecas = "02")
{
    return QStringLiteral("000001001") + preEtiqueta + "R10" + pecas + "%20300g";
}

// The demo's PLC line (line 4, company 1), its station's tags pointed at the test's PLC.
class ReadingThreadOnAnAsuanLine : public StationScreenTest
{
protected:
    static constexpr int linha = 4;

    void SetUp() override
    {
        m_presenter = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            m_avisos << r.caption + QStringLiteral(" | ") + r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        StationScreenTest::TearDown();
        setMessageBoxPresenter(m_presenter);
        setPastaBibliotecaOpc({});
    }

    static void defineTags(const QString &servidor, const QString &ident, const QString &leitura,
                           const QString &escrita)
    {
        database().execute(
            QStringLiteral("UPDATE korva_pcp.parametro_balanca"
                           " SET plc_tag_server = '%1', plc_tag_identificador = '%2',"
                           " plc_tag_read_item1 = '%3', plc_tag_write_item1 = '%4'"
                           " WHERE estacao = 'ESTACAO01' AND codigo_empresa = 1")
                .arg(servidor, ident, leitura, escrita));
    }
    static void defineTags(const PlcSimulator &plc)
    {
        defineTags(QString::fromLatin1(plc.endpoint()), plc.tag("DTR"), plc.tag("Data"),
                   plc.tag("DSR"));
    }

    TF_ProducaoAutomatizada &inicia()
    {
        TF_ProducaoAutomatizada &screen = showScreen();
        screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
        EXPECT_TRUE(screen.selecionaLinha(linha));
        screen.btnInicioClick();
        return screen;
    }

    // The screen with the real reading thread, started on the line and waiting for a box.
    TF_ProducaoAutomatizada &iniciaEstacao()
    {
        TF_ProducaoAutomatizada &screen = inicia();
        EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
        EXPECT_TRUE(espera([&] { return screen.statusText() == Aguardando; }))
            << screen.statusText().toStdString();
        return screen;
    }

    static bool caixaGravada(const QString &leitura)
    {
        return espera([&] {
            return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                         " WHERE string_plc = $1 AND id_lote_entrada IS NOT NULL"
                         "   AND id_linha_producao = $2",
                         {leitura.toLatin1(), QByteArray::number(linha)}) == 1;
        });
    }

    // The station stopped by itself after a failed start, with the start not to be retried.
    static bool paradaSemReinicio(TF_ProducaoAutomatizada &screen)
    {
        return espera([&] {
                   return !screen.threadAtual() &&
                          screen.startCaption() == QStringLiteral("Iniciar") &&
                          screen.statusText() == QStringLiteral("Parado");
               }) &&
               screen.vErroThread && !screen.vReiniciaThread;
    }

    static long long linhasDeErro(const QString &erro, int idLinha)
    {
        return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                     " WHERE mensagem_erro = $1 AND id_linha_producao = $2"
                     "   AND id_pre_etiqueta IS NULL AND id_lote_entrada IS NULL",
                     {erro.toUtf8(), QByteArray::number(idLinha)});
    }

    QStringList m_avisos;
    MessageBoxPresenter m_presenter;
};

TEST_F(ReadingThreadOnAnAsuanLine, ABoxOfThePlc_IsRecorded_AndAcknowledged)
{
    const QString leitura = caixa("4000000115");
    PlcSimulator plc({leitura});
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();

    EXPECT_TRUE(caixaGravada(leitura));
    EXPECT_TRUE(plc.waitForLine("taken 1")); // the station cleared data-ready
    EXPECT_TRUE(espera([&] { return screen.statusText() == Aguardando; }));
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    const QStringList log = screen.monitorLines();
    for (const QString &linha :
         {QStringLiteral("String Lida Atual = ") + leitura,
          QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + leitura,
          QStringLiteral("DSR: ") + plc.tag("DSR") + QStringLiteral(" = 1"),
          QStringLiteral("DSR: ") + plc.tag("DSR") + QStringLiteral(" = 0"),
          QStringLiteral("DTR: ") + plc.tag("Data") + QStringLiteral(" = 0")})
        EXPECT_FALSE(log.filter(QStringLiteral(": ") + linha).isEmpty())
            << linha.toStdString() << "\n"
            << log.join('\n').toStdString();
}

// A PLC that presents the last box's words again waits for their acknowledgement as for any
// box: without it the line stands.
TEST_F(ReadingThreadOnAnAsuanLine, TheLastBoxPresentedAgain_IsAcknowledgedAgain_WithoutASecondRow)
{
    const QString leitura = caixa("4000000116");
    const QString seguinte = caixa("4000000101");
    PlcSimulator plc({leitura, leitura, seguinte});
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();

    ASSERT_TRUE(caixaGravada(leitura));
    EXPECT_TRUE(plc.waitForLine("taken 2")) << screen.monitorLines().join('\n').toStdString();
    EXPECT_TRUE(caixaGravada(seguinte)) << screen.monitorLines().join('\n').toStdString();
    // both presentations read (the log reaches the screen queued)
    EXPECT_TRUE(espera([&] {
        return screen.monitorLines()
                   .filter(QStringLiteral(": String Lida Atual = ") + leitura)
                   .size() == 2;
    })) << screen.monitorLines().join('\n').toStdString();
    EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = $1",
                    leitura.toLatin1()),
              1);
    EXPECT_FALSE(screen.vErroThread);
}

// A PLC may refuse a write (busy, a transient fault): the station writes it again until the
// PLC takes it, instead of leaving the line standing until the next restart.
TEST_F(ReadingThreadOnAnAsuanLine, ARefusedWrite_IsWrittenAgain_AndTheBoxesFlow)
{
    const struct
    {
        const char *tag;
        int vezes;
        const char *primeira, *segunda;
    } casos[] = {
        {"DTR", 1, "4000000102", "4000000103"}, // the acknowledgement
        {"DTR", 3, "4000000104", "4000000105"},
        {"DSR", 1, "4000000106", "4000000107"}, // ready, and then the acknowledgement's "0"
        {"DSR", 2, "4000000108", "4000000109"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(std::string(caso.tag) + " refused " + std::to_string(caso.vezes));
        const QString primeira = caixa(caso.primeira);
        const QString segunda = caixa(caso.segunda);
        PlcSimulator plc({primeira, segunda});
        ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
        plc.refuse(QString::fromLatin1(caso.tag), caso.vezes);
        defineTags(plc);
        TF_ProducaoAutomatizada &screen = inicia();

        EXPECT_TRUE(plc.waitForLine(QStringLiteral("refused ") + caso.tag));
        EXPECT_TRUE(caixaGravada(primeira)) << screen.monitorLines().join('\n').toStdString();
        EXPECT_TRUE(caixaGravada(segunda)) << screen.monitorLines().join('\n').toStdString();
        EXPECT_TRUE(plc.waitForLine("taken 2"));
        EXPECT_TRUE(espera([&] {
            return !screen.monitorLines()
                        .filter(QString::fromUtf8("Escrita não aceita pelo PLC, repetindo: ") +
                                plc.tag(QString::fromLatin1(caso.tag)))
                        .isEmpty();
        })) << screen.monitorLines().join('\n').toStdString();
        EXPECT_FALSE(screen.vErroThread);
        StationScreenTest::TearDown();
    }
}

// Tags as PLCs name them: in any script (OPC UA names are UTF-8), with numeric node ids, and
// the data words as one array node.
TEST_F(ReadingThreadOnAnAsuanLine, BoxesAreRead_WhateverTheShapeAndScriptOfThePlcsTags)
{
    const struct
    {
        const char *linhaPlc;
        PlcSimulator::Shape forma;
        const char *preEtiqueta;
    } casos[] = {
        {"Balança", PlcSimulator::Shape::Words, "4000000110"},
        {"Balança", PlcSimulator::Shape::Array, "4000000111"},
        {"Line1", PlcSimulator::Shape::Numeric, "4000000112"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.linhaPlc + std::string(" ") + std::to_string(int(caso.forma)));
        const QString leitura = caixa(caso.preEtiqueta);
        PlcSimulator plc({leitura}, QString::fromUtf8(caso.linhaPlc), caso.forma);
        ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
        defineTags(plc);
        TF_ProducaoAutomatizada &screen = inicia();

        EXPECT_TRUE(caixaGravada(leitura)) << screen.monitorLines().join('\n').toStdString();
        EXPECT_TRUE(plc.waitForLine("taken 1"));
        EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
        EXPECT_FALSE(screen.vErroThread);
        StationScreenTest::TearDown();
    }
}

// Every call to a PLC may wait for the library's time-out. The screen makes none: its status
// steps and its stop take no lock such a call holds, so a PLC that holds its answers never
// holds the screen.
TEST_F(ReadingThreadOnAnAsuanLine, APlcThatHoldsItsAnswers_NeverHoldsTheScreen)
{
    // a held call then lasts far longer than any step of the screen could
    constexpr int tempoLimiteOpc = 20000;
    QLibrary biblioteca(QCoreApplication::applicationDirPath() + "/" OPC_CLIENT_LIBRARY);
    ASSERT_TRUE(biblioteca.load()) << biblioteca.errorString().toStdString();
    const auto defineTempoLimite =
        reinterpret_cast<decltype(&SetOPCTimeout)>(biblioteca.resolve("SetOPCTimeout"));
    ASSERT_TRUE(defineTempoLimite);
    defineTempoLimite(tempoLimiteOpc);
    const auto restaura = qScopeGuard([&] { defineTempoLimite(5000); });

    const QString primeira = caixa("4000000113");
    PlcSimulator plc({primeira});
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    ASSERT_TRUE(caixaGravada(primeira));
    QPointer<ReadingThread> thread = screen.threadAtual();

    plc.hold();
    QElapsedTimer relogio;
    relogio.start();
    screen.btnInicioClick(); // the stop: status, "0" for the line, the links released
    const qint64 parada = relogio.elapsed();
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
    EXPECT_LT(parada, tempoLimiteOpc / 2) << "the stop waited for the held PLC";

    // answered again, the PLC lets the thread end, and a new start takes the next box
    plc.release();
    EXPECT_TRUE(espera([&] { return !thread; }));
    const QString segunda = caixa("4000000114");
    plc.queueBox(segunda);
    screen.btnInicioClick();
    EXPECT_TRUE(caixaGravada(segunda)) << screen.monitorLines().join('\n').toStdString();
}

TEST_F(ReadingThreadOnAnAsuanLine, ABoxWithoutPieceCount_IsAnErrorRow_AndTheStationGoesOn)
{
    const QString semPecas = caixa("4000000117", "00");
    const QString seguinte = caixa("4000000118");
    PlcSimulator plc({semPecas, seguinte});
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();

    EXPECT_TRUE(espera([&] {
        return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                     " WHERE string_plc = $1 AND mensagem_erro = $2 AND id_lote_entrada IS NULL",
                     {semPecas.toLatin1(), ERROR_0010.toUtf8()}) == 1;
    })) << screen.monitorLines().join('\n').toStdString();
    EXPECT_TRUE(caixaGravada(seguinte)) << screen.monitorLines().join('\n').toStdString();
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
}

// The GUI thread may be busy while the line runs: the boxes flow all the same, as the step
// acknowledges each box itself. The PLC replaces its words as soon as it sees the
// acknowledgement: read again before it, the station would take a mix of two boxes.
TEST_F(ReadingThreadOnAnAsuanLine, ABoxIsNotReadAgainBeforeItsAcknowledgement_SoTwoBoxesNeverMix)
{
    const QString primeira = caixa("4000000123");
    const QString segunda = caixa("4000000124", "03");
    PlcSimulator plc({primeira, segunda});
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();

    // a busy GUI thread: no events until the first box is recorded, and a while after
    QDeadlineTimer prazo(30000);
    while (!prazo.hasExpired() &&
           conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = $1",
                 primeira.toLatin1()) == 0)
        QThread::msleep(20);
    QThread::msleep(2000); // past the label's pause, into the next reads

    EXPECT_TRUE(caixaGravada(primeira)) << screen.monitorLines().join('\n').toStdString();
    EXPECT_TRUE(caixaGravada(segunda)) << screen.monitorLines().join('\n').toStdString();
    // two rows with these pre-labels, none with a mix of the two boxes
    EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                    " WHERE string_plc LIKE '%4000000123%' OR string_plc LIKE '%4000000124%'"),
              2);
    // the log lines queued meanwhile reach the screen
    QStringList linhas;
    const auto ehConfirmacao = [](const QString &l) {
        return l.contains(QStringLiteral("DTR: ")) && l.endsWith(QStringLiteral(" = 0"));
    };
    EXPECT_TRUE(espera([&] {
        linhas = screen.monitorLines();
        return std::any_of(linhas.begin(), linhas.end(), ehConfirmacao);
    })) << linhas.join('\n').toStdString();
    const auto confirmacao = std::find_if(linhas.begin(), linhas.end(), ehConfirmacao);
    ASSERT_NE(confirmacao, linhas.end()) << linhas.join('\n').toStdString();
    EXPECT_EQ(std::count_if(
                  linhas.begin(), confirmacao,
                  [](const QString &l) { return l.endsWith(QStringLiteral("Try Balança DATA")); }),
              1)
        << linhas.join('\n').toStdString();
}

TEST_F(ReadingThreadOnAnAsuanLine, StoppingWhileWaitingForDataReady_EndsTheThreadAndWritesNothing)
{
    PlcSimulator plc;
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    QPointer<ReadingThread> thread = screen.threadAtual();
    const long long antes = linhasProducao();

    screen.btnInicioClick();

    EXPECT_TRUE(espera([&] { return !thread; }));
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
    EXPECT_EQ(linhasProducao(), antes);
    EXPECT_FALSE(screen.vErroThread);
    // the next start connects again and takes a box
    const QString leitura = caixa("4000000119");
    plc.queueBox(leitura);
    screen.btnInicioClick();
    EXPECT_TRUE(caixaGravada(leitura));
}

TEST_F(ReadingThreadOnAnAsuanLine, WithoutTheLibrary_TheStartFailsWith9994_AndARowOfTheLine)
{
    PlcSimulator plc;
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    QTemporaryDir vazia;
    setPastaBibliotecaOpc(vazia.path());

    TF_ProducaoAutomatizada &screen = inicia();

    EXPECT_TRUE(paradaSemReinicio(screen));
    EXPECT_EQ(linhasDeErro(ERROR_9994, linha), 1);
    EXPECT_FALSE(screen.monitorLines()
                     .filter(QString::fromUtf8("Ocorreu uma falha na carga da biblioteca "
                                               "dinâmica \"libopcclient.so\"!"))
                     .isEmpty())
        << screen.monitorLines().join('\n').toStdString();
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
}

TEST_F(ReadingThreadOnAnAsuanLine, AServerThatRefuses_IsAWarning_AndTheStationStops)
{
    PlcSimulator plc;
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    const long long antes = linhasProducao();
    plc.kill(); // nothing listens on its port any more

    TF_ProducaoAutomatizada &screen = inicia();

    EXPECT_EQ(m_avisos, QStringList{QString::fromUtf8(".:: Advertência ::. | ") + ERROR_9995});
    EXPECT_TRUE(paradaSemReinicio(screen));
    EXPECT_EQ(linhasProducao(), antes); // no row for a refused connection
}

TEST_F(ReadingThreadOnAnAsuanLine, AnItemTheServerDoesNotHave_FailsTheStartWithItsRow)
{
    PlcSimulator plc;
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    const struct
    {
        QString ident, leitura;
        const QString &erro;
        int linha; // of the row: the screen's line, or none known yet (0)
    } casos[] = {
        {plc.tag("NoSuchTag"), plc.tag("Data"), ERROR_9996, 0},
        {plc.tag("DTR"), plc.tag("NoSuchArray"), ERROR_9993, linha},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.erro.toStdString());
        defineTags(QString::fromLatin1(plc.endpoint()), caso.ident, caso.leitura, plc.tag("DSR"));
        const long long antes = linhasDeErro(caso.erro, caso.linha);

        TF_ProducaoAutomatizada &screen = inicia();

        EXPECT_TRUE(paradaSemReinicio(screen));
        EXPECT_EQ(linhasDeErro(caso.erro, caso.linha), antes + 1);
        EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
        StationScreenTest::TearDown();
    }
}

TEST_F(ReadingThreadOnAnAsuanLine, ACharacterCodeThatIsNoCharacter_Is9997_AndTheStationGoesOn)
{
    PlcSimulator plc;
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    // no box was read yet: the row names no line
    const auto linhas9997 = [] {
        return conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE mensagem_erro = $1",
                     ERROR_9997.toUtf8());
    };
    const long long antes = linhas9997();

    plc.set(QStringLiteral("Data[0]"), -1);
    plc.set(QStringLiteral("DTR"), 1);

    EXPECT_TRUE(espera([&] { return linhas9997() == antes + 1; }))
        << screen.monitorLines().join('\n').toStdString();
    // the PLC corrects its words: the next box is recorded, and the outage made one row
    plc.set(QStringLiteral("DTR"), 0);
    const QString leitura = caixa("4000000120");
    plc.queueBox(leitura);
    EXPECT_TRUE(caixaGravada(leitura));
    EXPECT_EQ(linhas9997(), antes + 1);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
}

TEST_F(ReadingThreadOnAnAsuanLine, APlcSwitchedOffAndOnAgain_IsOneRow_AndBoxesFlowAgain)
{
    const QString primeira = caixa("4000000121");
    PlcSimulator plc({primeira});
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    ASSERT_TRUE(caixaGravada(primeira));
    const long long antes = linhasDeErro(ERROR_9996, linha);

    plc.kill();
    EXPECT_TRUE(espera([&] { return linhasDeErro(ERROR_9996, linha) == antes + 1; }));
    ASSERT_TRUE(plc.restart()) << plc.errors().toStdString();

    // the station opens a new session and raises ready on it: the PLC feeds the next box
    const QString segunda = caixa("4000000122");
    plc.queueBox(segunda);
    EXPECT_TRUE(caixaGravada(segunda)) << screen.monitorLines().join('\n').toStdString();
    EXPECT_EQ(linhasDeErro(ERROR_9996, linha), antes + 1);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    EXPECT_TRUE(espera([&] {
        return !screen.monitorLines()
                    .filter(QString::fromUtf8("conexão com o servidor OPC restabelecida"))
                    .isEmpty();
    }));
}

} // namespace
