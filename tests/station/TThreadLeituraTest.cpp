#include "StationScreen.h"

#include "ControllerClient.h"

#include "CodePage1252.h"
#include "Database.h"
#include "MessageBoxes.h"
#include "PgProxy.h"
#include "TThreadLeitura.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace {

// The same text is checked in two encodings: Windows-1252 in the answer to the controller and
// UTF-8 in mensagem_erro. It is therefore kept as a QString and converted where it is used.
const QString ERROR_0001 = QString::fromUtf8("ERROR_0001: Não leitura de pré-etiqueta na balança");
const QString ERROR_0004 =
    QString::fromUtf8("ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)");
const QString ERROR_0005 =
    QString::fromUtf8("ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)");
// Answers are compared as raw bytes, so the text has to be in the controller's encoding. In
// Windows-1252 "ã" is one byte, in UTF-8 two, and a UTF-8 literal would not match.
const QByteArray OK200 = toWindows1252(QString::fromUtf8("200: Transação OK"));

// Builds the complete refusal as it travels on the wire, prefix included, so that several answers
// can be joined and compared with the whole received stream.
QByteArray resposta400(const QString &erro)
{
    return toWindows1252(QStringLiteral("400: ") + erro);
}

// A box as the line's controller sends it: product, pre-label, "R10", pieces, "%", grams.
QByteArray leitura(const char *produto, const char *preEtiqueta, int pecas, int gramas)
{
    // For example, "000001001", "1000000101", 2 and 20300 give "0000010011000000101R1002%20300g".
    // Pieces are padded to two digits but not cut, so 100 or more would widen the field; grams are
    // not padded.
    return QByteArray(produto) + preEtiqueta + "R10" +
           QByteArray::number(pecas).rightJustified(2, '0') + "%" + QByteArray::number(gramas) +
           "g";
}

// Listening on port 0 makes the system choose an unused port. The probe closes on return, so the
// number is free but not reserved. A result of 0 means that no port could be opened, which SetUp
// turns into a failure.
quint16 portaLivre()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The station's configuration as a test sets it, for the threads started meanwhile.
struct ConfiguracaoDoTeste
{
    // Keeps the current configuration and changes a copy of it, so fields the callback does not
    // touch keep their values. It must be created before the station is started for the thread to
    // run under the changed values.
    explicit ConfiguracaoDoTeste(const std::function<void(StationConfig &)> &ajusta)
        : antes(StationConfig::current())
    {
        StationConfig config = antes;
        ajusta(config);
        StationConfig::setCurrent(config);
    }
    // Puts the whole earlier configuration back, also when an ASSERT leaves the test early.
    ~ConfiguracaoDoTeste() { StationConfig::setCurrent(antes); }
    const StationConfig antes;
};

class ReadingThreadOnATorfresmaLine : public StationScreenTest
{
protected:
    void SetUp() override
    {
        m_porta = portaLivre();
        ASSERT_NE(m_porta, 0);
        // The row is changed before a test shows the screen and selects the line, so the station
        // opens this port and accepts the local client as the line's controller.
        database().execute(
            QStringLiteral("UPDATE korva_pcp.linha_producao SET port_automatizacao = %1,"
                           " host_automatizacao = '127.0.0.1' WHERE id_linha_producao = 1")
                .arg(m_porta));
        m_avisos.clear();
        // Records each message box as "caption | text" and answers Ok at once; a real box would
        // block the test. The presenter that was in place is kept for TearDown.
        m_presenter = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            m_avisos << r.caption + QStringLiteral(" | ") + r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        // The base class is torn down while the recording presenter is still in place, so a
        // warning raised during that work cannot open a real box. The earlier presenter goes back
        // last.
        StationScreenTest::TearDown();
        setMessageBoxPresenter(m_presenter);
    }

    // The screen with the real reading thread, the station started on line 1 and the
    // controller connected to it.
    TF_ProducaoAutomatizada &iniciaEstacao(ControllerClient &controlador)
    {
        TF_ProducaoAutomatizada &screen = showScreen();
        // The factory has to be set before the start click, which is what creates the thread.
        screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
        // EXPECT is used because gtest's ASSERT needs a function that returns void. After a
        // failure here the test goes on and may fail again further down.
        EXPECT_TRUE(screen.selecionaLinha(1));
        screen.btnInicioClick();
        EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
        // The client can connect only after the start click, since the port is not listened on
        // before it.
        EXPECT_TRUE(controlador.connectTo(m_porta));
        return screen;
    }

