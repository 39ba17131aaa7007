// Separation-lot, pre-label, recording and label-layout statements against the demo plant.
#include "CycleQueriesFixture.h"

#include <QElapsedTimer>

using namespace CycleSql;

namespace {

// Weighs a fresh pre-label into a separation lot as the cycle does (all values bound).
struct Pesagem
{
    // Bound as text, although the tests' own SQL compares this id as a number. It also labels the
    // failure message of pesa(), so a failing weighing names its pre-label.
    const char *preEtiqueta;
    double peso;
    // Position of the label within its lot. The caller chooses it: the demo's lot 1 already holds
    // sequence 1, so fresh labels there start at 2.
    int sequencia;
    int lote;
    int ordem;
};

} // namespace

// Helpers for tests that fill a lot and then read it back. GoogleTest builds a new fixture object
// for each test, so weighings made here add to the demo's single 20 kg label and never to those of
// another test.
class SeparationLot : public CycleQueries
{
protected:
    // Updates an existing pre-label row rather than inserting one, so the id must already be in
    // the demo data; an unknown id would affect 0 rows and fail the check. The label is written as
    // an ordinary box: not a sample, no sample user or date, and not the last label of its lot,
    // which keeps its order active for Q_BuscaOPAtiva.
    void pesa(const Pesagem &p)
    {
        // The creation time is read from the server while the parameter list is being built, so it
        // comes from the same clock as the dates of today() and not from the test machine.
        EXPECT_EQ(
            exec(Q_AlteraPreEtiqueta, {{"peso_liquido", p.peso},
                                       {"tara", 0.6},
                                       {"pecas", 6},
                                       {"id_lote_separacao", p.lote},
                                       {"data_criacao", scalar("SELECT localtimestamp")},
                                       {"sequencia_etiqueta", p.sequencia},
                                       {"amostra", "N"},
                                       {"amostra_automatica", Variant()},
                                       {"user_separacao_amostra", Variant()},
                                       {"data_separacao_amostra", Variant()},
                                       {"ultima_etiqueta_lote", 0},
                                       {"id_tabela_pcp", p.ordem},
                                       {"id_pre_etiqueta", QString::fromLatin1(p.preEtiqueta)}}),
            1)
            << p.preEtiqueta;
    }

    // Zero works as "not given" for two of the filters: a preEtiqueta of 0 asks for the newest
    // label instead of a named one, and an ordem of 0 leaves the order open. The production date
    // is fixed to today, so a test of another date has to open Q_PreEtiqueta itself.
    std::unique_ptr<Query> preEtiquetas(int produto, const Variant &preEtiqueta, int ordem)
    {
        return open(Q_PreEtiqueta, {{"SEQUENCIAL_PRODUTO", produto},
                                    {"ID_PRE_ETIQUETA", preEtiqueta},
                                    {"ID_TABELA_PCP", ordem},
                                    {"DATA_PRODUCAO", today()}});
    }
};

TEST_F(CycleQueries, DestinoOP_GivesTheSeparationSettingsOfTheItemsDestination)
{
    // Order 201 has several products, so the order alone does not settle the destination; the
    // product picks the item whose settings come back.
    auto eua = open(Q_DestinoOP, {{"id_tabela_pcp", 201}, {"sequencial_produto", 4}});
    ASSERT_EQ(eua->recordCount(), 1);
    EXPECT_EQ(eua->value("SIGLA").toString(), QStringLiteral("EUA"));
    EXPECT_EQ(eua->value("UTILIZA_SEPARACAO_LOTE").toInt(), 1);
    EXPECT_DOUBLE_EQ(eua->value("QTDE_MAXIMA_KG_LOTE").toDouble(), 1000);
    EXPECT_DOUBLE_EQ(eua->value("TEMPO_PARADA_LOTE").toDouble(), 0.5);
    EXPECT_EQ(eua->value("UTILIZA_COLETA_LOTE").toInt(), 1);
    EXPECT_EQ(eua->value("COLETA_PRIMEIRA_CAIXA_LOTE").toInt(), 1);
    EXPECT_EQ(eua->value("COLETA_ULTIMA_CAIXA_LOTE").toInt(), 1);
    EXPECT_EQ(eua->value("COLETA_ALEATORIA_CAIXA_LOTE").toInt(), 1);
    EXPECT_EQ(eua->value("QTDE_CAIXA_COLETA_LOTE").toInt(), 3);
    EXPECT_EQ(eua->value("CONTROLE_LOTE_POR_OP").toInt(), 0);
    EXPECT_DOUBLE_EQ(eua->value("QUANTIDADE_PRODUZIR").toDouble(), 1000); // kilograms already

    // A destination without lot separation still gives a row, with the flag at 0. Having a row is
    // therefore not a sign that lots are in use.
    auto china = open(Q_DestinoOP, {{"id_tabela_pcp", 102}, {"sequencial_produto", 2}});
    ASSERT_EQ(china->recordCount(), 1);
    EXPECT_EQ(china->value("UTILIZA_SEPARACAO_LOTE").toInt(), 0);

    // Boxes: quantity × the product's standard net weight (2001: 17.5 kg).
    asSuperuser(
        "UPDATE korva_pcp.item_tabela_pcp SET id_ordem_venda = 2 WHERE id_item_tabela_pcp = 2011");
    // 300 boxes at 17.5 kg give 5250 kg. Together with the 1000 above, which is passed through
    // unchanged, this pins that QUANTIDADE_PRODUZIR comes out in kilograms whichever unit the item
    // was ordered in.
    auto caixas = open(Q_DestinoOP, {{"id_tabela_pcp", 201}, {"sequencial_produto", 3}});
    ASSERT_EQ(caixas->recordCount(), 1);
    EXPECT_DOUBLE_EQ(caixas->value("QUANTIDADE_PRODUZIR").toDouble(), 300 * 17.5);

    // The result can be empty even for an order and product of the demo, so a reader of this
    // statement has to check for a row before taking values.
    EXPECT_EQ(open(Q_DestinoOP, {{"id_tabela_pcp", 101}, {"sequencial_produto", 1}})->recordCount(),
              0);
}

