// Splitting the reading, checking the pre-label and its line, choosing the order, dates.
#include "CicloFixture.h"

#include <stdexcept>

using namespace ErrosProducao;

namespace {
// Demo pre-labels never weighed: line 1 (product 1001 up to ...120, then 1002), line 3.
constexpr qlonglong L1_1001 = 1000000101;
constexpr qlonglong L1_1002 = 1000000121;
} // namespace

// Each reading must leave three traces that agree: the code returned, a production row holding the
// raw reading, and a 400 reply to the controller. The product code is checked before the pre-label
// is taken over, which is why the two all-zero cases share a code but differ in what the row
// names.
TEST_F(Ciclo, ReadingsThatFailTheirOwnChecks_GetTheirCodeAndAnErrorRow)
{
    const struct
    {
        const char *caso;
        QString leitura;
        const QString &erro;
        bool comPreEtiqueta; // the row names the pre-label read (all zeros as 0)
    } casos[] = {
        {"product code all zeros", leitura(0, L1_1001, 10, 20800), ERROR_0001, false},
        {"pre-label all zeros", leitura(1001, 0, 10, 20800), ERROR_0001, true},
        {"pre-label unknown", leitura(1001, 1000009999, 10, 20800), ERROR_0004, false},
        {"weight zero", leitura(1001, L1_1001, 10, 0), ERROR_0002, true},
        {"weight not a number",
         leitura(1001, L1_1001, 10, 0).replace(QStringLiteral("%0g"), QStringLiteral("%1x3g")),
         ERROR_0002, true},
        {"product without an order on the line", leitura(2001, L1_1001, 10, 20800), ERROR_0006,
         true},
        {"sample not collected", leitura(1002, 1000000020, 10, 24225), ERROR_0018, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // Several cases read L1_1001 again; that works because a reading that ends in an error row
        // does not use up its pre-label.
        estacao(1);
        EXPECT_EQ(caixa(c.leitura), c.erro);
        const Record linha = ultimaLinha();
        EXPECT_EQ(linha.value(QStringLiteral("MENSAGEM_ERRO")).toString(), c.erro);
        EXPECT_EQ(linha.value(QStringLiteral("STRING_PLC")).toString(), c.leitura);
        // A null ID_LOTE_ENTRADA is what tells an error row from a recorded box in this table.
        EXPECT_TRUE(linha.value(QStringLiteral("ID_LOTE_ENTRADA")).isNull());
        // The reading starts with nine digits of product code, followed by ten of pre-label, hence
        // mid(9, 10). Ten zeros convert to 0, the value expected for the all-zero pre-label.
        if (c.comPreEtiqueta)
            EXPECT_EQ(linha.value(QStringLiteral("ID_PRE_ETIQUETA")).toLongLong(),
                      c.leitura.mid(9, 10).toLongLong());
        else
            EXPECT_TRUE(linha.value(QStringLiteral("ID_PRE_ETIQUETA")).isNull());
        // value() gives an empty string for an index outside the list, so a cycle that sent no
        // reply fails the comparison instead of crashing the test.
        EXPECT_EQ(chamadas.respostas.value(chamadas.respostas.size() - 1),
                  QStringLiteral("400: ") + c.erro);
    }
}

TEST_F(Ciclo, AWeightThatIsNotDigitsOnly_Fails0002AndTheReadingIsKeptAsReceived)
{
    // Grams are digits: no sign, separator, exponent or special value is read as a weight.
    const char *pesos[] = {"NaN",  "nan",    "inf", "-5",     "+20800", "20.800",
                           "20,8", "2,03e4", "2e4", "0x5000", "20 800", ""};
    estacao(1);
    for (const char *peso : pesos) {
        SCOPED_TRACE(peso);
        // The reading is built by hand since leitura takes the grams as a number. Product 1001 and
        // pre-label 1000000101 are valid, leaving the text between % and g as the sole cause of
        // the refusal.
        const QString texto = QStringLiteral("0000010011000000101R1010%") +
                              QString::fromLatin1(peso) + QStringLiteral("g");
        EXPECT_EQ(caixa(texto), ERROR_0002);
        EXPECT_EQ(ultimaLinha().value(QStringLiteral("STRING_PLC")).toString(), texto);
    }
    // None of the refusals may have left a box behind, and the same pre-label must still be good
    // for a proper weight.
    EXPECT_TRUE(caixaDaPreEtiqueta(L1_1001).isEmpty());
    EXPECT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), QString());
}