    // The port of the line is free again: nobody listens on it any more.
    bool portaLiberada()
    {
        // Binding fails while another socket still listens on the port, so success shows that the
        // station has closed it. The server made here closes again on return.
        QTcpServer server;
        return server.listen(QHostAddress::Any, m_porta);
    }

    // The QPointer becomes null when the thread object is deleted, so tests can wait for its end
    // without touching freed memory. It has to be taken before the action that ends the thread.
    static QPointer<ReadingThread> threadDe(TF_ProducaoAutomatizada &screen)
    {
        return screen.threadAtual();
    }

    quint16 m_porta = 0;
    QStringList m_avisos;
    MessageBoxPresenter m_presenter;
};

TEST_F(ReadingThreadOnATorfresmaLine, AGoodBox_IsRecordedAndAnswered200)
{
    ControllerClient controlador;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(controlador);
    const QByteArray caixa = leitura("000001001", "1000000101", 2, 20300);

    controlador.send(caixa);

    EXPECT_TRUE(controlador.receives(OK200)) << controlador.received().toStdString();
    // The inner join counts the reading only if its row points to an existing lote_entrada. An
    // error row, with no id_lote_entrada, would give 0.
    EXPECT_EQ(
        conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
              " JOIN korva_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada"
              " WHERE pa.id_pre_etiqueta = 1000000101 AND pa.string_plc = $1",
              caixa),
        1);
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return screen.statusText() == QString::fromUtf8("ERP Disponível - Aguardando...");
    }));

    // the monitor log of the box, in order (the cycle's own lines between them)
    const QStringList esperadas = {
        QStringLiteral("Inicio Processo - Execute "),
        QStringLiteral("Inicia While Inicial"),
        QStringLiteral("ZeraVariaveisThread"),
        QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + QString::fromLatin1(caixa),
        QStringLiteral("Alimento String Anterior: "),
        QStringLiteral("Refresh Atualiza Tela"),
        QStringLiteral("ZeraVariaveisThread"),
    };
    // Looks for the expected lines as an ordered subsequence: proxima moves on when the next
    // expected text ends a line, and other lines are skipped. "ZeraVariaveisThread" is listed
    // twice, so its second match has to come after "Refresh Atualiza Tela". The count starts again
    // from 0 on each poll because the log is still growing.
    EXPECT_TRUE(waitUntil([&] {
        const QStringList linhas = screen.monitorLines();
        int proxima = 0;
        for (const QString &linha : linhas) {
            if (proxima < esperadas.size() &&
                linha.endsWith(QStringLiteral(": ") + esperadas[proxima]))
                ++proxima;
        }
        return proxima == esperadas.size();
    })) << screen.monitorLines().join('\n').toStdString();
}

TEST_F(ReadingThreadOnATorfresmaLine, FailedBoxes_AreRecordedAsErrorRowsAndAnswered400)
{
    const struct
    {
        const char *produto;
        const char *preEtiqueta;
        const QString &erro;
        // Selects the check on the stored pre-label: a non-null value expects id_pre_etiqueta = 0,
        // nullptr expects SQL NULL. A pre-label of zeros is stored as 0, while the unknown
        // 1000099999 is stored as NULL.
        const char *idPreEtiquetaGravado;
    } casos[] = {
        {"000001001", "0000000000", ERROR_0001, "0"},
        {"000001001", "1000099999", ERROR_0004, nullptr},
    };
    ControllerClient controlador;
    iniciaEstacao(controlador);
    // The client keeps all it has received on the connection, so the expected bytes grow with each
    // case instead of starting again.
    QByteArray esperado;
    for (const auto &caso : casos) {
        const QByteArray caixa = leitura(caso.produto, caso.preEtiqueta, 2, 20300);
        controlador.send(caixa);
        esperado += resposta400(caso.erro);
        // Waiting for the answer before sending the next box keeps the cases apart; the queries
        // below then look at a row that belongs to this case.
        ASSERT_TRUE(controlador.receives(esperado)) << controlador.received().toStdString();

        EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                        " WHERE string_plc = $1 AND id_lote_entrada IS NULL AND mensagem_erro = $2",
                        {caixa, caso.erro.toUtf8()}),
                  1)
            << caso.preEtiqueta;
        EXPECT_EQ(conta(caso.idPreEtiquetaGravado
                            ? "SELECT count(*) FROM korva_pcp.producao_automatica"
                              " WHERE string_plc = $1 AND id_pre_etiqueta = 0"
                            : "SELECT count(*) FROM korva_pcp.producao_automatica"
                              " WHERE string_plc = $1 AND id_pre_etiqueta IS NULL",
                        caixa),
                  1)
            << caso.preEtiqueta;
    }
    // A refused box must not leave a lote_entrada behind, whatever its error row says.
    EXPECT_EQ(
        conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
              " JOIN korva_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada"
              " WHERE pa.id_pre_etiqueta IN (0, 1000099999)"),
        0);
}

