// The cycle's labels: the recorded box's label before the controller's answer, the layout
// the cycle chooses, a request that cannot be made, and the failed box's error label.
#include "CicloFixture.h"
#include "EtiquetaDevida.h"
#include "LayoutEtiqueta.h"
#include "MensagemEtiqueta.h"
#include "StationConfig.h"
#include "TF_EtiquetasDevidas.h"
#include "TGeraEtiquetaTesteira.h"
#include "WaitUntil.h"

#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <chrono>

using namespace ErrosProducao;

namespace {

// A request as the station stored it before it kept what the layout was chosen from (the
// bytes that station wrote): product 1001 of order 101, box 00000777001, 20 kg, 12 pieces,
// the material's layout 9413.
const QByteArray PedidoSemOrigemLayout = QByteArray::fromHex(
    "4b45563100000000013ff000000000000000000008003100300030003100000008004c0050005400"
    "310000000c0000000000000000000000000000000040340000000000004034cccccccccccd000000"
    "0000258ece00000000000000000000258ece02255100000000000000258f0a000000000000000000"
    "01000000160030003000300030003000370037003700300030003100000000000000000000000600"
    "40594000000000000000000600408f980000000000ffffffff00000000010000000001000000003f"
    "f000000000000000000000010000000600402c00000000000040c2628000000000ffffffffffffff"
    "ff00000000010000000001000000000100000000010000000001ffffffffffffffff4127b6520000"
    "0000");

} // namespace

class EtiquetaCiclo : public Ciclo
{
protected:
    void SetUp() override
    {
        Ciclo::SetUp();
        StationConfig config = StationConfig::current();
        config.computerName = QStringLiteral("ESTACAO01");
        config.labelMessageTimeoutMs = 1;
        StationConfig::setCurrent(config);
        MensagemEtiqueta::defineSemOperador(true);
        MensagemEtiqueta::defineRegistro([this](const QString &m) { mensagens << m; });
        TGeraEtiquetaTesteira::definePausaAposEtiqueta(std::chrono::milliseconds(0));
        ASSERT_TRUE(m_pasta.isValid());
        porta = m_pasta.filePath(QStringLiteral("LPT1"));
        // one layout per source, each telling which it is
        for (const auto &[id, nome] :
             {std::pair{9411, "item"}, std::pair{9412, "reprocesso"}, std::pair{9413, "material"}})
            executa(QStringLiteral("INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao,"
                                   " sql, ativo, novo_layout, layout_etiqueta) VALUES (%1, '%2',"
                                   " 'SELECT CAST(:NUMERO_CAIXA AS text) AS numero_caixa,"
                                   " CAST(:PESO AS text) AS peso, CAST(:QUANTIDADE AS text) AS"
                                   " pecas', 1, 1, '%2:<<NUMERO_CAIXA>>|<<PESO>>|<<PECAS>>')")
                        .arg(id)
                        .arg(QString::fromLatin1(nome)));
        executa(QStringLiteral(
            "UPDATE korva_pcp.item_tabela_pcp SET id_layout_exp = 9411,"
            " id_layout_exp_reprocesso = 9412 WHERE id_item_tabela_pcp = 1011;"
            " UPDATE korva_mat.material SET id_layout_exp = 9413 WHERE codigo_material = 1001"));
    }
    void TearDown() override { MensagemEtiqueta::defineRegistro({}); }

    // Line 1's station with its labels printed to a file port; the controller's answers
    // note what the port held when each was sent.
    CicloCaixa &estacaoComEtiquetas()
    {
        CicloCaixa &c = estacao(1);
        c.contexto().imprimeEtiquetaCaixa = [&c, this](const QString &numero) {
            return c.ImprimeEtiquetaCaixa(1, numero, porta);
        };
        c.contexto().impressaoErro = [&c, this](int q, const QString &n, double idioma) {
            return c.ImpressaoErro(q, n, idioma, porta);
        };
        c.contexto().respondeControlador = [this](const QString &t) {
            chamadas.respostas << t;
            naResposta << impresso();
        };
        return c;
    }