// A lot id of 0 asks for the newest lot of the product and date, any other id for that very lot.
// The test reads the demo's lot, adds a second one and then tells the two ways of asking apart.
TEST_F(SeparationLot, LoteSeparacao_IsTheNewestLotOfTheProductAndDateOrTheOneNamed)
{
    const QDateTime hoje = today();
    auto atual =
        open(Q_LoteSeparacao,
             {{"data_producao", hoje}, {"sequencial_produto", 4}, {"id_lote_separacao", 0}});
    ASSERT_EQ(atual->recordCount(), 1);
    EXPECT_EQ(atual->value("ID_LOTE_SEPARACAO").toInt(), 1);
    EXPECT_EQ(atual->value("SEQUENCIA_LOTE").toInt(), 1);
    EXPECT_DOUBLE_EQ(atual->value("PESO_PRODUZIDO").toDouble(), 20);
    EXPECT_DOUBLE_EQ(atual->value("TOTAL_AMOSTRAS").toDouble(), 5);
    EXPECT_EQ(atual->value("SITUACAO").toString(), QStringLiteral("A"));
    // Same product, one day earlier: lots do not carry over from one date to the next.
    EXPECT_EQ(open(Q_LoteSeparacao, {{"data_producao", hoje.addDays(-1)},
                                     {"sequencial_produto", 4},
                                     {"id_lote_separacao", 0}})
                  ->recordCount(),
              0);
    // These figures describe the labels weighed into the lot, not the columns of the lot row: one
    // label of 20 kg with sequence 1, which is a sample. The sum is compared with a tolerance
    // because it arrives as a double.
    EXPECT_EQ(atual->value("QTD_AMOSTRAS").toInt(), 1);
    EXPECT_NEAR(atual->value("TOTAL_PESO_LIQUIDO").toDouble(), 20, 1e-9);
    EXPECT_DOUBLE_EQ(atual->value("ULTIMA_SEQUENCIA").toDouble(), 1);
    EXPECT_FALSE(atual->isNull("CRIACAO_ULTIMA_ETIQUETA"));

    // A new lot of the date draws its id, takes the next sequence and becomes the current lot.
    auto inserida = open(Q_InsereLoteSeparacao, {{"id_lote_separacao", Variant()},
                                                 {"codigo_empresa", 2},
                                                 {"data_lote", hoje},
                                                 {"sequencial_produto", 4},
                                                 {"sequencia_lote", Variant()},
                                                 {"peso_limite_lote", 1000},
                                                 {"peso_produzido", 19.75},
                                                 {"total_amostras", 5}});
    // The insert is opened like a query because it hands back the stored row. That is how the
    // caller learns the id and the sequence, both of which were bound as null.
    ASSERT_EQ(inserida->recordCount(), 1);
    const int id = inserida->value("ID_LOTE_SEPARACAO").toInt();
    // Drawn ids start at 1000, which keeps them clear of the low ids that the demo rows use.
    EXPECT_GE(id, 1000);
    // The demo's lot holds sequence 1 for this product and date, so the next one is 2.
    EXPECT_EQ(inserida->value("SEQUENCIA_LOTE").toInt(), 2);
    EXPECT_DOUBLE_EQ(inserida->value("PESO_PRODUZIDO").toDouble(), 19.75);
    auto nova =
        open(Q_LoteSeparacao,
             {{"data_producao", hoje}, {"sequencial_produto", 4}, {"id_lote_separacao", 0}});
    // Asking with 0 now gives the new lot although it has no label yet, so the current lot does
    // not depend on anything having been weighed into it.
    EXPECT_EQ(nova->value("ID_LOTE_SEPARACAO").toInt(), id);
    EXPECT_EQ(nova->value("SEQUENCIA_LOTE").toInt(), 2);
    EXPECT_EQ(nova->value("DATA_LOTE").toDateTime(), hoje);
    EXPECT_EQ(nova->value("SITUACAO").toString(), QStringLiteral("A"));
    // Naming lot 1 still finds it after a newer lot has taken over as the current one.
    auto pelaId =
        open(Q_LoteSeparacao,
             {{"data_producao", hoje}, {"sequencial_produto", 4}, {"id_lote_separacao", 1}});
    EXPECT_EQ(pelaId->value("ID_LOTE_SEPARACAO").toInt(), 1);
}