// The controller did not hear an answer and sends the same reading again: the box is
// recorded once and answered each time with the answer it got; a refused box too, with one
// error row.
TEST_F(ReadingThreadOnATorfresmaLine, TheSameTextTwice_IsRecordedOnce_AndAnsweredBothTimes)
{
    ControllerClient controlador;
    iniciaEstacao(controlador);
    const QByteArray caixa = leitura("000001001", "1000000102", 2, 20300);
    controlador.send(caixa);
    ASSERT_TRUE(controlador.receives(OK200));
    controlador.send(caixa);
    // The second answer has to be added to the first. Waiting for a single OK200 here would be met
    // by the answer already received.
    ASSERT_TRUE(controlador.receives(OK200 + OK200)) << controlador.received().toStdString();

    // a different text is a new box: the same pre-label, now with a box
    const QByteArray outra = leitura("000001001", "1000000102", 2, 20400);
    // Only the weight differs, 20400 instead of 20300, which is enough to make it a new reading.
    // Its pre-label already has a box, so it is refused with ERROR_0005. Both copies are sent
    // without waiting in between, and each still needs its own answer.
    controlador.send(outra);
    controlador.send(outra);
    const QByteArray recusada = resposta400(ERROR_0005);
    EXPECT_TRUE(controlador.receives(OK200 + OK200 + recusada + recusada))
        << controlador.received().toStdString();
    EXPECT_EQ(
        conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = $1", caixa),
        1);
    EXPECT_EQ(
        conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = $1", outra), 1)
        << "one error row for the refused box";
    EXPECT_EQ(
        conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
              " JOIN korva_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada"
              " WHERE pa.id_pre_etiqueta = 1000000102"),
        1);
}

TEST_F(ReadingThreadOnATorfresmaLine,
       ALetterInTheProductCode_StopsTheStationAfterARowWithoutMessage)
{
    ControllerClient controlador;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(controlador);
    // Taken before the bad reading is sent, because that reading ends the thread and the object is
    // deleted.
    QPointer<ReadingThread> thread = threadDe(screen);
    const QByteArray caixa = leitura("0000A1001", "1000000103", 2, 20300);

    controlador.send(caixa);

    // Both conditions are needed: the thread object has to be gone and the screen has to have let
    // go of it. The screen state below is read after that.
    EXPECT_TRUE(waitUntil([&] { return !thread && screen.threadAtual() == nullptr; }));
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Iniciar"));
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
    EXPECT_TRUE(screen.vErroThread);
    EXPECT_TRUE(screen.lineSelectorEnabled());
    // coalesce makes NULL and an empty message count alike, so the test does not depend on which
    // of them is stored.
    EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                    " WHERE string_plc = $1 AND coalesce(mensagem_erro, '') = ''"
                    " AND id_lote_entrada IS NULL",
                    caixa),
              1);
    // the controller is not left waiting: the failure is its answer, then the end steps
    // closed the link
    EXPECT_TRUE(waitUntil([&] { return controlador.isDisconnected(); }));
    EXPECT_TRUE(portaLiberada());
    EXPECT_TRUE(controlador.received().startsWith("400: "));
    EXPECT_TRUE(controlador.received().contains("0000A1001"));
}

TEST_F(ReadingThreadOnATorfresmaLine, StoppingWhileTheReadStepWaits_EndsTheThreadWithoutARow)
{
    ControllerClient controlador;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(controlador);
    QPointer<ReadingThread> thread = threadDe(screen);
    // Waits for the idle status first, so that the stop arrives while the thread waits for a
    // reading and not while it is still starting.
    ASSERT_TRUE(waitUntil([&] {
        return screen.statusText() == QString::fromUtf8("ERP Disponível - Aguardando...");
    }));
    // Rows are compared with a count taken just before the stop, so rows that were there earlier
    // do not matter.
    const long long antes = linhasProducao();

    screen.btnInicioClick();

    EXPECT_TRUE(waitUntil([&] { return !thread; }));
    EXPECT_EQ(screen.threadAtual(), nullptr);
    EXPECT_EQ(screen.statusText(), QStringLiteral("Parado"));
    EXPECT_EQ(linhasProducao(), antes);
    EXPECT_TRUE(waitUntil([&] { return controlador.isDisconnected(); }));
    EXPECT_TRUE(portaLiberada());
}