    QByteArray impresso() const
    {
        QFile f(porta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void executa(const QString &sql) { comoSuperusuario(sql.toUtf8().constData()); }

    QString porta;
    QByteArrayList naResposta;
    QStringList mensagens;

private:
    QTemporaryDir m_pasta;
};

TEST_F(EtiquetaCiclo, TheLabelOfARecordedBox_IsPrintedBeforeTheControllerHearsOfIt)
{
    estacaoComEtiquetas();
    ASSERT_EQ(caixa(leitura(1001, 1000000101, 12, 20800)), QString());
    const QByteArray etiqueta = "item:" + ciclo().numeroCaixaGerado.toLatin1() + "|20|12\r\n";
    EXPECT_EQ(chamadas.respostas, QStringList{QStringLiteral("200: Transação OK")});
    EXPECT_EQ(naResposta, QByteArrayList{etiqueta});
    EXPECT_TRUE(
        chamadas.logs.contains(QStringLiteral("Inicio TGeraEtiquetaTesteira.CriarEtq(etq)")));
    EXPECT_TRUE(chamadas.logs.contains(QStringLiteral("Fim TGeraEtiquetaTesteira.CriarEtq(etq)")));
    EXPECT_EQ(mensagens, QStringList());
}

// A label is owed from the box's own transaction until a printer took it. A station that
// died between the commit and the print leaves it owed; nothing prints it by surprise: it is
// printed when the controller presents the box again (the box is in front of the printer),
// with the box's "200" answer after it, and only once.
TEST_F(EtiquetaCiclo, ALabelNoPrinterTook_IsPrintedOnceWhenItsBoxIsPresentedAgain)
{
    const auto devidas = [this] {
        return valor("SELECT count(*) FROM korva_pcp.etiqueta_devida").toInt();
    };
    const auto caixas = [this] {
        return valor("SELECT count(*) FROM korva_pcp.lote_entrada").toInt();
    };
    CicloCaixa &c = estacaoComEtiquetas();
    c.contexto().portaEtiquetaDevida = porta;
    int reimpressas = 0;
    c.contexto().reimprimeEtiquetaDevida = [&](double id) {
        const EtiquetaEmAndamento job = LayoutEtiqueta::reimprimeDevida(
            QStringLiteral("Data_Base"), id, QStringLiteral("ESTACAO01"), porta);
        if (job.iniciada())
            ++reimpressas;
        job.aguarda();
    };
    ASSERT_EQ(caixa(leitura(1001, 1000000101, 12, 20800)), QString());
    EXPECT_EQ(devidas(), 0) << "printed: nothing owed";
    const QByteArray primeira = impresso();
    ASSERT_FALSE(primeira.isEmpty());

    const auto imprime = c.contexto().imprimeEtiquetaCaixa;
    c.contexto().imprimeEtiquetaCaixa = [](const QString &) { return true; }; // the station dies
    const QString segunda = leitura(1001, 1000000102, 12, 20800);
    ASSERT_EQ(caixa(segunda), QString());
    const QByteArray numero = c.numeroCaixaGerado.toLatin1();
    EXPECT_EQ(devidas(), 1);
    EXPECT_EQ(impresso(), primeira);
    c.contexto().imprimeEtiquetaCaixa = imprime;

    const int caixasAntes = caixas();
    chamadas.respostas.clear();
    naResposta.clear();
    ASSERT_EQ(caixa(segunda), QString()) << "the controller did not hear the answer";
    EXPECT_EQ(reimpressas, 1);
    EXPECT_EQ(devidas(), 0);
    EXPECT_EQ(caixas(), caixasAntes) << "no second box";
    EXPECT_EQ(chamadas.respostas, QStringList{QStringLiteral("200: Transação OK")});
    EXPECT_EQ(naResposta, QByteArrayList{"item:" + numero + "|20|12\r\n"})
        << "the label before the answer";

    ASSERT_EQ(caixa(segunda), QString()) << "presented a third time";
    EXPECT_EQ(reimpressas, 1) << "a label is printed once";
    EXPECT_EQ(mensagens, QStringList());
}

// Owed labels are kept as the station wrote them: every field comes back, and bytes the
// station did not write are refused.
TEST(EtiquetaDevidaPedido, EveryFieldComesBack_AndForeignBytesAreRefused)
{
    TEtiqueta e;
    e.usaSpoolImpressora = true;
    e.qtdEtiquetas = 2;
    e.sequencialProduto = 7;
    e.codigoProduto = QStringLiteral("1001");
    e.portaImpressora = QStringLiteral("GENERIC");
    e.qtdPC = 12;
    e.taraEmbalagem = 0.35;
    e.taraCaixa = 1.25;
    e.pesoLiquido = 20.1;
    e.pesoBruto = 21.7;
    e.dataProducao = QDateTime(QDate(2026, 12, 15), QTime(6, 30, 1, 250));
    e.dataImpressa = e.dataProducao.addSecs(3);
    e.dataValidade = e.dataProducao.addDays(90);
    e.dataAbate = QDateTime(QDate(2026, 12, 14), QTime(22, 0));
    e.numeroCaixa = QStringLiteral("00001000025");
    e.numeroLote = 1000;
    e.idTabelaPcp = QStringLiteral("101");
    e.idItemTabelaPcp = 1011.0;
    e.cracha = QStringLiteral("Açougue");
    e.idLoteEntrada = qlonglong(55);
    e.banda = 3;
    e.idLinhaProducao = 4;
    e.codigoEmpresa = 1;
    e.idIdioma = 14.0;
    e.idLayoutImpressao = 9411;
    e.codigoFabricaCodBar = QStringLiteral("789");
    e.sqlFixaImpressao = QStringLiteral("SELECT 1");
    e.rastreabilidade = QStringLiteral("R");
    e.dataBaseName = QStringLiteral("data_base");
    e.idEtiquetaDevida = 55;
    e.origemLayout = TEtiqueta::OrigemLayout{QStringLiteral("RP"), true};

    const QByteArray dados = EtiquetaDevida::serializa(e);
    const std::optional<TEtiqueta> lida = EtiquetaDevida::desserializa(dados);
    ASSERT_TRUE(lida.has_value());
    EXPECT_EQ(EtiquetaDevida::serializa(*lida), dados);
    EXPECT_EQ(lida->dataProducao, e.dataProducao);
    EXPECT_EQ(lida->dataAbate, e.dataAbate);
    EXPECT_EQ(lida->idTabelaPcp.typeId(), QMetaType::QString);
    EXPECT_TRUE(lida->codigoCliente.isNull());
    EXPECT_EQ(lida->cracha, e.cracha);
    EXPECT_EQ(lida->qtdPC, 12);
    ASSERT_TRUE(lida->origemLayout.has_value());
    EXPECT_EQ(lida->origemLayout->operacao, QStringLiteral("RP"));
    EXPECT_TRUE(lida->origemLayout->reprocesso);

    e.origemLayout.reset();
    const std::optional<TEtiqueta> semOrigem =
        EtiquetaDevida::desserializa(EtiquetaDevida::serializa(e));
    ASSERT_TRUE(semOrigem.has_value());
    EXPECT_FALSE(semOrigem->origemLayout.has_value());

    // a row stored before the layout's origin was kept reads as it was written
    const std::optional<TEtiqueta> antigo = EtiquetaDevida::desserializa(PedidoSemOrigemLayout);
    ASSERT_TRUE(antigo.has_value());
    EXPECT_FALSE(antigo->origemLayout.has_value());
    EXPECT_DOUBLE_EQ(antigo->idLayoutImpressao, 9413);
    EXPECT_EQ(antigo->numeroCaixa, QStringLiteral("00000777001"));
    EXPECT_EQ(antigo->dataValidade, QDateTime(QDate(2027, 2, 13), QTime(0, 0)));

    for (const QByteArray &estranho :
         {QByteArray(), QByteArray("KEV1"), QByteArray("KEV2"), dados.left(dados.size() - 1),
          dados + 'x', PedidoSemOrigemLayout + 'x', QByteArray(dados).replace(0, 1, "X")})
        EXPECT_FALSE(EtiquetaDevida::desserializa(estranho).has_value())
            << estranho.toHex().toStdString();
}

TEST_F(EtiquetaCiclo, TheLayout_ComesFromTheOrderItemTheReprocessingOrTheMaterial)
{
    comoSuperusuario("UPDATE korva_pcp.parametros SET informar_layout_reprocesso = 1");
    CicloCaixa &c = estacaoComEtiquetas();
    ASSERT_EQ(caixa(leitura(1001, 1000000101, 12, 20800)), QString());
    const struct
    {
        const char *caso;
        const char *operacao;
        const char *ajuste;
        double layout;
    } casos[] = {
        {"the order item's", "D", "", 9411},
        {"the item's reprocessing layout", "RP", "", 9412},
        {"reclassification: the material's", "RE", "", 9413},
        {"reclassification: the material's is inactive", "RE",
         "UPDATE korva_ven.layout_exp SET ativo = 0 WHERE id_layout_exp = 9413", 0},
        {"an item without a layout: none, not the material's", "D",
         "UPDATE korva_pcp.item_tabela_pcp SET id_layout_exp = NULL WHERE id_item_tabela_pcp = "
         "1011;"
         " UPDATE korva_ven.layout_exp SET ativo = 1 WHERE id_layout_exp = 9413",
         0},
        {"an inactive item layout is still used", "RP",
         "UPDATE korva_ven.layout_exp SET ativo = 0 WHERE id_layout_exp = 9412", 9412},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.caso);
        if (*caso.ajuste)
            comoSuperusuario(caso.ajuste);
        c.Operacao = QString::fromLatin1(caso.operacao);
        EXPECT_DOUBLE_EQ(c.EscolheLayoutEtiqueta(), caso.layout);
    }
}

// An owed label printed again takes the layout its box takes now: the order item's layout
// (its reprocessing layout for a reprocess box) changed after the box was recorded, and the
// label follows it, whether the controller presents the box again or the operator reprints
// it. A layout that cannot make the label now sets it aside with the reason; a request stored
// before what its layout was chosen from was kept prints with the layout it has.
TEST_F(EtiquetaCiclo, AnOwedLabelPrintedAgain_TakesTheLayoutItsBoxTakesNow)
{
    const QString estacao = QStringLiteral("ESTACAO01");
    comoSuperusuario("UPDATE korva_pcp.parametros SET informar_layout_reprocesso = 1");
    executa(QStringLiteral("INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao, sql, ativo,"
                           " novo_layout, layout_etiqueta) SELECT 9414, 'novo', sql, 1, 1,"
                           " replace(layout_etiqueta, 'item:', 'novo:') FROM korva_ven.layout_exp"
                           " WHERE id_layout_exp = 9411"));
    const auto devida = [this](double id) {
        return valor("SELECT count(*) FROM korva_pcp.etiqueta_devida"
                     " WHERE id_lote_entrada = :id AND dispensada_em IS NULL",
                     {{"id", id}})
            .toInt();
    };

    enum class Por { CaixaDeNovo, Operador };
    const struct
    {
        const char *caso;
        Por por;
        const char *operacao;     // the line's process when the box was recorded
        const char *layoutDoItem; // after the box was recorded: "column = value"
        bool pedidoAntigo;
        const char *rotulo; // its start, the box's number following; empty: none
        const char *dispensa;
    } casos[] = {
        {"presented again: the item's new layout", Por::CaixaDeNovo, "D", "id_layout_exp = 9414",
         false, "novo:", ""},
        {"the operator's reprint: the item's new layout", Por::Operador, "D",
         "id_layout_exp = 9414", false, "novo:", ""},
        {"a reprocess box: the item's new reprocessing layout", Por::CaixaDeNovo, "RP",
         "id_layout_exp_reprocesso = 9414", false, "novo:", ""},
        {"an item without a layout now", Por::CaixaDeNovo, "D", "id_layout_exp = NULL", false, "",
         "etiqueta impossível: Verifique a existência do Layout Informado(0)!"},
        {"the operator's reprint of an item without a layout now", Por::Operador, "D",
         "id_layout_exp = NULL", false, "",
         "etiqueta impossível: Verifique a existência do Layout Informado(0)!"},
        {"a request stored before: the layout it has", Por::Operador, "D", "id_layout_exp = 9411",
         true, "material:", ""},
    };
    qlonglong preEtiqueta = 1000000101;
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.caso);
        // recorded with the item's layouts 9411 and 9412, and the station dies before printing
        comoSuperusuario(QStringLiteral("UPDATE korva_pcp.item_tabela_pcp SET id_layout_exp = 9411,"
                                        " id_layout_exp_reprocesso = 9412"
                                        " WHERE id_item_tabela_pcp = 1011;"
                                        " UPDATE korva_pcp.linha_producao SET tipo_processo = '%1'"
                                        " WHERE id_linha_producao = 1")
                             .arg(QString::fromLatin1(caso.operacao))
                             .toUtf8()
                             .constData());
        CicloCaixa &c = estacaoComEtiquetas();
        c.Origem = QStringLiteral("P"); // a reprocess line keeps the origin it had: production
        c.contexto().portaEtiquetaDevida = porta;
        c.contexto().reimprimeEtiquetaDevida = [&](double id) {
            LayoutEtiqueta::reimprimeDevida(QStringLiteral("Data_Base"), id, estacao, porta)
                .aguarda();
        };
        const auto imprime = c.contexto().imprimeEtiquetaCaixa;
        c.contexto().imprimeEtiquetaCaixa = [](const QString &) { return true; };
        const QString leituraCaixa = leitura(1001, preEtiqueta++, 12, 20800);
        ASSERT_EQ(caixa(leituraCaixa), QString());
        c.contexto().imprimeEtiquetaCaixa = imprime;
        const double id = c.vIdLoteEntrada;
        ASSERT_EQ(devida(id), 1);
        QByteArray numero = c.numeroCaixaGerado.toLatin1();
        if (caso.pedidoAntigo) {
            comoSuperusuario(QStringLiteral("UPDATE korva_pcp.etiqueta_devida SET pedido = "
                                            "decode('%1', 'hex') WHERE id_lote_entrada = %2")
                                 .arg(QString::fromLatin1(PedidoSemOrigemLayout.toHex()))
                                 .arg(id)
                                 .toUtf8()
                                 .constData());
            numero = "00000777001";
        }
        comoSuperusuario(QStringLiteral("UPDATE korva_pcp.item_tabela_pcp SET %1"
                                        " WHERE id_item_tabela_pcp = 1011")
                             .arg(QString::fromLatin1(caso.layoutDoItem))
                             .toUtf8()
                             .constData());

