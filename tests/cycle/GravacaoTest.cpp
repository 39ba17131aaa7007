// Recording a box, closing its item, the error path and the controller's answers.
#include "CicloFixture.h"

#include <stdexcept>

using namespace ErrosProducao;

// Follows one good box into both tables. The two rows have to agree on the box id, and the number
// in the box row has to be the one sent to the label printer.
TEST_F(Ciclo, ARecordedBox_WritesItsBoxRowAndItsAutomatedRow)
{
    estacao(1);
    ASSERT_EQ(caixa(leitura(1001, 1000000101, 12, 20800)), QString());
    const Record box = caixaDaPreEtiqueta(1000000101);
    ASSERT_FALSE(box.isEmpty());
    // The same number is expected in three places: the stored row, the print request and the
    // cycle's own field. A number generated twice on the way would break one of these two checks.
    EXPECT_EQ(box.value(QStringLiteral("NUMERO_CAIXA")).toString(), chamadas.etiquetas.value(0));
    EXPECT_EQ(box.value(QStringLiteral("NUMERO_CAIXA")).toString(), ciclo().numeroCaixaGerado);
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("ID_LOTE_ENTRADA")).toDouble(),
                     ciclo().vIdLoteEntrada);
    // The reading gives 20800 g gross and the row holds 20.0 kg, so 0.8 kg comes off before the
    // weight is stored.
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("PESO")).toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("QUANTIDADE")).toDouble(), 12);
    EXPECT_EQ(box.value(QStringLiteral("ESPECIE_MOVIMENTO")).toString(), QStringLiteral("PR"));
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("TIPO_MOVIMENTO")).toDouble(), 1);
    EXPECT_EQ(box.value(QStringLiteral("ORIGEM")).toString(), QStringLiteral("P"));
    EXPECT_EQ(box.value(QStringLiteral("NOME_TERMINAL")).toString(), QStringLiteral("ESTACAO01"));
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("ID_TABELA_PCP")).toDouble(), 101);
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("ID_ITEM_TABELA_PCP")).toDouble(), 1011);
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("ID_PARAMETRO_LOTE")).toDouble(), 1);
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("ID_LINHA_PRODUCAO")).toDouble(), 1);
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("CODIGO_ALMOXARIFADO")).toDouble(), 10); // the line's
    EXPECT_DOUBLE_EQ(box.value(QStringLiteral("ID_PROCESSO")).toDouble(), 1);
    EXPECT_EQ(box.value(QStringLiteral("SEXO")).toString(), QStringLiteral("M"));
    EXPECT_TRUE(box.value(QStringLiteral("PESO_PADRAO_REAL")).isNull());
    EXPECT_EQ(box.value(QStringLiteral("PRODUCAO")).toInt(), 1);

    const Record linha = ultimaLinha();
    // On success the error column is not empty but holds this fixed text. The trigger in the last
    // test of the file picks out the success row by it, so the two have to change together.
    EXPECT_EQ(linha.value(QStringLiteral("MENSAGEM_ERRO")).toString(),
              QStringLiteral("Gerado Lote Entrada"));
    EXPECT_DOUBLE_EQ(linha.value(QStringLiteral("ID_LOTE_ENTRADA")).toDouble(),
                     ciclo().vIdLoteEntrada);
    EXPECT_DOUBLE_EQ(linha.value(QStringLiteral("ID_PRE_ETIQUETA")).toDouble(), 1000000101.0);
    EXPECT_DOUBLE_EQ(linha.value(QStringLiteral("ID_TABELA_PCP")).toDouble(), 101);
    // The clock stands at 10:00, yet the stored production date is midnight of that day.
    EXPECT_EQ(linha.value(QStringLiteral("DATA_PRODUCAO")).toDateTime(), hoje);
    EXPECT_EQ(linha.value(QStringLiteral("ORIGEM_AUTOMATICA")).toInt(), 1);
    EXPECT_TRUE(chamadas.etiquetasErro.isEmpty());
}

