/*
 * Ends the server session under a Database and checks what the next statement does: outside a
 * transaction it brings the session back and succeeds, inside one it fails as connection lost.
 * Each test runs twice, on a handle attached from outside and on a connection the Database opens
 * itself. The usual path is backendPid() to open the session and learn its process, s_db to
 * terminate it from outside, then insert() or mark() to see the outcome.
 */
#include "Database.h"
#include "DatabaseError.h"
#include "Query.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <memory>

namespace {

// A database whose session is ended under it (the server's backend terminated, as a
// restart of the server does), on a handle attached as the host's or on a connection of
// its own. The session set-up marks the session and counts its runs.
class ConnectionRecovery : public ::testing::TestWithParam<bool>
{
protected:
    static void SetUpTestSuite()
    {
        s_db = new TestDatabase;
        s_db->execute(
            QStringLiteral("CREATE TABLE t_recovery (n int); GRANT ALL ON t_recovery TO PUBLIC"));
    }
    static void TearDownTestSuite() { delete s_db; }

    void SetUp() override
    {
        m_database.setSessionSetup([this](Database &self) {
            // Counted before the possible throw, so failed runs count too.
            ++m_setups;
            if (m_failSetup)
                throw DatabaseError(QStringLiteral("falha da preparação da sessão"));
            Query q(self.name());
            // The false makes the setting last for the session, so mark() finds it until that
            // session is gone.
            q.setSql(QStringLiteral("SELECT set_config('korva.test', 'refeita', false)"));
            q.open();
        });
        if (attached()) {
            m_host = s_db->connect();
            m_database.attach(m_host);
        } else {
            m_database.setParams({QStringLiteral("SERVER NAME=") + s_db->conninfo()});
        }
        // Rows committed by one test stay in the shared table and would reach the next.
        s_db->execute(QStringLiteral("TRUNCATE t_recovery"));
    }
    void TearDown() override
    {
        // Must come before PQfinish: m_database outlives TearDown and may not be left holding a
        // freed handle.
        m_database.close();
        if (m_host)
            PQfinish(m_host);
    }

    bool attached() const { return GetParam(); }

    // On an own connection the first call also connects, and so runs the set-up.
    static int backendPid()
    {
        Query q;
        q.setSql(QStringLiteral("SELECT pg_backend_pid()"));
        q.open();
        return q.value(0).toInt();
    }
    static QString mark()
    {
        Query q;
        // The true gives NULL, hence an empty string, in place of an error where the setting was
        // never made.
        q.setSql(QStringLiteral("SELECT current_setting('korva.test', true)"));
        q.open();
        return q.value(0).toString();
    }
    static void insert(int n)
    {
        Query q;
        q.setSql(QStringLiteral("INSERT INTO t_recovery VALUES (:n)"));
        q.bind(QStringLiteral("n"), n,
               ::ParamType::Integer); // the fixture has a ParamType of its own
        q.execSql();
    }
    // Fails the test both when the statement succeeds and when its error is of another kind.
    // Neither failure is fatal, so the steps after it still run.
    static void expectConnectionLost(const std::function<void()> &statement)
    {
        try {
            statement();
            ADD_FAILURE() << "the statement did not fail";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.isConnectionLost()) << e.what();
        }
    }

    static inline TestDatabase *s_db = nullptr;
    Database m_database{QStringLiteral("Data_Base")};
    PGconn *m_host = nullptr;
    int m_setups = 0;
    bool m_failSetup = false;
};

} // namespace

TEST_P(ConnectionRecovery, TheNextStatementResetsTheConnection_RunsTheSetUpAgain_AndSucceeds)
{
    const int first = backendPid();
    const int setupsBefore = m_setups;
    EXPECT_EQ(setupsBefore, attached() ? 0 : 1) << "an attached handle is used as it is";
    // The same statement before and after: its prepared form went with the old session.
    insert(1);
    s_db->terminateBackend(first);

    insert(2);

    EXPECT_NE(backendPid(), first);
    // Attached goes from 0 to 1, own from 1 to 2: in both cases the reset makes a new session,
    // which needs its set-up.
    EXPECT_EQ(m_setups, setupsBefore + 1);
    EXPECT_EQ(mark(), QStringLiteral("refeita"));
    EXPECT_EQ(m_database.isAttached(), attached());
    if (attached()) {
        // m_host still points to the same PGconn, so the reset has to happen in place; a new
        // handle would leave the host with a dead one.
        EXPECT_EQ(PQstatus(m_host), CONNECTION_OK) << "the host's handle itself is back";
        EXPECT_EQ(PQbackendPID(m_host), backendPid());
    }
    Query count;
    count.setSql(QStringLiteral("SELECT count(*) FROM t_recovery"));
    count.open();
    // Exactly 2: the insert after the loss took effect once.
    EXPECT_EQ(count.value(0).toInt(), 2);
}

