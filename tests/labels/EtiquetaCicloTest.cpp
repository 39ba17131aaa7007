// The cycle's labels: the recorded box's label before the controller's answer, the layout
// the cycle chooses, a request that cannot be made, and the failed box's error label.
#include "CicloFixture.h"
#include "EtiquetaDevida.h"
#include "MensagemEtiqueta.h"
#include "StationConfig.h"
#include "TGeraEtiquetaTesteira.h"
#include "WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>

using namespace ErrosProducao;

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
        const EtiquetaEmAndamento job = EtiquetaDevida::reimprime(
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

    for (const QByteArray &estranho :
         {QByteArray(), QByteArray("KEV1"), dados.left(dados.size() - 1), dados + 'x',
          QByteArray(dados).replace(0, 1, "X")})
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