// Checks both sides of the limit: one box short of the quantity the item stays at "A", and the box
// that reaches it exactly turns it to "C". The quantities are set relative to what the demo
// already holds, so the test does not depend on how many boxes that is.
TEST_F(Ciclo, TheItem_IsConcludedWhenItsBoxesOrKilogramsReachItsQuantity)
{
    // For units, with n boxes already there the quantity becomes n + 2: the first box makes n + 1
    // and the second n + 2. For kilograms, a total of k becomes k + 48, and 24225 g gross counts
    // as 24 kg net, so two boxes bring exactly 48. The coalesce matters there: a sum over no rows
    // is NULL, and a NULL quantity would let the first box conclude the item.
    const struct
    {
        const char *caso;
        const char *ajuste;
        int item;
        qlonglong produto, primeira;
        qlonglong gramas;
    } casos[] = {
        // 1011 counts boxes; the demo already recorded some, so two more reach its quantity
        {"units",
         "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir ="
         " (SELECT count(*) + 2 FROM korva_pcp.lote_entrada WHERE id_item_tabela_pcp = 1011"
         "  AND producao = 1) WHERE id_item_tabela_pcp = 1011",
         1011, 1001, 1000000101, 20800},
        // 1021 counts kilograms: 24 + 24 reach 48 plus what the demo recorded
        {"kilograms",
         "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir ="
         " (SELECT coalesce(sum(peso), 0) + 48 FROM korva_pcp.lote_entrada"
         "  WHERE id_item_tabela_pcp = 1021 AND producao = 1) WHERE id_item_tabela_pcp = 1021",
         1021, 1002, 1000000121, 24225},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        comoSuperusuario(c.ajuste);
        estacao(1);
        // Queries the database again on every call, so it shows the state after the latest box.
        const auto situacao = [&] {
            return valor("SELECT situacao FROM korva_pcp.item_tabela_pcp WHERE id_item_tabela_pcp "
                         "= :id",
                         {{"id", c.item}})
                .toString();
        };
        ASSERT_EQ(caixa(leitura(c.produto, c.primeira, 10, c.gramas)), QString());
        EXPECT_EQ(situacao(), QStringLiteral("A"));
        // Takes the next pre-label, as the one before it has just been used by the first box.
        ASSERT_EQ(caixa(leitura(c.produto, c.primeira + 1, 10, c.gramas)), QString());
        EXPECT_EQ(situacao(), QStringLiteral("C"));
    }
}

// With a NULL quantity there is no limit to count towards, and a single box is enough to move the
// item to "C".
TEST_F(Ciclo, AnItemWithoutQuantity_IsConcludedByItsFirstBox)
{
    comoSuperusuario("UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = NULL WHERE "
                     "id_item_tabela_pcp = 1041");
    estacao(2);
    ASSERT_EQ(caixa(leitura(1001, 2000000101, 10, 20800)), QString());
    EXPECT_EQ(
        valor("SELECT situacao FROM korva_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 1041")
            .toString(),
        QStringLiteral("C"));
    EXPECT_TRUE(chamadas.respostas.isEmpty()); // an Aplipack line gets no answer
}

// Printing comes after the box is stored, so a failed print does not undo it. The error is
// reported on top: the controller gets a 200 for the recording and then a 400 for the label, in
// that order.
TEST_F(Ciclo, ALabelThatCannotBePrinted_LeavesTheBoxRecordedAndAnErrorRowAfterIt)
{
    etiquetaImprime = false;
    estacao(1);
    EXPECT_EQ(caixa(leitura(1001, 1000000101, 10, 20800)), ERROR_9992);
    EXPECT_FALSE(caixaDaPreEtiqueta(1000000101).isEmpty());
    EXPECT_EQ(chamadas.respostas, QStringList({QStringLiteral("200: Transação OK"),
                                               QStringLiteral("400: ") + ERROR_9992}));
    const Record linha = ultimaLinha();
    EXPECT_EQ(linha.value(QStringLiteral("MENSAGEM_ERRO")).toString(), ERROR_9992);
    // The error row points to the box that was recorded, unlike the row of a box that failed
    // before it was stored.
    EXPECT_DOUBLE_EQ(linha.value(QStringLiteral("ID_LOTE_ENTRADA")).toDouble(),
                     ciclo().vIdLoteEntrada);
    EXPECT_EQ(chamadas.atualizacoes, 2);
}