// Covers the case one after the other, on a single connection; the test with two stations further
// down covers inserts that overlap in time.
TEST_F(SeparationLot, InsereLoteSeparacao_TakesTheNextFreeSequenceWhenAnotherStationTookIt)
{
    const QDateTime hoje = today();
    const int sequencia = 2; // the next of the date, as two stations both read it
    for (int id : {1001, 1002}) {
        // The id is given here instead of drawn, so the rows can be found again by 1001 and 1002.
        // Eight hours are added to the date on purpose: the lot must still be stored under the
        // plain date, or lots of one day would be numbered apart.
        exec(Q_InsereLoteSeparacao, {{"id_lote_separacao", id},
                                     {"codigo_empresa", 1},
                                     {"data_lote", hoje.addSecs(8 * 3600)},
                                     {"sequencial_produto", 2},
                                     {"sequencia_lote", sequencia}, // both read the same
                                     {"peso_limite_lote", 1000},
                                     {"peso_produzido", 20},
                                     {"total_amostras", 5}});
    }
    auto q =
        open("SELECT id_lote_separacao, sequencia_lote, data_lote FROM korva_pcp.lote_separacao "
             "WHERE id_lote_separacao IN (1001, 1002) ORDER BY id_lote_separacao");
    // The first lot keeps the 2 it asked for; the second asked for 2 as well and was moved on to 3
    // instead of failing.
    EXPECT_EQ(column(*q, "SEQUENCIA_LOTE"), (QStringList{"2", "3"}));
    EXPECT_EQ(q->value("DATA_LOTE").toDateTime(), hoje);
}

