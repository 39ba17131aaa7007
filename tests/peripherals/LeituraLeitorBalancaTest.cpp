/*
 * Tests a station step that reads a box's label code from a serial reader and then takes its
 * weight from a serial or network scale. Pseudo-terminals and a local TCP server play the devices,
 * and the station's parameters go into the database before the step is created. A read runs on its
 * own thread: the code is checked, a weighing window opens, and the last weight seen in it
 * completes the result. The tests steer the window with a clock they set by hand, and the number
 * of calls to that clock tells them how far the window has come.
 */
#include "PerifericosFixture.h"

#include "LeituraLeitorBalanca.h"
#include "RotinasPortas.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Positions 10-19 hold the pre-label, here 3000000101, which is the id the validation is expected
// to get. Nine digits before it and six characters after it make up the 25.
const QByteArray codigo = "0000020013000000101R1002%"; // 25 characters

// The screen's slots as the step sees them; any thread.
struct Tela
{
    mutable std::mutex lock;
    QString leitor, balanca;
    QByteArray recebidoTcp;
    int pacotes = 0;
    // Held by shared_ptr, so a code not yet used stays with the screen when one step is closed and
    // another is created on the same Tela.
    std::shared_ptr<ReaderCodeQueue> codigos = std::make_shared<ReaderCodeQueue>();

    // Takes the slot by reference and copies it under the lock, so the argument must be a member
    // of this Tela. A caller that holds the lock must not call it, because one thread cannot lock
    // a std::mutex twice.
    QString le(const QString &slot) const
    {
        std::scoped_lock l(lock);
        return slot;
    }
    LeituraLeitorBalanca::Recepcao recepcao()
    {
        LeituraLeitorBalanca::Recepcao r;
        r.pacoteLeitor = [this](const QString &p) {
            std::scoped_lock l(lock);
            leitor = p.trimmed();
            ++pacotes;
        };
        r.pacoteBalanca = [this](const QString &p) {
            std::scoped_lock l(lock);
            balanca = p.trimmed();
            ++pacotes;
        };
        r.recebidoBalanca = [this](const QByteArray &d) {
            std::scoped_lock l(lock);
            // Appended raw, so a test can see how much of a TCP stream has arrived even when no
            // whole frame has.
            recebidoTcp += d;
        };
        // The step gets the slot's text back through this function and can empty it through the
        // next one, so the slot is shared both ways and is not just an output.
        r.vRetornoComPortBalanca = [this] { return le(balanca); };
        r.limpaBalanca = [this] {
            std::scoped_lock l(lock);
            balanca.clear();
        };
        r.codigosLeitor = codigos;
        return r;
    }
};

class LeituraLeitorBalancaTest : public PerifericosTest
{
protected:
    void SetUp() override
    {
        PerifericosTest::SetUp();
        ASSERT_TRUE(m_leitor.isValid() && m_balanca.isValid());
        // The header describes a frame: start character 2, end character 3, six digits, three
        // decimals. A field of 002500 is thus 2.500 kg and comes out as 2500g. The E'' form makes
        // PostgreSQL read \r as a carriage return, which is what ends a code from the reader.
        cabecalho(QStringLiteral("porta_leitor, string_fim_leitor, bits_segundos_leitor,"
                                 " bits_dados_leitor, bits_parada_leitor, paridade_leitor,"
                                 " inicio_string, fim_string, posicoes_peso, tamanho_string,"
                                 " numero_decimais, bits_segundos, bits_dados, bits_parada,"
                                 " paridade"),
                  QStringLiteral("'%1', E'\\r', 9600, 8, 1, 'NENHUM', 2, 3, 1, 6, 3, 9600, 8, 1,"
                                 " 'NENHUM'")
                      .arg(m_leitor.name()));
    }
    void TearDown() override
    {
        // m_passo is null after a test in which cria refused the station. Closing the links also
        // ends a read that is still waiting, so its thread does not keep the test from finishing.
        if (m_passo)
            m_passo->fechaLinks();
        PerifericosTest::TearDown();
    }

    void balancaSerial(int id = 901, const char *padrao = "1")
    {
        // The buffer of 6 matches the six digits of a field. 'S' makes this a serial scale, and
        // padrao decides whether it is the station's default.
        item(id, QStringLiteral("padrao, comunicacao, porta, tamanho_buffer"),
             QStringLiteral("%1, 'S', '%2', 6").arg(QLatin1String(padrao), m_balanca.name()));
    }