TEST_P(ConnectionRecovery, InsideATransactionTheStatementIsNotRetried_AndThrowsConnectionLost)
{
    const int first = backendPid();
    {
        Transaction transaction(m_database);
        insert(1);
        s_db->terminateBackend(first);
        // Run again by itself on a new session, this insert would be kept while row 1 was lost.
        expectConnectionLost([] { insert(2); });
        // commit() has to throw as well, or the caller would take row 1 for saved.
        expectConnectionLost([&] { transaction.commit(); });
    }
    EXPECT_FALSE(m_database.inTransaction());

    // Once the transaction is over, the next statement brings the session back.
    insert(3);
    Query rows;
    rows.setSql(QStringLiteral("SELECT string_agg(n::text, ',') FROM t_recovery"));
    rows.open();
    EXPECT_EQ(rows.value(0).toString(), QStringLiteral("3"))
        << "the transaction's row went with it";
    EXPECT_NE(backendPid(), first);
}

TEST_P(ConnectionRecovery, ATransactionBegunOnTheSessionByOtherMeans_IsNotRetriedEither)
{
    const int first = backendPid();
    // No Transaction object stands for this one, so the refusal to retry cannot depend on that
    // class.
    Query begin;
    begin.setSql(QStringLiteral("BEGIN"));
    begin.execSql();
    insert(1);
    s_db->terminateBackend(first);
    expectConnectionLost([] { insert(2); });

    insert(3);
    Query rows;
    rows.setSql(QStringLiteral("SELECT string_agg(n::text, ',') FROM t_recovery"));
    rows.open();
    EXPECT_EQ(rows.value(0).toString(), QStringLiteral("3"));
}

TEST_P(ConnectionRecovery, AFailedReconnectThrowsConnectionLost_AndEveryLaterStatementTriesAgain)
{
    const int first = backendPid();
    // Before the terminate, so that the reconnect is already refused. The right is checked when a
    // connection starts, so the running session is not touched.
    s_db->execute(QStringLiteral("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC").arg(s_db->name()));
    s_db->terminateBackend(first);

    expectConnectionLost([] { insert(1); });
    expectConnectionLost([] { insert(2); });

    s_db->execute(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO PUBLIC").arg(s_db->name()));
    insert(3);
    EXPECT_EQ(mark(), QStringLiteral("refeita"));
    EXPECT_NE(backendPid(), first);
}

TEST_P(ConnectionRecovery,
       AFailingSetUpAfterAResetThrowsConnectionLost_AndTheNextStatementMakesTheSessionAgain)
{
    const int first = backendPid();
    s_db->terminateBackend(first);
    // Set only after backendPid(), whose first call on an own connection runs the set-up itself.
    m_failSetup = true;
    try {
        insert(1);
        FAIL() << "the statement ran on a session without its set-up";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.isConnectionLost());
        EXPECT_TRUE(e.message().contains(QStringLiteral("falha da preparação da sessão")))
            << e.what();
    }

    m_failSetup = false;
    // Read after the failure, which has raised the count too.
    const int setups = m_setups;
    insert(2);
    EXPECT_EQ(m_setups, setups + 1);
    EXPECT_EQ(mark(), QStringLiteral("refeita"));
}

TEST_P(ConnectionRecovery, AnSqlErrorIsNoLostConnection)
{
    Query q;
    q.setSql(QStringLiteral("SELECT 1 / 0"));
    try {
        q.open();
        FAIL() << "no error";
    } catch (const DatabaseError &e) {
        EXPECT_FALSE(e.isConnectionLost());
        EXPECT_EQ(e.sqlState(), QStringLiteral("22012"));
    }
}

INSTANTIATE_TEST_SUITE_P(AttachedOrOwn, ConnectionRecovery, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Attached" : "Own"; });
