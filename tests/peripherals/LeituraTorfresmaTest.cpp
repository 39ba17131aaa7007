/*
 * Runs the read step LeituraTorfresma against real TCP connections on the loopback interface and
 * checks what it takes, answers, logs and refuses. The fixture opens a step on a free port. In
 * most tests a LeitorDeTeste then takes the readings from the step, passes each text to an answer
 * function and keeps the list the test compares, while the test plays the controller through a
 * socket. Some tests start no reader and call LeituraCaixa themselves, so that readings stay
 * pending or the box in hand is under their control. Conditions that depend on another thread or
 * on socket events are polled with waitUntil, and the screen's shared values are read under its
 * lock.
 */
#include "LeituraTorfresma.h"
#include "CodePage1252.h"
#include "ControllerClient.h"
#include "MessageBoxes.h"
#include "PassoDeTeste.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <semaphore>

namespace {

// A box as the line's controller sends it: product, pre-label, "R10", pieces, "%", grams.
QByteArray leitura(int preEtiqueta, const QByteArray &peso = "20300")
{
    // For 101 this gives "000001001", "1000000101", "R10", "02", "%", "20300", "g": 31 bytes with
    // the percent sign at index 24. The offset of 1000000000 keeps the pre-label at ten digits, so
    // the separator's index is the same for all the numbers used here. Another weight changes only
    // the length after the separator.
    return "000001001" + QByteArray::number(1000000000 + preEtiqueta) + "R1002%" + peso + "g";
}

// The same box with another character at the separator's position.
QByteArray comSeparador(int preEtiqueta, char separador)
{
    // A copy is changed in place, so the length and the other bytes stay those of leitura; index
    // 24 follows 9 + 10 + 3 + 2 characters.
    QByteArray l = leitura(preEtiqueta);
    l[24] = separador;
    return l;
}

// Widens each byte to the character of the same value, the form in which the tests expect a
// reading. Byte E9 becomes U+00E9, so no 8-bit character is lost or merged as a UTF-8 decoding
// would do.
QString texto(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// Port 0 asks the system to choose a free port. The number is read before the probe is destroyed,
// and its destruction releases the port for the step. A result of 0 means that listening failed.
quint16 portaLivre()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Echoes the reading behind "400: ", so each answer names the box it belongs to and an answer sent
// to the wrong connection shows up in the comparison.
QStringList respondeComALeitura(const QString &lida)
{
    return {QStringLiteral("400: ") + lida};
}

// A test calls abre before le, because le hands the current step to the reader. A test that opens
// several steps must end the reader before it destroys the step the reader uses.
class TorfresmaReadStep : public PassoEmTeste<LeituraTorfresma>
{
protected:
    // The step on a free port of its own, as the line row gives it.
    LeituraTorfresma &abre(const QString &host = {})
    {
        // A new port for each call keeps the cases of a loop independent of the port the previous
        // step used.
        m_porta = portaLivre();
        EXPECT_NE(m_porta, 0);
        LeituraTorfresma::Linha linha;
        linha.porta = m_porta;
        linha.host = host;
        // The constructor already opens the port, so clients can connect as soon as abre returns,
        // before any reader runs. The stop condition reads m_parar anew on each call, which lets a
        // test end the wait later by setting the flag.
        m_passo = std::make_unique<LeituraTorfresma>(
            m_tela.recepcao(), [this] { return m_parar.load(); }, linha, m_tela.monitoragem(),
            nullptr);
        return *m_passo;
    }
    void le(LeitorDeTeste::Responde responde = respondeComALeitura)
    {
        // A new reader starts with an empty list of readings, so cases run in a loop do not see
        // each other's boxes.
        m_leitor = std::make_unique<LeitorDeTeste>();
        m_leitor->inicia(*m_passo, std::move(responde));
    }
    // Sends the segments one by one, each only once the station has read the previous one:
    // they reach the read step as separate reads, as a real pause between writes would.
    void enviaSegmentos(ControllerClient &cliente, const QList<QByteArray> &segmentos)
    {
        for (const QByteArray &segmento : segmentos) {
            // The target is computed before sending; computed afterwards it could already include
            // the new bytes and the wait would never be met. With 31 bytes counted so far and a
            // segment of 10, the wait ends at 41.
            const quint64 esperado = m_passo->link().bytesReceived() + quint64(segmento.size());
            cliente.send(segmento);
            ASSERT_TRUE(waitUntil([&] { return m_passo->link().bytesReceived() >= esperado; }));
        }
    }

    quint16 m_porta = 0;
};

// --- framing -------------------------------------------------------------------------

TEST_F(TorfresmaReadStep, TheControllersByteStream_GivesEachReadingOnceAndInOrder)
{
    const QByteArray a = leitura(101), b = leitura(102), c = leitura(103);
    // The length of 9 is given because construction from a plain C string would stop at the NUL.
    // The literal is split after \0 so that the digits behind it are not read as part of the octal
    // escape.
    const QByteArray comNul = QByteArray("0000\0"
                                         "1001",
                                         9) +
                              "1000000104R1002%20300g";
    // The literal is split after \xe9 because a hexadecimal escape takes all the hex digits that
    // follow, and the "1000000105" would be swallowed by it.
    const QByteArray latin1 = "00000100\xe9"
                              "1000000105R1002%20300g";
    // Each row is one conversation with a step of its own. Where a reading is broken off, as in
    // a.left(28) + b, the 28 bytes are dropped and b must still come out whole: resynchronising
    // may not cost the good reading behind the bad one.
    const struct
    {
        const char *nome;
        // The cuts matter as much as the bytes: each element reaches the step as a separate read,
        // so a row can place a boundary inside a reading or on its separator.
        QList<QByteArray> segmentos;
        // The exact readings in order, without the sentinel. Weights such as "NaN" and "-5" are
        // listed because framing passes them on unjudged.
        QList<QByteArray> lidas;
        bool descarta; // a log line tells of dropped bytes
    } casos[] = {
        {"one segment", {a}, {a}, false},
        {"split in two", {a.left(10), a.mid(10)}, {a}, false},
        {"split in three, around the percent sign",
         {a.left(5), a.mid(5, 20), a.mid(25)},
         {a},
         false},
        {"two readings in one segment", {a + b}, {a, b}, false},
        {"a reading and the start of the next", {a + b.left(12), b.mid(12) + c}, {a, b, c}, false},
        {"garbage before a reading", {"lixo\x01\x02" + a}, {a}, true},
        {"CR/LF between readings", {a + "\r\n" + b + "\r\n"}, {a, b}, true},
        {"an over-long buffer, then a reading", {a.left(25) + QByteArray(400, '7'), b}, {b}, true},
        {"a flood of garbage, then a reading", {QByteArray(1000, 'x'), a}, {a}, true},
        {"NUL bytes inside a reading", {comNul.left(7), comNul.mid(7)}, {comNul}, false},
        {"8-bit characters, widened", {latin1}, {latin1}, false},
        {"a broken candidate, then a good reading", {a.left(28) + b}, {b}, true},
        {"other separators, cut around them",
         {comSeparador(109, '#').left(24), comSeparador(109, '#').mid(24, 3),
          comSeparador(109, '#').mid(27) + comSeparador(110, '0') + comSeparador(111, ' ')},
         {comSeparador(109, '#'), comSeparador(110, '0'), comSeparador(111, ' ')},
         false},
        {"a line of garbage, then a reading without a percent sign",
         {"lixo do controlador: 12 graus\r\n" + comSeparador(112, '#')},
         {comSeparador(112, '#')},
         true},
        {"a reading cut short, then a good one in the next segment",
         {comSeparador(113, '#').left(28), comSeparador(114, '#')},
         {comSeparador(114, '#')},
         true},
        {"weights the cycle judges",
         {leitura(106, "NaN") + leitura(107, "-5") + leitura(108, "20.800")},
         {leitura(106, "NaN"), leitura(107, "-5"), leitura(108, "20.800")},
         false},
    };
    // No row uses number 999, so the sentinel cannot be mistaken for a repeat of a row's last
    // reading.
    const QByteArray sentinela = leitura(999);
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The previous case left the flag set; without this reset the new reader would be told to
        // stop at once.
        m_parar = false;
        m_tela.limpa(); // a new screen
        abre();
        le();
        ControllerClient controlador;
        ASSERT_TRUE(controlador.connectTo(m_porta));

        enviaSegmentos(controlador, caso.segmentos);
        // what the stream gave is taken before a reading sent after it
        controlador.send(sentinela);
        // Once the sentinel has been taken, nothing sent before it is still pending. The
        // comparison below can therefore also prove that no extra reading appeared, without a
        // fixed delay.
        ASSERT_TRUE(waitUntil([&] { return m_leitor->leu(texto(sentinela)); }));

        QStringList esperadas;
        for (const QByteArray &l : caso.lidas)
            esperadas << texto(l);
        // Equality of the whole list catches missing, doubled and reordered readings alike.
        EXPECT_EQ(m_leitor->lidas(), esperadas + QStringList{texto(sentinela)});
        EXPECT_EQ(m_tela.linhas().contains(QStringLiteral(": descartados ")), caso.descarta)
            << m_tela.linhas().toStdString();

        // The stop comes first, then the wait for the reader, and only then the destruction of the
        // step, which the reader uses until it ends.
        m_parar = true;
        m_leitor->aguarda();
        m_passo.reset();
    }
}

// A controller sends a reading again when it did not hear its answer: the same text is no
// second box. A box the rules refused gets its answer again from the step, with no row; any
// other repeat (a recorded box, one whose answer was a failure, one taken in an earlier run)
// goes to the cycle again, which answers a recorded box without a second row.
TEST_F(TorfresmaReadStep, AReadingIdenticalToTheLastTaken_IsAnsweredAgain_NeverLost)
{
    // The four boxes cover the four fates of a repeat: a was taken in an earlier run, b is refused
    // by a rule, c fails unexpectedly and d is recorded.
    const QByteArray a = leitura(201), b = leitura(202), c = leitura(203), d = leitura(204);
    // Set before the step is opened, so the step meets it as a value left from before. The first a
    // must still reach the reader although its text is equal.
    m_tela.controleValor = texto(a); // taken in an earlier run of the screen
    abre();
    le([&](const QString &lida) {
        // Both b and c are answered with "400: ", but only b carries an ERROR_ code. The pair
        // shows that the status alone does not make an answer one the step may repeat by itself.
        if (lida == texto(b))
            return QStringList{QStringLiteral("400: ERROR_0008: Peso abaixo do mínimo")};
        if (lida == texto(c))
            return QStringList{QStringLiteral("400: falha inesperada")};
        return QStringList{QString::fromUtf8("200: Transação OK")};
    });
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));

    // Seven readings go out and six reach the reader: the second b is answered by the step. The
    // other repeats, c and d, appear twice in the list.
    controlador.send(a + b + b + c + c + d + d);

    ASSERT_TRUE(waitUntil([&] { return m_leitor->lidas().size() == 6; }))
        << m_leitor->lidas().join('|').toStdString();
    EXPECT_EQ(m_leitor->lidas(),
              (QStringList{texto(a), texto(b), texto(c), texto(c), texto(d), texto(d)}));
    const QByteArray ok = toWindows1252(QString::fromUtf8("200: Transação OK"));
    const QByteArray recusada =
        toWindows1252(QString::fromUtf8("400: ERROR_0008: Peso abaixo do mínimo"));
    const QByteArray falha = "400: falha inesperada";
    // All seven readings are answered, in the order sent, including the b that never reached the
    // reader a second time.
    EXPECT_TRUE(controlador.receives(ok + recusada + recusada + falha + falha + ok + ok))
        << controlador.received().toStdString();
    EXPECT_TRUE(
        m_tela.registrou(QStringLiteral("Leitura repetida respondida novamente: ") + texto(b)))
        << m_tela.linhas().toStdString();
    // The reader's thread is still running here, so the value is read under the screen's lock.
    std::scoped_lock l(m_tela.lock);
    EXPECT_EQ(m_tela.controleValor, texto(d));
}