    bool cria(Tela &tela)
    {
        LeituraLeitorBalanca::Regras regras;
        regras.validaPreEtiqueta = [this](const QString &id, int &linha, int &limite,
                                          std::optional<int> &etiquetaErro) {
            m_preEtiquetas << id;
            linha = 3;
            limite = 1000;
            etiquetaErro = 0;
            return m_erroValidacao;
        };
        regras.erroTamanho = [](const QString &lido) { return QStringLiteral("TAMANHO: ") + lido; };
        regras.erroSemPeso = QStringLiteral("SEM PESO");
        LeituraLeitorBalanca::Estacao estacao;
        estacao.codigoEmpresa = 1;
        estacao.nome = QLatin1String(estacao_);
        estacao.portasCandidatas = {QStringLiteral("/dev/korva-nenhuma")};
        estacao.intervaloReaberturaMs = m_intervaloReabertura;
        // Replaces the step of an earlier call. A test that starts a second run closes the first
        // one's links beforehand, since both runs use the same ports.
        m_passo = LeituraLeitorBalanca::cria(
            tela.recepcao(), std::move(regras), [this] { return m_parar.load(); }, estacao,
            [this](const QString &linha) {
                // Log lines may come from another thread than the test's, so the list has a lock
                // of its own, apart from the screen's.
                std::scoped_lock l(m_logLock);
                m_log << linha;
            },
            nullptr);
        // The clock is counted as well as set by hand. A code that is refused causes no call, so
        // the first call tells a test that the window is open and that a frame sent from now on
        // belongs to the box.
        if (m_passo)
            m_passo->setRelogio([this] {
                ++m_chamadasRelogio;
                return m_agora.load();
            });
        return m_passo != nullptr;
    }

    // LeituraCaixa on a thread of its own, as the reading thread runs it.
    void iniciaLeitura()
    {
        // launch::async guarantees a thread. A deferred task would not start before get(), and
        // wait_for in leituraTerminou would report deferred and not ready. get() empties the
        // future, so one start allows one get().
        m_resultado = std::async(std::launch::async, [this] {
            QString erro;
            int linha = 0;
            const QString r = m_passo->LeituraCaixa(erro, linha);
            return std::make_pair(r, erro);
        });
    }
    bool leituraTerminou()
    {
        return waitUntil([this] {
            return m_resultado.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        });
    }

    // The window has made a whole pass since now.
    bool passouJanela()
    {
        const int desde = m_chamadasRelogio.load();
        // Two more calls, because the first may come from a pass that had already looked at the
        // slot. From a count of 5 the wait ends at 7, when a later pass has run as well.
        return waitUntil([&] { return m_chamadasRelogio.load() >= desde + 2; });
    }

    // A frame of the scale (STX, field, ETX) has reached the screen's slot.
    bool chegou(Tela &tela, const QByteArray &quadro)
    {
        // Drops the STX and the ETX: a frame of 8 bytes leaves the six digits the slot should
        // show.
        const QString campo = QString::fromLatin1(quadro.mid(1, quadro.size() - 2));
        return m_porBalanca->write(quadro) &&
               waitUntil([&] { return tela.le(tela.balanca) == campo; });
    }

    // The log lines that hold `texto`.
    qsizetype linhasDoLog(const QString &texto)
    {
        std::scoped_lock l(m_logLock);
        return m_log.filter(texto).size();
    }

    // One box: the `antes` frames reach the screen while the step waits for the code, the
    // code is read (none when `lido` is empty: one waits already), the `durante` frames come
    // in its window, and the window closes.
    std::pair<QString, QString> pesa(Tela &tela, const QByteArray &lido,
                                     const std::vector<QByteArray> &antes,
                                     const std::vector<QByteArray> &durante)
    {
        // Both are reset before the thread starts, so the window opens at time 0 and a clock call
        // of the previous box cannot pass for one of this box.
        m_agora = 0;
        m_chamadasRelogio = 0;
        iniciaLeitura();
        // EXPECT instead of ASSERT, because ASSERT returns without a value and does not compile in
        // a function that returns one.
        for (const QByteArray &quadro : antes)
            EXPECT_TRUE(chegou(tela, quadro));
        if (!lido.isEmpty()) {
            EXPECT_TRUE(m_porLeitor->write(lido + "\r"));
        }
        // The frames below have to wait for this first clock call. Sent earlier, they would count
        // as older than the window, like those in `antes`.
        EXPECT_TRUE(waitUntil([&] { return m_chamadasRelogio.load() >= 1; }));
        for (const QByteArray &quadro : durante) {
            EXPECT_TRUE(chegou(tela, quadro));
            // The window must see this frame before the next one replaces it in the slot;
            // otherwise a test could not tell which weight won.
            EXPECT_TRUE(passouJanela());
        }
        m_agora = 1000; // the line's time-out has passed
        // The text matches no expected result, so the caller's comparison fails and shows the
        // reason, where a get() would block on the unfinished read.
        if (!leituraTerminou())
            return {QStringLiteral("(the window did not end)"), QString()};
        return m_resultado.get();
    }

