// Separation lots of the export destination (line 3, product 2002, order 201 to the USA).
//
// Demo lot 1: limit 1000 kg, 20 kg produced, 5 samples due (first, last and 3 spread), its
// only label 3000000002 weighed at 09:12 today and taken as the first sample.
#include "CicloFixture.h"

using namespace ErrosProducao;

namespace {
constexpr qlonglong gramas20kg = 20600; // 20 kg net: the standard weight, box 0.6 kg
}

class Separacao : public Ciclo
{
protected:
    Record lote(double id)
    {
        return registro("SELECT * FROM korva_pcp.lote_separacao WHERE id_lote_separacao = :id",
                        {{"id", id}});
    }
    Record preEtiqueta(qlonglong id)
    {
        return registro("SELECT * FROM korva_pcp.pre_etiqueta WHERE id_pre_etiqueta = :id",
                        {{"id", QString::number(id)}});
    }
    static double n(const Record &r, const char *campo)
    {
        return r.value(QString::fromLatin1(campo)).toDouble();
    }
    static QString t(const Record &r, const char *campo)
    {
        return r.value(QString::fromLatin1(campo)).toString();
    }
};

TEST_F(Separacao, ABoxContinuesTheCurrentLotAndItsWeightIsAddedToTheLot)
{
    estacao(3);
    ASSERT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), QString());
    EXPECT_DOUBLE_EQ(n(lote(1), "PESO_PRODUZIDO"), 40);
    EXPECT_EQ(t(lote(1), "SITUACAO"), QStringLiteral("A"));
    const Record pe = preEtiqueta(3000000121);
    EXPECT_DOUBLE_EQ(n(pe, "ID_LOTE_SEPARACAO"), 1);
    EXPECT_DOUBLE_EQ(n(pe, "SEQUENCIA_ETIQUETA"), 2);
    EXPECT_DOUBLE_EQ(n(pe, "PESO_LIQUIDO"), 20);
    EXPECT_DOUBLE_EQ(n(pe, "TARA"), 0.6);
    EXPECT_DOUBLE_EQ(n(pe, "PECAS"), 5);
    EXPECT_DOUBLE_EQ(n(pe, "ID_TABELA_PCP"), 201);
    EXPECT_EQ(t(pe, "AMOSTRA"), QStringLiteral("N"));
    EXPECT_DOUBLE_EQ(n(pe, "ULTIMA_ETIQUETA_LOTE"), 0);
    EXPECT_EQ(pe.value(QStringLiteral("DATA_CRIACAO")).toDateTime(), agora);
}

TEST_F(Separacao, AFullLotCloses_KeepsTakingBoxesWhileSamplesAreMissing_ThenANewLotOpens)
{
    // The lot's labels weigh 960 kg (the lot's own produced weight stays below the spread
    // samples' first interval).
    comoSuperusuario(
        "UPDATE korva_pcp.pre_etiqueta SET peso_liquido = 960 WHERE id_pre_etiqueta = 3000000002");
    estacao(3);
    // 960 + 20 fits 1000, another average box would not: the lot closes.
    ASSERT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), QString());
    EXPECT_EQ(t(lote(1), "SITUACAO"), QStringLiteral("F"));
    ASSERT_EQ(caixa(leitura(2002, 3000000122, 5, gramas20kg)), QString()); // exactly 1000
    // Full, but four samples are still due.
    ASSERT_EQ(caixa(leitura(2002, 3000000123, 5, gramas20kg)), QString());
    EXPECT_DOUBLE_EQ(n(lote(1), "PESO_PRODUZIDO"), 80);
    EXPECT_DOUBLE_EQ(n(preEtiqueta(3000000123), "SEQUENCIA_ETIQUETA"), 4);

    comoSuperusuario(
        "UPDATE korva_pcp.lote_separacao SET total_amostras = 1 WHERE id_lote_separacao = 1");
    // A new lot: its first box is its first sample, taken off the line.
    EXPECT_EQ(caixa(leitura(2002, 3000000124, 5, gramas20kg)), ERROR_0020);
    const Record pe = preEtiqueta(3000000124);
    const double novo = n(pe, "ID_LOTE_SEPARACAO");
    EXPECT_GE(novo, 1000);
    const Record l = lote(novo);
    EXPECT_DOUBLE_EQ(n(l, "SEQUENCIA_LOTE"), 2);
    EXPECT_DOUBLE_EQ(n(l, "PESO_PRODUZIDO"), 20);
    EXPECT_DOUBLE_EQ(n(l, "PESO_LIMITE_LOTE"), 1000);
    EXPECT_DOUBLE_EQ(n(l, "TOTAL_AMOSTRAS"), 5);
    EXPECT_DOUBLE_EQ(n(l, "CODIGO_EMPRESA"), 2);
    EXPECT_EQ(t(l, "SITUACAO"), QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(n(pe, "SEQUENCIA_ETIQUETA"), 1);
    EXPECT_EQ(t(pe, "AMOSTRA"), QStringLiteral("S"));
    EXPECT_DOUBLE_EQ(n(pe, "AMOSTRA_AUTOMATICA"), 1);
    EXPECT_EQ(t(pe, "USER_SEPARACAO_AMOSTRA"), QStringLiteral("operador"));
    // The new lot has no sample yet, so this first label is not its last.
    EXPECT_DOUBLE_EQ(n(pe, "ULTIMA_ETIQUETA_LOTE"), 0);
    EXPECT_TRUE(caixaDaPreEtiqueta(3000000124).isEmpty());
}