// With pesoDaEstacao set, one comma with digits on both sides is allowed. The refused texts each
// break that form: a second comma, no digits before or after it, a sign, a thousands dot, an
// exponent or a space.
TEST_F(Ciclo, TheStationsOwnScale_MayGiveDecimalsOfAGram_AfterThePlantsCommaOnly)
{
    const qlonglong preEtiqueta = 1000000119;
    const QString antes = QStringLiteral("000001001") + QString::number(preEtiqueta) + "R1010%";
    estacao(1).pesoDaEstacao = true; // the reader-and-scale step wrote the grams
    const char *pesos[] = {"20,8,1", ",5", "5,", "-20,5", "20.800,5", "20,5e1", "20, 5", "20,-5"};
    for (const char *peso : pesos) {
        SCOPED_TRACE(peso);
        EXPECT_EQ(caixa(antes + QString::fromLatin1(peso) + "g"), ERROR_0002);
    }
    EXPECT_EQ(caixa(antes + "20800,5g"), QString());
    // the half gram reaches the box's net weight
    const double peso = caixaDaPreEtiqueta(preEtiqueta).value(QStringLiteral("PESO")).toDouble();
    // 20800.5 g less the 800 g box is 20.0005 kg. Times 10000 that is 200005, whose last digit is
    // 5; had the half gram been dropped it would be 0. Rounding first absorbs the binary error of
    // the double.
    EXPECT_EQ(qRound64(peso * 10000) % 10, 5) << peso;
}

// The same reading on a station without this conveyor name gives ERROR_0011, the item's minimum of
// pieces, so the conveyor's check has to come before the item's limits.
TEST_F(Ciclo, AnAsuanConveyorWithoutPieceCount_Fails0010)
{
    estacao(1).vEsteira = QStringLiteral("Asuan");
    EXPECT_EQ(caixa(leitura(1001, L1_1001, 0, 20800)), ERROR_0010);
}

TEST_F(Ciclo, ARecordedPreLabel_Fails0005ButOneWithOnlyErrorRowsIsAccepted)
{
    estacao(1);
    EXPECT_EQ(caixa(leitura(1001, L1_1001, 10, 0)), ERROR_0002);
    EXPECT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), QString()); // earlier row only an error
    // another reading of the pre-label (the same reading again is the recorded box's)
    EXPECT_EQ(caixa(leitura(1001, L1_1001, 10, 20900)), ERROR_0005);
    // The pre-label has an error row as well by now, so rows are counted by their entry lot:
    // exactly one of them is a box.
    EXPECT_EQ(valor("SELECT count(*) FROM korva_pcp.producao_automatica pa"
                    " WHERE pa.id_pre_etiqueta = :id AND pa.id_lote_entrada IS NOT NULL",
                    {{"id", QString::number(L1_1001)}})
                  .toInt(),
              1);
}

// A controller whose answer was lost sends the same reading again; a station started again
// since (a station remembers the last reading it took only while it runs) takes it.
TEST_F(Ciclo, TheReadingOfARecordedBoxSentAgain_IsAnsweredRecordedAgain_WithNoRowAndNoLabel)
{
    estacao(1);
    const QString texto = leitura(1001, L1_1001, 10, 20800);
    ASSERT_EQ(caixa(texto), QString());
    const int linhas = valor("SELECT count(*) FROM korva_pcp.producao_automatica").toInt();
    // Clearing the recorded calls leaves only those of the second sending, so the reply and label
    // checks below cannot be satisfied by the first.
    chamadas = {};

    estacao(1); // started again
    EXPECT_EQ(caixa(texto), QString());
    // The controller is told 200, as for a new box, so it can go on; the empty label list and the
    // unchanged row count show that nothing was produced twice.
    EXPECT_EQ(chamadas.respostas, QStringList{QString::fromUtf8("200: Transação OK")});
    EXPECT_TRUE(chamadas.etiquetas.isEmpty());
    EXPECT_EQ(valor("SELECT count(*) FROM korva_pcp.producao_automatica").toInt(), linhas);

    // another reading of the same pre-label is another box: still refused
    chamadas = {};
    EXPECT_EQ(caixa(leitura(1001, L1_1001, 10, 20900)), ERROR_0005);
    EXPECT_EQ(chamadas.respostas, QStringList{QStringLiteral("400: ") + ERROR_0005});
}

