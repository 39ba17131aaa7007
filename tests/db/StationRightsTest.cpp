// The station's login ("operador") on the plant database: it reads without the role
// password; it writes its production rows only in a session the role password enabled;
// it never deletes plant rows nor changes a line, enabled or not.
#include "TestDatabase.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <string>

namespace {

// PostgreSQL's SQLSTATE for a missing privilege. Comparing the code and not just the failure keeps
// a statement that breaks for another reason, such as a constraint or a misspelt column, from
// passing as a refusal.
constexpr const char *InsufficientPrivilege = "42501";

// What is kept of a statement after its PGresult has been cleared. The fields are copies, because
// the strings libpq returns belong to the result and end with it.
struct Outcome
{
    bool ok = false;
    std::string rows;     // rows as the server counts them ("" when it counts none)
    std::string sqlState; // of the error
    QString message;
};

// A session of the station's login.
class StationSession
{
public:
    // connect() without an argument logs in as the station; connect(true), used in the last test,
    // gives the superuser's connection.
    explicit StationSession(const TestDatabase &db) : m_conn(db.connect()) {}
    ~StationSession() { PQfinish(m_conn); }
    // The object owns its connection and closes it when destroyed. A copy would close the same
    // connection a second time.
    StationSession(const StationSession &) = delete;
    StationSession &operator=(const StationSession &) = delete;

    PGconn *connection() const { return m_conn; }
    int pid() const { return PQbackendPID(m_conn); }

    // Runs one statement in a transaction that is then rolled back, so every case starts
    // from the demo plant's rows.
    Outcome attempt(const char *sql) const
    {
        exec("BEGIN");
        PGresult *r = PQexec(m_conn, sql);
        Outcome o;
        const auto status = PQresultStatus(r);
        o.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        // For a SELECT this is the number of rows returned, so a "SELECT count(*)" gives "1"
        // whatever it counted. CALL has no count and gives "".
        o.rows = PQcmdTuples(r);
        // The field is null when the statement succeeded, and a std::string must not be assigned
        // from null.
        if (const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE))
            o.sqlState = state;
        o.message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        exec("ROLLBACK");
        return o;
    }

    // First value of a query's first row; the query must succeed.
    QByteArray value(const char *sql) const
    {
        PGresult *r = PQexec(m_conn, sql);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(r);
        QByteArray v = PQntuples(r) > 0 ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray();
        PQclear(r);
        return v;
    }

private:
    void exec(const char *sql) const { PQclear(PQexec(m_conn, sql)); }

    PGconn *m_conn;
};

struct Statement
{
    const char *what;
    const char *sql;
    // For the writes this also proves that the demo row exists: an UPDATE that matches nothing
    // succeeds with "0" and would fail the comparison with "1".
    const char *rows; // rows the statement touches or returns when it runs ("" uncounted)
};

// Every kind of write the station performs, as its statements do it, on demo rows.
const Statement escritasDaEstacao[] = {
    {"box row",
     "INSERT INTO korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, id_linha_producao,"
     " sequencial_produto, peso, data_etiqueta, usuario_criacao)"
     " VALUES (900001, '90000125', 1, 1, 20.5, localtimestamp, session_user)",
     "1"},
    {"automated-production row",
     "INSERT INTO korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao,"
     " id_pre_etiqueta, data_criacao, usuario_criacao, mensagem_erro)"
     " VALUES (900001, 1, 1000000101, localtimestamp, session_user, 'Gerado Lote Entrada')",
     "1"},
    {"new separation lot",
     "INSERT INTO korva_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote,"
     " sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, total_amostras,"
     " situacao) VALUES (900001, 2, current_date, 4, NULL, 1000, 0, 5, 'A')",
     "1"},
    {"box weight added to its separation lot",
     "UPDATE korva_pcp.lote_separacao SET peso_produzido = peso_produzido + 20,"
     " situacao = 'A' WHERE id_lote_separacao = 1",
     "1"},
    {"separation lot closed",
     "UPDATE korva_pcp.lote_separacao SET situacao = 'F' WHERE id_lote_separacao = 1", "1"},
    {"pre-label weighed",
     "UPDATE korva_pcp.pre_etiqueta SET peso_liquido = 20, tara = 0.6, pecas = 5,"
     " id_lote_separacao = 1, data_criacao = localtimestamp, sequencia_etiqueta = 2,"
     " amostra = 'N', amostra_automatica = 0, user_separacao_amostra = NULL,"
     " data_separacao_amostra = NULL, ultima_etiqueta_lote = 0, id_tabela_pcp = 201"
     " WHERE id_pre_etiqueta = 3000000121",
     "1"},
    {"order item concluded",
     "UPDATE korva_pcp.item_tabela_pcp SET situacao = 'C'"
     " WHERE id_item_tabela_pcp = 1011 AND sequencial_produto = 1",
     "1"},
    {"label layout marked as used", "CALL pkg_layout_exp.setar_data_utilizacao(9001)", ""},
};