// A second station's connection (enabled, as the module enables its own), in a
// transaction of its own.
class Station
{
public:
    // The connection belongs to this object from here on. It has to be enabled before the first
    // statement, since the tests run their inserts through it straight away.
    explicit Station(TestDatabase &db) : m_conn(db.connect()) { db.enableStation(m_conn); }
    // Closing the connection makes the server roll back a transaction still open on it, so a test
    // that stops early leaves no lock behind.
    ~Station() { PQfinish(m_conn); }
    // A copy would hold the same raw connection and close it a second time.
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Blocks until the server has answered, so it must not be used for a statement that waits on
    // another Station driven by the same test.
    void run(const char *sql)
    {
        PGresult *r = PQexec(m_conn, sql);
        // Commands without rows and queries with rows report success under different codes, so
        // both are accepted. A null result from PQexec counts as a fatal error here, and PQclear
        // accepts it too.
        const bool ok =
            PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        EXPECT_TRUE(ok) << PQresultErrorMessage(r);
        PQclear(r);
    }
    // Returns as soon as the statement is handed over, which lets the test go on while the server
    // holds the statement back. finish() has to follow before the connection is used again.
    void send(const char *sql) { ASSERT_EQ(PQsendQuery(m_conn, sql), 1) << PQerrorMessage(m_conn); }
    // The result of what send() started; waits for it.
    std::string finish()
    {
        std::string error;
        // libpq wants results fetched until it returns null; until then the connection is still
        // busy and refuses a new command. Should several results fail, the last message is the one
        // returned, and an empty text means success.
        while (PGresult *r = PQgetResult(m_conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                error = PQresultErrorMessage(r);
            PQclear(r);
        }
        return error;
    }

private:
    PGconn *m_conn;
};

// The rows are written with a plain INSERT instead of Q_InsereLoteSeparacao, so the renumbering
// has to come from the database itself and holds for whoever inserts.
TEST_F(SeparationLot, InsereLoteSeparacao_StationsInsertingAtOnceGetDistinctSequences)
{
    Station primeira(testDatabase());
    Station segunda(testDatabase());
    // Both read sequence 2 for today and insert it; the first has not committed yet.
    const char *insere = "INSERT INTO korva_pcp.lote_separacao (id_lote_separacao, data_lote, "
                         "sequencial_produto, sequencia_lote) VALUES (%1, current_date, 2, 2)";
    // The explicit transaction keeps the first insert uncommitted, and with it the lock that the
    // numbering takes. Without BEGIN the insert would commit at once and the second station would
    // have nothing to wait for.
    primeira.run("BEGIN");
    primeira.run(QString::fromLatin1(insere).arg(1001).toUtf8().constData());
    // Sent without waiting, because this statement cannot end before the first station commits,
    // and that COMMIT comes from this same thread. With run() the test would hang here.
    segunda.send(QString::fromLatin1(insere).arg(1002).toUtf8().constData());

    // The second waits for the first's numbering of the date.
    QElapsedTimer prazo;
    // Bounds the polling below to ten seconds. If the second insert is never held back, the
    // assertion leaves the test and the Station destructors close both connections.
    prazo.start();
    // Asked over the fixture's own connection, since the two stations are busy. The filter on the
    // current database keeps out advisory locks taken in other databases of the same server, which
    // pg_locks lists as well.
    while (scalar("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted "
                  "AND database = (SELECT oid FROM pg_database WHERE datname = current_database())")
               .toInt() == 0)
        ASSERT_LT(prazo.elapsed(), 10000) << "the second insert never waited";
    // Committing releases the lock and makes the first lot visible, in time for the second insert
    // to see that 2 is taken.
    primeira.run("COMMIT");
    EXPECT_EQ(segunda.finish(), "");

    auto q = open("SELECT sequencia_lote FROM korva_pcp.lote_separacao "
                  "WHERE id_lote_separacao IN (1001, 1002) ORDER BY id_lote_separacao");
    // Both asked for 2. The second read the numbers after its wait, so it got 3 and not a
    // duplicate.
    EXPECT_EQ(column(*q, "SEQUENCIA_LOTE"), (QStringList{"2", "3"}));
}

TEST_F(SeparationLot, AtualizaLoteSeparacao_AddsTheWeightAndClosesTheLotWhenAnAverageBoxWouldNotFit)
{
    const struct
    {
        // Weight already in the lot before this box. The statement takes it from the caller and
        // does not sum the labels itself, so the cases can use totals that the lot does not really
        // hold.
        double totalPesoLiquido, peso;
        // Average box weight, used as the guess for the box that comes next. A null leaves the lot
        // open.
        Variant media;
        // Running figure over the cases, which all update lot 1: it starts at the demo's 20 and
        // goes 20 + 20 = 40, 40 + 9 = 49, 49 + 20 = 69, 69 + 10 = 79. Adding or reordering cases
        // changes the values after them.
        double produzido;
        const char *situacao;
    } casos[] = {
        {40, 20, 20, 40, "A"},       // 80 of 1000
        {990, 9, 20, 49, "F"},       // 990 + 9 + 20 > 1000
        {960, 20, 20, 69, "A"},      // exactly 1000 still fits
        {0, 10, Variant(), 79, "A"}, // no label in the lot yet
    };
    for (const auto &c : casos) {
        EXPECT_EQ(exec(Q_AtualizaLoteSeparacao, {{"peso", c.peso},
                                                 {"total_peso_liquido", c.totalPesoLiquido},
                                                 {"media_peso_liquido", c.media},
                                                 {"id_lote_separacao", 1}}),
                  1);
        auto lote =
            open(Q_LoteSeparacao,
                 {{"data_producao", today()}, {"sequencial_produto", 4}, {"id_lote_separacao", 1}});
        EXPECT_NEAR(lote->value("PESO_PRODUZIDO").toDouble(), c.produzido, 1e-9);
        // The state is worked out anew at each update: the second case closes the lot and the
        // third, with a smaller total, opens it again.
        EXPECT_EQ(lote->value("SITUACAO").toString(), QString::fromLatin1(c.situacao));
    }
    EXPECT_EQ(exec(Q_FechaLoteSeparacao, {{"id_lote_separacao", 1}}), 1);
    EXPECT_EQ(scalar("SELECT situacao FROM korva_pcp.lote_separacao WHERE id_lote_separacao = 1")
                  .toString(),
              QStringLiteral("F"));
    // Here 0 is an ordinary id that matches no lot, unlike in Q_LoteSeparacao, where it stands for
    // the newest one.
    EXPECT_EQ(exec(Q_FechaLoteSeparacao, {{"id_lote_separacao", 0}}), 0);
}

TEST_F(SeparationLot, PreEtiqueta_GivesTheNewestLabelOfTheNewestLotWithThatLotsTotals)
{
    // Two more boxes join the demo's 20 kg label in lot 1, with sequences 2 and 3, so the lot now
    // holds 20 + 20.3 + 19.9 = 60.2 kg.
    pesa({"3000000122", 20.3, 2, 1, 201});
    pesa({"3000000124", 19.9, 3, 1, 201});

    auto q = preEtiquetas(4, 0, 201);
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->value("ID_PRE_ETIQUETA").toString(), QStringLiteral("3000000124"));
    EXPECT_NEAR(q->value("TOTAL_PESO_LIQUIDO").toDouble(), 60.2, 1e-9);
    EXPECT_DOUBLE_EQ(q->value("ULTIMA_SEQUENCIA").toDouble(), 3);
    // Still 1, from the demo's label, because pesa() binds amostra_automatica as null.
    EXPECT_DOUBLE_EQ(q->value("TOTAL_AMOSTRA_AUTOMATICA").toDouble(), 1);
    // 60.2 / 3 = 20.0667, rounded by the statement to two decimals.
    EXPECT_DOUBLE_EQ(q->value("MEDIA_PESO_LIQUIDO").toDouble(), 20.07);
    EXPECT_FALSE(q->isNull("DATA_CRIACAO"));
    // The product code 2002 padded with zeros to nine digits, followed by the ten digits of the
    // pre-label.
    EXPECT_EQ(q->value("ETIQUETA").toString(), QStringLiteral("0000020023000000124"));
    // Made up of L, the lot's date, the product code and a three-digit lot number; on 5 March 2024
    // it would read L240305-2002-001.
    EXPECT_EQ(q->value("ETIQUETA_LOTE").toString(), QStringLiteral("L") +
                                                        today().toString(QStringLiteral("yyMMdd")) +
                                                        QStringLiteral("-2002-001"));
    EXPECT_EQ(q->value("CODIGO_PRODUTO").toString(), QStringLiteral("2002"));
    EXPECT_DOUBLE_EQ(q->value("QTDE_MAXIMA_KG_LOTE").toDouble(), 1000);
    EXPECT_TRUE(q->isNull("DESCRICAO_AMOSTRA"));
    // The time differs from run to run, so the length of the text is checked and not its content.
    EXPECT_EQ(q->value("HORA_CRIACAO").toString().size(), 5);