// Both conditions hold for pre-label 1000000020, so the code returned shows which check runs
// first: the sample's. The second reading has no sample pending and proves that the line really is
// refused as inactive.
TEST_F(Ciclo, AnUncollectedSampleOnAnInactiveLine_Fails0018Not0014)
{
    comoSuperusuario("UPDATE korva_pcp.linha_producao SET ativa = 0 WHERE id_linha_producao = 1");
    estacao(1);
    EXPECT_EQ(caixa(leitura(1002, 1000000020, 10, 24225)), ERROR_0018);
    EXPECT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), ERROR_0014);
}

TEST_F(Ciclo, AFailureBeforeThePreLabel_KeepsTheLineOfThePreviousBox)
{
    estacao(1);
    EXPECT_EQ(caixa(leitura(0, L1_1001, 10, 20800)), ERROR_0001);
    EXPECT_TRUE(ultimaLinha().value(QStringLiteral("ID_LINHA_PRODUCAO")).isNull()); // first box
    EXPECT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), QString());
    EXPECT_EQ(caixa(leitura(0, L1_1001 + 1, 10, 20800)), ERROR_0001);
    EXPECT_EQ(ultimaLinha().value(QStringLiteral("ID_LINHA_PRODUCAO")).toInt(), 1);
}

// A time before the start of day belongs to the day before. At 05:59 with a 06:00 start the
// production date is yesterday, for which order 101 is not programmed, and the box falls to
// default order 103; at 06:00 exactly it is today and 101 is found. Without a start of day the
// calendar date counts.
TEST_F(Ciclo, TheProductionDate_FollowsTheCompanysStartOfDay)
{
    const struct
    {
        const char *horaInicio; // null: not set
        QTime hora;
        int diasAntes;
        const char *ordem;
    } casos[] = {
        {"06:00", QTime(5, 59), 1, "103"}, // yesterday has no programmed order: the default one
        {"06:00", QTime(6, 0), 0, "101"},
        {nullptr, QTime(5, 59), 0, "101"},
    };
    qlonglong preEtiqueta = L1_1001;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.hora.toString());
        // Only whether horaInicio is null matters here: the statement writes 06:00 itself, so
        // another time in the table would need another statement.
        comoSuperusuario(c.horaInicio ? "UPDATE korva_pcp.parametros SET hora_inicio_dia = '06:00'"
                                      : "UPDATE korva_pcp.parametros SET hora_inicio_dia = NULL");
        // This makes 103 the company's default order, the one taken when no order is programmed
        // for the production date.
        comoSuperusuario(
            "UPDATE korva_pcp.parametros SET id_tabela_pcp = 103 WHERE codigo_empresa = 1");
        estacao(1);
        // agora is the clock the cycle sees; it is set after the station starts and keeps today's
        // date, so the time of day alone decides the result.
        agora = QDateTime(hoje.date(), c.hora);
        ASSERT_EQ(caixa(leitura(1001, preEtiqueta, 10, 20800)), QString());
        EXPECT_EQ(ciclo().numero_op, QString::fromLatin1(c.ordem));
        const Record box = caixaDaPreEtiqueta(preEtiqueta++);
        EXPECT_EQ(box.value(QStringLiteral("DATA_PRODUCAO")).toDateTime(),
                  hoje.addDays(-c.diasAntes));
    }
}