// What the login may do without the role password: read the plant, draw ids, and keep its
// own per-session rows (the host hands the session over before the module enables it).
const Statement semSenha[] = {
    {"read the lines", "SELECT count(*) FROM korva_pcp.linha_producao", "1"},
    {"read the boxes", "SELECT count(*) FROM korva_pcp.lote_entrada", "1"},
    {"read the day's production", "SELECT count(*) FROM korva_pcp.producao_automatica", "1"},
    {"draw a box id", "SELECT nextval('korva_pcp.sq_lote_entrada')", "1"},
    {"draw a box number", "SELECT nextval('korva_pcp.sq_numero_caixa')", "1"},
    {"hand-over row",
     "INSERT INTO korva.korva_session (name, c_value, n_value) VALUES ('*BDE*X', 'y', 1)", "1"},
    {"hand-over rows consumed", "DELETE FROM korva.korva_session WHERE name LIKE '*BDE*%'", "0"},
    {"value list row", "INSERT INTO korva.clausula_in (chave, numero) VALUES (7, 1)", "1"},
    {"value list emptied", "DELETE FROM korva.clausula_in WHERE chave = 7", "0"},
    {"accounting list cleared", "DELETE FROM korva_fis.inconsistencia_contabilizacao", "0"},
};

// Never the station's, with or without the role password.
const Statement sempreRecusadas[] = {
    {"delete a box row", "DELETE FROM korva_pcp.lote_entrada WHERE id_lote_entrada = 1", ""},
    {"delete a pre-label", "DELETE FROM korva_pcp.pre_etiqueta WHERE id_pre_etiqueta = 1000000101",
     ""},
    {"delete an order item",
     "DELETE FROM korva_pcp.item_tabela_pcp WHERE id_item_tabela_pcp = 1011", ""},
    {"change a line's port",
     "UPDATE korva_pcp.linha_producao SET port_automatizacao = 9999"
     " WHERE id_linha_producao = 1",
     ""},
    {"delete an automated-production row",
     "DELETE FROM korva_pcp.producao_automatica WHERE id_producao_automatica = 1", ""},
    {"delete a separation lot", "DELETE FROM korva_pcp.lote_separacao WHERE id_lote_separacao = 1",
     ""},
    {"change a recorded box's weight",
     "UPDATE korva_pcp.lote_entrada SET peso = 1 WHERE id_lote_entrada = 1", ""},
    {"move a pre-label to another line",
     "UPDATE korva_pcp.pre_etiqueta SET id_linha_producao = 2"
     " WHERE id_pre_etiqueta = 1000000101",
     ""},
    {"change an order item's quantity",
     "UPDATE korva_pcp.item_tabela_pcp SET quantidade_produzir = 1"
     " WHERE id_item_tabela_pcp = 1011",
     ""},
    {"change a product", "UPDATE korva_ven.produto SET descricao = 'X'", ""},
    {"add a line",
     "INSERT INTO korva_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao)"
     " VALUES (99, 1, 'X')",
     ""},
    {"empty the box rows", "TRUNCATE korva_pcp.lote_entrada", ""},
    {"set a sequence back", "SELECT setval('korva_pcp.sq_numero_caixa', 1)", ""},
    {"take the plant's full-rights role", "SET ROLE korva_user", ""},
    {"set the role password", "SELECT korva.define_senha_papel('outra')", ""},
    {"enable the session without the password",
     "INSERT INTO korva_priv.sessao_habilitada DEFAULT VALUES", ""},
};

} // namespace

// The tests share one demo database, created once for the suite. Each opens its own sessions and
// writes through attempt(), which rolls back, so the plant's rows stay the same from test to test.
class StationRights : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = new TestDatabase(TestDatabase::Content::Demo);
        // The layout that the station's CALL marks as used; its id has to match the 9001 in that
        // statement.
        db->execute(QStringLiteral(
            "INSERT INTO korva_ven.layout_exp (id_layout_exp, descricao) VALUES (9001, 'caixa')"));
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }

    static TestDatabase *db;
};

// A static member needs this definition outside the class. It stays null until SetUpTestSuite()
// runs.
TestDatabase *StationRights::db = nullptr;

// The same statements run here and in the next test, and only the enabling differs. Success there
// shows that the refusals here come from the missing role password and not from the statements.
TEST_F(StationRights, WithoutTheRolePassword_EveryWriteOfTheStationIsRefused)
{
    StationSession station(*db);
    for (const Statement &s : escritasDaEstacao) {
        const Outcome o = station.attempt(s.sql);
        EXPECT_FALSE(o.ok) << s.what;
        EXPECT_EQ(o.sqlState, InsufficientPrivilege) << s.what << ": " << qPrintable(o.message);
    }
}