TEST_F(Separacao, ABoxAfterTheLotsIdleTime_OpensANewLot)
{
    estacao(3);
    agora = QDateTime(hoje.date(), QTime(21, 13)); // 12 h and a minute after the last label
    EXPECT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), ERROR_0020);
    EXPECT_EQ(t(lote(1), "SITUACAO"), QStringLiteral("F"));
    EXPECT_GE(n(preEtiqueta(3000000121), "ID_LOTE_SEPARACAO"), 1000);
}

TEST_F(Separacao, SpreadSamples_FallEveryQuarterOfTheLimit)
{
    estacao(3);
    const struct
    {
        double produzido;
        QString erro;
    } casos[] = {{230, QString()}, {250, ERROR_0020}, {490, QString()}, {500, ERROR_0020}};
    qlonglong pe = 3000000121;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.produzido);
        comoSuperusuario(QStringLiteral("UPDATE korva_pcp.lote_separacao SET peso_produzido = %1"
                                        " WHERE id_lote_separacao = 1")
                             .arg(c.produzido)
                             .toUtf8()
                             .constData());
        EXPECT_EQ(caixa(leitura(2002, pe++, 5, gramas20kg)), c.erro);
    }
    EXPECT_EQ(valor("SELECT count(*) FROM korva_pcp.pre_etiqueta WHERE id_lote_separacao = 1 AND "
                    "amostra = 'S'")
                  .toInt(),
              3);
}

TEST_F(Separacao, LotSamplingWithoutSpreadSampling_Fails0018AfterWritingThePreLabel)
{
    comoSuperusuario("UPDATE korva_pec.destino_abate SET coleta_aleatoria_caixa_lote = 0 WHERE "
                     "id_destino_abate = 2");
    estacao(3);
    EXPECT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), ERROR_0018);
    EXPECT_DOUBLE_EQ(n(preEtiqueta(3000000121), "ID_LOTE_SEPARACAO"), 1);
    EXPECT_DOUBLE_EQ(n(lote(1), "PESO_PRODUZIDO"), 40);
    // The pre-label is not a sample: read again, it goes through.
    comoSuperusuario("UPDATE korva_pec.destino_abate SET coleta_aleatoria_caixa_lote = 1 WHERE "
                     "id_destino_abate = 2");
    EXPECT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), QString());
}

