/*
 * Tests the reading step of an Aplipack station twice over: first the bare conversion of a
 * controller message into a box reading, then the step working over a real local TCP connection.
 * In the second half a test controller sends bytes, the step cuts them into messages and converts
 * them with look-ups answered by an in-memory plant, and a reading thread collects readings and
 * errors. The tests judge the outcome by those lists, the warnings, the screen's slots and the
 * log. Several threads are at work, so a test waits for a count or a state before it compares.
 */
#include "LeituraAplipack.h"
#include "ControllerServer.h"
#include "MessageBoxes.h"
#include "PassoDeTeste.h"

#include <QHash>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The error texts are compared in full, so a change of one character in the conversion's wording
// makes these tests fail. fromUtf8 decodes the accented letters, which a Latin-1 conversion would
// turn into pairs of wrong characters.
const QString ERROR_0001 = QString::fromUtf8("ERROR_0001: Não leitura de pré-etiqueta na balança");
const QString ERROR_0002 = QString::fromUtf8("ERROR_0002: Não leitura de peso na balança");
const QString ERROR_0004 =
    QString::fromUtf8("ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)");
const QString ERROR_0006 = QString::fromUtf8("ERROR_0006: Código sem ordem de produção");
const QString ERROR_0014 = QString::fromUtf8(
    "ERROR_0014: Linha de produção não está ativa ou não pertence a linha automática");
const QString ERROR_0023 = QString::fromUtf8("ERROR_0023: Não leitura de pré-etiqueta na Aplipack");

// A message of the controller's layout: the id at 3-9, the product at 11-16, the three
// characters at 17-19, the kilograms at 21-25.
QByteArray mensagem(const char *id, const char *produto = "000123", const char *pecas = "012",
                    const char *peso = "12.34")
{
    // With the defaults this gives 2 + 7 + 1 + 6 + 3 + 1 + 5 = 25 characters. Nothing is padded or
    // cut, so an argument of another length moves what follows it: the eight characters of NO
    // LEIDO push the product and the weight one place to the right and make 26.
    return QByteArray("01") + id + " " + produto + pecas + " " + peso;
}

// The plant as the conversion looks it up: pre-labels by id_alfa, and the lines the station
// may run. Counts the look-ups.
struct Planta
{
    QHash<QString, LeituraAplipack::PreEtiqueta> preEtiquetas{
        {QStringLiteral("AB12345"), {987, 2}},
        {QStringLiteral("AB12346"), {2000000101, 2}},
        {QStringLiteral("OUTRALN"), {555, 9}},
        {QStringLiteral("GRANDE1"), {10000000000LL, 2}},
    };
    QSet<int> linhas{2};
    // Atomic because the step tests make the look-ups on the reading thread.
    std::atomic<int> consultas{0};

    // The returned functions keep a pointer to this object, so it must stay alive while a step can
    // still call them. The tables are read without a lock, which holds as long as no test changes
    // them while a step runs.
    LeituraAplipack::Consultas consultasDaPlanta()
    {
        LeituraAplipack::Consultas c;
        c.preEtiqueta = [this](const QString &id) -> std::optional<LeituraAplipack::PreEtiqueta> {
            ++consultas;
            const auto it = preEtiquetas.constFind(id);
            // An unknown id is an empty optional and not an error here; the conversion turns it
            // into ERROR_0004, as the ZZ99999 row shows.
            if (it == preEtiquetas.constEnd())
                return std::nullopt;
            return *it;
        };
        c.linhaProducao = [this](int linha) {
            ++consultas;
            return linhas.contains(linha);
        };
        return c;
    }
};

