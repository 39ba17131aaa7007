// Pre-label, line, order, product, tare and raw-material statements against the demo plant.
#include "CycleQueriesFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace CycleSql;

namespace {

// Joins the order id and the item id of the current row, with "-" when the item is null. One
// string then shows both which order was offered and whether its item came with it: "101/1011"
// against "103/-".
QString orderKey(Query &q)
{
    return q.value("ID_TABELA_PCP").toString() + QLatin1Char('/') +
           (q.isNull("ID_ITEM_TABELA_PCP") ? QStringLiteral("-")
                                           : q.value("ID_ITEM_TABELA_PCP").toString());
}

// Walks the result from its first row to its end, so the list keeps the row order and the tests
// compare sequence as well as content. The cursor is left past the last row; code that reads
// values afterwards has to call first() again.
QStringList orderKeys(Query &q)
{
    QStringList keys;
    for (q.first(); !q.eof(); q.next())
        keys << orderKey(q);
    return keys;
}

} // namespace

TEST_F(CycleQueries, PreEtiqueta_IsFoundWithItsLineAndCompanyAndRecordedStateCountsOnlyBoxRows)
{
    const struct
    {
        const char *preEtiqueta;
        int linha;
        int empresa;
        // Expected GRAVADAS. Error rows stay out of it, so 1000000001, with a box row and a later
        // error row, gives 1 and not 2.
        int gravadas;
    } casos[] = {
        {"1000000001", 1, 1, 1}, // recorded, and read again afterwards (an error row)
        {"1000000003", 1, 1, 0}, // only an error row
        {"1000000101", 1, 1, 0}, // fresh
        {"3000000101", 3, 2, 0},
    };
    for (const auto &c : casos) {
        auto q =
            open(Q_BuscaPreEtiqueta, {{"id_pre_etiqueta", QString::fromLatin1(c.preEtiqueta)}});
        // An ASSERT leaves the whole test, so no value is read from a row that is not there. The
        // label streamed behind each check tells which case of the table failed.
        ASSERT_EQ(q->recordCount(), 1) << c.preEtiqueta;
        EXPECT_EQ(q->value("ID_LINHA_PRODUCAO").toInt(), c.linha) << c.preEtiqueta;
        EXPECT_EQ(q->value("CODIGO_EMPRESA").toInt(), c.empresa) << c.preEtiqueta;
        EXPECT_EQ(q->value("AMOSTRA").toString(), QStringLiteral("N")) << c.preEtiqueta;
        EXPECT_TRUE(q->isNull("DATA_COLETA_AMOSTRA")) << c.preEtiqueta;
        EXPECT_EQ(q->value("GRAVADAS").toInt(), c.gravadas) << c.preEtiqueta;
        EXPECT_FALSE(q->isNull("AGORA")) << c.preEtiqueta;
    }
    // the station's company's parameters come with it, as one object
    auto comParametros =
        open(Q_BuscaPreEtiqueta, {{"id_pre_etiqueta", "1000000101"}, {"codigo_empresa", 1}});
    // Text that is not valid JSON becomes an empty object here, so a malformed PARAMETROS fails
    // the two checks below instead of crashing the test.
    const QJsonObject parametros =
        QJsonDocument::fromJson(comParametros->value("PARAMETROS").toString().toUtf8()).object();
    EXPECT_EQ(parametros.value(QStringLiteral("codigo_empresa")).toInt(), 1);
    // contains() is also true for a key whose value is null, so this asks only that the parameter
    // is carried along, whether or not the company has set it.
    EXPECT_TRUE(parametros.contains(QStringLiteral("hora_inicio_dia")));
    auto nenhuma = open(Q_BuscaPreEtiqueta, {{"id_pre_etiqueta", "9999999999"}});
    // An unknown label still yields one row, with a null ID_PRE_ETIQUETA and a count of 0. A
    // caller has to test that column; recordCount() does not tell a known label from an unknown
    // one.
    ASSERT_EQ(nenhuma->recordCount(), 1);
    EXPECT_TRUE(nenhuma->isNull("ID_PRE_ETIQUETA"));
    EXPECT_EQ(nenhuma->value("GRAVADAS").toInt(), 0);
}