    static constexpr const char *estacao_ = estacao;
    PseudoTerminal m_leitor, m_balanca;
    // Pointers, so the test with devices that go away can aim pesa and chegou at terminals of its
    // own.
    PseudoTerminal *m_porLeitor = &m_leitor, *m_porBalanca = &m_balanca; // where pesa writes
    // Copied into the station by cria, so a test has to change it beforehand.
    int m_intervaloReabertura = 1000;
    std::mutex m_logLock;
    QStringList m_log;
    std::shared_ptr<LeituraLeitorBalanca> m_passo;
    std::atomic<bool> m_parar{false};
    // Set on the test's thread and read through the clock function on the step's, hence atomic.
    // Time moves just when a test sets it, so a slow machine cannot close a window early.
    std::atomic<qint64> m_agora{0};
    std::atomic<int> m_chamadasRelogio{0};
    QString m_erroValidacao;
    QStringList m_preEtiquetas;
    // Declared last and so destroyed first. The destructor of a future from std::async waits for
    // its thread, so the members above are still there while a read is ending. A member the thread
    // uses must not be declared below it.
    std::future<std::pair<QString, QString>> m_resultado;
};

TEST_F(LeituraLeitorBalancaTest, TheWeighingWindow_TakesTheLastWeightSeen)
{
    // The second row goes down from 20.300 kg to 1.234 kg, which tells the last weight from the
    // highest one. A zero is a weight and gives 0g, while no text from the scale leaves the code
    // without grams and sets the error.
    const struct
    {
        const char *nome;
        // The frames are written as two adjacent literals because a hex escape takes in as many
        // hex digits as follow it: in one literal, the digits of the weight would become part of
        // \x02.
        std::vector<QByteArray> quadros;
        QString resultado;
        QString erro;
    } casos[] = {
        {"the last weight wins",
         {"\x02"
          "001000\x03",
          "\x02"
          "002500\x03"},
         QString::fromLatin1(codigo) + "2500g",
         ""},
        {"a weight with grams' decimals",
         {"\x02"
          "020300\x03",
          "\x02"
          "001234\x03"},
         QString::fromLatin1(codigo) + "1234g",
         ""},
        {"zero on the scale",
         {"\x02"
          "000000\x03"},
         QString::fromLatin1(codigo) + "0g",
         ""},
        {"no text from the scale", {}, QString::fromLatin1(codigo), "SEM PESO"},
    };
    balancaSerial();
    Tela tela;
    ASSERT_TRUE(cria(tela));
    for (const auto &caso : casos) {
        {
            std::scoped_lock l(tela.lock);
            tela.leitor.clear(); // the cycle's per-box reset
            tela.balanca.clear();
        }
        m_agora = 0;
        m_chamadasRelogio = 0;
        iniciaLeitura();
        ASSERT_TRUE(m_leitor.write(codigo + "\r"));
        ASSERT_TRUE(waitUntil([&] { return m_chamadasRelogio.load() >= 1; })) << caso.nome;
        for (const QByteArray &quadro : caso.quadros) {
            ASSERT_TRUE(m_balanca.write(quadro));
            ASSERT_TRUE(waitUntil([&] {
                return tela.le(tela.balanca) == QString::fromLatin1(quadro.mid(1, 6));
            })) << caso.nome;
            ASSERT_TRUE(passouJanela()) << caso.nome;
        }
        m_agora = 1000; // the line's time-out has passed
        ASSERT_TRUE(leituraTerminou()) << caso.nome;
        const auto [resultado, erro] = m_resultado.get();
        EXPECT_EQ(resultado, caso.resultado) << caso.nome;
        EXPECT_EQ(erro, caso.erro) << caso.nome;
    }
    // One validation per box: four rows give four times the ten digits from positions 10-19 of the
    // code.
    EXPECT_EQ(m_preEtiquetas, QStringList(std::size(casos), QStringLiteral("3000000101")));
}

