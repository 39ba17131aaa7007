// The reading thread on an "Aplipack" line: the station connects to the controller, which
// the test plays as a TCP server on 127.0.0.1.
#include "StationScreen.h"

#include "ControllerServer.h"

#include "MessageBoxes.h"
#include "PgProxy.h"
#include "TThreadLeitura.h"

#include <QPointer>

namespace {

const QString ERROR_0002 = QString::fromUtf8("ERROR_0002: Não leitura de peso na balança");
const QString ERROR_0004 =
    QString::fromUtf8("ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)");
const QString ERROR_0023 = QString::fromUtf8("ERROR_0023: Não leitura de pré-etiqueta na Aplipack");
const QString Aguardando =
    QString::fromUtf8("ERP Disponível - Aguardando Retorno Server Aplipack...");

// A message of the controller: the pre-label's id_alfa, product 1001, pieces field "002",
// the kilograms.
QByteArray mensagem(const char *idAlfa, const char *peso = "20.30")
{
    return QByteArray("01") + idAlfa + " 001001002 " + peso;
}

class ReadingThreadOnAnAplipackLine : public StationScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_controlador.listen());
        // demo line 2 is the "Aplipack" line
        database().execute(
            QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1,"
                           " host_automatizacao = '127.0.0.1' WHERE id_linha_producao = 2")
                .arg(m_controlador.port()));
        m_presenter = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            m_avisos << r.caption + QStringLiteral(" | ") + r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        StationScreenTest::TearDown();
        setMessageBoxPresenter(m_presenter);
    }

    // The screen with the real reading thread, started on the line; the station has
    // connected to the controller.
    TF_ProducaoAutomatizada &iniciaEstacao(int linha = 2)
    {
        TF_ProducaoAutomatizada &screen = showScreen();
        screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
        EXPECT_TRUE(screen.selecionaLinha(linha));
        screen.btnInicioClick();
        EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
        EXPECT_TRUE(m_controlador.connected());
        EXPECT_TRUE(waitUntil([&] { return screen.statusText() == Aguardando; }))
            << screen.statusText().toStdString();
        return screen;
    }

    // The same on line 2, restarting by itself as an unattended station does (its pause
    // between runs short); the database reached through the relay when the test set one up.
    TF_ProducaoAutomatizada &iniciaComReinicio()
    {
        TF_ProducaoAutomatizada &screen =
            showScreen([](StationConfig &config) { config.restartPauseMs = 100; });
        screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
        screen.setReiniciaAutomaticamente(true);
        EXPECT_TRUE(screen.selecionaLinha(2));
        screen.btnInicioClick();
        return screen;
    }

    bool linhaDeErro(const QByteArray &stringPlc, const QString &erro)
    {
        return waitUntil([&] {
            return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                         " WHERE string_plc = $1 AND mensagem_erro = $2"
                         " AND id_lote_entrada IS NULL",
                         {stringPlc, erro.toUtf8()}) == 1;
        });
    }

    ControllerServer m_controlador;
    QStringList m_avisos;
    MessageBoxPresenter m_presenter;
};

TEST_F(ReadingThreadOnAnAplipackLine, AControllerMessage_IsConvertedAndRecordedAsABox)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao();

    const QByteArray texto = mensagem("A200101");
    m_controlador.send(texto.left(9));
    m_controlador.send(texto.mid(9));

    const QByteArray leitura = "000001001"
                               "2000000101"
                               "R1002%20300g";
    EXPECT_TRUE(waitUntil([&] {
        return conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
                     " JOIN korva_pcp.producao_automatica pa"
                     "   ON pa.id_lote_entrada = le.id_lote_entrada"
                     " WHERE pa.id_pre_etiqueta = 2000000101 AND pa.string_plc = $1"
                     "   AND pa.id_linha_producao = 2 AND le.quantidade = 2",
                     leitura) == 1;
    }));
    EXPECT_EQ(screen.receptionSlots().value(ReceptionSlots::vRetornossClientAutomatizacao),
              QString::fromLatin1(texto));
    EXPECT_EQ(screen.receptionSlots().value(ReceptionSlots::vControleValor),
              QString::fromLatin1(texto));
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return screen.statusText() == Aguardando; }));
    EXPECT_TRUE(waitUntil([&] {
        return !screen.monitorLines()
                    .filter(QStringLiteral(": Valor Retorno GetValue(PLC) valido: ") +
                            QString::fromLatin1(leitura))
                    .isEmpty();
    })) << screen.monitorLines().join('\n').toStdString();
}

TEST_F(ReadingThreadOnAnAplipackLine, MessagesTheStationCannotUse_AreErrorRows_AndTheStationGoesOn)
{
    const struct
    {
        QByteArray texto;
        const QString &erro;
    } casos[] = {
        {"NO LEIDO", ERROR_0023},
        {mensagem("Z999999"), ERROR_0004},
        {mensagem("A200102", "2x.30"), ERROR_0002},
    };
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.texto.toStdString());
        m_controlador.send(caso.texto + "\r\n");
        EXPECT_TRUE(linhaDeErro(caso.texto, caso.erro));
    }
    // the station still runs and records the next box
    m_controlador.send(mensagem("A200103") + "\r\n");
    EXPECT_TRUE(waitUntil([&] {
        return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                     " WHERE id_pre_etiqueta = 2000000103 AND id_lote_entrada IS NOT NULL") == 1;
    }));
    EXPECT_FALSE(screen.vErroThread);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
}