TEST_F(Separacao, WithWeightPerOrder_AnOrderOverItsKilogramsFails0021AndAnotherUnfinishedOrder0022)
{
    comoSuperusuario(
        "UPDATE korva_pec.destino_abate SET controle_lote_por_op = 1, qtde_maxima_kg_lote = 2000"
        " WHERE id_destino_abate = 2;"
        "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = 30 WHERE id_item_tabela_pcp = "
        "2012");
    estacao(3);
    EXPECT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), ERROR_0021); // 20 + 20 > 30

    // Order 202 of the same product and destination has 100 kg in the lot and misses 1900.
    comoSuperusuario(
        "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = 1000 WHERE id_item_tabela_pcp "
        "= 2012;"
        "INSERT INTO korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, "
        "descricao,"
        " situacao, prioridade, data_programacao, operacao, origem)"
        " VALUES (202, 2, 3, 'COSTELA EUA 2', 'A', 5, current_date, 'P', 'P');"
        "INSERT INTO korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, "
        "sequencial_produto,"
        " situacao, prioridade_producao, quantidade_produzir, tipo_unidade_medida, id_ordem_venda,"
        " qtd_minima_pecas, qtd_maxima_pecas)"
        " VALUES (2022, 202, 4, 'A', 1, 1000, 'P', 2, 1, 10);"
        "UPDATE korva_pcp.pre_etiqueta SET id_lote_separacao = 1, id_tabela_pcp = 202, "
        "peso_liquido = 100,"
        " sequencia_etiqueta = 2, data_criacao = current_date + time '09:30' WHERE id_pre_etiqueta "
        "= 3000000140");
    const QString erro = caixa(leitura(2002, 3000000122, 5, gramas20kg));
    EXPECT_EQ(erro, ERROR_0022_Texto(QStringLiteral("202"), 1900));
    EXPECT_EQ(
        erro,
        QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( 202 ), falta pesar 1.900,00 Kg,"
                       " é necessário concluir a mesma!"));
    EXPECT_TRUE(preEtiqueta(3000000122).value(QStringLiteral("ID_LOTE_SEPARACAO")).isNull());
}

TEST_F(Separacao, ADestinationWithoutSeparation_LeavesLotsAndPreLabelsAlone)
{
    estacao(1); // product 1002 of order 102 goes to China: no separation
    ASSERT_EQ(caixa(leitura(1002, 1000000121, 10, 24225)), QString());
    EXPECT_TRUE(preEtiqueta(1000000121).value(QStringLiteral("ID_LOTE_SEPARACAO")).isNull());
    EXPECT_EQ(valor("SELECT count(*) FROM korva_pcp.lote_separacao").toInt(), 1);
}

TEST_F(Separacao, TheBoxThatFillsTheLotExactly_IsItsLastSample)
{
    comoSuperusuario(
        "UPDATE korva_pec.destino_abate SET coleta_aleatoria_caixa_lote = 0 WHERE id_destino_abate "
        "= 2;"
        "UPDATE korva_pcp.lote_separacao SET peso_produzido = 980 WHERE id_lote_separacao = 1");
    estacao(3);
    EXPECT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)),
              ERROR_0020); // 980 + average 20 = 1000
    EXPECT_EQ(t(preEtiqueta(3000000121), "AMOSTRA"), QStringLiteral("S"));
    comoSuperusuario(
        "UPDATE korva_pcp.lote_separacao SET peso_produzido = 900 WHERE id_lote_separacao = 1");
    EXPECT_EQ(caixa(leitura(2002, 3000000122, 5, gramas20kg)), ERROR_0018);
}

TEST_F(Separacao, AFullLotWithMoreSamplesThanDue_OpensANewLot)
{
    // 960 kg labelled, one sample taken where none is due: nothing is missing any more.
    comoSuperusuario(
        "UPDATE korva_pcp.pre_etiqueta SET peso_liquido = 960 WHERE id_pre_etiqueta = 3000000002");
    comoSuperusuario(
        "UPDATE korva_pcp.lote_separacao SET total_amostras = 0 WHERE id_lote_separacao = 1");
    estacao(3);
    ASSERT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), QString()); // 980 kg
    ASSERT_EQ(caixa(leitura(2002, 3000000122, 5, gramas20kg)), QString()); // exactly 1000
    caixa(leitura(2002, 3000000123, 5, gramas20kg));
    EXPECT_NE(n(preEtiqueta(3000000123), "ID_LOTE_SEPARACAO"), 1);
    EXPECT_DOUBLE_EQ(n(lote(1), "PESO_PRODUZIDO"), 60);
}