TEST_F(LeituraLeitorBalancaTest, ACodeOfAnotherLength_OrARefusedPreLabel_IsNotWeighed)
{
    // The first two rows are one character short and one too long. They come back as zeros and a
    // g, with a length error that quotes what was read. The refused pre-label comes back as the
    // code alone with the validation's text.
    const struct
    {
        QByteArray lido;
        QString erroValidacao;
        QString resultado;
        QString erro;
    } casos[] = {
        {codigo.left(24), "", "00000000000000000000000000000g",
         "TAMANHO: " + QString::fromLatin1(codigo.left(24))},
        {codigo + "9", "", "00000000000000000000000000000g",
         "TAMANHO: " + QString::fromLatin1(codigo) + "9"},
        {codigo, "NAO EXISTE", QString::fromLatin1(codigo), "NAO EXISTE"},
    };
    balancaSerial();
    Tela tela;
    ASSERT_TRUE(cria(tela));
    for (const auto &caso : casos) {
        {
            std::scoped_lock l(tela.lock);
            tela.leitor.clear();
        }
        // Set before the thread starts, because the validation reads it there without a lock.
        m_erroValidacao = caso.erroValidacao;
        iniciaLeitura();
        ASSERT_TRUE(m_leitor.write(caso.lido + "\r"));
        ASSERT_TRUE(leituraTerminou()) << caso.lido.constData();
        const auto [resultado, erro] = m_resultado.get();
        EXPECT_EQ(resultado, caso.resultado) << caso.lido.constData();
        EXPECT_EQ(erro, caso.erro) << caso.lido.constData();
    }
    EXPECT_EQ(m_chamadasRelogio.load(), 0); // no window was opened
    // Three codes were read but one id was asked for: the length is checked before the pre-label,
    // so the first two rows do not reach the validation.
    EXPECT_EQ(m_preEtiquetas, QStringList{QStringLiteral("3000000101")});
}

TEST_F(LeituraLeitorBalancaTest, AWindowWithoutAWeightOfItsOwn_GivesNoWeight)
{
    // Each case follows a box weighed at 2,5 kg: the parser still holds that weight.
    const QByteArray anterior = "\x02"
                                "002500\x03";
    // The letter keeps the six characters from being a number, so the frame reaches the slot
    // without giving a weight.
    const QByteArray semPeso = "\x02"
                               "00A000\x03";
    // A weight belongs to a box when it arrives inside that box's window. A 002500 sent before the
    // code must not count, not even when frames without a weight follow it during the window.
    const struct
    {
        const char *nome;
        std::vector<QByteArray> antes, durante;
    } casos[] = {
        {"frames without a weight only", {}, {semPeso, semPeso}},
        {"a silent scale", {}, {}},
        {"a weight from before the window", {anterior}, {}},
        {"a weight from before the window, then frames without one", {anterior}, {semPeso}},
    };
    balancaSerial();
    Tela tela;
    ASSERT_TRUE(cria(tela));
    for (const auto &caso : casos) {
        // A box is weighed anew before each row, so that each row starts with 2500 g left behind.
        // If the old weight leaked through, the second result would end in 2500g instead of being
        // the bare code.
        const auto [resultado, erro] = pesa(tela, codigo, {}, {anterior});
        ASSERT_EQ(erro, QString()) << caso.nome;
        ASSERT_EQ(resultado, QString::fromLatin1(codigo) + "2500g") << caso.nome;

        const auto [semResultado, semErro] = pesa(tela, codigo, caso.antes, caso.durante);
        EXPECT_EQ(semErro, QStringLiteral("SEM PESO")) << caso.nome;
        EXPECT_EQ(semResultado, QString::fromLatin1(codigo)) << caso.nome;
    }
}