TEST_F(CycleQueries, LinhaProducao_IsOnlyAnActiveAutomatedLineOfTheLogin)
{
    auto linha = open(Q_LinhaProducao, {{"id_linha_producao", 1}});
    ASSERT_EQ(linha->recordCount(), 1);
    EXPECT_EQ(linha->value("FORNECEDOR_ESTEIRA_AUTOMAT").toString(), QStringLiteral("Torfresma"));
    EXPECT_EQ(linha->value("IMPRIME_ETIQUETA_ERRO").toInt(), 1);
    EXPECT_EQ(linha->value("TIPO_PROCESSO").toString(), QStringLiteral("D"));
    EXPECT_EQ(linha->value("CODIGO_FABRICA").toString(), QStringLiteral("25"));

    EXPECT_EQ(open(Q_LinhaProducao, {{"id_linha_producao", 9}})->recordCount(), 0);
    // An inactive line gives no row at all rather than a row with a flag, so the caller sees the
    // same empty result as for a line that does not exist.
    asSuperuser("UPDATE korva_pcp.linha_producao SET ativa = 0 WHERE id_linha_producao = 2");
    EXPECT_EQ(open(Q_LinhaProducao, {{"id_linha_producao", 2}})->recordCount(), 0);
    asSuperuser("DELETE FROM korva_pcp.usuario_linha_producao WHERE id_linha_producao = 3");
    EXPECT_EQ(open(Q_LinhaProducao, {{"id_linha_producao", 3}})->recordCount(), 0);
}

// The default order of company 1 is 103. It comes first whatever its priority and whatever the
// day, while the other orders appear only on the day they are programmed for.
TEST_F(CycleQueries, OrdemProducaoDefault_ListsTheDefaultOrderFirstThenTodaysOrdersByPriority)
{
    const QDateTime hoje = today();
    const struct
    {
        int empresa;
        int linha;
        const char *produto;
        // Days subtracted from today for the "data" parameter. With 1, product 1001 keeps 103/1031
        // and loses 101/1011, because the default order does not depend on the date.
        int diasAtras;
        // This statement returns the order id as text padded with zeros to nine digits, so order
        // 103 reads "000000103". Q_OrdemProducao returns the same id unpadded, and keys of the two
        // statements cannot be compared directly.
        QStringList ordens;
    } casos[] = {
        {1, 1, "1001", 0, {"000000103/1031", "000000101/1011"}},
        {1, 1, "1002", 0, {"000000103/1032", "000000102/1021"}},
        {1, 1, "0", 0, {"000000103/1031", "000000103/1032", "000000101/1011", "000000102/1021"}},
        {1, 1, "1001", 1, {"000000103/1031"}}, // nothing programmed yesterday
        {1, 2, "1001", 0, {"000000104/1041"}}, // the default order is of line 1
        {2, 3, "2002", 0, {"000000201/2012"}}, // company 2 has no default order
        {2, 3, "9999", 0, {}},
    };
    for (const auto &c : casos) {
        auto q = open(Q_OrdemProducaoDefault, {{"codigo_empresa", c.empresa},
                                               {"codigo_produto", QString::fromLatin1(c.produto)},
                                               {"id_linha_producao", c.linha},
                                               {"id_processo", 0},
                                               {"data", hoje.addDays(-c.diasAtras)}});
        EXPECT_EQ(orderKeys(*q), c.ordens) << c.produto << " on line " << c.linha;
    }

    auto q = open(Q_OrdemProducaoDefault, {{"codigo_empresa", 1},
                                           {"codigo_produto", "1001"},
                                           {"id_linha_producao", 1},
                                           {"id_processo", 0},
                                           {"data", hoje}});
    // GENERICA marks the default order: the rows are 103/1031 and then 101/1011, hence "1"
    // followed by "0".
    EXPECT_EQ(column(*q, "GENERICA"), (QStringList{"1", "0"}));
    EXPECT_EQ(column(*q, "ID_LINHA_PRODUCAO"), (QStringList{"1", "1"}));
}