TEST_F(ReadingThreadOnATorfresmaLine,
       StopAndImmediateStart_TheNewThreadListensOnlyAfterTheOldClosed)
{
    ControllerClient antigo;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(antigo);
    QPointer<ReadingThread> primeira = threadDe(screen);

    // The first click stops and the second starts, with no wait between them. Both threads use the
    // same port, so the second could not listen if the first still held it.
    screen.btnInicioClick();
    screen.btnInicioClick();

    // the old thread had ended before the new one opened the port: no warning
    EXPECT_TRUE(!primeira || primeira->isFinished());
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    ASSERT_NE(screen.threadAtual(), nullptr);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));

    ControllerClient novo;
    ASSERT_TRUE(novo.connectTo(m_porta));
    novo.send(leitura("000001001", "1000000104", 2, 20300));
    EXPECT_TRUE(novo.receives(OK200)) << novo.received().toStdString();
    // The answer must go to the connection that sent the box; the client of the stopped thread
    // hears nothing.
    EXPECT_TRUE(antigo.received().isEmpty());
}

TEST_F(ReadingThreadOnATorfresmaLine, TheTimedRestart_RunsANewThreadOnTheSamePort)
{
    ControllerClient antigo;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(antigo);
    QPointer<ReadingThread> primeira = threadDe(screen);
    ASSERT_TRUE(primeira);

    // A 50 ms interval brings the timed restart on almost at once. The wait needs both the old
    // object gone and a new thread present, since there can be a moment between them with no
    // thread.
    screen.setIntervaloReinicio(50);
    ASSERT_TRUE(waitUntil([&] { return !primeira && screen.threadAtual() != nullptr; }));
    // One hour, 3,600,000 ms, keeps a second restart from cutting off the box sent below.
    screen.setIntervaloReinicio(60 * 60 * 1000); // one restart is enough here

    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return antigo.isDisconnected(); }));
    ControllerClient novo;
    ASSERT_TRUE(novo.connectTo(m_porta));
    novo.send(leitura("000001001", "1000000105", 2, 20300));
    EXPECT_TRUE(novo.receives(OK200)) << novo.received().toStdString();
}

TEST_F(ReadingThreadOnATorfresmaLine,
       ThePeriodicRestartWithABoxInHand_AnswersItOnce_ThenTheNextThreadTakesTheNextBox)
{
    ControllerClient antigo;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(antigo);
    QPointer<ReadingThread> primeira = threadDe(screen);
    ASSERT_TRUE(primeira);
    // The box's rows wait for this transaction, so the restart comes while the box is in
    // hand; it ends once the restart has asked the thread to stop.
    PGconn *bloqueio = database().connect(true);
    // EXCLUSIVE mode conflicts with the lock an INSERT needs but still allows plain reads. The
    // station's write therefore waits here while the counting queries of the test go on working.
    PQclear(PQexec(bloqueio, "BEGIN; LOCK TABLE korva_pcp.lote_entrada IN EXCLUSIVE MODE"));
    const QByteArray caixa = leitura("000001001", "1000000121", 2, 20300);
    antigo.send(caixa);
    // One lock request not granted on this table shows that the box has reached its insert.
    // Starting the restart earlier could stop the thread before it had the box in hand.
    ASSERT_TRUE(waitUntil([&] {
        return conta("SELECT count(*) FROM pg_locks"
                     " WHERE NOT granted AND relation = 'korva_pcp.lote_entrada'::regclass") == 1;
    }));
    QTimer libera; // runs while the restart waits for the thread to end
    QObject::connect(&libera, &QTimer::timeout, [&] {
        // The lock is released only after the restart has asked the thread to stop, which is the
        // moment under test. Setting bloqueio to null makes later ticks do nothing, so the session
        // is committed and closed once.
        if (primeira && primeira->isInterruptionRequested() && bloqueio) {
            PQclear(PQexec(bloqueio, "COMMIT"));
            PQfinish(bloqueio);
            bloqueio = nullptr;
        }
    });
    // The timer needs a running event loop. It is declared after the variables its callback refers
    // to, so it is destroyed before them.
    libera.start(10);

    screen.setIntervaloReinicio(50);
    ASSERT_TRUE(waitUntil([&] { return !primeira && screen.threadAtual() != nullptr; }));
    screen.setIntervaloReinicio(60 * 60 * 1000); // one restart is enough here

    // the box was answered on its own connection before the link closed, and recorded once
    EXPECT_TRUE(antigo.receives(OK200)) << antigo.received().toStdString();
    EXPECT_TRUE(waitUntil([&] { return antigo.isDisconnected(); }));
    // Exactly one row shows that the interrupted thread finished the box and that its successor
    // did not record it again.
    EXPECT_EQ(
        conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = $1", caixa),
        1);
    ControllerClient novo;
    ASSERT_TRUE(novo.connectTo(m_porta));
    novo.send(leitura("000001001", "1000000123", 2, 20300));
    EXPECT_TRUE(novo.receives(OK200)) << novo.received().toStdString();
    // Still set only if the timer did not get to release the session; closing it then drops the
    // lock.
    if (bloqueio)
        PQfinish(bloqueio);
}