TEST_F(LeituraLeitorBalancaTest, AScaleWithTenthsOfAGram_GivesItsDecimals)
{
    // Seven digits with four decimals: 0207257 is 20.7257 kg, which is 20725.7 g and is written
    // with a comma. A zero decimal is left out, so 0207250 gives 20725g. The change has to come
    // before cria, which sets the step up from these rows.
    execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET numero_decimais = 4,"
                           " tamanho_string = 7 WHERE id_parametro_balanca = 900"));
    item(901, QStringLiteral("padrao, comunicacao, porta, tamanho_buffer"),
         QStringLiteral("1, 'S', '%1', 7").arg(m_balanca.name()));
    const struct
    {
        QByteArray quadro;
        const char *gramas;
    } casos[] = {
        {"\x02"
         "0207257\x03",
         "20725,7g"},
        {"\x02"
         "0207250\x03",
         "20725g"},
        {"\x02"
         "0000001\x03",
         "0,1g"},
    };
    Tela tela;
    ASSERT_TRUE(cria(tela));
    for (const auto &caso : casos) {
        const auto [resultado, erro] = pesa(tela, codigo, {}, {caso.quadro});
        EXPECT_EQ(erro, QString()) << caso.gramas;
        EXPECT_EQ(resultado, QString::fromLatin1(codigo) + caso.gramas);
    }
}

TEST_F(LeituraLeitorBalancaTest, ACodeReadDuringTheWindow_WaitsForItsOwnBox)
{
    // Differs from codigo in the last digit of the pre-label, 3000000102 for 3000000101, so it
    // counts as another box.
    const QByteArray outro = "0000020013000000102R1002%";
    const QByteArray quadro = "\x02"
                              "001000\x03";
    balancaSerial();
    Tela tela;
    ASSERT_TRUE(cria(tela));

    m_agora = 0;
    iniciaLeitura();
    ASSERT_TRUE(m_leitor.write(codigo + "\r"));
    ASSERT_TRUE(waitUntil([&] { return m_chamadasRelogio.load() >= 1; }));
    // the box in hand read again, then the next box's code
    ASSERT_TRUE(m_leitor.write(codigo + "\r" + outro + "\r"));
    // Once the slot shows the second code both have been received, so the frame below arrives
    // while the next box's code is already waiting.
    ASSERT_TRUE(waitUntil([&] { return tela.le(tela.leitor) == QString::fromLatin1(outro); }));
    ASSERT_TRUE(chegou(tela, quadro));
    ASSERT_TRUE(passouJanela());
    m_agora = 1000;
    ASSERT_TRUE(leituraTerminou());
    // The weight goes to the code that opened the window, not to the one read last.
    EXPECT_EQ(m_resultado.get().first, QString::fromLatin1(codigo) + "1000g");

    // No code is written here: the read takes outro, which was kept from the window before.
    const auto [resultado, erro] = pesa(tela, QByteArray(), {}, {quadro});
    EXPECT_EQ(erro, QString());
    EXPECT_EQ(resultado, QString::fromLatin1(outro) + "1000g");
    // An empty queue shows that the repeated codigo was not kept as a box of its own.
    EXPECT_EQ(tela.codigos->size(), 0u);
}