TEST_F(CycleQueries, OrdemProducaoDefault_FiltersByProcessAndByTheOrdersWorkingHours)
{
    const QDateTime hoje = today();
    // Product "0" keeps the product filter out of the way, so only the process and the working
    // hours decide what is listed. Each call opens the statement anew and sees the updates made
    // before it.
    auto ordens = [&](int processo) {
        auto q = open(Q_OrdemProducaoDefault, {{"codigo_empresa", 1},
                                               {"codigo_produto", "0"},
                                               {"id_linha_producao", 1},
                                               {"id_processo", processo},
                                               {"data", hoje}});
        return orderKeys(*q);
    };
    // Moves one item of the default order to process 2. Its other item, 1031, stays in process 1,
    // which shows that the filter works on items and not on whole orders.
    asSuperuser(
        "UPDATE korva_pcp.item_tabela_pcp SET id_processo = 2 WHERE id_item_tabela_pcp = 1032");
    EXPECT_EQ(ordens(1), (QStringList{"000000103/1031", "000000101/1011", "000000102/1021"}));
    EXPECT_EQ(ordens(2), (QStringList{"000000103/1032"}));

    // Under production control the default order must be running, today's orders running or
    // not yet started (101 runs, 102 has not started).
    asSuperuser(
        "UPDATE korva_pcp.parametros SET utiliza_controle_producao = 1 WHERE codigo_empresa = 1");
    // Process 0 means no process filter, so 1032 is back although it still belongs to process 2.
    EXPECT_EQ(ordens(0), (QStringList{"000000103/1031", "000000103/1032", "000000101/1011",
                                      "000000102/1021"}));
    // An hours row without data_fim is what makes an order count as running. Closing those of 101
    // and 103 drops both, the default order included; 102 has not started and remains.
    asSuperuser("UPDATE korva_pcp.historico_horas_tabela_pcp SET data_fim = localtimestamp "
                "WHERE id_tabela_pcp IN (101, 103) AND data_fim IS NULL");
    EXPECT_EQ(ordens(0), (QStringList{"000000102/1021"}));
}

// Here the default order gets no special place. Rows are sorted by ascending priority, so 102 with
// priority 2 precedes 103 with priority 9, the reverse of what Q_OrdemProducaoDefault gives for
// the same product and line.
TEST_F(CycleQueries, Prioridade_OP_ListsTheLinesOpenOrdersOfTheProductOfferedInTheShift)
{
    auto ordens = [&](const char *produto, int linha) {
        auto q = open(Q_Prioridade_OP, {{"codigo_produto", QString::fromLatin1(produto)},
                                        {"id_linha_producao", linha},
                                        {"id_processo", 0}});
        return orderKeys(*q);
    };
    EXPECT_EQ(ordens("1002", 1), (QStringList{"000000102/1021", "000000103/1032"}));
    EXPECT_EQ(ordens("2001", 3), (QStringList{"000000201/2011"}));
    // The product code is compared as it stands: a leading blank is not trimmed, and " 2001" finds
    // nothing where "2001" finds an order.
    EXPECT_EQ(ordens(" 2001", 3), QStringList{});

    auto q = open(Q_Prioridade_OP,
                  {{"codigo_produto", "1002"}, {"id_linha_producao", 1}, {"id_processo", 0}});
    EXPECT_EQ(column(*q, "GENERICA"), (QStringList{"0", "1"}));
    EXPECT_EQ(column(*q, "PRIORIDADE"), (QStringList{"2", "9"}));
    EXPECT_EQ(q->value("DATA_PRIORIDADE").toDateTime().date(), today().date());

    // A shift that starts in two hours hides the order; a closed item or order is not offered.
    asSuperuser(
        "INSERT INTO korva_pcp.turno (id_turno, descricao, hora_inicio, hora_fim) "
        "VALUES (90, 'MAIS TARDE', to_char(localtimestamp + interval '2 hours', 'HH24:MI'), "
        "to_char(localtimestamp + interval '3 hours', 'HH24:MI'))");
    asSuperuser("UPDATE korva_pcp.tabela_pcp SET id_turno = 90 WHERE id_tabela_pcp = 102");
    EXPECT_EQ(ordens("1002", 1), (QStringList{"000000103/1032"}));
    // Order 102 is still hidden by its shift, so closing item 1032 removes the last candidate and
    // the list becomes empty.
    asSuperuser(
        "UPDATE korva_pcp.item_tabela_pcp SET situacao = 'C' WHERE id_item_tabela_pcp = 1032");
    EXPECT_EQ(ordens("1002", 1), QStringList{});
    // Here the order itself is closed while its item 2011 is left untouched, which is enough to
    // withdraw it.
    asSuperuser("UPDATE korva_pcp.tabela_pcp SET situacao = 'F' WHERE id_tabela_pcp = 201");
    EXPECT_EQ(ordens("2001", 3), QStringList{});
}