// --- answers -------------------------------------------------------------------------

TEST_F(TorfresmaReadStep, TheAnswersOfABox_GoToItsConnectionInOrder_InTheWindowsCodePage)
{
    abre();
    le([](const QString &) {
        return QStringList{QString::fromUtf8("200: Transação OK"),
                           QString::fromUtf8("400: ERROR_9992: Falha na impressão da etiqueta")};
    });
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));

    controlador.send(leitura(301));

    // In Windows-1252 ç is the single byte E7 and ã is E3; UTF-8 would send two bytes for each.
    // The two answers follow each other with no separator between them.
    const QByteArray esperado = QByteArray("200: Transa\xE7\xE3o OK") +
                                QByteArray("400: ERROR_9992: Falha na impress\xE3o da etiqueta");
    EXPECT_TRUE(controlador.receives(esperado)) << controlador.received().toStdString();
}

// Answers must follow the connection a reading came from, not the first or an earlier one. The old
// client is kept alive to the end so that its received bytes can be checked again.
TEST_F(TorfresmaReadStep, AReconnectedController_GetsItsAnswersOnTheNewConnection)
{
    abre();
    le();
    ControllerClient antigo;
    ASSERT_TRUE(antigo.connectTo(m_porta));
    antigo.send(leitura(401));
    ASSERT_TRUE(antigo.receives(toWindows1252(QStringLiteral("400: ") + texto(leitura(401)))));
    antigo.disconnectFromHost();

    ControllerClient novo;
    ASSERT_TRUE(novo.connectTo(m_porta));
    novo.send(leitura(402));
    novo.send(leitura(403));

    EXPECT_TRUE(novo.receives(toWindows1252(QStringLiteral("400: ") + texto(leitura(402)) +
                                            QStringLiteral("400: ") + texto(leitura(403)))))
        << novo.received().toStdString();
    // Checked after both new answers have arrived, so an answer sent to the old connection as well
    // would have had its chance to show.
    EXPECT_EQ(antigo.received(), toWindows1252(QStringLiteral("400: ") + texto(leitura(401))));
}