TEST_F(LeituraLeitorBalancaTest, APortThatGoesAway_IsToldOfOnce_AndReopenedWhenItIsBack)
{
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    // The station is configured with these paths. They stay the same while the device behind them
    // goes away and comes back, which is what lets the step reopen a port by name.
    SerialDeviceName leitor(pasta.filePath(QStringLiteral("leitor")));
    SerialDeviceName balanca(pasta.filePath(QStringLiteral("balanca")));
    execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET porta_leitor = '%1'"
                           " WHERE id_parametro_balanca = 900")
                .arg(leitor.path()));
    item(901, QStringLiteral("padrao, comunicacao, porta, tamanho_buffer"),
         QStringLiteral("1, 'S', '%1', 6").arg(balanca.path()));
    // 20 ms between attempts in place of 1000 keeps the test short and lets several attempts fall
    // into the time a port is away.
    m_intervaloReabertura = 20;
    m_porLeitor = &leitor.terminal();
    m_porBalanca = &balanca.terminal();
    Tela tela;
    ASSERT_TRUE(cria(tela));
    // A first box proves that both ports work before one of them is taken away.
    ASSERT_EQ(pesa(tela, codigo, {},
                   {"\x02"
                    "001000\x03"})
                  .first,
              QString::fromLatin1(codigo) + "1000g");

    const struct
    {
        const char *nome;
        SerialDeviceName &porta;
        const char *qual;
        bool substituida; // the old device stays, silent, instead of going away
    } casos[] = {
        {"the scale unplugged", balanca, "da balança", false},
        {"the scale replaced under its name", balanca, "da balança", true},
        {"the reader unplugged", leitor, "do leitor", false},
    };
    int perdasBalanca = 0, perdasLeitor = 0;
    for (const auto &caso : casos) {
        // A row holds a reference to one of the two devices, so comparing addresses tells which
        // one it is.
        const bool daBalanca = &caso.porta == &balanca;
        int &perdas = daBalanca ? perdasBalanca : perdasLeitor;
        ++perdas;
        if (caso.substituida) {
            ASSERT_TRUE(caso.porta.replace()) << caso.nome;
        } else {
            caso.porta.unplug();
        }
        const QString perdida = QStringLiteral("Porta serial %1 perdida").arg(caso.qual);
        const QString reaberta = QStringLiteral("Porta serial %1 reaberta").arg(caso.qual);
        // The count must equal the number of losses so far, so a second line for the same loss
        // cannot hide: the totals after the loop would be too high.
        ASSERT_TRUE(waitUntil([&] { return linhasDoLog(perdida) == perdas; })) << caso.nome;
        if (daBalanca && !caso.substituida) {
            // a box while the scale is away weighs nothing, over several attempts to reopen
            m_agora = 0;
            m_chamadasRelogio = 0;
            iniciaLeitura();
            ASSERT_TRUE(m_porLeitor->write(codigo + "\r"));
            ASSERT_TRUE(waitUntil([&] { return m_chamadasRelogio.load() >= 10; }));
            m_agora = 1000;
            ASSERT_TRUE(leituraTerminou());
            EXPECT_EQ(m_resultado.get().second, QStringLiteral("SEM PESO")) << caso.nome;
        }
        // A replaced device is already there under its name; an unplugged one has to be plugged in
        // before the station can reopen it.
        if (!caso.substituida) {
            ASSERT_TRUE(caso.porta.plugIn()) << caso.nome;
        }
        ASSERT_TRUE(waitUntil([&] { return linhasDoLog(reaberta) == perdas; })) << caso.nome;
        // Another device may stand behind the name now, so the terminals are fetched again.
        // Writing to the old one would not reach the station.
        m_porLeitor = &leitor.terminal();
        m_porBalanca = &balanca.terminal();

        const auto [resultado, erro] = pesa(tela, codigo, {},
                                            {"\x02"
                                             "002000\x03"});
        EXPECT_EQ(erro, QString()) << caso.nome;
        EXPECT_EQ(resultado, QString::fromLatin1(codigo) + "2000g") << caso.nome;
    }
    // told of once each time, however many attempts the reopening took
    EXPECT_EQ(linhasDoLog(QStringLiteral("Porta serial da balança perdida")), 2);
    EXPECT_EQ(linhasDoLog(QStringLiteral("Porta serial do leitor perdida")), 1);
    EXPECT_EQ(linhasDoLog(QStringLiteral("reaberta")), 3);
}

TEST_F(LeituraLeitorBalancaTest, StoppingWhileWaiting_EndsTheReadWithNothing)
{
    balancaSerial();
    Tela tela;
    ASSERT_TRUE(cria(tela));

    iniciaLeitura(); // waits for the reader
    // Whether the flag is set before the wait begins or during it makes no difference: the read
    // must end empty either way.
    m_parar = true;
    ASSERT_TRUE(leituraTerminou());
    EXPECT_EQ(m_resultado.get().first, QString());

    // and during the window
    m_parar = false;
    iniciaLeitura();
    ASSERT_TRUE(m_leitor.write(codigo + "\r"));
    ASSERT_TRUE(waitUntil([&] { return m_chamadasRelogio.load() >= 1; }));
    // A stop inside the window gives an empty result without an error, but the code is not lost:
    // the run created below gets it without a new read.
    m_parar = true;
    ASSERT_TRUE(leituraTerminou());
    const auto [resultado, erro] = m_resultado.get();
    EXPECT_EQ(resultado, QString());
    EXPECT_EQ(erro, QString());

    // the box on the scale is the next run's (a restart)
    m_passo->fechaLinks();
    m_parar = false;
    // The new step is made on the same Tela and so gets the same queue; another Tela would come
    // with a queue of its own and without the waiting code.
    ASSERT_TRUE(cria(tela));
    const auto [daProxima, erroDaProxima] = pesa(tela, QByteArray(), {},
                                                 {"\x02"
                                                  "001500\x03"});
    EXPECT_EQ(erroDaProxima, QString());
    EXPECT_EQ(daProxima, QString::fromLatin1(codigo) + "1500g");
}