// Opening this statement also writes: the ids arrive as a PostgreSQL array literal and are stored
// in korva.clausula_in under key 9. The test therefore reads that table as well as the result.
TEST_F(CycleQueries, OrdemProducao_JoinsOnlyTheFirstItemUnlessTheLineLetsTheOperatorChoose)
{
    // the list of an earlier box is replaced, not added to
    open(Q_OrdemProducao, {{"ids", "{201}"}, {"codigo_produto", "1001"}});
    auto q = open(Q_OrdemProducao, {{"ids", "{103,101}"}, {"codigo_produto", "1001"}});
    EXPECT_EQ(column(*open("SELECT numero FROM korva.clausula_in WHERE chave = 9"), "NUMERO"),
              (QStringList{"103", "101"}));

    // The rows come in ascending order of id, not in the order of the array. Only the first of
    // them, 101, gets its item; 103 stays in the result with a null item.
    EXPECT_EQ(orderKeys(*q), (QStringList{"101/1011", "103/-"}));
    // orderKeys() has moved the cursor past the end, so it must go back before values are read.
    q->first();
    EXPECT_EQ(q->value("DESCRICAO").toString(),
              QStringLiteral("101 - DESOSSA PICANHA - MERCADO INTERNO"));
    EXPECT_EQ(q->value("OPERACAO").toString(), QStringLiteral("P"));
    EXPECT_EQ(q->value("SITUACAO").toString(), QStringLiteral("A"));
    EXPECT_EQ(q->value("CODIGO_PRODUTO").toString(), QStringLiteral("1001"));
    EXPECT_EQ(q->value("CODIGO_ALMOXARIFADO").toInt(), 10);
    EXPECT_EQ(q->value("UNIDADE_PRODUZIDA_PALLET").toString(), QStringLiteral("Cx"));

    // With the flag set on the line, each order gets its item, since any of them may be the one
    // chosen: 103 now shows 1031 instead of "-".
    asSuperuser("UPDATE korva_pcp.linha_producao SET permite_selecionar_op = 1 WHERE "
                "id_linha_producao = 1");
    EXPECT_EQ(orderKeys(*open(Q_OrdemProducao, {{"ids", "{103,101}"}, {"codigo_produto", "1001"}})),
              (QStringList{"101/1011", "103/1031"}));

    // A concluded item is never joined; the order stays a candidate.
    asSuperuser(
        "UPDATE korva_pcp.item_tabela_pcp SET situacao = 'C' WHERE id_item_tabela_pcp = 1011");
    EXPECT_EQ(orderKeys(*open(Q_OrdemProducao, {{"ids", "{103,101}"}, {"codigo_produto", "1001"}})),
              (QStringList{"101/-", "103/1031"}));

    // An empty array gives no rows and also clears the stored list, so the ids of the previous box
    // cannot linger under key 9.
    EXPECT_EQ(open(Q_OrdemProducao, {{"ids", "{}"}, {"codigo_produto", "1001"}})->recordCount(),
              0);
    EXPECT_EQ(open("SELECT numero FROM korva.clausula_in WHERE chave = 9")->recordCount(), 0);
}