    // One pre-label alone carries its own totals, and its sample state.
    auto amostra = preEtiquetas(4, QStringLiteral("3000000002"), 0);
    ASSERT_EQ(amostra->recordCount(), 1);
    EXPECT_EQ(amostra->value("AMOSTRA").toString(), QStringLiteral("S"));
    EXPECT_DOUBLE_EQ(amostra->value("AMOSTRA_AUTOMATICA").toDouble(), 1);
    EXPECT_EQ(amostra->value("USER_SEPARACAO_AMOSTRA").toString(), QStringLiteral("operador"));
    EXPECT_EQ(amostra->value("DESCRICAO_AMOSTRA").toString(),
              QStringLiteral("Pesagem Selecionada para Amostra"));
    // Its own 20 kg and not the lot's 60.2, although it lies in the same lot as the two labels
    // weighed above.
    EXPECT_NEAR(amostra->value("TOTAL_PESO_LIQUIDO").toDouble(), 20, 1e-9);

    EXPECT_EQ(preEtiquetas(4, QStringLiteral("3000000126"), 0)->recordCount(), 0); // not weighed
    EXPECT_EQ(preEtiquetas(4, 0, 202)->recordCount(), 0);
    EXPECT_EQ(preEtiquetas(3, 0, 0)->recordCount(), 0);
    // Opened directly because preEtiquetas() binds today as the date. With both ids at 0, the date
    // is what empties the result.
    EXPECT_EQ(open(Q_PreEtiqueta, {{"SEQUENCIAL_PRODUTO", 4},
                                   {"ID_PRE_ETIQUETA", 0},
                                   {"ID_TABELA_PCP", 0},
                                   {"DATA_PRODUCAO", today().addDays(-1)}})
                  ->recordCount(),
              0);
}

TEST_F(SeparationLot, AlteraPreEtiqueta_MarksASampleWithItsUserAndDate)
{
    // Read once and bound twice, so the date read back below can be compared for equality.
    const QDateTime agora = scalar("SELECT localtimestamp").toDateTime();
    EXPECT_EQ(exec(Q_AlteraPreEtiqueta, {{"peso_liquido", 20.5},
                                         {"tara", 0.6},
                                         {"pecas", 6},
                                         {"id_lote_separacao", 1},
                                         {"data_criacao", agora},
                                         {"sequencia_etiqueta", 2},
                                         {"amostra", "S"},
                                         {"amostra_automatica", 1},
                                         {"user_separacao_amostra", "operador"},
                                         {"data_separacao_amostra", agora},
                                         {"ultima_etiqueta_lote", 1},
                                         {"id_tabela_pcp", 201},
                                         {"id_pre_etiqueta", "3000000126"}}),
              1);
    // The demo's sample plus the one just marked.
    EXPECT_EQ(
        open(Q_LoteSeparacao,
             {{"data_producao", today()}, {"sequencial_produto", 4}, {"id_lote_separacao", 1}})
            ->value("QTD_AMOSTRAS")
            .toInt(),
        2);
    auto q = preEtiquetas(4, QStringLiteral("3000000126"), 0);
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->value("ULTIMA_ETIQUETA_LOTE").toInt(), 1);
    EXPECT_EQ(q->value("DATA_SEPARACAO_AMOSTRA").toDateTime(), agora);
    EXPECT_EQ(q->value("ID_TABELA_PCP").toInt(), 201);
}