// Connecting first gives a client no claim to the answers: only the sender of a reading is
// answered, and a silent client is left connected.
TEST_F(TorfresmaReadStep, AnIdleClientConnectedFirst_GetsNothing)
{
    abre();
    le();
    ControllerClient ocioso, controlador;
    ASSERT_TRUE(ocioso.connectTo(m_porta));
    ASSERT_TRUE(controlador.connectTo(m_porta));

    controlador.send(leitura(501));

    // Waiting for the sender's answer comes first; an empty idle client means something only after
    // the step has answered.
    EXPECT_TRUE(controlador.receives(toWindows1252(QStringLiteral("400: ") + texto(leitura(501)))));
    EXPECT_TRUE(ocioso.received().isEmpty());
    EXPECT_FALSE(ocioso.isDisconnected());
}

// All the clients are connected before the first one sends, so their readings compete for the one
// reader. Each number from 600 to 619 is used once, which keeps the rule for repeated readings out
// of play.
TEST_F(TorfresmaReadStep, ManyClientsSendingAtOnce_EachGetExactlyTheirOwnAnswer)
{
    constexpr int clientes = 20;
    abre();
    le();
    std::vector<std::unique_ptr<ControllerClient>> controladores;
    for (int i = 0; i < clientes; ++i) {
        controladores.push_back(std::make_unique<ControllerClient>());
        ASSERT_TRUE(controladores.back()->connectTo(m_porta)) << i;
    }

    for (int i = 0; i < clientes; ++i)
        controladores[i]->send(leitura(600 + i));

    for (int i = 0; i < clientes; ++i) {
        EXPECT_TRUE(controladores[i]->receives(
            toWindows1252(QStringLiteral("400: ") + texto(leitura(600 + i)))))
            << i << ": " << controladores[i]->received().toStdString();
    }
    // Each client has its answer by now, so the list is complete; a count above 20 would mean that
    // a reading was taken twice.
    EXPECT_EQ(m_leitor->lidas().size(), clientes);
}