// A station runs for many boxes: the plant's change to its start of day holds from the next
// box on, not from the station's next start.
TEST_F(Ciclo, AStartOfDayChangedWhileTheStationRuns_HoldsFromTheNextBox)
{
    comoSuperusuario("UPDATE korva_pcp.parametros SET hora_inicio_dia = NULL,"
                     " id_tabela_pcp = 103 WHERE codigo_empresa = 1");
    estacao(1);
    // 05:59 stays the clock for both boxes, so the parameter is the one thing that differs between
    // them.
    agora = QDateTime(hoje.date(), QTime(5, 59));
    ASSERT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), QString());
    EXPECT_EQ(caixaDaPreEtiqueta(L1_1001).value(QStringLiteral("DATA_PRODUCAO")).toDateTime(),
              hoje);

    comoSuperusuario("UPDATE korva_pcp.parametros SET hora_inicio_dia = '06:00'"
                     " WHERE codigo_empresa = 1");
    // There is deliberately no estacao call before this reading: starting the station again would
    // also pick up the new value and the test would prove nothing.
    ASSERT_EQ(caixa(leitura(1001, L1_1001 + 1, 10, 20800)), QString());
    EXPECT_EQ(caixaDaPreEtiqueta(L1_1001 + 1).value(QStringLiteral("DATA_PRODUCAO")).toDateTime(),
              hoje.addDays(-1));
    EXPECT_EQ(ciclo().numero_op, QStringLiteral("103"));
}

TEST_F(Ciclo, ALineOfProcessTypeI_NeverTakesTheDefaultOrder)
{
    // Order 101 is programmed for tomorrow: only the priority query still offers it.
    comoSuperusuario("UPDATE korva_pcp.parametros SET id_tabela_pcp = 103 WHERE codigo_empresa = 1;"
                     "UPDATE korva_pcp.tabela_pcp SET data_programacao = current_date + 1"
                     " WHERE id_tabela_pcp = 101");
    const struct
    {
        const char *tipo;
        const char *ordem;
        double generica;
    } casos[] = {{"D", "103", 1}, {"I", "101", 0}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.tipo);
        comoSuperusuario(c.tipo[0] == 'I' ? "UPDATE korva_pcp.linha_producao SET tipo_processo = "
                                            "'I' WHERE id_linha_producao = 1"
                                          : "UPDATE korva_pcp.linha_producao SET tipo_processo = "
                                            "'D' WHERE id_linha_producao = 1");
        CicloCaixa &c1 = estacao(1);
        c1.ZeraVariaveisThread();
        c1.FRetorno = leitura(1001, L1_1001, 10, 20800);
        c1.ValidaPreEtiqueta();
        EXPECT_EQ(c1.numero_op, QString::fromLatin1(c.ordem));
        EXPECT_EQ(c1.generica, c.generica);
        EXPECT_EQ(c1.Origem, c.tipo[0] == 'I' ? QStringLiteral("I") : QStringLiteral("P"));
    }
}

TEST_F(Ciclo, AProcessTypeOutsideTheTable_KeepsTheOriginOfThePreviousBox)
{
    comoSuperusuario(
        "UPDATE korva_pcp.linha_producao SET tipo_processo = 'X' WHERE id_linha_producao = 2");
    estacao(1);
    ASSERT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), QString());
    ASSERT_EQ(ciclo().Origem, QStringLiteral("P"));
    EXPECT_EQ(caixa(leitura(1001, 2000000101, 10, 20800)), QString());
    EXPECT_EQ(ciclo().Origem, QStringLiteral("P"));
    EXPECT_EQ(ciclo().Operacao, QStringLiteral("X"));
}

TEST_F(Ciclo, AClosedItemStillHeldByAReprocessingLine_Fails0016)
{
    // A reprocessing line keeps the order of the box before it, whose box closed the item.
    comoSuperusuario(
        "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = 1"
        " WHERE id_item_tabela_pcp = 1011;"
        "UPDATE korva_pcp.linha_producao SET tipo_processo = 'RE' WHERE id_linha_producao = 2");
    estacao(1);
    ASSERT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), QString());
    EXPECT_EQ(
        valor("SELECT situacao FROM korva_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 1011")
            .toString(),
        QStringLiteral("C"));
    EXPECT_EQ(caixa(leitura(1001, 2000000101, 10, 20800)), ERROR_0016);
}