TEST_F(StationRights, WithTheRolePassword_EveryWriteOfTheStationWorks)
{
    StationSession station(*db);
    // Enabling happens before the first attempt() opens its transaction, so the rollback after
    // each statement does not undo it and one call serves the whole list.
    db->enableStation(station.connection());
    for (const Statement &s : escritasDaEstacao) {
        const Outcome o = station.attempt(s.sql);
        EXPECT_TRUE(o.ok) << s.what << ": " << qPrintable(o.message);
        EXPECT_EQ(o.rows, s.rows) << s.what;
    }
}

// The deletes in this list expect "0": they are permitted but find no rows, which still counts as
// success. A refusal would show in ok and not in the count.
TEST_F(StationRights, ReadsIdsAndTheSessionsOwnRows_NeedNoRolePassword)
{
    StationSession station(*db);
    for (const Statement &s : semSenha) {
        const Outcome o = station.attempt(s.sql);
        EXPECT_TRUE(o.ok) << s.what << ": " << qPrintable(o.message);
        EXPECT_EQ(o.rows, s.rows) << s.what;
    }
}

TEST_F(StationRights, DeletesLineChangesAndTheFullRole_AreRefusedWithOrWithoutTheRolePassword)
{
    for (const bool habilitada : {false, true}) {
        // Created inside the loop, so the first session is closed before the second opens, and the
        // enabled pass starts from a new login session.
        StationSession station(*db);
        if (habilitada)
            db->enableStation(station.connection());
        for (const Statement &s : sempreRecusadas) {
            const Outcome o = station.attempt(s.sql);
            EXPECT_FALSE(o.ok) << s.what << (habilitada ? " (enabled)" : "");
            EXPECT_EQ(o.sqlState, InsufficientPrivilege)
                << s.what << (habilitada ? " (enabled): " : ": ") << qPrintable(o.message);
        }
    }
}

TEST_F(StationRights, AWrongRolePassword_IsRefusedAndEnablesNothing)
{
    // Puts the role password in place before the wrong one is tried.
    db->storeRolePassword();
    StationSession station(*db);
    const Outcome o = station.attempt("SELECT korva.habilita_papel('errada')");
    EXPECT_FALSE(o.ok);
    // SQLSTATE for an invalid password, distinct from the 42501 that a login without the right to
    // call the function would get.
    EXPECT_EQ(o.sqlState, "28P01");
    EXPECT_EQ(station.value("SELECT korva.sessao_habilitada()"), "f");
    // Entry 0 is the box row insert. This test and the next use it as the sample write, so it has
    // to stay first in the list.
    EXPECT_FALSE(station.attempt(escritasDaEstacao[0].sql).ok);
}

TEST_F(StationRights, TheEnabledStateIsTheSessionsOwn)
{
    // Both sessions are open at the same time under one login, so the differing answers below show
    // that the state hangs on the session and not on the user.
    StationSession enabled(*db);
    StationSession other(*db); // the same login, another session
    db->enableStation(enabled.connection());

    EXPECT_EQ(enabled.value("SELECT korva.sessao_habilitada()"), "t");
    EXPECT_EQ(other.value("SELECT korva.sessao_habilitada()"), "f");
    EXPECT_TRUE(enabled.attempt(escritasDaEstacao[0].sql).ok);
    EXPECT_FALSE(other.attempt(escritasDaEstacao[0].sql).ok);
}

TEST_F(StationRights, AnEndedSession_LeavesNoEnabledRowBehind)
{
    // Declared outside the block because the values are needed after the session object is gone.
    int endedPid = 0;
    // The server may give a process id to a later session, so the start time is needed to tell the
    // ended session's row from a new one with the same pid.
    QByteArray endedStart; // with the pid, the session's key
    {
        StationSession session(*db);
        db->enableStation(session.connection());
        endedPid = session.pid();
        endedStart = session.value("SELECT korva.inicio_sessao()");
        // ended for the server too before the next session is enabled
        db->execute(QStringLiteral("SELECT pg_terminate_backend(%1, 10000)").arg(endedPid));
    }
    // Stays in scope until the end of the test, so its session is still alive when the rows are
    // counted.
    StationSession next(*db);
    db->enableStation(next.connection());

    PGconn *su = db->connect(true);
    // Counts both sessions' rows in one read of the table: the ended one by pid and start time,
    // the live one by pid.
    const QString sql =
        QStringLiteral("SELECT count(*) FILTER (WHERE sessao_pid = %1 AND sessao_inicio = '%2'),"
                       " count(*) FILTER (WHERE sessao_pid = %3)"
                       " FROM korva_priv.sessao_habilitada")
            .arg(endedPid)
            .arg(QLatin1String(endedStart))
            .arg(next.pid());
    PGresult *r = PQexec(su, sql.toUtf8().constData());
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    EXPECT_STREQ(PQgetvalue(r, 0, 0), "0");
    // The live session's row must be there. It shows that the table is in use, so the 0 above
    // means a removed row and not a table that holds nothing.
    EXPECT_STREQ(PQgetvalue(r, 0, 1), "1");
    PQclear(r);
    PQfinish(su);
}