// Two orders of one product and date share the current lot. The lot's own figures (its
// weight, its highest label sequence, its samples) decide where a box goes and what
// sequence it takes; the per-order weight check compares the order's own labels.
class DuasOrdens : public Separacao
{
protected:
    // Order 202 of the same product and destination; its pre-label 3000000140 weighed
    // into lot 1 with `kg`, as the lot's second label.
    void segundaOrdemNoLote(double kg)
    {
        comoSuperusuario(
            "INSERT INTO korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao,"
            " descricao, situacao, prioridade, data_programacao, operacao, origem)"
            " VALUES (202, 2, 3, 'COSTELA EUA 2', 'A', 5, current_date, 'P', 'P');"
            "INSERT INTO korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp,"
            " sequencial_produto, situacao, prioridade_producao, quantidade_produzir,"
            " tipo_unidade_medida, id_ordem_venda, qtd_minima_pecas, qtd_maxima_pecas)"
            " VALUES (2022, 202, 4, 'A', 1, 1000, 'P', 2, 1, 10)");
        comoSuperusuario(
            QStringLiteral("UPDATE korva_pcp.pre_etiqueta SET id_lote_separacao = 1,"
                           " id_tabela_pcp = 202, peso_liquido = %1, sequencia_etiqueta = 2,"
                           " data_criacao = current_date + time '09:30'"
                           " WHERE id_pre_etiqueta = 3000000140")
                .arg(kg)
                .toUtf8()
                .constData());
    }
};

TEST_F(DuasOrdens, ABoxContinuesTheSharedLotAfterItsHighestLabel_AndItsOrderIsCheckedAlone)
{
    // Per-order control: order 201 may make 50 kg, the lot holds 20 kg of it and 900 of 202.
    comoSuperusuario(
        "UPDATE korva_pec.destino_abate SET controle_lote_por_op = 1, qtde_maxima_kg_lote = 900,"
        " utiliza_coleta_lote = 0"
        " WHERE id_destino_abate = 2;"
        "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = 50"
        " WHERE id_item_tabela_pcp = 2012");
    segundaOrdemNoLote(900);
    estacao(3);
    ASSERT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), QString()); // 20 + 20 <= 50
    const Record pe = preEtiqueta(3000000121);
    EXPECT_DOUBLE_EQ(n(pe, "ID_TABELA_PCP"), 201);
    EXPECT_DOUBLE_EQ(n(pe, "ID_LOTE_SEPARACAO"), 1);  // 920 + 20 fit the lot's 1000 kg
    EXPECT_DOUBLE_EQ(n(pe, "SEQUENCIA_ETIQUETA"), 3); // after 202's label, not after 201's
    EXPECT_EQ(caixa(leitura(2002, 3000000122, 5, gramas20kg)), ERROR_0021); // 40 + 20 > 50
}

TEST_F(DuasOrdens, ALotFullOfBothOrders_OpensANewLotForEither)
{
    comoSuperusuario(
        "UPDATE korva_pec.destino_abate SET utiliza_coleta_lote = 0 WHERE id_destino_abate = 2;"
        "UPDATE korva_pcp.lote_separacao SET total_amostras = 1 WHERE id_lote_separacao = 1");
    segundaOrdemNoLote(970); // 990 kg in the lot, 20 of them order 201's
    estacao(3);
    ASSERT_EQ(caixa(leitura(2002, 3000000121, 5, gramas20kg)), QString());
    const Record pe = preEtiqueta(3000000121);
    EXPECT_NE(n(pe, "ID_LOTE_SEPARACAO"), 1);
    EXPECT_DOUBLE_EQ(n(pe, "SEQUENCIA_ETIQUETA"), 1);
    const Record novo = lote(n(pe, "ID_LOTE_SEPARACAO"));
    EXPECT_DOUBLE_EQ(n(novo, "SEQUENCIA_LOTE"), 2);
    EXPECT_DOUBLE_EQ(n(novo, "PESO_PRODUZIDO"), 20);
    EXPECT_EQ(t(lote(1), "SITUACAO"), QStringLiteral("F"));
}
