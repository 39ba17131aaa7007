// Tare, weight and piece limits, standard weight, raw material.
#include "CicloFixture.h"

using namespace ErrosProducao;

// The check runs on net weight, so each gross figure is read less the 0.8 kg box: 15800 g gives
// 15.0 kg and passes, 15790 g gives 14.99 and is too light, 25810 g gives 25.01 and is too heavy.
TEST_F(Ciclo, TheItemsWeightAndPieceLimits_AreInclusive)
{
    // Product 1001 on line 1: item 1011 takes 15 to 25 kg net and 1 to 20 pieces; box 0.8 kg.
    const struct
    {
        int pecas;
        qlonglong gramas;
        QString erro;
    } casos[] = {
        {10, 15800, QString()},  {10, 15790, ERROR_0008}, {10, 25800, QString()},
        {10, 25810, ERROR_0009}, {1, 20800, QString()},   {0, 20800, ERROR_0011},
        {20, 20800, QString()},  {21, 20800, ERROR_0012},
    };
    estacao(1);
    // The counter moves on with each reading, because another reading of a pre-label already
    // recorded as a box is refused with ERROR_0005 and would hide the limit under test.
    qlonglong preEtiqueta = 1000000101;
    for (const auto &c : casos) {
        SCOPED_TRACE(QString::number(c.gramas) + QStringLiteral(" g, pieces ") +
                     QString::number(c.pecas));
        EXPECT_EQ(caixa(leitura(1001, preEtiqueta++, c.pecas, c.gramas)), c.erro);
    }
    // This is the pre-label of the first case: 15.8 kg gross less 0.8 kg of tare leaves the 15.0
    // kg expected below.
    const Record box = caixaDaPreEtiqueta(1000000101);
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("PESO")).toDouble(), 15.0);
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("TARA_TOTAL")).toDouble(), 0.8);
}

TEST_F(Ciclo, TheTare_ComesFromPackagingWrapItemTaresAndTrolleyAndHook)
{
    // The product's own trolley tare is set to NULL so that the company's value is the one used:
    // 2.0 + 0.75 + 0.8 = 3.55, and 23.55 - 3.55 = 20.0 kg net.
    comoSuperusuario(
        "UPDATE korva_ven.produto SET tipo_classificacao = 'CCO', utiliza_gancheira = 1,"
        " tara_gancheira = 0.75, tara_carretilha = NULL WHERE sequencial_produto = 1");
    const struct
    {
        const char *caso;
        int linha;
        qlonglong produto, preEtiqueta;
        qlonglong gramas;
        // tara is the whole deduction and tara_caixa the box's share of it. For the wrap, 0.6 -
        // 0.5 + 0.125 = 0.225 is deducted while the box's share stays 0.5; for the item tares, 0.3
        // + 0.2 = 0.5 is deducted and the share is 0.2.
        double tara, tara_caixa, liquido;
    } casos[] = {
        // company trolley 2.0 and the product's hook 0.75 on top of the 0.8 kg box
        {"CCO with hook", 1, 1001, 1000000101, 23550, 3.55, 0.8, 20.0},
        // the wrap (0.125) replaces the box (0.5) of the 0.6 kg packed weight
        {"plastic wrap", 1, 1002, 1000000121, 24225, 0.225, 0.5, 24.0},
        // item tares 0.3 + 0.2, whatever the packaging; the order tare stands for the box
        {"item tares", 3, 2001, 3000000101, 18500, 0.5, 0.2, 18.0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        estacao(c.linha);
        ASSERT_EQ(caixa(leitura(c.produto, c.preEtiqueta, 10, c.gramas)), QString());
        EXPECT_NEAR(ciclo().p_tara, c.tara, 1e-9);
        const Record box = caixaDaPreEtiqueta(c.preEtiqueta);
        EXPECT_NEAR(box.value(QStringLiteral("PESO")).toDouble(), c.liquido, 1e-9);
        EXPECT_NEAR(box.value(QStringLiteral("TARA_TOTAL")).toDouble(), c.tara, 1e-9);
        EXPECT_NEAR(box.value(QStringLiteral("TARA_CAIXA")).toDouble(), c.tara_caixa, 1e-9);
    }
}

// The net weight decides whether the box passes, but PESO stores the standard 20 kg and
// PESO_PADRAO_REAL keeps what was measured. 20350 g less 600 g is 19.75, the lowest accepted;
// 21100 g gives 20.5, the highest; 20100 g gives 19.5 and is refused.
TEST_F(Ciclo, AStandardWeightProduct_IsRecordedWithItsStandardWeightInsideItsRange)
{
    // 2002: 20 kg standard, 0.25 below and 0.5 above; box 0.6 kg.
    const struct
    {
        qlonglong gramas;
        QString erro;
        double real;
    } casos[] = {{20350, QString(), 19.75}, {21100, QString(), 20.5}, {20100, ERROR_0015, 0}};
    estacao(3);
    qlonglong preEtiqueta = 3000000121;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.gramas);
        EXPECT_EQ(caixa(leitura(2002, preEtiqueta, 5, c.gramas)), c.erro);
        if (c.erro.isEmpty()) {
            const Record box = caixaDaPreEtiqueta(preEtiqueta);
            EXPECT_DOUBLE_EQ(box.value(QStringLiteral("PESO")).toDouble(), 20.0);
            EXPECT_DOUBLE_EQ(box.value(QStringLiteral("PESO_PADRAO_REAL")).toDouble(), c.real);
        }
        ++preEtiqueta;
    }
}