TEST_F(ReadingThreadOnATorfresmaLine, FreeingTheScreenWhileRunning_WaitsForTheThreadsEndSteps)
{
    ControllerClient controlador;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(controlador);
    QPointer<ReadingThread> thread = threadDe(screen);
    ASSERT_TRUE(thread);

    // Destroys the screen, so the reference above must not be used from here on. What follows
    // looks at the QPointer, the port and the client instead.
    m_screen.reset();

    EXPECT_TRUE(!thread || thread->isFinished());
    EXPECT_TRUE(portaLiberada());
    EXPECT_TRUE(waitUntil([&] { return controlador.isDisconnected(); }));
}

TEST_F(ReadingThreadOnATorfresmaLine, AControllerFromAnotherHostThanTheLines_IsRefused)
{
    // The line now names another host, while the socket below connects from the local machine.
    // iniciaEstacao is not used, because it would connect a client that expects to be accepted.
    database().execute(QStringLiteral("UPDATE korva_pcp.linha_producao"
                                      " SET host_automatizacao = '192.0.2.10'"
                                      " WHERE id_linha_producao = 1"));
    TF_ProducaoAutomatizada &screen = showScreen();
    screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
    ASSERT_TRUE(screen.selecionaLinha(1));
    screen.btnInicioClick();
    ASSERT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    const long long antes = linhasProducao();

    QTcpSocket estranho;
    estranho.connectToHost(QHostAddress::LocalHost, m_porta);
    // Qt buffers the bytes while the connection is being made. Whether or not they reach the
    // station, they must not become a row.
    estranho.write(leitura("000001001", "1000000106", 2, 20300));

    EXPECT_TRUE(waitUntil([&] { return estranho.state() == QAbstractSocket::UnconnectedState; }));
    // A closed socket would also fit a connection that was simply dropped; the log line shows that
    // it was refused because of its host.
    EXPECT_TRUE(waitUntil([&] {
        return !screen.monitorLines()
                    .filter(QString::fromUtf8(
                        ": Conexão recusada: 127.0.0.1 não é o host do controlador da linha"))
                    .isEmpty();
    })) << screen.monitorLines().join('\n').toStdString();
    EXPECT_EQ(linhasProducao(), antes);
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
}

// After the operator's Ok the station does not claim to wait for boxes it cannot receive: it
// says it waits for its port, listens once the port is free, and then takes boxes.
TEST_F(ReadingThreadOnATorfresmaLine, APortThatCannotBeOpened_IsReported_AndListenedOnOnceFree)
{
    // Held by pointer so that the port can be freed in the middle of the test with reset().
    auto ocupante = std::make_unique<QTcpServer>();
    ASSERT_TRUE(ocupante->listen(QHostAddress::Any, m_porta));
    TF_ProducaoAutomatizada &screen =
        showScreen([](StationConfig &config) { config.equipmentRetryMs = 100; });
    screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
    ASSERT_TRUE(screen.selecionaLinha(1));

    screen.btnInicioClick();

    // An ASSERT, because the lines below read m_avisos[0], which must exist.
    ASSERT_EQ(m_avisos.size(), 1);
    EXPECT_TRUE(m_avisos[0].startsWith(QString::fromUtf8(
        ".:: Advertência ::. | Não foi possível abrir a porta de comunicação \"")))
        << m_avisos[0].toStdString();
    // The prefix up to and including the quote has 69 characters, so a size above 70 needs more
    // text after it.
    EXPECT_GT(m_avisos[0].size(), 70); // the socket's own message follows the quote
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
    EXPECT_NE(screen.threadAtual(), nullptr);
    const QString aguardando =
        QStringLiteral("Aguardando equipamento: porta %1 do controlador (").arg(m_porta);
    // Compared by its start because the text after the bracket is not fixed by this test.
    EXPECT_TRUE(waitUntil([&] { return screen.statusText().startsWith(aguardando); }))
        << screen.statusText().toStdString();

    // Frees the port without another click: the station has to take it on one of its own retries.
    ocupante.reset();
    EXPECT_TRUE(waitUntil([&] {
        return screen.statusText() == QString::fromUtf8("ERP Disponível - Aguardando...");
    })) << screen.statusText().toStdString();
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));
    controlador.send(leitura("000001001", "1000000101", 2, 20300));
    EXPECT_TRUE(controlador.receives(OK200)) << controlador.received().toStdString();
    EXPECT_EQ(m_avisos.size(), 1); // the tries after the first are not the operator's
}

