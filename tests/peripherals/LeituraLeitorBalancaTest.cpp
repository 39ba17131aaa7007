#include "PerifericosFixture.h"

#include "LeituraLeitorBalanca.h"
#include "RotinasPortas.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

const QByteArray codigo = "0000020013000000101R1002%"; // 25 characters

// The screen's slots as the step sees them; any thread.
struct Tela
{
    mutable std::mutex lock;
    QString leitor, balanca;
    QByteArray recebidoTcp;
    int pacotes = 0;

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
            recebidoTcp += d;
        };
        r.vRetornoComPortLeitor = [this] { return le(leitor); };
        r.vRetornoComPortBalanca = [this] { return le(balanca); };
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
        if (m_passo)
            m_passo->fechaLinks();
        PerifericosTest::TearDown();
    }

    void balancaSerial(int id = 901, const char *padrao = "1")
    {
        item(id, QStringLiteral("padrao, comunicacao, porta, tamanho_buffer"),
             QStringLiteral("%1, 'S', '%2', 6").arg(QLatin1String(padrao), m_balanca.name()));
    }

    bool cria(Tela &tela)
    {
        LeituraLeitorBalanca::Regras regras;
        regras.validaPreEtiqueta = [this](const QString &id, int &linha, int &limite) {
            m_preEtiquetas << id;
            linha = 3;
            limite = 1000;
            return m_erroValidacao;
        };
        regras.erroTamanho = [](const QString &lido) { return QStringLiteral("TAMANHO: ") + lido; };
        regras.erroSemPeso = QStringLiteral("SEM PESO");
        LeituraLeitorBalanca::Estacao estacao;
        estacao.codigoEmpresa = 1;
        estacao.nome = QLatin1String(estacao_);
        estacao.portasCandidatas = {QStringLiteral("/dev/korva-nenhuma")};
        m_passo = LeituraLeitorBalanca::cria(
            tela.recepcao(), std::move(regras), [this] { return m_parar.load(); }, estacao,
            [](const QString &) {}, nullptr);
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
        return waitUntil([&] { return m_chamadasRelogio.load() >= desde + 2; });
    }

    static constexpr const char *estacao_ = estacao;
    PseudoTerminal m_leitor, m_balanca;
    std::shared_ptr<LeituraLeitorBalanca> m_passo;
    std::atomic<bool> m_parar{false};
    std::atomic<qint64> m_agora{0};
    std::atomic<int> m_chamadasRelogio{0};
    QString m_erroValidacao;
    QStringList m_preEtiquetas;
    std::future<std::pair<QString, QString>> m_resultado;
};

TEST_F(LeituraLeitorBalancaTest, TheWeighingWindow_TakesTheLastWeightSeen)
{
    const struct
    {
        const char *nome;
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
    EXPECT_EQ(m_preEtiquetas, QStringList(std::size(casos), QStringLiteral("3000000101")));
}

TEST_F(LeituraLeitorBalancaTest, ACodeOfAnotherLength_OrARefusedPreLabel_IsNotWeighed)
{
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
        m_erroValidacao = caso.erroValidacao;
        iniciaLeitura();
        ASSERT_TRUE(m_leitor.write(caso.lido + "\r"));
        ASSERT_TRUE(leituraTerminou()) << caso.lido.constData();
        const auto [resultado, erro] = m_resultado.get();
        EXPECT_EQ(resultado, caso.resultado) << caso.lido.constData();
        EXPECT_EQ(erro, caso.erro) << caso.lido.constData();
    }
    EXPECT_EQ(m_chamadasRelogio.load(), 0); // no window was opened
    EXPECT_EQ(m_preEtiquetas, QStringList{QStringLiteral("3000000101")});
}