TEST_F(ReadingThreadOnAnAplipackLine, HoweverTheControllersStreamComes_EveryBoxGetsItsOwnRow)
{
    iniciaEstacao();
    const long long antes = linhasProducao();
    const char *naoLidos = "SELECT count(*) FROM korva_pcp.producao_automatica"
                           " WHERE string_plc = 'NO LEIDO' AND mensagem_erro = $1";
    const long long naoLidosAntes = conta(naoLidos, ERROR_0023.toUtf8());
    // boxes of 27 characters, without line ends: the station reads positions 1-25
    const auto caixa = [](const char *idAlfa) { return mensagem(idAlfa) + "07"; };

    m_controlador.send("NO LEIDO" + caixa("A200107"));       // one segment
    m_controlador.send(caixa("A200109") + caixa("A200111")); // joined
    m_controlador.send(mensagem("A200113") + "\r");          // a stray line end
    m_controlador.send(caixa("A200115"));                    // none again

    EXPECT_TRUE(
        waitUntil([&] { return conta(naoLidos, ERROR_0023.toUtf8()) == naoLidosAntes + 1; }));
    for (const char *preEtiqueta : {"107", "109", "111", "113", "115"}) {
        SCOPED_TRACE(preEtiqueta);
        const QByteArray leitura =
            QByteArray("000001001") + "2000000" + preEtiqueta + "R1002%20300g";
        EXPECT_TRUE(waitUntil([&] {
            return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                         " WHERE string_plc = $1 AND id_lote_entrada IS NOT NULL",
                         leitura) == 1;
        }));
    }
    EXPECT_EQ(linhasProducao(), antes + 6); // nothing else: no row for a piece of a message
}

TEST_F(ReadingThreadOnAnAplipackLine, StoppingWhileTheReadStepWaits_DisconnectsAndWritesNothing)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao();
    QPointer<ReadingThread> thread = screen.threadAtual();
    const long long antes = linhasProducao();

    screen.btnInicioClick();

    EXPECT_TRUE(m_controlador.disconnected());
    EXPECT_TRUE(waitUntil([&] { return !thread; }));
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
    m_controlador.send(mensagem("A200104")); // nobody takes it
    EXPECT_EQ(linhasProducao(), antes);
    EXPECT_EQ(m_controlador.connections(), 1);
}

TEST_F(ReadingThreadOnAnAplipackLine, StopAndImmediateStart_TheNewThreadConnectsAgain)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao();

    screen.btnInicioClick();
    screen.btnInicioClick();

    ASSERT_TRUE(m_controlador.connected(2));
    m_controlador.send(mensagem("A200105"));
    EXPECT_TRUE(waitUntil([&] {
        return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                     " WHERE id_pre_etiqueta = 2000000105 AND id_lote_entrada IS NOT NULL") == 1;
    }));
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
}

TEST_F(ReadingThreadOnAnAplipackLine, TheAllLinesChoice_ConnectsToTheFirstAplipackLineOfTheUser)
{
    TF_ProducaoAutomatizada &screen = iniciaEstacao(0); // 'TODAS'

    EXPECT_EQ(screen.threadAtual()->vEsteira(), QStringLiteral("Aplipack"));
    m_controlador.send(mensagem("A200106"));
    EXPECT_TRUE(waitUntil([&] {
        return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                     " WHERE id_pre_etiqueta = 2000000106 AND id_lote_entrada IS NOT NULL") == 1;
    }));
}

TEST_F(ReadingThreadOnAnAplipackLine, AControllerThatIsNotUp_IsReported_AndTheStationRuns)
{
    const quint16 porta = m_controlador.port();
    m_controlador.stopListening();
    TF_ProducaoAutomatizada &screen = showScreen();
    screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
    ASSERT_TRUE(screen.selecionaLinha(2));

    screen.btnInicioClick();

    EXPECT_EQ(m_avisos,
              QStringList{QString::fromUtf8(".:: Advertência ::. | Porta de Comunicação "
                                            "parametrizada \"127.0.0.1:%1\" não existe ou "
                                            "está indisponível.")
                              .arg(porta)});
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    // the controller comes up: the station connects by itself
    ASSERT_TRUE(m_controlador.listen(porta));
    EXPECT_TRUE(m_controlador.connected());
}

} // namespace

