// The reading thread on an "Asuan" line: the station talks to the line's PLC through the OPC
// client library, loaded from the test's folder; the PLC is the simulator of sim/plc.
#include "StationScreen.h"

#include "PlcSimulator.h"

#include "LeiturasCaixa.h"
#include "MessageBoxes.h"
#include "TThreadLeitura.h"

#include <QDeadlineTimer>
#include <QPointer>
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

TEST_F(ReadingThreadOnAnAsuanLine, TheSameDataPresentedAgain_IsNotASecondBox)
{
    const QString leitura = caixa("4000000116");
    PlcSimulator plc({leitura, leitura});
    ASSERT_TRUE(plc.started()) << plc.errors().toStdString();
    defineTags(plc);
    TF_ProducaoAutomatizada &screen = iniciaEstacao();

    ASSERT_TRUE(caixaGravada(leitura));
    ASSERT_TRUE(plc.waitForLine("box 2"));
    // the station has read the second presentation and let it be
    EXPECT_TRUE(espera([&] {
        return screen.monitorLines()
                   .filter(QStringLiteral(": String Lida Atual = ") + leitura)
                   .size() >= 2;
    })) << screen.monitorLines().join('\n').toStdString();
    EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = $1",
                    leitura.toLatin1()),
              1);
    EXPECT_FALSE(screen.vErroThread);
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

// The acknowledgement is written on the GUI thread, which may be busy when the cycle is done
// with a box: the PLC still shows that box, and replaces its words as soon as it sees the
// acknowledgement. Read meanwhile, the station would take a mix of two boxes.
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
    const QStringList linhas = screen.monitorLines();
    const auto confirmacao = std::find_if(linhas.begin(), linhas.end(), [](const QString &l) {
        return l.contains(QStringLiteral("DTR: ")) && l.endsWith(QStringLiteral(" = 0"));
    });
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
    EXPECT_FALSE(screen.monitorLines()
                     .filter(QString::fromUtf8("conexão com o servidor OPC restabelecida"))
                     .isEmpty());
}

} // namespace