TEST_F(TorfresmaReadStep, AnAnswerForAConnectionThatClosed_IsLoggedUndelivered)
{
    abre();
    // Starts at 0, so the answer function blocks until the test releases it. This holds the answer
    // back until the connection is known to be closed.
    std::binary_semaphore podeResponder(0);
    le([&](const QString &) {
        podeResponder.acquire();
        return QStringList{QString::fromUtf8("200: Transação OK")};
    });
    {
        // The client lives only in this block. The reading must be seen as taken before the block
        // ends, since leaving it destroys the client and closes the connection.
        ControllerClient controlador;
        ASSERT_TRUE(controlador.connectTo(m_porta));
        controlador.send(leitura(701));
        ASSERT_TRUE(waitUntil([&] { return m_leitor->leu(texto(leitura(701))); }));
    }
    // Releasing the answer before the step has noticed the disconnection could let it be written
    // to a connection still thought open.
    ASSERT_TRUE(waitUntil(
        [&] { return m_tela.registrouInicio(QStringLiteral("Controlador desconectado: ")); }));

    podeResponder.release();

    EXPECT_TRUE(waitUntil([&] {
        return m_tela.registrou(
            QString::fromUtf8("Resposta não entregue (conexão do controlador encerrada): "
                              "200: Transação OK"));
    })) << m_tela.linhas().toStdString();
}