// The rows also fix the order of the checks: NO LEIDO with a bad weight gives ERROR_0023 and not
// ERROR_0002, so the unread label is recognised before the weight is judged. On success the weight
// comes out in grams without leading zeros, so 1.234 kg is 1234g and 20 kg is 20000g.
TEST(AplipackConversion, AMessage_BecomesTheBoxReading_OrItsErrorWithTheMessageUnchanged)
{
    const struct
    {
        const char *nome;
        QByteArray mensagem;
        const char *leitura; // null: the message itself comes back
        // A reference, bound to one of the constants above or to a temporary QString. The
        // temporary lives as long as the array because the rows are aggregates initialised with
        // braces; giving the struct a constructor would end that and leave the reference dangling.
        const QString &erro;
    } casos[] = {
        {"the example: AB12345, product 000123, 012, 12.34 kg, pre-label 987", mensagem("AB12345"),
         "000000123"
         "0000000987"
         "R1012%12340g",
         QString()},
        {"a pre-label of ten digits", mensagem("AB12346", "001001", "002", "20.30"),
         "000001001"
         "2000000101"
         "R1002%20300g",
         QString()},
        {"a comma as decimal point", mensagem("AB12345", "000123", "012", "12,34"),
         "000000123"
         "0000000987"
         "R1012%12340g",
         QString()},
        {"whole kilograms, blanks before", mensagem("AB12345", "000123", "012", "   20"),
         "000000123"
         "0000000987"
         "R1012%20000g",
         QString()},
        {"three decimals", mensagem("AB12345", "000123", "012", "1.234"),
         "000000123"
         "0000000987"
         "R1012%1234g",
         QString()},
        {"a zero weight is the cycle's to judge", mensagem("AB12345", "000123", "012", "0.00"),
         "000000123"
         "0000000987"
         "R1012%0g",
         QString()},
        {"other characters in the pieces field are copied", mensagem("AB12345", "000123", "x%g"),
         "000000123"
         "0000000987"
         "R1x%g%12340g",
         QString()},
        {"a zero product code is the cycle's to judge", mensagem("AB12345", "000000"),
         "000000000"
         "0000000987"
         "R1012%12340g",
         QString()},
        {"positions after the 25th are ignored", mensagem("AB12345") + "  EXTRA",
         "000000123"
         "0000000987"
         "R1012%12340g",
         QString()},
        {"NO LEIDO alone", "NO LEIDO", nullptr, ERROR_0023},
        {"NO LEIDO in the id's place", mensagem("NO LEIDO"), nullptr, ERROR_0023},
        {"NO LEIDO with a bad weight", mensagem("NO LEIDO", "000123", "012", "abc"), nullptr,
         ERROR_0023},
        {"a weight with a letter", mensagem("AB12345", "000123", "012", "12a34"), nullptr,
         ERROR_0002},
        {"a blank weight", mensagem("AB12345", "000123", "012", "     "), nullptr, ERROR_0002},
        {"no weight positions", "01AB12345 000123012", nullptr, ERROR_0002},
        {"a negative weight", mensagem("AB12345", "000123", "012", "-1.00"), nullptr, ERROR_0002},
        {"two decimal points", mensagem("AB12345", "000123", "012", "1.2.3"), nullptr, ERROR_0002},
        {"a fraction of a gram", mensagem("AB12345", "000123", "012", ".0001"), nullptr,
         ERROR_0002},
        {"an exponent too large for the reading", mensagem("AB12345", "000123", "012", "9e99"),
         nullptr, ERROR_0002},
        {"not a number", mensagem("AB12345", "000123", "012", "nan"), nullptr, ERROR_0002},
        {"a blank id", mensagem("       "), nullptr, ERROR_0001},
        {"an id of zeros", mensagem("0000000"), nullptr, ERROR_0001},
        {"six zeros and a blank", mensagem("000000 "), nullptr, ERROR_0001},
        {"an id without pre-label", mensagem("ZZ99999"), nullptr, ERROR_0004},
        {"a pre-label id too long for the reading", mensagem("GRANDE1"), nullptr, ERROR_0004},
        {"a pre-label of a line the station may not run", mensagem("OUTRALN"), nullptr, ERROR_0014},
        {"a product code with a letter", mensagem("AB12345", "00A123"), nullptr, ERROR_0006},
        {"a blank product code", mensagem("AB12345", "      "), nullptr, ERROR_0006},
    };
    // One plant serves the whole table, since the look-ups change nothing in it but the counter.
    Planta planta;
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        QString erro;
        int linha = -1;
        const QString texto = QString::fromLatin1(caso.mensagem);
        const QString lida =
            LeituraAplipack::converteMensagem(texto, planta.consultasDaPlanta(), erro, linha);
        // On failure the reading is the message itself, character for character, and erro alone
        // tells the two outcomes apart. A caller therefore has to look at erro before using the
        // text as a reading.
        EXPECT_EQ(lida, caso.leitura ? QString::fromLatin1(caso.leitura) : texto);
        EXPECT_EQ(erro, caso.erro);
        // a pre-label found names the line its rejected box is recorded on
        const bool achada = erro.isEmpty() || erro == ERROR_0014 || erro == ERROR_0006;
        EXPECT_EQ(linha, achada ? planta.preEtiquetas.value(texto.mid(2, 7).trimmed()).linha : -1);
    }
}