TEST_F(LeituraLeitorBalancaTest, ClosedLinks_EndTheWait_AndANewRunHasItsOwnHandlers)
{
    balancaSerial();
    Tela antiga;
    ASSERT_TRUE(cria(antiga));
    EXPECT_TRUE(m_passo->leitorAberto());
    EXPECT_EQ(m_passo->portaBalanca(), m_balanca.name());
    iniciaLeitura();
    // m_parar is not touched, so closing the links has to end the read by itself.
    m_passo->fechaLinks();
    ASSERT_TRUE(leituraTerminou());
    EXPECT_EQ(m_resultado.get().first, QString());
    EXPECT_FALSE(m_passo->leitorAberto());

    Tela nova;
    ASSERT_TRUE(cria(nova));
    ASSERT_TRUE(m_leitor.write(codigo + "\r"));
    ASSERT_TRUE(waitUntil([&] { return nova.le(nova.leitor) == QString::fromLatin1(codigo); }));
    // Both screens are still alive here. A packet counted in antiga would mean that the closed
    // step's handlers are still being called.
    EXPECT_EQ(antiga.pacotes, 0);
}

// Between two runs (a periodic restart) the ports are closed: a label read then waits in the
// device and is the next run's code, a box that passed; what the scale said then is old.
TEST_F(LeituraLeitorBalancaTest, ACodeReadBetweenTwoRuns_IsTheNextRuns)
{
    balancaSerial();
    Tela antiga;
    ASSERT_TRUE(cria(antiga));
    // The label is cut around the closing: ten characters while the first run has the port open,
    // the other fifteen and the CR while it is closed. The second run must still show the code
    // with its 25 characters.
    ASSERT_TRUE(m_leitor.write(QByteArray(codigo).left(10)));
    m_passo->fechaLinks();
    ASSERT_TRUE(m_leitor.write(QByteArray(codigo).mid(10) + "\r"));

    Tela nova;
    ASSERT_TRUE(cria(nova));
    ASSERT_TRUE(waitUntil([&] { return nova.le(nova.leitor) == QString::fromLatin1(codigo); }));
}

TEST_F(LeituraLeitorBalancaTest, TheScaleList_HasOneLinkPerPort_AndTheDefaultItemsParameters)
{
    balancaSerial(901, "1");
    balancaSerial(902, "0"); // the same port
    item(903, QStringLiteral("padrao, comunicacao, ip, ip_porta"),
         QStringLiteral("0, 'I', '127.0.0.1', 9")); // no port: a link of its own
    Tela tela;
    ASSERT_TRUE(cria(tela));
    // Three items but two links: 901 and 902 name the same serial port and share one, while 903 is
    // reached by address.
    EXPECT_EQ(m_passo->tamanhoListaBalanca(), 2);
    EXPECT_EQ(m_passo->parametroPeriferico().id_parametro_balanca_item.toDouble(), 901.0);
    EXPECT_EQ(m_passo->portaBalanca(), m_balanca.name());
    // The buffer of 6 comes from item 901, the start character 2 below from the header row.
    EXPECT_EQ(m_passo->objBalanca().TamanhoBuffer, 6);
    EXPECT_EQ(m_passo->objBalanca().CaracterInicioString, 2);
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();
}

TEST_F(LeituraLeitorBalancaTest, AStationWithoutScaleOrSerialPort_IsNotStarted)
{
    const struct
    {
        const char *nome;
        const char *item;
        const char *aviso;
    } casos[] = {
        {"no default scale", "0",
         "ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."},
        {"marked without serial port", "1",
         "ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."},
    };
    // The mark applies to both rows, yet the first expects just the warning about the missing
    // default scale. That check therefore comes first and ends the creation.
    execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET terminal_sem_porta_serial = 1"
                           " WHERE id_parametro_balanca = 900"));
    for (const auto &caso : casos) {
        // Both rows insert their item under the id 901, so the one from the row before has to go
        // first.
        execute(QStringLiteral("DELETE FROM korva_pcp.parametro_balanca_item"
                               " WHERE id_parametro_balanca = 900"));
        balancaSerial(901, caso.item);
        m_avisos.clear();
        Tela tela;
        EXPECT_FALSE(cria(tela)) << caso.nome;
        EXPECT_EQ(m_avisos, QStringList{QString::fromUtf8(".:: Advertência ::. | ") +
                                        QString::fromUtf8(caso.aviso)})
            << caso.nome;
    }
}