TEST_F(Ciclo, TheBoxsDates_ComeFromTheItemOrTheServerClock)
{
    // current_date is the database's day, so the dates expected from hoje hold only while both
    // name the same day.
    comoSuperusuario("UPDATE korva_pcp.item_tabela_pcp SET data_producao = current_date - 2"
                     " WHERE id_item_tabela_pcp = 1011");
    estacao(1);
    ASSERT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), QString());
    const Record box = caixaDaPreEtiqueta(L1_1001);
    EXPECT_EQ(box.value(QStringLiteral("DATA_PRODUCAO")).toDateTime(), hoje.addDays(-2));
    EXPECT_EQ(box.value(QStringLiteral("DATA_IMPRESSA")).toDateTime(), hoje.addDays(-2));
    // The item's date moves production and label dates two days back but not the slaughter date,
    // which follows the clock. The row stores the day alone, while data_abate in the cycle keeps
    // the full time, as the last check shows.
    EXPECT_EQ(box.value(QStringLiteral("DATA_ABATE")).toDateTime(), hoje); // the clock's day
    // No label date on the item: the product's 60 days from the production date.
    EXPECT_EQ(box.value(QStringLiteral("DATA_VALIDADE")).toDateTime(), hoje.addDays(58));
    EXPECT_EQ(ciclo().data_abate.toDateTime(), agora);
}

TEST_F(Ciclo, ALetterInTheProductCode_IsAnUnexpectedFailureWithAnEmptyMessage)
{
    estacao(1);
    ciclo().ZeraVariaveisThread();
    // Position 3 lies inside the nine digits of product code, turning 000001001 into 000A01001.
    // FRetorno is filled after the clearing call, which would otherwise empty it.
    ciclo().FRetorno = leitura(1001, L1_1001, 10, 20800).replace(3, 1, QLatin1Char('A'));
    EXPECT_ANY_THROW(ciclo().ValidaPreEtiqueta());
    // The test stands in for the caller that catches the exception. No error code was set before
    // the throw, so the row gets an empty message; the raw reading is still in FRetorno and is
    // kept.
    ciclo().RegistraFalhaInesperada(std::runtime_error("falha"));
    EXPECT_EQ(chamadas.falhas, 1);
    EXPECT_EQ(chamadas.atualizacoes, 1);
    const Record linha = ultimaLinha();
    EXPECT_EQ(linha.value(QStringLiteral("MENSAGEM_ERRO")).toString(), QString());
    EXPECT_EQ(linha.value(QStringLiteral("STRING_PLC")).toString(), ciclo().FRetorno);
    // toInt gives 0 for a stored 0 and for a null alike, so this says only that no real line was
    // recorded.
    EXPECT_EQ(linha.value(QStringLiteral("ID_LINHA_PRODUCAO")).toInt(), 0);
    EXPECT_TRUE(linha.value(QStringLiteral("ID_TABELA_PCP")).isNull());
}