// The three messages fail on their text alone: an unread label, a weight that is no number and an
// id of zeros. The counter is compared after the loop, so a single look-up by one of them is
// enough to fail the test. Moving the weight check behind the look-ups would do that.
TEST(AplipackConversion, AMessageThatFailsBeforeTheLookups_DoesNotReachTheDatabase)
{
    Planta planta;
    for (const QByteArray &m :
         {QByteArray("NO LEIDO"), mensagem("AB12345", "000123", "012", "x"), mensagem("0000000")}) {
        QString erro;
        int linha = 0;
        LeituraAplipack::converteMensagem(QString::fromLatin1(m), planta.consultasDaPlanta(), erro,
                                          linha);
        EXPECT_FALSE(erro.isEmpty());
    }
    EXPECT_EQ(planta.consultas, 0);
}

// --- the step on a real connection -------------------------------------------------------

class AplipackReadStep : public PassoEmTeste<LeituraAplipack>
{
protected:
    // The step connected to the controller of the test, the reading thread waiting on it.
    // `silencioMs` is the quiet gap that ends a message sent without a line end.
    LeituraAplipack &abre(quint16 porta, int silencioMs = IntervalosControlador{}.silencioMs)
    {
        LeituraAplipack::Linha linha;
        linha.host = QStringLiteral("127.0.0.1");
        linha.porta = porta;
        ControllerClientLink::Intervalos intervalos;
        intervalos.reconexaoMs = 20; // the test's controller comes back at once
        intervalos.silencioMs = silencioMs;
        // The stop function reads m_parar anew at each call, so a test can end a wait from its own
        // thread by setting that flag. The step is complete before the reader is started on it,
        // and the reference returned below is good until abre replaces m_passo.
        m_passo = std::make_unique<LeituraAplipack>(
            m_tela.recepcao(), m_planta.consultasDaPlanta(), [this] { return m_parar.load(); },
            linha, m_tela.monitoragem(), nullptr, intervalos);
        m_leitor = std::make_unique<LeitorDeTeste>();
        m_leitor->inicia(*m_passo);
        return *m_passo;
    }
    // Each segment reaches the station as a read of its own, as a real pause would make it.
    void enviaSegmentos(const QList<QByteArray> &segmentos)
    {
        for (const QByteArray &segmento : segmentos) {
            // The target is worked out before sending. Taken afterwards, the count could already
            // hold the new bytes, and the wait would look for bytes that were not sent. With 4
            // bytes received and a segment of 15, the wait ends at 19.
            const quint64 esperado = m_passo->link().bytesReceived() + quint64(segmento.size());
            m_controlador.send(segmento);
            // Waiting here keeps the next segment from joining this one in a single read. A failed
            // ASSERT leaves just this helper; the calling test is marked as failed but goes on to
            // its own waits.
            ASSERT_TRUE(waitUntil([&] { return m_passo->link().bytesReceived() >= esperado; }));
        }
    }
    bool leu(int quantas)
    {
        // At least this many readings: one too many passes here and is caught when the test
        // compares the whole list.
        return waitUntil([&] { return m_leitor->lidas().size() >= quantas; });
    }