TEST_F(LeituraLeitorBalancaTest, StoppingWhileWaiting_EndsTheReadWithNothing)
{
    balancaSerial();
    Tela tela;
    ASSERT_TRUE(cria(tela));

    iniciaLeitura(); // waits for the reader
    m_parar = true;
    ASSERT_TRUE(leituraTerminou());
    EXPECT_EQ(m_resultado.get().first, QString());

    // and during the window
    m_parar = false;
    iniciaLeitura();
    ASSERT_TRUE(m_leitor.write(codigo + "\r"));
    ASSERT_TRUE(waitUntil([&] { return m_chamadasRelogio.load() >= 1; }));
    m_parar = true;
    ASSERT_TRUE(leituraTerminou());
    const auto [resultado, erro] = m_resultado.get();
    EXPECT_EQ(resultado, QString());
    EXPECT_EQ(erro, QString());
}

TEST_F(LeituraLeitorBalancaTest, ClosedLinks_EndTheWait_AndANewRunHasItsOwnHandlers)
{
    balancaSerial();
    Tela antiga;
    ASSERT_TRUE(cria(antiga));
    EXPECT_TRUE(m_passo->leitorAberto());
    EXPECT_EQ(m_passo->portaBalanca(), m_balanca.name());
    iniciaLeitura();
    m_passo->fechaLinks();
    ASSERT_TRUE(leituraTerminou());
    EXPECT_EQ(m_resultado.get().first, QString());
    EXPECT_FALSE(m_passo->leitorAberto());

    Tela nova;
    ASSERT_TRUE(cria(nova));
    ASSERT_TRUE(m_leitor.write(codigo + "\r"));
    ASSERT_TRUE(waitUntil([&] { return nova.le(nova.leitor) == QString::fromLatin1(codigo); }));
    EXPECT_EQ(antiga.pacotes, 0);
}

TEST_F(LeituraLeitorBalancaTest, TheScaleList_HasOneLinkPerPort_AndTheDefaultItemsParameters)
{
    balancaSerial(901, "1");
    balancaSerial(902, "0"); // the same port
    item(903, QStringLiteral("padrao, comunicacao, ip, ip_porta"),
         QStringLiteral("0, 'I', '127.0.0.1', 9")); // no port: a link of its own
    Tela tela;
    ASSERT_TRUE(cria(tela));
    EXPECT_EQ(m_passo->tamanhoListaBalanca(), 2);
    EXPECT_EQ(m_passo->parametroPeriferico().id_parametro_balanca_item.toDouble(), 901.0);
    EXPECT_EQ(m_passo->portaBalanca(), m_balanca.name());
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
    execute(QStringLiteral("UPDATE korva_pcp.parametro_balanca SET terminal_sem_porta_serial = 1"
                           " WHERE id_parametro_balanca = 900"));
    for (const auto &caso : casos) {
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
    std::unique_ptr<QTcpSocket> balanca(servidor.nextPendingConnection());
    EXPECT_TRUE(m_passo->balancaConectada());
    EXPECT_TRUE(m_avisos.isEmpty()) << m_avisos.join('\n').toStdString();

    iniciaLeitura();
    ASSERT_TRUE(m_leitor.write(codigo + "\r"));
    ASSERT_TRUE(waitUntil([&] { return m_chamadasRelogio.load() >= 1; }));
    const QByteArray pedacos[] = {"lixo\x02"
                                  "00",
                                  "1234\x03\x02"
                                  "0",
                                  "0"};
    for (const QByteArray &pedaco : pedacos) {
        balanca->write(pedaco);
        balanca->flush();
        ASSERT_TRUE(waitUntil([&] {
            std::scoped_lock l(tela.lock);
            return tela.recebidoTcp.endsWith(pedaco);
        }));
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
    servidor.close(); // nobody listens there now
    item(901, QStringLiteral("padrao, comunicacao, ip, ip_porta"),
         QStringLiteral("1, 'I', '127.0.0.1', %1").arg(*porta));
    Tela tela;
    ASSERT_TRUE(cria(tela));
    EXPECT_EQ(m_avisos, QStringList{QString::fromUtf8(".:: Advertência ::. | Porta de Comunicação "
                                                      "parametrizada \"127.0.0.1:%1\" não existe "
                                                      "ou está indisponível.")
                                        .arg(*porta)});
    EXPECT_FALSE(m_passo->balancaConectada());
}

} // namespace