TEST_F(TorfresmaReadStep, AnswersGoOutWhileTheGuiThreadIsBusy)
{
    abre();
    le();
    // the controller on a thread of its own; this thread serves no events meanwhile
    QByteArray recebido;
    // The port is copied into the thread while the received bytes are shared by reference; these
    // are read only after wait() has returned, so the two threads never touch them at the same
    // time.
    const quint16 porta = m_porta;
    std::unique_ptr<QThread> controlador(QThread::create([&recebido, porta] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, porta);
        if (!socket.waitForConnected(5000))
            return;
        socket.write(leitura(801));
        socket.waitForBytesWritten(5000);
        // The full answer is 5 characters of "400: " plus the 31 of the reading, 36 bytes. The
        // loop also ends after 5 seconds of silence, so a missing answer fails the comparison
        // instead of hanging the test.
        while (recebido.size() < leitura(801).size() + 5 && socket.waitForReadyRead(5000))
            recebido += socket.readAll();
    }));
    controlador->start();
    // Blocks this thread without running its event loop. An answer that needed an event served
    // here could not go out before the controller gave up.
    controlador->wait();

    EXPECT_EQ(recebido, QByteArray("400: ") + leitura(801));
}

// --- who may connect -----------------------------------------------------------------

TEST_F(TorfresmaReadStep, OnlyTheLinesHost_MayConnect)
{
    // The peer always comes from the IPv4 loopback. An empty or blank host admits it, surrounding
    // spaces are ignored, a name is resolved, and the IPv4-mapped form counts as the same address.
    // The IPv6 loopback is a different address and is refused.
    const struct
    {
        const char *host;
        bool aceito;
    } casos[] = {
        {"", true},
        {"   ", true},
        {"127.0.0.1", true},
        {" 127.0.0.1 ", true},
        {"localhost", true},
        {"::ffff:127.0.0.1", true},
        {"192.0.2.10", false},
        {"::1", false},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.host);
        m_parar = false;
        m_tela.limpa(); // a new screen
        abre(QString::fromLatin1(caso.host));
        // A host that is merely not the peer's is valid configuration: refusing happens per
        // connection, and opening the port gives no warning.
        ASSERT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
        le();

        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, m_porta);
        peer.write(leitura(901)); // goes out once connected
        QByteArray resposta;
        QObject::connect(&peer, &QTcpSocket::readyRead, [&] { resposta += peer.readAll(); });

        if (caso.aceito) {
            const QByteArray esperada = QByteArray("400: ") + leitura(901);
            // Waits for the length and compares the content afterwards, so a wrong answer is shown
            // as a difference rather than as a timeout.
            EXPECT_TRUE(waitUntil([&] { return resposta.size() >= esperada.size(); }));
            EXPECT_EQ(resposta, esperada);
        } else {
            // closed at once, and logged with its address
            EXPECT_TRUE(
                waitUntil([&] { return peer.state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_TRUE(waitUntil([&] {
                return m_tela.registrou(QStringLiteral(
                    "Conexão recusada: 127.0.0.1 não é o host do controlador da linha"));
            })) << m_tela.linhas().toStdString();
            EXPECT_TRUE(resposta.isEmpty());
        }

        m_parar = true;
        m_leitor->aguarda();
        // Counted only after the reader has ended, when the list can no longer grow.
        EXPECT_EQ(m_leitor->lidas().size(), caso.aceito ? 1 : 0);
        std::unique_lock l(m_tela.lock);
        EXPECT_EQ(m_tela.recebido.isEmpty(), !caso.aceito); // a refused peer is never read
        // Released before the step is destroyed, so the teardown does not run while this thread
        // holds the screen's lock.
        l.unlock();
        m_passo.reset();
        m_leitor = {};
    }
}

// The .invalid domain is reserved and never resolves. A line whose host cannot be resolved gets no
// listening port at all, rather than one open to everybody.
TEST_F(TorfresmaReadStep, AHostWithoutAddress_IsReportedAndNothingListens)
{
    LeituraTorfresma &passo = abre(QStringLiteral("estacao-inexistente.invalid"));

    ASSERT_EQ(m_avisos.size(), 1);
    EXPECT_TRUE(m_avisos[0].startsWith(QString::fromUtf8(
        ".:: Advertência ::. | Não foi possível abrir a porta de comunicação \"")))
        << m_avisos[0].toStdString();
    // The prefix checked above has 69 characters and the closing quote makes 70, so more than 70
    // means that the message between the quotes is not empty.
    EXPECT_GT(m_avisos[0].size(), 70); // the resolver's message follows the quote
    EXPECT_FALSE(passo.link().isListening());
    QTcpServer livre;
    // Listening on the same port succeeds only if the step did not leave it bound.
    EXPECT_TRUE(livre.listen(QHostAddress::Any, m_porta));
}

// --- stop and close ------------------------------------------------------------------

TEST_F(TorfresmaReadStep, AStopRequestEndsTheWaitWithAnEmptyReading)
{
    abre();
    le();
    m_parar = true;
    // Only the flag was changed: no reading arrives and the links are not closed, so the waiting
    // step must notice the request by itself within 2 seconds.
    EXPECT_TRUE(waitUntil([&] { return m_leitor->terminou(); }, 2000));
    EXPECT_TRUE(m_leitor->lidas().isEmpty());
}

// Here the stop flag stays false, so closing the links must be enough to end the reader's wait.
TEST_F(TorfresmaReadStep, ClosingTheLinksWhileWaiting_EndsTheWait_AndThePortIsFreeAtOnce)
{
    LeituraTorfresma &passo = abre();
    le();
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));

    passo.fechaLinks(); // as the screen's stop does, from the GUI thread

    QTcpServer outro;
    // Tried once, without waitUntil: the port must already be released when fechaLinks returns.
    EXPECT_TRUE(outro.listen(QHostAddress::Any, m_porta)) << outro.errorString().toStdString();
    // Gives the port back, since the next step is about to listen on it.
    outro.close();
    EXPECT_FALSE(passo.link().isListening());
    EXPECT_TRUE(waitUntil([&] { return m_leitor->terminou(); }));
    EXPECT_TRUE(m_leitor->lidas().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return controlador.isDisconnected(); }));

    // the next start listens on the same port
    LeituraTorfresma::Linha linha;
    linha.porta = m_porta;
    // The closed step still exists at this point, so the port has to be freed by fechaLinks and
    // not by the step's destructor.
    LeituraTorfresma seguinte(
        m_tela.recepcao(), [] { return false; }, linha, m_tela.monitoragem(), nullptr);
    EXPECT_TRUE(seguinte.link().isListening());
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
}