// Nobody is there to press Ok: the warning goes to the monitor log, no message box waits.
TEST_F(ReadingThreadOnATorfresmaLine, Unattended_APortThatCannotBeOpened_IsLoggedNotAsked)
{
    auto ocupante = std::make_unique<QTcpServer>();
    ASSERT_TRUE(ocupante->listen(QHostAddress::Any, m_porta));
    TF_ProducaoAutomatizada &screen =
        showScreen([](StationConfig &config) { config.equipmentRetryMs = 100; });
    screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
    // Puts the station in unattended mode before the start click, so that the first failure to
    // open the port already follows that path.
    screen.setReiniciaAutomaticamente(true);
    ASSERT_TRUE(screen.selecionaLinha(1));

    screen.btnInicioClick();

    // Polls the whole monitor log for a line containing the text. A message is found even when the
    // status has already moved on, but the order of the messages is not checked.
    const auto registrou = [&](const QString &texto) {
        return waitUntil([&] { return !screen.monitorLines().filter(texto).isEmpty(); });
    };
    EXPECT_TRUE(registrou(QString::fromUtf8("Não foi possível abrir a porta de comunicação \"")))
        << screen.monitorLines().join('\n').toStdString();
    EXPECT_TRUE(registrou(QStringLiteral("Aguardando equipamento: porta %1").arg(m_porta)));
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();

    ocupante.reset();
    // The client connects after this line appears, since a connection made before the station
    // listens would be refused.
    EXPECT_TRUE(registrou(QStringLiteral("Equipamento disponível: porta %1").arg(m_porta)));
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));
    controlador.send(leitura("000001001", "1000000101", 2, 20300));
    EXPECT_TRUE(controlador.receives(OK200)) << controlador.received().toStdString();
}

} // namespace

TEST_F(ReadingThreadOnATorfresmaLine, TheDatabaseGoneAndBack_TheStationAnswersEveryBoxAndGoesOn)
{
    ControllerClient controlador;
    const ConfiguracaoDoTeste prazoCurto([](StationConfig &c) { c.databaseRetryMs = 300; });
    TF_ProducaoAutomatizada &screen = iniciaEstacao(controlador);
    QByteArray esperado;
    // Sends a box that differs only in its pre-label and returns its text, so that its rows can be
    // looked up later by string_plc.
    const auto caixa = [&](const char *preEtiqueta) {
        const QByteArray leituraCaixa = leitura("000001001", preEtiqueta, 2, 20300);
        controlador.send(leituraCaixa);
        return leituraCaixa;
    };

    // The server restarted between two boxes: the station reconnects by itself.
    caixa("1000000111");
    esperado += OK200;
    ASSERT_TRUE(controlador.receives(esperado)) << controlador.received().toStdString();
    // Ends the station's session on the server side, found by its backend process id. The station
    // learns of it when it next uses the connection.
    database().terminateBackend(PQbackendPID(stationConnection()));
    caixa("1000000112");
    esperado += OK200;
    ASSERT_TRUE(controlador.receives(esperado)) << controlador.received().toStdString();

    // The server gone longer than the box's deadline: the box is answered "400" then and its
    // row written once the server is back; the station keeps listening and records the next
    // box.
    database().execute(QStringLiteral("ALTER ROLE operador NOLOGIN"));
    struct DeVolta
    {
        // Gives the login back even if an ASSERT leaves the test early. After a normal run it
        // repeats the ALTER made below, which changes nothing.
        ~DeVolta() { database().execute(QStringLiteral("ALTER ROLE operador LOGIN")); }
    } deVolta;
    database().terminateBackend(PQbackendPID(stationConnection()));
    const QByteArray semBanco = caixa("1000000113");
    // "400: " and the failure: the server refused the station's login
    EXPECT_TRUE(waitUntil([&] {
        // Cuts off the two answers already checked and looks only at the new one. Just the prefix
        // and the role name are tested, since the rest of the text comes from the server.
        const QByteArray resposta = controlador.received().mid(esperado.size());
        return resposta.startsWith("400: ") && resposta.contains("operador");
    })) << controlador.received().toStdString();
    // Takes over the bytes as received, because the failure text is not known in advance, and the
    // next OK200 is then expected after them.
    esperado = controlador.received();
    // With the database closed to the station the row cannot be there yet; it is still owed.
    EXPECT_EQ(
        conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = $1", semBanco),
        0);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));

    database().execute(QStringLiteral("ALTER ROLE operador LOGIN"));
    // The late row has no id_lote_entrada: the box was answered "400", so it must not turn up as a
    // recorded box afterwards.
    EXPECT_TRUE(waitUntil([&] {
        return conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                     " WHERE string_plc = $1 AND id_lote_entrada IS NULL",
                     semBanco) == 1;
    }));
    caixa("1000000114");
    esperado += OK200;
    EXPECT_TRUE(controlador.receives(esperado)) << controlador.received().toStdString();
    EXPECT_FALSE(screen.vErroThread);
    EXPECT_EQ(
        conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
              " JOIN korva_pcp.producao_automatica pa ON pa.id_lote_entrada = le.id_lote_entrada"
              " WHERE pa.id_pre_etiqueta IN (1000000111, 1000000112, 1000000114)"),
        3);
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
}