        QFile::remove(porta); // the port holds the last label only
        if (caso.por == Por::CaixaDeNovo) {
            EXPECT_EQ(caixa(leituraCaixa), QString());
        } else {
            TF_EtiquetasDevidas lista(estacao, porta, {});
            ASSERT_EQ(lista.grade()->rowCount(), 1);
            lista.grade()->selectRow(0);
            lista.btnReimprimir()->click();
        }
        const QByteArray rotulo =
            *caso.rotulo ? QByteArray(caso.rotulo) + numero + "|20|12\r\n" : QByteArray();
        ASSERT_TRUE(waitUntil([&] { return devida(id) == 0; }, 20000));
        EXPECT_EQ(impresso(), rotulo);
        EXPECT_EQ(valor("SELECT motivo_dispensa FROM korva_pcp.etiqueta_devida"
                        " WHERE id_lote_entrada = :id",
                        {{"id", id}})
                      .toString(),
                  QString::fromUtf8(caso.dispensa));
    }
}

TEST_F(EtiquetaCiclo, ABoxWithoutAnExpiryDate_EndsWithError9992AndItsErrorLabel)
{
    comoSuperusuario(
        "UPDATE korva_ven.produto SET dias_validade = NULL WHERE codigo_produto = '1001';"
        " UPDATE korva_pcp.item_tabela_pcp SET dias_validade = NULL, data_etiqueta = NULL"
        " WHERE id_item_tabela_pcp = 1011;"
        " UPDATE korva_pcp.linha_producao SET id_layout_pre_etq_erro = 9421"
        " WHERE id_linha_producao = 1");
    executa(QStringLiteral("INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao, sql, ativo,"
                           " novo_layout, layout_etiqueta) VALUES (9421, 'ERRO', 'SELECT"
                           " CAST(:NUMERO_CAIXA AS text) AS numero, CAST(:ID_IDIOMA AS text) AS"
                           " idioma', 1, 1, 'erro:<<NUMERO>>|<<IDIOMA>>')"));
    estacaoComEtiquetas();
    EXPECT_EQ(caixa(leitura(1001, 1000000101, 12, 20800)), ERROR_9992);
    EXPECT_FALSE(caixaDaPreEtiqueta(1000000101).isEmpty());
    const Record linha = ultimaLinha();
    ASSERT_EQ(linha.value(QStringLiteral("MENSAGEM_ERRO")).toString(), ERROR_9992);
    // no box label; the error label carries the error row's id and the item's language
    const QByteArray id = QByteArray::number(
        qlonglong(linha.value(QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble()));
    EXPECT_EQ(impresso(),
              "erro:" + id + "|" +
                  QByteArray::number(ciclo().idioma_padrao == 0 ? 14 : ciclo().idioma_padrao) +
                  "\r\n");
}

TEST_F(EtiquetaCiclo, AnErrorLabelWithoutALanguage_IsPrintedInLanguage14)
{
    comoSuperusuario("UPDATE korva_pcp.linha_producao SET id_layout_pre_etq_erro = 9421"
                     " WHERE id_linha_producao = 1");
    executa(QStringLiteral("INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao, sql, ativo,"
                           " novo_layout, layout_etiqueta) VALUES (9421, 'ERRO', 'SELECT"
                           " CAST(:NUMERO_CAIXA AS text) AS numero, CAST(:ID_IDIOMA AS text) AS"
                           " idioma', 1, 1, 'erro:<<NUMERO>>|<<IDIOMA>>')"));
    CicloCaixa &c = estacaoComEtiquetas();
    // a pre-label that does not exist: no product, no language
    const QString erro = caixa(leitura(1001, 999999, 12, 20800));
    ASSERT_FALSE(erro.isEmpty());
    EXPECT_DOUBLE_EQ(c.idioma_padrao, 0);
    const QByteArray id = QByteArray::number(
        qlonglong(ultimaLinha().value(QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble()));
    EXPECT_EQ(impresso(), "erro:" + id + "|14\r\n");
    EXPECT_EQ(naResposta, QByteArrayList{"erro:" + id + "|14\r\n"}); // label before the 400
}