TEST_F(Ciclo, OneGoodBox_LogsItsStepsInOrder)
{
    estacao(1);
    ASSERT_EQ(caixa(leitura(1001, L1_1001, 10, 20800)), QString());
    // The box number is generated, so it is taken from the printed label and must not be empty:
    // the log line compared below is built from it.
    const QString numero = chamadas.etiquetas.value(0);
    EXPECT_FALSE(numero.isEmpty());
    // The whole list is compared, so a log text added, reworded or moved breaks this test. The
    // order also shows the sequence of the work: box number, entry lot, production row, then
    // printing and the screen refresh.
    EXPECT_EQ(
        chamadas.logs,
        QStringList(
            {QStringLiteral("Valida se existe a pré etiqueta e adiquire a linha de produção"),
             QStringLiteral("FNumeroCaixa: 1000000101"), QStringLiteral("vLinhaProducao: 1"),
             QStringLiteral("vEmpresa: 1"),
             QStringLiteral("Inicio procedure BuscaProduto - CodigoProduto: 1001"),
             QStringLiteral("Fim procedure BuscaProduto - CodigoProduto: 1001"),
             QStringLiteral("Inicio Processo se utiliza exportação EUA"),
             QStringLiteral("Fim Processo se utiliza exportação EUA"),
             QStringLiteral("Gerando Numero Caixa"),
             QStringLiteral("Gerado Numero Caixa:") + numero,
             QStringLiteral("Gerando Lote Entrada"), QStringLiteral("Lote Entrada Gerado"),
             QStringLiteral("Gerando Producao Automatizada"),
             QStringLiteral("Producao Automatizada Gerado"),
             QStringLiteral("Entrando na Rotina Impressão"),
             QStringLiteral("Saiu da Rotina Impressão"), QStringLiteral("Refresh Atualiza Tela")}));
    EXPECT_EQ(chamadas.respostas, QStringList{QStringLiteral("200: Transação OK")});
    EXPECT_EQ(chamadas.atualizacoes, 1);
}

TEST_F(Ciclo, AProductOfAnotherOrigin_EndsTheCycleAsAnUnexpectedFailureWithoutABoxRow)
{
    // A line of process type 'I' gives the origin 'I'; the order's origin is 'P'.
    comoSuperusuario(
        "UPDATE korva_pcp.linha_producao SET tipo_processo = 'I' WHERE id_linha_producao = 1");
    estacao(1);
    EXPECT_ANY_THROW(caixa(leitura(1001, 1000000101, 10, 20800)));
    EXPECT_EQ(ciclo().vERRO, QString());
    ciclo().RegistraFalhaInesperada(std::runtime_error("falha"));
    EXPECT_TRUE(caixaDaPreEtiqueta(1000000101).isEmpty());
    EXPECT_EQ(ultimaLinha().value(QStringLiteral("ID_LINHA_PRODUCAO")).toInt(), 1);
    EXPECT_TRUE(ultimaLinha().value(QStringLiteral("ID_LOTE_ENTRADA")).isNull());
}

TEST_F(Ciclo, ZeraVariaveisThread_ClearsThePerBoxValuesAndKeepsTheRest)
{
    estacao(1);
    // A real box comes first so that the fields hold values to clear; on a fresh station many of
    // these checks would pass without any clearing.
    ASSERT_EQ(caixa(leitura(1001, 1000000101, 10, 20800)), QString());
    CicloCaixa &c = ciclo();
    // A good box leaves vERRO empty, so a text is put in by hand to make its clearing visible.
    c.vERRO = QStringLiteral("x");
    c.ZeraVariaveisThread();
    EXPECT_TRUE(c.vERRO.isEmpty());
    EXPECT_TRUE(c.FCodigoProduto.isEmpty());
    EXPECT_TRUE(c.FNumeroCaixa.isEmpty());
    EXPECT_TRUE(c.FPecas.isEmpty());
    EXPECT_TRUE(c.FPeso.isEmpty());
    EXPECT_TRUE(c.FSequencialProduto.isEmpty());
    EXPECT_TRUE(c.FRetorno.isEmpty());
    EXPECT_TRUE(c.numero_op.isEmpty());
    EXPECT_TRUE(c.data_producao.isNull());
    EXPECT_TRUE(c.data_Validade.isNull());
    EXPECT_TRUE(c.data_abate.isNull());
    EXPECT_EQ(c.vIdLoteEntrada, 0);
    EXPECT_EQ(c.vIdProcesso, 0);
    // Cleared here means true, not false: each box starts with the standard layout.
    EXPECT_TRUE(c.layout_padrao);
    // Kept from the box before.
    EXPECT_EQ(c.vLinhaProducao, 1);
    // Other cycles depend on these leftovers: an early failure reports the last line, and an
    // unknown process type keeps the last origin. The 25 kg is the upper limit of item 1011.
    EXPECT_EQ(c.Origem, QStringLiteral("P"));
    EXPECT_EQ(c.parametro_lote, 1);
    EXPECT_EQ(c.peso_maximo, 25);
}