// An unattended station whose cycle fails in a way it does not expect (here the server
// refuses the box row) ends that reading thread, and starts a new one after the pause: the
// line is not left without a station.
TEST_F(ReadingThreadOnATorfresmaLine, AnUnexpectedFailure_Unattended_TheStationStartsAgainAndGoesOn)
{
    struct Restaura
    {
        // Gives the right back if the test ends before its own GRANT; granting it twice does no
        // harm.
        ~Restaura()
        {
            database().execute(
                QStringLiteral("GRANT INSERT ON korva_pcp.lote_entrada TO korva_estacao"));
        }
    } restaura;

    TF_ProducaoAutomatizada &screen =
        showScreen([](StationConfig &config) { config.restartPauseMs = 100; });
    screen.setReadingThreadFactory(TF_ProducaoAutomatizada::fabricaPadrao());
    screen.setReiniciaAutomaticamente(true);
    ASSERT_TRUE(screen.selecionaLinha(1));
    screen.btnInicioClick();
    QPointer<ReadingThread> primeira = threadDe(screen);
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));

    // Taken away after the station has started and the client is connected, so the failure comes
    // from writing the box and not from starting up.
    database().execute(
        QStringLiteral("REVOKE INSERT ON korva_pcp.lote_entrada FROM korva_estacao"));
    controlador.send(leitura("000001001", "1000000108", 2, 20300));
    EXPECT_TRUE(waitUntil([&] { return controlador.received().startsWith("400: "); }))
        << controlador.received().toStdString();
    // The right returns before the new thread gets its first box; otherwise that box would fail in
    // the same way.
    database().execute(QStringLiteral("GRANT INSERT ON korva_pcp.lote_entrada TO korva_estacao"));

    EXPECT_TRUE(waitUntil([&] { return !primeira && screen.threadAtual() != nullptr; }, 20000))
        << screen.monitorLines().join('\n').toStdString();
    ControllerClient novo;
    // The new thread can exist before it listens, so the connection is tried again until it
    // succeeds.
    ASSERT_TRUE(waitUntil([&] { return novo.connectTo(m_porta); }, 20000));
    novo.send(leitura("000001001", "1000000109", 2, 20300));
    EXPECT_TRUE(novo.receives(OK200)) << novo.received().toStdString();
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
}