// An "Aplipack" never sends a message again: a box whose database is away waits for it,
// however long, and so do the messages behind it; a restart of the reading thread meanwhile
// hands the box in hand to the next run. Each box is recorded once, in order, and none is
// left as a failure row: whether the database went before the message was converted or at
// the box's commit.
TEST_F(ReadingThreadOnAnAplipackLine, TheDatabaseAwayDuringABox_TheBoxWaitsForIt_EvenAcrossARestart)
{
    struct Caso
    {
        const char *nome;
        bool corteNoCommit; // else every session refused before the box comes
        const char *idAlfa[2];
        const char *preEtiqueta[2];
        const char *aviso; // what the monitor says while the box waits
    };
    const Caso casos[] = {
        {"antes da conversão", false, {"A200117", "A200118"}, {"2000000117", "2000000118"},
         "Banco de dados perdido, a mensagem espera por ele"},
        {"no commit", true, {"A200119", "A200120"}, {"2000000119", "2000000120"},
         "Caixa em mãos da execução anterior"},
    };
    PgProxy &rele = usaRele();
    TF_ProducaoAutomatizada &screen = iniciaComReinicio();
    ASSERT_TRUE(m_controlador.connected());
    // every line the monitor showed, though a new run starts its log again
    QStringList vistas;
    const auto colhe = [&] {
        for (const QString &l : screen.monitorLines())
            if (!vistas.contains(l))
                vistas << l;
    };
    const auto registrou = [&](const char *linha) {
        colhe();
        return !vistas.filter(QString::fromUtf8(linha)).isEmpty();
    };

    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nome);
        if (caso.corteNoCommit)
            rele.cortaNoProximoCommit(PgProxy::Corte::AntesDoCommit, 60000);
        else
            rele.recusa(true);
        m_controlador.send(mensagem(caso.idAlfa[0]));
        ASSERT_TRUE(waitUntil([&] { return registrou("Banco de dados perdido"); }))
            << vistas.join('\n').toStdString();
        m_controlador.send(mensagem(caso.idAlfa[1], "21.40"));

        QPointer<ReadingThread> antes = screen.threadAtual();
        screen.setIntervaloReinicio(50);
        ASSERT_TRUE(waitUntil([&] { colhe(); return !antes; }, 10000));
        screen.setIntervaloReinicio(60 * 60 * 1000);

        rele.recusa(false);
        const QByteArray leituras[] = {
            QByteArray("000001001") + caso.preEtiqueta[0] + "R1002%20300g",
            QByteArray("000001001") + caso.preEtiqueta[1] + "R1002%21400g"};
        EXPECT_TRUE(waitUntil(
            [&] {
                return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                             " WHERE id_pre_etiqueta IN ($1, $2)",
                             {caso.preEtiqueta[0], caso.preEtiqueta[1]}) == 2;
            },
            20000))
            << vistas.join('\n').toStdString();
        EXPECT_TRUE(registrou(caso.aviso)) << vistas.join('\n').toStdString();
        for (const QByteArray &leitura : leituras)
            EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
                            " JOIN korva_pcp.producao_automatica pa"
                            "   ON pa.id_lote_entrada = le.id_lote_entrada"
                            " WHERE pa.string_plc = $1",
                            leitura),
                      1)
                << leitura.toStdString();
        // in the order they came
        EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica a"
                        " JOIN korva_pcp.producao_automatica b"
                        "   ON a.id_pre_etiqueta = $1 AND b.id_pre_etiqueta = $2"
                        " WHERE a.id_producao_automatica < b.id_producao_automatica",
                        {caso.preEtiqueta[0], caso.preEtiqueta[1]}),
                  1)
            << vistas.join('\n').toStdString();
        vistas.clear();
    }
}

// A message refused without the database (no pre-label read) while the database is away: its
// error row waits for the database like a box's recording, and a restart of the reading thread
// meanwhile hands the message to the next run, which writes its one row. The controller never
// sends it again, so a row given up would be a box gone without a trace.
TEST_F(ReadingThreadOnAnAplipackLine,
       TheDatabaseAwayBeforeARefusedBoxsRow_TheRowWaitsForIt_EvenAcrossARestart)
{
    PgProxy &rele = usaRele();
    TF_ProducaoAutomatizada &screen = iniciaComReinicio();
    ASSERT_TRUE(m_controlador.connected());

    // the suite's earlier tests may have left rows of such a message
    const char *linhas = "SELECT count(*) FROM korva_pcp.producao_automatica"
                         " WHERE string_plc = 'NO LEIDO' AND mensagem_erro = $1"
                         " AND id_lote_entrada IS NULL";
    const long long antesDaFalha = conta(linhas, ERROR_0023.toUtf8());
    rele.recusa(true);
    m_controlador.send("NO LEIDO\r\n");
    ASSERT_TRUE(waitUntil([&] {
        return screen.statusText() == QString::fromUtf8("Aguardando o banco de dados...");
    })) << screen.statusText().toStdString();
    QPointer<ReadingThread> antes = screen.threadAtual();
    screen.setIntervaloReinicio(50);
    ASSERT_TRUE(waitUntil([&] { return !antes; }, 10000));
    screen.setIntervaloReinicio(60 * 60 * 1000);
    rele.recusa(false);

    EXPECT_TRUE(waitUntil([&] { return conta(linhas, ERROR_0023.toUtf8()) > antesDaFalha; }))
        << screen.monitorLines().join('\n').toStdString();
    // and once
    EXPECT_EQ(conta(linhas, ERROR_0023.toUtf8()), antesDaFalha + 1);
}