// The label's number is the id of the error row, so that row has to be inserted before the label
// is requested. The second half turns error labels off for the line and expects the row without
// the label.
TEST_F(Ciclo, TheErrorLabel_CarriesTheErrorRowsIdAndOnlyWhenTheLineAsksForIt)
{
    estacao(1); // line 1 prints error labels
    // A gross weight of 15000 g is refused with ERROR_0008, where 20800 g for the same product and
    // pieces passes.
    EXPECT_EQ(caixa(leitura(1001, 1000000101, 10, 15000)), ERROR_0008);
    ASSERT_EQ(chamadas.etiquetasErro.size(), 1);
    EXPECT_EQ(chamadas.etiquetasErro[0].quantidade, 1);
    EXPECT_EQ(chamadas.etiquetasErro[0].numero,
              QString::number(
                  ultimaLinha().value(QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toLongLong()));
    EXPECT_EQ(chamadas.respostas, QStringList{QStringLiteral("400: ") + ERROR_0008});
    const QStringList esperado = {
        QStringLiteral("Processo de ERRO"),           QStringLiteral("Gerando Producao Automatica"),
        QStringLiteral("Producao Automatica Gerado"), QStringLiteral("Inicio Impressao Erro"),
        QStringLiteral("Fim Impressao Erro"),         QStringLiteral("Refresh Atualiza Tela")};
    // Only the tail of the log is compared, because the checks before the error path may log lines
    // of their own. The tail still fixes the order: row first, then label, then screen refresh.
    EXPECT_EQ(chamadas.logs.mid(chamadas.logs.size() - esperado.size()), esperado);
    // The error row keeps the order and date already resolved.
    const Record linha = ultimaLinha();
    EXPECT_DOUBLE_EQ(linha.value(QStringLiteral("ID_TABELA_PCP")).toDouble(), 101);
    EXPECT_EQ(linha.value(QStringLiteral("DATA_PRODUCAO")).toDateTime(), hoje);
    EXPECT_DOUBLE_EQ(linha.value(QStringLiteral("ID_LINHA_PRODUCAO")).toDouble(), 1);

    comoSuperusuario("UPDATE korva_pcp.linha_producao SET imprime_etiqueta_erro = 0 WHERE "
                     "id_linha_producao = 1");
    // A new station is needed for the change to count, since the print setting is copied from the
    // line's row when the station starts. The calls recorded so far stay, hence the comparison
    // with antes.
    estacao(1);
    const int antes = chamadas.etiquetasErro.size();
    EXPECT_EQ(caixa(leitura(1001, 1000000102, 10, 15000)), ERROR_0008);
    EXPECT_EQ(chamadas.etiquetasErro.size(), antes);
    EXPECT_EQ(ultimaLinha().value(QStringLiteral("MENSAGEM_ERRO")).toString(), ERROR_0008);
}

// Runs the steps by hand instead of through caixa(), which would already have written the error
// row. The exception's text "falha" must not replace the text of the check that failed first, as
// that is the actual reason the box was refused.
TEST_F(Ciclo, AnUnexpectedFailureAfterACheckFailed_KeepsTheCheckText)
{
    estacao(1);
    ciclo().ZeraVariaveisThread();
    ciclo().FRetorno = leitura(1001, 1000000101, 10, 15000);
    ciclo().ValidaPreEtiqueta();
    ciclo().ValidaPesoPecas();
    ASSERT_EQ(ciclo().vERRO, ERROR_0008);
    ciclo().RegistraFalhaInesperada(std::runtime_error("falha")); // e.g. the error label failed
    EXPECT_EQ(ultimaLinha().value(QStringLiteral("MENSAGEM_ERRO")).toString(), ERROR_0008);
    EXPECT_EQ(ultimaLinha().value(QStringLiteral("ID_PRE_ETIQUETA")).toDouble(), 1000000101.0);
    EXPECT_EQ(chamadas.falhas, 1);
}

// Both boxes go through the same cycle object, so a lot parameter left over from the first would
// show up as 1 in the second box's row.
TEST_F(Ciclo, ABoxWhoseItemHasNoLotParameter_DoesNotTakeThePreviousBoxs)
{
    comoSuperusuario(
        "UPDATE korva_pcp.parametros SET hora_inicio_dia = '06:00' WHERE codigo_empresa = 1");
    estacao(1);
    ASSERT_EQ(caixa(leitura(1001, 1000000101, 10, 20800)), QString()); // item 1011, lot parameter 1
    EXPECT_DOUBLE_EQ(
        caixaDaPreEtiqueta(1000000101).value(QStringLiteral("ID_PARAMETRO_LOTE")).toDouble(), 1);
    // With the day starting at 06:00, 05:00 still belongs to the day before, while the first box
    // at 10:00 belonged to today. The running station sees the new time because its clock reads
    // agora on each call.
    agora = QDateTime(hoje.date(), QTime(5, 0)); // yesterday's work: the default order's item 1031
    ASSERT_EQ(caixa(leitura(1001, 1000000102, 10, 20800)), QString());
    ASSERT_EQ(ciclo().numero_op, QStringLiteral("103"));
    EXPECT_EQ(caixaDaPreEtiqueta(1000000102).value(QStringLiteral("ID_PARAMETRO_LOTE")).toDouble(), 0);
}

// Without the insert right, even the row that reports the failure cannot be stored. The handler
// must swallow that second error, or it would escape from the caller's catch block, and still do
// the two things that need no database: mark the failure and refresh the screen.
TEST_F(Ciclo, AnUnexpectedFailureWhoseRowCannotBeWritten_StillMarksTheStationAndRefreshes)
{
    estacao(1);
    comoSuperusuario("REVOKE INSERT ON korva_pcp.producao_automatica FROM korva_estacao");
    ciclo().ZeraVariaveisThread();
    // No step has run, so this short text serves only to look for the row afterwards.
    ciclo().FRetorno = QStringLiteral("x");
    EXPECT_NO_THROW(ciclo().RegistraFalhaInesperada(std::runtime_error("falha")));
    EXPECT_EQ(chamadas.falhas, 1);
    EXPECT_EQ(chamadas.atualizacoes, 1);
    EXPECT_EQ(
        valor("SELECT count(*) FROM korva_pcp.producao_automatica WHERE string_plc = 'x'").toInt(),
        0);
}

// Calls the steps one at a time so that the throw can be pinned to GravaProducao, after the checks
// and the lot step went through.
TEST_F(Ciclo, ABoxRowThatFailedToBeWritten_DoesNotMarkThePreLabelAsRecorded)
{
    estacao(1);
    comoSuperusuario("REVOKE INSERT ON korva_pcp.lote_entrada FROM korva_estacao");
    ciclo().ZeraVariaveisThread();
    ciclo().FRetorno = leitura(1001, 1000000101, 10, 20800);
    ciclo().ValidaPreEtiqueta();
    ciclo().ValidaPesoPecas();
    ciclo().GravaSeparacaoLote();
    EXPECT_ANY_THROW(ciclo().GravaProducao());
    ciclo().RegistraFalhaInesperada(std::runtime_error("falha"));
    const Record linha = ultimaLinha();
    EXPECT_EQ(linha.value(QStringLiteral("STRING_PLC")).toString(), ciclo().FRetorno);
    // The id has to be null because no box row exists; an id here would point to a box that was
    // never stored.
    EXPECT_TRUE(linha.value(QStringLiteral("ID_LOTE_ENTRADA")).isNull());

    comoSuperusuario("GRANT INSERT ON korva_pcp.lote_entrada TO korva_estacao");
    // The same pre-label is read again once the right is back. The failed attempt must not have
    // used it up, so the box is now recorded without error.
    EXPECT_EQ(caixa(leitura(1001, 1000000101, 10, 20800)), QString());
}

// The trigger fires only for the success text, so the rows that report the failure can still be
// inserted. Everything the box changed earlier, in the lot, the pre-label, the box table and the
// item, has to be rolled back with the insert that failed.
TEST_F(Ciclo, AFailingRecordingStep_LeavesNoLotPreLabelOrBoxChangeAndOneFailureRow)
{
    // The box's last write fails, in the database itself.
    comoSuperusuario(
        "CREATE FUNCTION korva_pcp.falha_gravacao() RETURNS trigger LANGUAGE plpgsql AS $$"
        " BEGIN RAISE EXCEPTION 'falha injetada'; END $$;"
        "CREATE TRIGGER falha_gravacao BEFORE INSERT ON korva_pcp.producao_automatica"
        " FOR EACH ROW WHEN (NEW.mensagem_erro = 'Gerado Lote Entrada')"
        " EXECUTE FUNCTION korva_pcp.falha_gravacao()");
    // Joins five facts into one string so that a single comparison covers them. concat_ws leaves
    // out a NULL part together with its separator, while the inner concat turns NULL into empty
    // text, so a pre-label with three NULL columns reads "//".
    const auto estado = [this] {
        return valor(
                   "SELECT concat_ws('|', (SELECT peso_produzido FROM korva_pcp.lote_separacao"
                   " WHERE id_lote_separacao = 1), (SELECT count(*) FROM korva_pcp.lote_separacao),"
                   " (SELECT concat(id_lote_separacao, '/', peso_liquido, '/', sequencia_etiqueta)"
                   " FROM korva_pcp.pre_etiqueta WHERE id_pre_etiqueta = 3000000121),"
                   " (SELECT count(*) FROM korva_pcp.lote_entrada),"
                   " (SELECT situacao FROM korva_pcp.item_tabela_pcp"
                   " WHERE id_item_tabela_pcp = 2012))")
            .toString();
    };
    const QString antes = estado();
    // Counted apart from estado because this table is meant to grow, by one failure row for each
    // attempt.
    const qlonglong linhas =
        valor("SELECT count(*) FROM korva_pcp.producao_automatica").toLongLong();

    estacao(3);
    // Has to follow estacao(), which fills this field from the line's row.
    ciclo().vEsteira = QStringLiteral("Torfresma");
    // The second attempt repeats the same reading on the same station, so weight left behind by
    // the first, in the database or in the cycle, would show in the final state.
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        SCOPED_TRACE(tentativa);
        try {
            caixa(leitura(2002, 3000000121, 5, 20600));
            // Reached whenever caixa() returns normally, so a box merely refused with an error
            // text fails the test as well.
            ADD_FAILURE() << "the box was recorded";
        } catch (const std::exception &e) {
            EXPECT_FALSE(ciclo().RegistraFalhaInesperada(e));
        }
    }
    EXPECT_EQ(estado(), antes); // the lot did not grow from 20 kg, twice or once
    EXPECT_EQ(valor("SELECT count(*) FROM korva_pcp.producao_automatica").toLongLong(), linhas + 2);
    const Record falha = ultimaLinha();
    EXPECT_TRUE(falha.value(QStringLiteral("ID_LOTE_ENTRADA")).isNull());
    EXPECT_EQ(falha.value(QStringLiteral("STRING_PLC")).toString(),
              leitura(2002, 3000000121, 5, 20600));
    ASSERT_EQ(chamadas.respostas.size(), 2);
    EXPECT_TRUE(chamadas.respostas.value(0).startsWith(QStringLiteral("400: ")));
    // The text raised inside the database travels with the exception into the answer the
    // controller receives.
    EXPECT_TRUE(chamadas.respostas.value(0).contains(QStringLiteral("falha injetada")));
}