// The order, the item, the product and the origin have to agree. A wrong origin gives no row,
// whereas a missing item still gives one, with the limits at 0.
TEST_F(CycleQueries, DetalhesProduto_GivesTheItemsLimitsLotAndSalesOrderForTheOrigin)
{
    auto q = open(Q_DetalhesProduto, {{"ordem_producao", 101},
                                      {"id_item_tabela_pcp", 1011},
                                      {"codigo_produto", "1001"},
                                      {"origem", "P"}});
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->value("SEQUENCIAL_PRODUTO").toInt(), 1);
    EXPECT_EQ(q->value("ID_ITEM_TABELA_PCP").toInt(), 1011);
    EXPECT_EQ(q->value("ID_TABELA_PCP").toInt(), 101);
    EXPECT_DOUBLE_EQ(q->value("LIMITE_MINIMO_PESO").toDouble(), 15);
    EXPECT_DOUBLE_EQ(q->value("LIMITE_MAXIMO_PESO").toDouble(), 25);
    EXPECT_DOUBLE_EQ(q->value("QTD_MINIMA_PECAS").toDouble(), 1);
    EXPECT_DOUBLE_EQ(q->value("QTD_MAXIMA_PECAS").toDouble(), 20);
    EXPECT_DOUBLE_EQ(q->value("PESO_BRUTO").toDouble(), 20);
    EXPECT_EQ(q->value("NUMERO_LOTE").toString(), QStringLiteral("101"));
    EXPECT_EQ(q->value("OPERACAO_LOTE").toString(), QStringLiteral("P"));
    // The product's 60 days apply as long as the item has none of its own; the validity test below
    // sets 30 on the item and gets 30.
    EXPECT_DOUBLE_EQ(q->value("DIAS_VALIDADE").toDouble(), 60); // the product's
    EXPECT_TRUE(q->isNull("DATA_VALIDADE"));                    // no label date on the item
    EXPECT_EQ(q->value("TIPO_UNIDADE_MEDIDA").toString(), QStringLiteral("U"));
    EXPECT_EQ(q->value("OPERACAO").toString(), QStringLiteral("P"));
    EXPECT_TRUE(q->isNull("ID_ORDEM_VENDA"));
    EXPECT_DOUBLE_EQ(q->value("QUANTIDADE_PRODUZIR").toDouble(), 500);
    EXPECT_DOUBLE_EQ(q->value("PERCENTUAL_TOLERANCIA").toDouble(), 5);

    // Same statement for an item with a sales order: the order's id and the destination's code are
    // filled in, where item 1011 has a null ID_ORDEM_VENDA.
    auto exportacao = open(Q_DetalhesProduto, {{"ordem_producao", 102},
                                               {"id_item_tabela_pcp", 1021},
                                               {"codigo_produto", "1002"},
                                               {"origem", "P"}});
    ASSERT_EQ(exportacao->recordCount(), 1);
    EXPECT_EQ(exportacao->value("ID_ORDEM_VENDA").toInt(), 1);
    EXPECT_EQ(exportacao->value("SIGLA_DESTINO").toString(), QStringLiteral("CHN"));
    EXPECT_EQ(exportacao->value("TIPO_UNIDADE_MEDIDA").toString(), QStringLiteral("P"));

    // Without an item the product line's origin decides, and the limits are 0.
    auto semItem = open(Q_DetalhesProduto, {{"ordem_producao", 0},
                                            {"id_item_tabela_pcp", 0},
                                            {"codigo_produto", "1001"},
                                            {"origem", "P"}});
    ASSERT_EQ(semItem->recordCount(), 1);
    EXPECT_TRUE(semItem->isNull("ID_ITEM_TABELA_PCP"));
    EXPECT_DOUBLE_EQ(semItem->value("LIMITE_MAXIMO_PESO").toDouble(), 0);
    EXPECT_DOUBLE_EQ(semItem->value("QTD_MAXIMA_PECAS").toDouble(), 0);

    // Item 1011 has origin 'P'. Asking for 'E' removes the row altogether instead of falling back
    // to the row without an item.
    EXPECT_EQ(open(Q_DetalhesProduto, {{"ordem_producao", 101},
                                       {"id_item_tabela_pcp", 1011},
                                       {"codigo_produto", "1001"},
                                       {"origem", "E"}})
                  ->recordCount(),
              0);
}

TEST_F(CycleQueries, DetalhesProduto_ComputesTheValidityFromTheLabelOrSlaughterDate)
{
    // The two dates differ so that the result tells which one was used: the label date gives -2 +
    // 30 = 28 days from today, the slaughter date -5 + 30 = 25. The product's 60 days would give
    // 58 or 55.
    asSuperuser(
        "UPDATE korva_pcp.item_tabela_pcp SET data_etiqueta = current_date - 2, "
        "data_abate = current_date - 5, dias_validade = 30 WHERE id_item_tabela_pcp = 1011");
    const QDate hoje = today().date();
    auto validade = [&] {
        auto q = open(Q_DetalhesProduto, {{"ordem_producao", 101},
                                          {"id_item_tabela_pcp", 1011},
                                          {"codigo_produto", "1001"},
                                          {"origem", "P"}});
        return q->value("DATA_VALIDADE").toDateTime().date();
    };
    EXPECT_EQ(validade(), hoje.addDays(28));
    // The choice of base date belongs to the product, not to the item: 'A' switches from the label
    // date to the slaughter date, and the item's dates stay unchanged.
    asSuperuser(
        "UPDATE korva_ven.produto SET calcula_validade_sobre = 'A' WHERE sequencial_produto = 1");
    EXPECT_EQ(validade(), hoje.addDays(25));
}