// The database goes away while a box is being recorded (its session cut at the commit, a
// restart refusing sessions for a while): within the box's deadline the box is tried again
// on a new session, recorded once and answered "200" once. A commit the server made but
// whose answer was lost is found recorded by its reading, never recorded twice, and the
// label stored with it is printed then.
TEST_F(ReadingThreadOnATorfresmaLine, TheDatabaseGoneDuringABox_TheBoxIsRecordedOnceWithinItsDeadline)
{
    struct Caso
    {
        // Each case has its own pre-label, because a second box on a used one would be refused
        // with ERROR_0005.
        const char *preEtiqueta;
        PgProxy::Corte corte;
        // How long, in milliseconds, new sessions are refused after the cut; 0 lets the station
        // reconnect at once.
        int recusaMs;
    };
    const Caso casos[] = {
        {"1000000131", PgProxy::Corte::AntesDoCommit, 0},
        {"1000000132", PgProxy::Corte::AntesDoCommit, 1500},
        {"1000000133", PgProxy::Corte::DepoisDoCommit, 0},
        {"1000000134", PgProxy::Corte::DepoisDoCommit, 1500},
    };
    // The relay has to be in place before the station starts, so that the station's session passes
    // through it and can be cut.
    PgProxy &rele = usaRele();
    // The 8000 ms deadline is well above the longest refusal, 1500 ms, so every case can still be
    // recorded in time. The 12000 ms wait for the answer is longer than the deadline, so a late
    // "400" would show up as a failure here.
    const ConfiguracaoDoTeste prazo([](StationConfig &c) { c.databaseRetryMs = 8000; });
    ControllerClient controlador;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(controlador);
    QByteArray esperado;
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.preEtiqueta);
        const int cortes = rele.cortes();
        const QByteArray caixa = leitura("000001001", caso.preEtiqueta, 2, 20300);
        // Armed before the box is sent, so the next commit is the one for this box.
        rele.cortaNoProximoCommit(caso.corte, caso.recusaMs);
        controlador.send(caixa);
        esperado += OK200;
        EXPECT_TRUE(controlador.receives(esperado, 12000)) << controlador.received().toStdString();
        // Shows that the cut really took place. Without this check the case could pass with an
        // undisturbed commit.
        EXPECT_EQ(rele.cortes(), cortes + 1);
        EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.lote_entrada le"
                        " JOIN korva_pcp.producao_automatica pa"
                        "   ON pa.id_lote_entrada = le.id_lote_entrada"
                        " WHERE pa.string_plc = $1",
                        caixa),
                  1);
        // Searching by text or by pre-label also finds a second row that was stored with only one
        // of the two, such as an error row from the retry.
        EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica"
                        " WHERE string_plc = $1 OR id_pre_etiqueta = $2",
                        {caixa, QByteArray(caso.preEtiqueta)}),
                  1);
        // its label is not left owed
        EXPECT_TRUE(waitUntil([&] {
            return conta("SELECT count(*) FROM korva_pcp.etiqueta_devida d"
                         " JOIN korva_pcp.producao_automatica pa"
                         "   ON pa.id_lote_entrada = d.id_lote_entrada"
                         " WHERE pa.string_plc = $1",
                         caixa) == 0;
        }, 10000));
    }
    // nothing more came than one answer per box
    waitUntil([&] { return controlador.received().size() > esperado.size(); }, 300);
    EXPECT_EQ(controlador.received(), esperado);
    EXPECT_FALSE(screen.vErroThread);
    EXPECT_EQ(screen.startCaption(), QStringLiteral("Parar"));
}

// The periodic restart comes while a box waits for its database: a stop would answer it
// "400", so the restart waits for that box, which is recorded and answered "200" once.
TEST_F(ReadingThreadOnATorfresmaLine, APeriodicRestartWhileABoxWaitsForItsDatabase_WaitsForTheBox)
{
    PgProxy &rele = usaRele();
    ControllerClient controlador;
    TF_ProducaoAutomatizada &screen = iniciaEstacao(controlador);
    const QByteArray caixa = leitura("000001001", "1000000135", 2, 20300);
    // New sessions are refused for 2000 ms, which keeps the box waiting long enough for the 50 ms
    // restart below to fall due in that time.
    rele.cortaNoProximoCommit(PgProxy::Corte::AntesDoCommit, 2000);
    controlador.send(caixa);
    // This status shows that the box is already waiting for its database; a restart set off
    // earlier would test a different moment.
    ASSERT_TRUE(waitUntil(
        [&] { return screen.statusText() == QStringLiteral("Aguardando o banco de dados..."); }))
        << screen.statusText().toStdString();
    QPointer<ReadingThread> antes = screen.threadAtual();
    screen.setIntervaloReinicio(50);
    EXPECT_TRUE(controlador.receives(OK200, 12000)) << controlador.received().toStdString();
    // The answer is checked first and the end of the thread after it, so the restart is seen to be
    // put off and not dropped.
    EXPECT_TRUE(waitUntil([&] { return !antes; }, 10000)); // the restart, once the box is done
    screen.setIntervaloReinicio(60 * 60 * 1000);
    // Compared with the whole stream, so a "400" before or after the "200" would fail.
    EXPECT_EQ(controlador.received(), OK200);
    EXPECT_EQ(conta("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = $1",
                    caixa),
              1);
}