// 30 × 2 - 36 leaves 24 pieces. The first box takes 20, so 5 more are refused; the refused box
// uses up nothing, and the last 4 still fit exactly.
TEST_F(Ciclo, MorePiecesThanTheRawMaterialLeft_Fails0017)
{
    // Order 101: 30 heads × 2 pieces, 36 already boxed; the domestic destination counts pieces.
    comoSuperusuario(
        "UPDATE korva_pec.destino_abate SET utiliza_controle_peca = 1 WHERE id_destino_abate = 1");
    estacao(1);
    EXPECT_EQ(caixa(leitura(1001, 1000000101, 20, 20800)), QString());
    EXPECT_TRUE(ciclo().utilizaControlePC);
    EXPECT_EQ(caixa(leitura(1001, 1000000102, 5, 20800)), ERROR_0017);
    EXPECT_EQ(caixa(leitura(1001, 1000000103, 4, 20800)), QString());
}

TEST_F(Ciclo, WithoutItemLimits_TheProductsGrossWeightGivesThemAndWithoutOneEveryBoxIsTooHeavy)
{
    comoSuperusuario(
        "UPDATE korva_pcp.item_tabela_pcp SET limite_minimo_peso = NULL, limite_maximo_peso = NULL"
        " WHERE id_item_tabela_pcp = 1011");
    // 1001 weighs 20 kg gross: 14 to 34 kg net.
    const struct
    {
        qlonglong gramas;
        QString erro;
    } casos[] = {{14800, QString()}, {14790, ERROR_0008}, {34800, QString()}, {34810, ERROR_0009}};
    estacao(1);
    qlonglong preEtiqueta = 1000000101;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.gramas);
        EXPECT_EQ(caixa(leitura(1001, preEtiqueta++, 10, c.gramas)), c.erro);
    }
    comoSuperusuario("UPDATE korva_ven.produto SET peso_bruto = NULL WHERE sequencial_produto = 1");
    // At 0.2 kg net the box is still reported as too heavy, not too light, so a missing gross
    // weight is no licence to skip the limits. The station is not started again: the changed
    // product counts from the next box.
    EXPECT_EQ(caixa(leitura(1001, preEtiqueta, 10, 1000)), ERROR_0009);
}