    ControllerServer m_controlador;
    Planta m_planta;
};

// Nine digits of product, ten of pre-label, then R1, the three characters, a percent sign and the
// grams: 000123 becomes 000000123, 987 becomes 0000000987 and 12.34 kg becomes 12340g.
const QString leitura987 = QStringLiteral("000000123"
                                          "0000000987"
                                          "R1012%12340g");

// The same reading with another weight, given in grams: 10000 belongs to a message sent with
// 10.00.
QString leituraDePeso(const char *gramas)
{
    return QStringLiteral("000000123"
                          "0000000987"
                          "R1012%") +
           QLatin1String(gramas) + QLatin1Char('g');
}

TEST_F(AplipackReadStep, MessagesWithLineEnds_CutAndMerged_AreEachTakenWholeAndInOrder)
{
    // The controller has to listen before abre, because the step tries to connect while it is
    // built and a refusal would show up in m_avisos.
    ASSERT_TRUE(m_controlador.listen());
    // pauses between the pieces never end a message: only the line ends do
    LeituraAplipack &passo = abre(m_controlador.port(), 600'000);
    ASSERT_TRUE(m_controlador.connected());
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
    EXPECT_TRUE(passo.link().isConnected());

    const QByteArray a = mensagem("AB12345", "000123", "012", "10.00") + "\r\n";
    const QByteArray b = mensagem("AB12345", "000123", "012", "11.00") + "07\r\n";
    const QByteArray c = mensagem("AB12345", "000123", "012", "12.00");
    // The cuts fall inside an id, before a weight, between b's text and its line end, and between
    // the CR and the LF that end c. The third segment joins the end of a with the first three
    // bytes of b, so one read has to finish a message and begin the next. The extra 07 of b lies
    // after position 25 and leaves no trace in its reading.
    enviaSegmentos(
        {a.left(4), a.mid(4, 15), a.mid(19) + b.left(3), b.mid(3, 24), b.mid(27) + c + "\r", "\n"});

    ASSERT_TRUE(leu(3));
    EXPECT_EQ(m_leitor->lidas(), (QStringList{leituraDePeso("10000"), leituraDePeso("11000"),
                                              leituraDePeso("12000")}));
    EXPECT_EQ(m_leitor->erros(), (QStringList{{}, {}, {}}));
    // The slots are filled while the step works on other threads, so they are read under the
    // screen's lock.
    std::scoped_lock l(m_tela.lock);
    EXPECT_EQ(m_tela.recebido, QString::fromLatin1(c)); // the screen's slot: the last message
    EXPECT_EQ(m_tela.controleValor, QString::fromLatin1(c));
}

TEST_F(AplipackReadStep, TheControllersStreams_GiveEveryBoxItsOwnReading)
{
    ASSERT_TRUE(m_controlador.listen());
    abre(m_controlador.port());
    ASSERT_TRUE(m_controlador.connected());
    // a box of 27 characters: the station reads positions 1-25
    const auto longa = [](const char *peso) {
        // The length matters when boxes arrive joined. Cut at 25 instead of 27, the next box would
        // start with the leftover 07, and its positions 3-9 would read 01AB123 instead of AB12345.
        return mensagem("AB12345", "000123", "012", peso) + "07";
    };
    // The weights differ from box to box because a message equal to the last one taken is ignored.
    // The rows share one connection, so a new row needs weights of its own too.
    const struct
    {
        const char *nome;
        QList<QByteArray> escritas; // each reaches the station as a read of its own
        // The padded NO LEIDO in the last row is 2 + 8 + 15 = 25 characters, the length of a box,
        // yet its reading is the bare NO LEIDO without the leading 01 and the blanks.
        QStringList lidas;
        QStringList erros;
    } casos[] = {
        {"longer messages, one a write, no line ends",
         {longa("10.00"), longa("11.00")},
         {leituraDePeso("10000"), leituraDePeso("11000")},
         {{}, {}}},
        {"longer messages joined in one write",
         {longa("12.00") + longa("13.00")},
         {leituraDePeso("12000"), leituraDePeso("13000")},
         {{}, {}}},
        {"NO LEIDO and a box in one write",
         {"NO LEIDO" + longa("14.00")},
         {QStringLiteral("NO LEIDO"), leituraDePeso("14000")},
         {ERROR_0023, {}}},
        {"a stray CR, then boxes without line ends",
         {mensagem("AB12345", "000123", "012", "15.00") + "\r" + longa("16.00"), longa("17.00")},
         {leituraDePeso("15000"), leituraDePeso("16000"), leituraDePeso("17000")},
         {{}, {}, {}}},
        {"a box and a padded NO LEIDO in one write",
         {mensagem("AB12345", "000123", "012", "18.00") + "01NO LEIDO" + QByteArray(15, ' ')},
         {leituraDePeso("18000"), QStringLiteral("NO LEIDO")},
         {{}, ERROR_0023}},
    };
    // Running totals, since the reader's lists are not emptied between rows: the five rows wait
    // for 2, 4, 6, 9 and 11 readings. An extra box that one row gives late therefore shows up in
    // the comparison of the next.
    QStringList lidas, erros;
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.nome);
        enviaSegmentos(caso.escritas);
        lidas += caso.lidas;
        erros += caso.erros;
        ASSERT_TRUE(leu(int(lidas.size())));
        EXPECT_EQ(m_leitor->lidas(), lidas);
        EXPECT_EQ(m_leitor->erros(), erros);
    }
}