TEST_F(CycleQueries, Tara_ComesFromThePackagingTheWrapAndTheItemsTares)
{
    const struct
    {
        const char *produto;
        // A Variant so that a case can pass null, which is how the statement is told that there is
        // no item.
        Variant item;
        // In the first case 10 pieces at 0.01 kg give 0.1, and the total is 0.5 + 0.1 = 0.6. The
        // wrap's 0.125 is reported in its own column and is not part of that total.
        double plastica, pesoPlastica, pesoEmbalagem, taraPrg, taraEmbalagem, taraTotal;
    } casos[] = {
        // box 0.5 kg with a plastic wrap of 0.125 kg and 0.01 kg per piece, 10 pieces
        {"1002", 1021, 1, 0.125, 0.5, 0, 0.1, 0.6},
        // the item's tares 0.3 + 0.2; the order's tare replaces the box
        {"2001", 2011, 0, 0, 0.2, 0.5, 0.3, 0.6},
        // no item: the packaging alone
        {"1001", Variant(), 0, 0, 0.8, 0, 0, 0.8},
    };
    for (const auto &c : casos) {
        auto q = open(Q_Tara, {{"p_qtd_pc", 10},
                               {"id_item_tabela_pcp", c.item},
                               {"codigo_produto", QString::fromLatin1(c.produto)}});
        ASSERT_EQ(q->recordCount(), 1) << c.produto;
        EXPECT_DOUBLE_EQ(q->value("UTILIZA_EMBALAGEM_PLASTICA").toDouble(), c.plastica)
            << c.produto;
        // Weights are compared with a tolerance because decimals such as 0.1 and 0.6 have no exact
        // binary form, and a sum may differ in its last digits.
        EXPECT_NEAR(q->value("PESO_EMBALAGEM_PLASTICA").toDouble(), c.pesoPlastica, 1e-9)
            << c.produto;
        EXPECT_NEAR(q->value("PESO_EMBALAGEM").toDouble(), c.pesoEmbalagem, 1e-9) << c.produto;
        EXPECT_NEAR(q->value("TARA_EMBALAGEM_PRG").toDouble(), c.taraPrg, 1e-9) << c.produto;
        EXPECT_NEAR(q->value("TARA_EMBALAGEM").toDouble(), c.taraEmbalagem, 1e-9) << c.produto;
        EXPECT_NEAR(q->value("TARA_TOTAL").toDouble(), c.taraTotal, 1e-9) << c.produto;
    }
}

TEST_F(CycleQueries, DestinoControlePeca_IsTheSalesOrdersDestinationOrTheFirstDomesticOne)
{
    auto domestico = open(Q_DestinoControlePeca, {{"id_ordem_venda", Variant()}});
    // Without a sales order several domestic destinations may come back, and the one that counts
    // is the first row, on which a freshly opened query stands. With a sales order there is
    // exactly one row.
    ASSERT_GE(domestico->recordCount(), 1);
    EXPECT_EQ(domestico->value("ID_DESTINO_ABATE").toInt(), 1);
    EXPECT_EQ(domestico->value("UTILIZA_CONTROLE_PECA").toInt(), 0);

    auto exportacao = open(Q_DestinoControlePeca, {{"id_ordem_venda", 2}});
    ASSERT_EQ(exportacao->recordCount(), 1);
    EXPECT_EQ(exportacao->value("ID_DESTINO_ABATE").toInt(), 2);
}