// No reader is started: the test itself takes the box with LeituraCaixa, which fixes the moment
// between taking a reading and answering it. Ending the readings and closing the links are
// separate steps, because the answer still needs the open connection.
TEST_F(TorfresmaReadStep, TheStop_EndsTheReadings_ButTheBoxInHandIsStillAnswered)
{
    LeituraTorfresma &passo = abre();
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));
    controlador.send(leitura(1001));
    QString erro;
    int idLinha = 0;
    ASSERT_EQ(passo.LeituraCaixa(erro, idLinha), texto(leitura(1001)));

    passo.encerraLeituras(); // the screen's stop while that box is in hand
    // Arrives after the readings were ended but on a connection still open, so it is logged as
    // dropped instead of being kept for a later call.
    controlador.send(leitura(1002));

    EXPECT_TRUE(waitUntil([&] {
        return m_tela.registrou(QStringLiteral("Leitura descartada no encerramento: ") +
                                texto(leitura(1002)));
    }));
    // the box in hand is answered on its connection; no further reading is taken, and the
    // end steps close the link
    passo.respondeControlador(QStringLiteral("400: ") + texto(leitura(1001)));
    EXPECT_TRUE(controlador.receives("400: " + leitura(1001)))
        << controlador.received().toStdString();
    // Returns empty although the stop condition was never set; ending the readings is enough to
    // keep a further call from waiting.
    EXPECT_TRUE(passo.LeituraCaixa(erro, idLinha).isEmpty());
    passo.fechaLinks();
    EXPECT_TRUE(waitUntil([&] { return controlador.isDisconnected(); }));
}