TEST_F(AplipackReadStep, TheControllerDroppingTheConnection_TheLinkConnectsAgainByItself)
{
    ASSERT_TRUE(m_controlador.listen());
    // only line ends and the connection's end close a message here
    LeituraAplipack &passo = abre(m_controlador.port(), 600'000);
    ASSERT_TRUE(m_controlador.connected(1));
    m_controlador.send(mensagem("AB12345", "000123", "012", "10.00") + "\r\n");
    ASSERT_TRUE(leu(1));

    // half a message, then the controller drops the connection
    const QByteArray meia = mensagem("AB12345", "000123", "012", "11.00").left(12);
    // The helper waits until the twelve bytes are received, so the drop finds half a message in
    // the station and the log line about 12 discarded characters can be expected.
    enviaSegmentos({meia});
    m_controlador.drop();
    ASSERT_TRUE(m_controlador.connected(2));
    // The controller may see the new connection before the station marks its own side as
    // connected, so both sides are waited for.
    EXPECT_TRUE(waitUntil([&] { return passo.link().isConnected(); }));
    m_controlador.send(mensagem("AB12345", "000123", "012", "12.00") + "\r\n");
    ASSERT_TRUE(leu(2));
    // a whole message without a line end, then the controller drops the connection
    m_controlador.send(mensagem("AB12345", "000123", "012", "13.00"));
    // With the quiet gap at ten minutes, the end of the connection is what completes this message.
    // Its 25 positions are there, so it becomes a reading, while the 12 characters above were
    // thrown away and not joined to the message with 12.00.
    m_controlador.drop();

    ASSERT_TRUE(leu(3));
    EXPECT_EQ(m_leitor->lidas(), (QStringList{leituraDePeso("10000"), leituraDePeso("12000"),
                                              leituraDePeso("13000")}));
    EXPECT_TRUE(m_tela.registrouInicio(QStringLiteral("127.0.0.1:%1: mensagem incompleta no "
                                                      "encerramento, descartados 12 caracteres")
                                           .arg(m_controlador.port())))
        << m_tela.linhas().toStdString();
    EXPECT_TRUE(m_tela.registrouInicio(
        QStringLiteral("Controlador desconectado: 127.0.0.1:%1 (").arg(m_controlador.port())))
        << m_tela.linhas().toStdString();
    ASSERT_TRUE(m_controlador.connected(3));
    EXPECT_TRUE(waitUntil([&] { return passo.link().connectionsMade() == 3u; }));
}

TEST_F(AplipackReadStep, AControllerNotUpAtTheStart_IsReported_AndTakenOnceItIsUp)
{
    ASSERT_TRUE(m_controlador.listen());
    // Listening and stopping again gives a port that was free a moment ago, so the first attempt
    // is refused and the controller can come up later under the address the station already has.
    const quint16 porta = m_controlador.port();
    m_controlador.stopListening();

    LeituraAplipack &passo = abre(porta);

    // Compared without a wait: the failed first attempt has to be reported by the time abre
    // returns. The step stays alive after it and goes on trying, at the 20 ms that abre sets.
    EXPECT_EQ(m_avisos,
              QStringList{QString::fromUtf8(".:: Advertência ::. | Porta de Comunicação "
                                            "parametrizada \"127.0.0.1:%1\" não existe ou "
                                            "está indisponível.")
                              .arg(porta)});
    EXPECT_FALSE(passo.link().isConnected());

    ASSERT_TRUE(m_controlador.listen(porta));
    ASSERT_TRUE(m_controlador.connected());
    m_controlador.send(mensagem("AB12345"));
    ASSERT_TRUE(leu(1));
    EXPECT_EQ(m_leitor->lidas(), QStringList{leitura987});
}

TEST_F(AplipackReadStep, NoLeido_ComesBackUnchangedWithError0023)
{
    ASSERT_TRUE(m_controlador.listen());
    abre(m_controlador.port());
    ASSERT_TRUE(m_controlador.connected());

    m_controlador.send("NO LEIDO"); // short, no line end: complete once the controller is quiet
    // The reading is awaited before the next send, so the two messages cannot arrive joined and
    // the quiet gap alone ends the first.
    ASSERT_TRUE(leu(1));
    m_controlador.send(mensagem("AB12345"));
    ASSERT_TRUE(leu(2));

    EXPECT_EQ(m_leitor->lidas(), (QStringList{QStringLiteral("NO LEIDO"), leitura987}));
    EXPECT_EQ(m_leitor->erros(), (QStringList{ERROR_0023, QString()}));
}

TEST_F(AplipackReadStep, AMessageEqualToTheLastTaken_IsIgnoredAndLogged_ButEveryNoLeidoIsABox)
{
    const QByteArray a = mensagem("AB12345", "000123", "012", "10.00");
    const QByteArray b = mensagem("AB12345", "000123", "012", "11.00");
    m_tela.controleValor = QString::fromLatin1(a); // taken in an earlier run of the screen
    ASSERT_TRUE(m_controlador.listen());
    abre(m_controlador.port());
    ASSERT_TRUE(m_controlador.connected());

    // The comparison is with the last message taken. The first a equals the stored value and is
    // skipped, b is taken, the second b is skipped, and the second a is taken because b came in
    // between. With the two NO LEIDO that makes four readings out of six messages.
    m_controlador.send(a + b + b + a + "NO LEIDO\r\nNO LEIDO\r\n");

    ASSERT_TRUE(leu(4)) << "each NO LEIDO is a box of its own";
    const QString ignorada = QString::fromUtf8("Leitura igual à anterior ignorada: ");
    // The first a is skipped before the second b, so once b's log line is there a's must be too,
    // and it is checked below without a wait.
    EXPECT_TRUE(waitUntil([&] { return m_tela.registrou(ignorada + QString::fromLatin1(b)); }));
    EXPECT_EQ(m_leitor->lidas(),
              (QStringList{leituraDePeso("11000"), leituraDePeso("10000"),
                           QStringLiteral("NO LEIDO"), QStringLiteral("NO LEIDO")}));
    EXPECT_TRUE(m_tela.registrou(ignorada + QString::fromLatin1(a)))
        << m_tela.linhas().toStdString();
}

TEST_F(AplipackReadStep, StatusTexts_AreTheAplipackOnes)
{
    // A default Linha and a stop function that is already true are enough, since the two texts do
    // not depend on a connection.
    LeituraAplipack passo(
        m_tela.recepcao(), m_planta.consultasDaPlanta(), [] { return true; },
        LeituraAplipack::Linha{}, m_tela.monitoragem(), nullptr);
    EXPECT_EQ(passo.Aguardando(),
              QString::fromUtf8("ERP Disponível - Aguardando Retorno Server Aplipack..."));
    EXPECT_EQ(passo.Sincronizar(), QStringLiteral("Executando Processo..."));
}

// --- stop and close ------------------------------------------------------------------

TEST_F(AplipackReadStep, AStopRequestWhileWaiting_EndsTheWaitWithAnEmptyReading)
{
    ASSERT_TRUE(m_controlador.listen());
    abre(m_controlador.port());
    ASSERT_TRUE(m_controlador.connected());

    // The link stays open and no message comes, so the waiting read has to notice the flag by
    // itself. The empty reading that ends the wait must not appear in the list as a box.
    m_parar = true;

    EXPECT_TRUE(waitUntil([&] { return m_leitor->terminou(); }));
    EXPECT_TRUE(m_leitor->lidas().isEmpty());
}

TEST_F(AplipackReadStep, TheScreensStop_DisconnectsTheController_AndClosingEndsTheWait)
{
    ASSERT_TRUE(m_controlador.listen());
    LeituraAplipack &passo = abre(m_controlador.port());
    ASSERT_TRUE(m_controlador.connected());

    // m_parar stays false throughout, so neither the disconnection nor the end of the wait can
    // come from the stop flag.
    passo.paraEsteira();

    EXPECT_TRUE(m_controlador.disconnected());
    EXPECT_FALSE(passo.link().isConnected());
    m_controlador.send(mensagem("AB12345")); // nobody reads it
    passo.fechaLinks();
    EXPECT_TRUE(waitUntil([&] { return m_leitor->terminou(); }));
    EXPECT_TRUE(m_leitor->lidas().isEmpty());
    EXPECT_EQ(m_controlador.connections(), 1); // no reconnection after the stop
}

TEST_F(AplipackReadStep, MessagesNotTakenWhenTheLinkCloses_AreLoggedAsDropped)
{
    ASSERT_TRUE(m_controlador.listen());
    LeituraAplipack::Linha linha{QStringLiteral("127.0.0.1"), m_controlador.port()};
    // No reader is started here, so nobody takes the received message and it is still with the
    // step when the links close.
    LeituraAplipack passo(
        m_tela.recepcao(), m_planta.consultasDaPlanta(), [] { return false; }, linha,
        m_tela.monitoragem(), nullptr);
    ASSERT_TRUE(m_controlador.connected());
    const QByteArray a = mensagem("AB12345");
    m_controlador.send(a);
    // The 25 bytes must have arrived before the links close; otherwise there would be nothing to
    // log as dropped.
    ASSERT_TRUE(waitUntil([&] { return passo.link().bytesReceived() == quint64(a.size()); }));

    passo.fechaLinks();

    EXPECT_TRUE(m_tela.registrou(QStringLiteral("Leitura descartada no encerramento: ") +
                                 QString::fromLatin1(a)));
    QString erro;
    int idLinha = 0;
    // The stop function returns false, so this call comes back because the links are closed. It
    // also shows that the logged message is gone and not handed out later.
    EXPECT_TRUE(passo.LeituraCaixa(erro, idLinha).isEmpty());
}

// The station's runs share the screen's queue: an "Aplipack" controller never sends a message
// again, so a box whose message came as one run ended is the next run's first box.
TEST_F(AplipackReadStep, MessagesNotTakenWhenARunEnds_AreTheNextRunsFirst)
{
    ASSERT_TRUE(m_controlador.listen());
    LeituraAplipack::Linha linha{QStringLiteral("127.0.0.1"), m_controlador.port()};
    RecepcaoControlador recepcao = m_tela.recepcao();
    // Both steps get a copy of recepcao, and the copies share this one queue through the
    // shared_ptr. That carries the message from the first step to the second, where the test above
    // sees it logged as dropped.
    recepcao.pendentes = std::make_shared<MensagensPendentes>();
    const QByteArray a = mensagem("AB12345") + "\r\n";
    {
        LeituraAplipack passo(
            recepcao, m_planta.consultasDaPlanta(), [] { return false; }, linha,
            m_tela.monitoragem(), nullptr);
        ASSERT_TRUE(m_controlador.connected());
        m_controlador.send(a);
        ASSERT_TRUE(waitUntil([&] { return passo.link().bytesReceived() == quint64(a.size()); }));
        passo.fechaLinks();
    }
    // Just the beginning of the log line is looked for, so a dropped message with any other text
    // would be noticed as well.
    EXPECT_FALSE(m_tela.registrouInicio(QStringLiteral("Leitura descartada")));

    LeituraAplipack seguinte(
        recepcao, m_planta.consultasDaPlanta(), [] { return false; }, linha,
        m_tela.monitoragem(), nullptr);
    QString erro;
    int idLinha = 0;
    // The controller sends nothing on the new connection, so this reading has to come from the
    // shared queue. With an empty queue the call would go on waiting, because the stop function
    // returns false.
    EXPECT_EQ(seguinte.LeituraCaixa(erro, idLinha), leitura987);
    EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
    seguinte.fechaLinks();
}

// --- set-up --------------------------------------------------------------------------

TEST_F(AplipackReadStep, ALineWithoutHostOrPort_IsReported_AndTheStepWaitsWithoutALink)
{
    // A host made of blanks counts as missing too, and a missing port is the number 0.
    const struct
    {
        const char *host;
        quint16 porta;
        const char *erro;
    } casos[] = {
        {"", 9102, "Host não informado"},
        {"  ", 9102, "Host não informado"},
        {"127.0.0.1", 0, "Porta não informada"},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.erro);
        // The warnings of the row before have to go, because the list is compared as a whole.
        m_avisos.clear();
        LeituraAplipack passo(
            m_tela.recepcao(), m_planta.consultasDaPlanta(), [] { return true; },
            LeituraAplipack::Linha{QString::fromLatin1(caso.host), caso.porta},
            m_tela.monitoragem(), nullptr);
        EXPECT_EQ(m_avisos, QStringList{QString::fromUtf8(".:: Advertência ::. | Não foi possível "
                                                          "abrir a porta de comunicação \"") +
                                        QString::fromUtf8(caso.erro)});
        EXPECT_EQ(passo.link().connectionsMade(), 0u);
        QString erro;
        int idLinha = 0;
        // The step exists without a link. Its stop function already returns true, so the wait ends
        // with an empty reading instead of holding up the test.
        EXPECT_TRUE(passo.LeituraCaixa(erro, idLinha).isEmpty());
    }
}

TEST_F(AplipackReadStep, AHostWithoutAddress_IsReportedWithTheResolversMessage)
{
    // Names under .invalid are reserved and do not resolve, so the look-up fails without depending
    // on a real host.
    LeituraAplipack passo(
        m_tela.recepcao(), m_planta.consultasDaPlanta(), [] { return true; },
        LeituraAplipack::Linha{QStringLiteral("controlador.invalid"), 9102}, m_tela.monitoragem(),
        nullptr);
    ASSERT_EQ(m_avisos.size(), 1);
    EXPECT_TRUE(m_avisos[0].startsWith(QString::fromUtf8(
        ".:: Advertência ::. | Não foi possível abrir a porta de comunicação \"")));
    // The resolver's wording depends on the system, so just its presence is checked: the fixed
    // beginning is 69 characters long, and more than 70 means that at least two characters follow
    // it.
    EXPECT_GT(m_avisos[0].size(), 70) << m_avisos[0].toStdString();
}

} // namespace