// A port of 16 signed bits (the scale item's column) that nobody listens on.
std::optional<quint16> portaCurtaLivre(QTcpServer &servidor)
{
    // Tries 20100, 20107 and so on below 32000, which stays under 32767, the largest value such a
    // column holds. A successful listen leaves the server listening, so the port is held and not
    // merely found.
    for (quint16 porta = 20100; porta < 32000; porta += 7) {
        if (servidor.listen(QHostAddress::LocalHost, porta))
            return porta;
    }
    return std::nullopt;
}

TEST_F(LeituraLeitorBalancaTest, ANetworkScale_GivesWholeFramesHoweverTcpCutsThem)
{
    QTcpServer servidor;
    const std::optional<quint16> porta = portaCurtaLivre(servidor);
    ASSERT_TRUE(porta);
    item(901, QStringLiteral("padrao, comunicacao, ip, ip_porta, tamanho_buffer"),
         QStringLiteral("1, 'I', '127.0.0.1', %1, 7").arg(*porta));
    Tela tela;
    ASSERT_TRUE(cria(tela));
    ASSERT_TRUE(waitUntil([&] { return servidor.hasPendingConnections(); }));
    // The socket is a child of servidor. The unique_ptr is declared later and so deletes it first,
    // and a destroyed QObject leaves its parent, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> balanca(servidor.nextPendingConnection());
    EXPECT_TRUE(m_passo->balancaConectada());
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();

    iniciaLeitura();
    ASSERT_TRUE(m_leitor.write(codigo + "\r"));
    ASSERT_TRUE(waitUntil([&] { return m_chamadasRelogio.load() >= 1; }));
    // Together the pieces read lixo, STX, 001234, ETX, STX, 00. The text before the first STX is
    // skipped, the frame is put together from two pieces and gives 1234g, and the begun second
    // frame must not change that weight.
    const QByteArray pedacos[] = {"lixo\x02"
                                  "00",
                                  "1234\x03\x02"
                                  "0",
                                  "0"};
    for (const QByteArray &pedaco : pedacos) {
        balanca->write(pedaco);
        // flush hands the bytes to the system at once, without waiting for the event loop.
        balanca->flush();
        ASSERT_TRUE(waitUntil([&] {
            std::scoped_lock l(tela.lock);
            return tela.recebidoTcp.endsWith(pedaco);
        }));
        // A whole pass after a piece makes the window look while a frame is still incomplete.
        ASSERT_TRUE(passouJanela());
    }
    m_agora = 1000;
    ASSERT_TRUE(leituraTerminou());
    const auto [resultado, erro] = m_resultado.get();
    EXPECT_EQ(erro, QString());
    EXPECT_EQ(resultado, QString::fromLatin1(codigo) + "1234g");
}

TEST_F(LeituraLeitorBalancaTest, AnUnreachableNetworkScale_IsReported_AndTheStationRuns)
{
    QTcpServer servidor;
    const std::optional<quint16> porta = portaCurtaLivre(servidor);
    ASSERT_TRUE(porta);
    // The search leaves the server listening, so it has to be closed before the station's attempt
    // can be refused.
    servidor.close(); // nobody listens there now
    item(901, QStringLiteral("padrao, comunicacao, ip, ip_porta"),
         QStringLiteral("1, 'I', '127.0.0.1', %1").arg(*porta));
    Tela tela;
    ASSERT_TRUE(cria(tela));
    // cria still succeeds: a network scale that does not answer is a warning, unlike a missing
    // default scale, which stops the creation. The list is compared without a wait, so the warning
    // must be there when cria returns.
    EXPECT_EQ(m_avisos, QStringList{QString::fromUtf8(".:: Advertência ::. | Porta de Comunicação "
                                                      "parametrizada \"127.0.0.1:%1\" não existe "
                                                      "ou está indisponível.")
                                        .arg(*porta)});
    EXPECT_FALSE(m_passo->balancaConectada());
}

} // namespace