// The test thread sits in wait() meanwhile and serves no events, so a close that needed this
// thread's event loop would never return.
TEST_F(TorfresmaReadStep, ClosingFromTheReadingThread_ClosesTheLinks)
{
    LeituraTorfresma &passo = abre();
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));

    std::unique_ptr<QThread> leitor(QThread::create([&passo] { passo.fechaLinks(); }));
    leitor->start();
    leitor->wait();

    EXPECT_FALSE(passo.link().isListening());
    EXPECT_TRUE(waitUntil([&] { return controlador.isDisconnected(); }));
}

// No reader runs, so both boxes are complete but untaken when the links close. Each must leave its
// own log line, which is how the dropped boxes can be traced.
TEST_F(TorfresmaReadStep, ReadingsNotTakenWhenTheLinksClose_AreLoggedAsDropped)
{
    LeituraTorfresma &passo = abre();
    ControllerClient controlador;
    ASSERT_TRUE(controlador.connectTo(m_porta));
    controlador.send(leitura(1001) + leitura(1002));
    // Two readings of 31 bytes make 62. Closing before they had arrived would test lost bytes and
    // not pending readings.
    ASSERT_TRUE(waitUntil(
        [&] { return passo.link().bytesReceived() == quint64(2 * leitura(1001).size()); }));

    passo.fechaLinks();

    EXPECT_TRUE(m_tela.registrou(QStringLiteral("Leitura descartada no encerramento: ") +
                                 texto(leitura(1001))));
    EXPECT_TRUE(m_tela.registrou(QStringLiteral("Leitura descartada no encerramento: ") +
                                 texto(leitura(1002))));
    QString erro;
    int idLinha = 0;
    // After the close the dropped readings are not handed out either: a box is logged as dropped
    // or taken, not both.
    EXPECT_TRUE(passo.LeituraCaixa(erro, idLinha).isEmpty());
}

// --- set-up --------------------------------------------------------------------------

TEST_F(TorfresmaReadStep, ALineWithoutPort_IsReportedAndListensNowhere)
{
    // A default row carries no port. The warning names that reason itself, and no attempt to
    // listen is made visible as open.
    LeituraTorfresma passo(
        m_tela.recepcao(), [] { return true; }, LeituraTorfresma::Linha{}, m_tela.monitoragem(),
        nullptr);

    EXPECT_EQ(m_avisos,
              QStringList{QString::fromUtf8(".:: Advertência ::. | Não foi possível abrir a "
                                            "porta de comunicação \"Porta não informada")});
    EXPECT_FALSE(passo.link().isListening());
}

// Failing to open the port does not make the step unusable: it is built, gives one warning, and
// its read call still obeys the stop condition.
TEST_F(TorfresmaReadStep, APortInUse_IsReportedAsAWarning_AndTheStepStillWaits)
{
    QTcpServer ocupante;
    ASSERT_TRUE(ocupante.listen(QHostAddress::Any, 0));
    // Declared before the step, whose stop condition refers to it, so it is destroyed after the
    // step.
    std::atomic<bool> parar{false};
    LeituraTorfresma::Linha linha;
    linha.porta = ocupante.serverPort();
    LeituraTorfresma passo(
        m_tela.recepcao(), [&] { return parar.load(); }, linha, m_tela.monitoragem(), nullptr);

    ASSERT_EQ(m_avisos.size(), 1);
    EXPECT_TRUE(m_avisos[0].startsWith(QString::fromUtf8(
        ".:: Advertência ::. | Não foi possível abrir a porta de comunicação \"")))
        << m_avisos[0].toStdString();
    EXPECT_FALSE(passo.link().isListening());
    // Set before the call because LeituraCaixa runs on this thread, and nobody else could end its
    // wait.
    parar = true;
    QString erro;
    int idLinha = 0;
    EXPECT_TRUE(passo.LeituraCaixa(erro, idLinha).isEmpty());
}

} // namespace