// The remainder is expressed in pieces of the item asked for: heads entered times its yield per
// head, less what was taken out, converted to the same measure. For the demo rows that is 30 * 2 -
// 36 = 24.
TEST_F(CycleQueries, ValidarEtiqueta_SubtractsEveryOutputFromTheHeadsThatEnteredTheOrder)
{
    // Item 1011 (product 1001, group 1) yields 2 pieces per head; 30 deboning heads entered
    // order 101 and its demo boxes took 36 pieces.
    const struct
    {
        const char *passo;
        const char *sql;
        // Each step runs on top of the previous ones, so the order of the table matters: the
        // values are 24, 14, 11 and 17. In the second, 5 pieces at 1 per head use up 5 heads,
        // worth 10 pieces of item 1011. In the last, 3 more heads add 6 pieces.
        double restante;
    } passos[] = {
        {"demo", "SELECT 1", 60 - 36},
        {"a box of another product of the group, its item yields 1 per head",
         "INSERT INTO korva_pcp.lote_entrada (id_lote_entrada, id_tabela_pcp, id_item_tabela_pcp, "
         "sequencial_produto, quantidade, producao) VALUES (900, 101, 1021, 2, 5, 1)",
         60 - 36 - 2 * 5},
        {"a box of a product of a group in the product's composition family",
         "INSERT INTO korva_pcp.familia_composicao_produto (id_familia_composicao_produto, "
         "sequencial_produto, id_grupo_produto_composicao) VALUES (1, 1, 2); "
         "INSERT INTO korva_pcp.lote_entrada (id_lote_entrada, id_tabela_pcp, sequencial_produto, "
         "quantidade, producao) VALUES (901, 101, 4, 3, 1)",
         60 - 36 - 10 - 3},
        {"three carcasses weighed on a carcass line for a domestic item",
         "INSERT INTO korva_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, "
         "tipo_processo) VALUES (90, 1, 'CÂMARA', 'M'); "
         "INSERT INTO korva_pec.ordem_compra_gado VALUES (1, 1, current_date); "
         "INSERT INTO korva_pec.lote_abate VALUES (1, 1, 'LOTE 1'); "
         "INSERT INTO korva_pec.registro_abate VALUES (1, 1, 1, 'EX'), (2, 1, 2, 'NR'), (3, 1, 3, "
         "'XX'); "
         "INSERT INTO korva_pec.carcaca_pesagem (id_carcaca_pesagem, id_lote_abate, "
         "id_registro_abate, id_linha_producao, peso) VALUES (1, 1, 1, 90, 250), "
         "(2, 1, 2, 90, 251), (3, 1, 3, 90, 252)",
         2 * (30 + 3) - 36 - 10 - 3},
    };
    for (const auto &p : passos) {
        // The first step's "SELECT 1" changes nothing, so the untouched demo rows pass through the
        // same checks as the later steps.
        asSuperuser(p.sql);
        auto q =
            open(Q_ValidarEtiqueta, {{"ID_ITEM_TABELA_PCP", 1011}, {"CODIGO_PRODUTO", "1001"}});
        ASSERT_EQ(q->recordCount(), 1) << p.passo;
        EXPECT_NEAR(q->value("QUANTIDADE_PC_RESTANTE").toDouble(), p.restante, 1e-9) << p.passo;
    }

    // An export item counts only the carcasses its destination's traceability accepts:
    // 2012 goes to a destination of model 'S', which takes 'EX' alone.
    asSuperuser("UPDATE korva_pec.ordem_compra_gado SET codigo_empresa = 2");
    EXPECT_NEAR(
        scalar(Q_ValidarEtiqueta, {{"ID_ITEM_TABELA_PCP", 2012}, {"CODIGO_PRODUTO", "2002"}})
            .toDouble(),
        1, 1e-9);
    // Item 1011 belongs to product 1001. A product that does not match the item gives no row,
    // which differs from a remainder of 0.
    EXPECT_EQ(open(Q_ValidarEtiqueta, {{"ID_ITEM_TABELA_PCP", 1011}, {"CODIGO_PRODUTO", "1002"}})
                  ->recordCount(),
              0);
}

TEST_F(CycleQueries, Parametros_OfTheScreenGiveTheCyclesCompanyValues)
{
    auto q = open(Q_Parametros, {{"codigo_empresa", 1}});
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->value("PRODUCAO").toInt(), 1);
    // Order 103 is the default order that Q_OrdemProducaoDefault puts first for this company.
    EXPECT_EQ(q->value("ID_TABELA_PCP").toInt(), 103);
    EXPECT_EQ(q->value("SIF").toInt(), 1234);
    EXPECT_DOUBLE_EQ(q->value("TARA_CARRETILHA").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(q->value("TARA_GANCHEIRA").toDouble(), 0.5);
    EXPECT_TRUE(q->isNull("HORA_INICIO_DIA"));
}

TEST_F(CycleQueries, Parametros_HoraTransacaoIsTheServersTimeOfTheOpen)
{
    const char *agora = "SELECT to_char(localtimestamp, 'HH24:MI')";
    // The minute may turn while the statement is opened, so the server's clock is read before and
    // after it and either value is accepted: with 10:59 before and 11:00 after, both are right.
    const QString antes = scalar(agora).toString();
    const QString hora =
        open(Q_Parametros, {{"codigo_empresa", 2}})->value("HORA_TRANSACAO").toString();
    const QString depois = scalar(agora).toString();
    EXPECT_TRUE(hora == antes || hora == depois) << hora.toStdString();
}