TEST_F(SeparationLot, BuscaOPAtiva_GivesWhatEachOrderStillMissesUntilItsLastLabel)
{
    // Runs the statement again on each call, so the figures reflect the labels weighed in between.
    auto restante = [&] {
        return open(Q_BuscaOPAtiva, {{"sequencial_produto", 4},
                                     {"id_linha_producao", 3},
                                     {"id_destino_abate", 2},
                                     {"data_producao", today()}});
    };
    auto q = restante();
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_EQ(q->value("ID_TABELA_PCP").toInt(), 201);
    EXPECT_EQ(q->value("OP").toInt(), 201);
    EXPECT_EQ(q->value("SITUACAO_OP").toString(), QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(q->value("QUANTIDADE_PRODUZIR").toDouble(), 1000);
    EXPECT_DOUBLE_EQ(q->value("PESO_LIQUIDO").toDouble(), 20);
    // 1000 kg ordered less the 20 kg of the demo's label.
    EXPECT_DOUBLE_EQ(q->value("RESTANTE").toDouble(), 980);

    pesa({"3000000122", 20.3, 2, 1, 201});
    pesa({"3000000124", 19.9, 3, 1, 201});
    // Weighing alone moves the figure: 1000 - 60.2 = 939.8 kg, without any update of the order.
    EXPECT_NEAR(restante()->value("RESTANTE").toDouble(), 1000 - 60.2, 1e-9);

    // Other lines, destinations and dates have no active order.
    EXPECT_EQ(open(Q_BuscaOPAtiva, {{"sequencial_produto", 4},
                                    {"id_linha_producao", 1},
                                    {"id_destino_abate", 2},
                                    {"data_producao", today()}})
                  ->recordCount(),
              0);
    EXPECT_EQ(open(Q_BuscaOPAtiva, {{"sequencial_produto", 4},
                                    {"id_linha_producao", 3},
                                    {"id_destino_abate", 3},
                                    {"data_producao", today()}})
                  ->recordCount(),
              0);

    // Flags the newest label as the last one. The order then drops out although 939.8 kg are still
    // missing, so it is the flag and not the weight that ends it here.
    asSuperuser("UPDATE korva_pcp.pre_etiqueta SET ultima_etiqueta_lote = 1 "
                "WHERE id_pre_etiqueta = 3000000124");
    EXPECT_EQ(restante()->recordCount(), 0);
}

TEST_F(CycleQueries, Recording_WritesTheBoxRowAndItsAutomatedRowAsTheStationsLogin)
{
    const QDateTime hoje = today();
    // Both ids are drawn before anything is written, because the automated row has to carry the id
    // of the box row.
    const int idLote = scalar("SELECT nextval('korva_pcp.sq_lote_entrada')").toInt();
    const int idProducao = scalar("SELECT nextval('korva_pcp.sq_producao_automatica')").toInt();
    EXPECT_GE(idLote, 1000);
    EXPECT_GE(idProducao, 1000);
    EXPECT_EQ(
        open(Q_BuscaPreEtiqueta, {{"id_pre_etiqueta", "1000000101"}})->value("GRAVADAS").toInt(),
        0);

    // Some numeric columns, such as the product and the order, are bound as texts here; the
    // statement has to convert them.
    EXPECT_EQ(exec(Q_InsereLoteEntrada, {{"id_lote_entrada", idLote},
                                         {"numero_caixa", "00001000025"},
                                         {"data_producao", hoje},
                                         {"sequencial_produto", "1"},
                                         {"peso", 19.5},
                                         {"tipo_movimento", 1},
                                         {"especie_movimento", "PR"},
                                         {"data_validade", hoje.addDays(60)},
                                         {"quantidade", 12},
                                         {"tara_total", 0.8},
                                         {"codigo_almoxarifado", 10},
                                         {"tara_embalagem", 0},
                                         {"tara_caixa", 0.8},
                                         {"id_idioma", Variant()},
                                         {"data_impressa", hoje},
                                         {"sexo", "M"},
                                         {"origem", "P"},
                                         {"nome_terminal", "ESTACAO01"},
                                         {"id_tabela_pcp", "101"},
                                         {"id_item_tabela_pcp", 1011},
                                         {"id_parametro_lote", 1},
                                         {"id_linha_producao", 1},
                                         {"codigo_sif", 1234},
                                         {"id_ordem_venda", Variant()},
                                         {"data_abate", hoje.addSecs(9 * 3600 + 61)},
                                         {"peso_padrao_real", 0},
                                         {"id_processo", 0}}),
              1);
    EXPECT_EQ(exec(Q_InsereProducao_Automatica, {{"id_producao_automatica", idProducao},
                                                 {"id_linha_producao", 1},
                                                 {"id_pre_etiqueta", "1000000101"},
                                                 {"id_lote_entrada", idLote},
                                                 {"data_producao", hoje},
                                                 {"string_plc", "0000010011000000101R1012%20300g"},
                                                 {"mensagem_erro", "Gerado Lote Entrada"},
                                                 {"id_tabela_pcp", "101"}}),
              1);

    auto caixa =
        open("SELECT * FROM korva_pcp.lote_entrada WHERE id_lote_entrada = :id", {{"id", idLote}});
    ASSERT_EQ(caixa->recordCount(), 1);
    // Not among the bound values: the user comes from the station's login, which is why the
    // recording runs through exec() and not as the superuser.
    EXPECT_EQ(caixa->value("USUARIO_CRIACAO").toString(), QStringLiteral("operador"));
    EXPECT_EQ(caixa->value("DATA_ABATE").toDateTime(), hoje); // the date alone
    // Both were bound as 0, which is stored as null, so "no value" has one form in the table.
    EXPECT_TRUE(caixa->isNull("PESO_PADRAO_REAL"));
    EXPECT_TRUE(caixa->isNull("ID_PROCESSO"));
    EXPECT_EQ(caixa->value("TIPO_EMBALAGEM").toString(), QStringLiteral("1"));
    EXPECT_EQ(caixa->value("PRODUCAO").toInt(), 1);
    EXPECT_EQ(caixa->value("ESTORNO").toInt(), 0);
    EXPECT_FALSE(caixa->isNull("DATA_ETIQUETA"));
    EXPECT_DOUBLE_EQ(caixa->value("PESO").toDouble(), 19.5);

    auto linha =
        open("SELECT * FROM korva_pcp.producao_automatica WHERE id_producao_automatica = :id",
             {{"id", idProducao}});
    EXPECT_EQ(linha->value("ORIGEM_AUTOMATICA").toInt(), 1);
    EXPECT_EQ(linha->value("ID_TABELA_PCP").toInt(), 101);
    EXPECT_EQ(linha->value("ID_PRE_ETIQUETA").toLongLong(), 1000000101LL);
    EXPECT_EQ(linha->value("USUARIO_CRIACAO").toString(), QStringLiteral("operador"));
    // This count was 0 before the two inserts, so it shows that a pre-label has already been
    // recorded.
    EXPECT_EQ(
        open(Q_BuscaPreEtiqueta, {{"id_pre_etiqueta", "1000000101"}})->value("GRAVADAS").toInt(),
        1);

    // An error row without pre-label, box or order.
    EXPECT_EQ(exec(Q_InsereProducao_Automatica,
                   {{"id_producao_automatica", idProducao + 1},
                    {"id_linha_producao", Variant()},
                    {"id_pre_etiqueta", ""},
                    {"id_lote_entrada", Variant()},
                    {"data_producao", Variant()},
                    {"string_plc", ""},
                    {"mensagem_erro", "ERROR_0002: Não leitura de peso na balança"},
                    {"id_tabela_pcp", ""}}),
              1);
    // The id is the drawn one plus one and did not come from the sequence, so a further nextval in
    // this test could hand out the same number.
    auto erro =
        open("SELECT * FROM korva_pcp.producao_automatica WHERE id_producao_automatica = :id",
             {{"id", idProducao + 1}});
    EXPECT_TRUE(erro->isNull("ID_PRE_ETIQUETA"));
    EXPECT_TRUE(erro->isNull("ID_TABELA_PCP"));
    EXPECT_EQ(erro->value("ORIGEM_AUTOMATICA").toInt(), 1);
}

TEST_F(CycleQueries, ConcluiItem_ClosesTheItemWhenItsBoxesOrKilogramsReachItsQuantity)
{
    const auto situacao = [this](int item) {
        return scalar("SELECT situacao FROM korva_pcp.item_tabela_pcp"
                      " WHERE id_item_tabela_pcp = :item",
                      {{"item", item}})
            .toString();
    };
    // Gives the number of rows updated, so 1 means that this call closed the item and 0 that it
    // left it alone.
    const auto conclui = [this](int item, const char *produto) {
        return exec(Q_ConcluiItem, {{"id_item_tabela_pcp", item},
                                    {"codigo_produto", QString::fromLatin1(produto)}});
    };
    const struct
    {
        const char *caso;
        int item;
        const char *produto;
        // Kept as text because it is spliced into the SQL below, which lets one case set NULL.
        const char *quantidade; // to produce
        // Serves twice: as the expected row count and, read as a truth value, as the choice
        // between states C and A.
        int concluido;
    } casos[] = {
        {"3 boxes of 500", 1011, "1001", "500", 0}, // demo boxes 1, 3 and 6
        {"3 boxes of 3", 1011, "1001", "3", 1},
        {"48.4 kg of 48.4", 1021, "1002", "48.4", 1}, // kilograms of boxes 2 and 5
        {"48.4 kg of 48.5", 1021, "1002", "48.5", 0},
        {"another product's item", 1011, "1002", "3", 0},
        {"nothing to produce", 1031, "1001", "NULL", 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // The state goes back to A for each case, since an earlier one may have closed the same
        // item. The values are spliced in because asSuperuser() takes no parameters.
        asSuperuser(QStringLiteral("UPDATE korva_pcp.item_tabela_pcp SET situacao = 'A',"
                                   " quantidade_produzir = %1 WHERE id_item_tabela_pcp = %2")
                        .arg(QLatin1String(c.quantidade))
                        .arg(c.item)
                        .toUtf8()
                        .constData());
        EXPECT_EQ(conclui(c.item, c.produto), c.concluido);
        EXPECT_EQ(situacao(c.item), c.concluido ? QStringLiteral("C") : QStringLiteral("A"));
    }

    // Box rows written, reversed out or deleted move the figures at once.
    asSuperuser("UPDATE korva_pcp.item_tabela_pcp SET situacao = 'A', quantidade_produzir = 3"
                " WHERE id_item_tabela_pcp = 1011;"
                "UPDATE korva_pcp.lote_entrada SET producao = 0 WHERE id_lote_entrada = 6");
    // With box 6 taken out of production, two boxes stand against a quantity of 3.
    EXPECT_EQ(conclui(1011, "1001"), 0);
    asSuperuser("UPDATE korva_pcp.lote_entrada SET producao = 1 WHERE id_lote_entrada = 6");
    EXPECT_EQ(conclui(1011, "1001"), 1);
    asSuperuser(
        "UPDATE korva_pcp.item_tabela_pcp SET situacao = 'A' WHERE id_item_tabela_pcp = 1011;"
        "DELETE FROM korva_pcp.lote_entrada WHERE id_lote_entrada = 6");
    // Deleting the box has the same effect as reversing it: the count falls back from 3 to 2.
    EXPECT_EQ(conclui(1011, "1001"), 0);

    // the item's state and process come with the product's details
    asSuperuser(
        "UPDATE korva_pcp.item_tabela_pcp SET situacao = 'C' WHERE id_item_tabela_pcp = 1011");
    auto item = open(Q_DetalhesProduto, {{"ordem_producao", 101},
                                         {"id_item_tabela_pcp", 1011},
                                         {"codigo_produto", "1001"},
                                         {"origem", "P"}});
    ASSERT_EQ(item->recordCount(), 1);
    EXPECT_EQ(item->value("SITUACAO_ITEM").toString(), QStringLiteral("C"));
    EXPECT_EQ(item->value("ID_PROCESSO_ITEM").toInt(), 1);
}

TEST_F(CycleQueries, Layouts_AreTheItemsOrReprocessingLayoutOrElseTheMaterials)
{
    // Three different ids, so the id that comes back tells which source was used: 901 the item's
    // layout, 902 its reprocessing layout, 903 the material's.
    asSuperuser(
        "INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao, ativo, id_idioma) VALUES "
        "(901, 'CAIXA', 1, 1), (902, 'CAIXA REPROCESSO', 1, 1), (903, 'MATERIAL', 0, 2); "
        "UPDATE korva_pcp.item_tabela_pcp SET id_layout_exp = 901, id_layout_exp_reprocesso = 902 "
        "WHERE id_item_tabela_pcp = 1011; "
        "UPDATE korva_mat.material SET id_layout_exp = 903 WHERE codigo_material = 1001");
    const struct
    {
        const char *reprocesso;
        int layout;
    } casos[] = {{"N", 901}, {"S", 902}};
    for (const auto &c : casos) {
        auto q = open(Q_Layout_Ordem, {{"layout_reprocesso", c.reprocesso},
                                       {"codigo_produto", "1001"},
                                       {"id_tabela_pcp", 101}});
        ASSERT_EQ(q->recordCount(), 1) << c.reprocesso;
        // The flag switches ID_LAYOUT_EXP between the two layouts, while the reprocessing layout
        // is also given in its own column in both cases.
        EXPECT_EQ(q->value("ID_LAYOUT_EXP").toInt(), c.layout) << c.reprocesso;
        EXPECT_EQ(q->value("ID_LAYOUT_EXP_REPROCESSO").toInt(), 902) << c.reprocesso;
        EXPECT_EQ(q->value("ATIVO").toInt(), 1) << c.reprocesso;
    }
    // Without an order this statement gives no row and does not turn to the material; that takes a
    // separate query, Q_Layout.
    EXPECT_EQ(
        open(Q_Layout_Ordem,
             {{"layout_reprocesso", "N"}, {"codigo_produto", "1001"}, {"id_tabela_pcp", Variant()}})
            ->recordCount(),
        0);

    auto material = open(Q_Layout, {{"CODIGO_PRODUTO", "1001"}});
    ASSERT_EQ(material->recordCount(), 1);
    EXPECT_EQ(material->value("ID_LAYOUT_EXP").toInt(), 903);
    // An inactive layout is returned and not filtered out, so the caller has to look at ATIVO.
    EXPECT_EQ(material->value("ATIVO").toInt(), 0);
    EXPECT_EQ(material->value("ID_IDIOMA").toInt(), 2);
}
