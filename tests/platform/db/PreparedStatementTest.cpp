/*
 * Checks when statements are prepared on a session, shared, prepared again and released. Tests run
 * SQL through Query and then ask the server through prepared(), which goes past Query but uses the
 * same handle and so sees the same session. The exact counts need a session with nothing prepared
 * on it yet, and SetUp makes a new AttachedDataBase for each test.
 */
#include "DataBaseFixture.h"
#include "DatabaseError.h"
#include "Query.h"
#include "Transaction.h"

#include <gtest/gtest.h>

namespace {

class PreparedStatements : public ::testing::Test
{
protected:
    void SetUp() override { m_fixture = std::make_unique<AttachedDataBase>(); }

    // Statements prepared on the session, counted on the handle itself so that the count
    // prepares nothing.
    int prepared(const QString &statement = {}) const
    {
        QByteArray sql = "SELECT count(*) FROM pg_prepared_statements";
        if (!statement.isEmpty())
            sql += " WHERE statement = $1";
        const QByteArray text = statement.toUtf8();
        // Holds a pointer into text, which must therefore live until the call returns. Without a
        // statement the parameter count is 0 and the array is ignored.
        const char *values[] = {text.constData()};
        PGresult *r =
            PQexecParams(m_fixture->connection(), sql.constData(), statement.isEmpty() ? 0 : 1,
                         nullptr, values, nullptr, nullptr, 0);
        // -1 matches no expected count, so a failed query cannot pass for an empty session.
        const int count =
            PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return count;
    }

    // Goes through Query, so its statements may be prepared too; the tests that use it count by
    // text.
    static void run(const QString &sql)
    {
        Query q;
        q.setSql(sql);
        q.execSql();
    }

    std::unique_ptr<AttachedDataBase> m_fixture;
};

} // namespace

TEST_F(PreparedStatements, AStatementIsPreparedOncePerConnection_AndSharedByQueriesWithTheSameSql)
{
    const QString sql = QStringLiteral("SELECT :v::int + 1 AS n");
    Query a;
    a.setSql(sql);
    Query b;
    b.setSql(sql);
    for (int i = 0; i < 3; ++i) {
        a.bind(QStringLiteral("v"), i);
        a.open();
        EXPECT_EQ(a.value(0).toInt(), i + 1);
        b.bind(QStringLiteral("v"), 10 * i);
        b.open();
        EXPECT_EQ(b.value(0).toInt(), 10 * i + 1);
    }
    // The server knows the statement with $1 in place of :v, so that is the text to look for. Six
    // runs from two queries leave one.
    EXPECT_EQ(prepared(QStringLiteral("SELECT $1::int + 1 AS n")), 1);
    EXPECT_EQ(prepared(), 1);

    // Other parameter types are another statement: bytes travel as bytea.
    Query bytes;
    bytes.setSql(QStringLiteral("SELECT length(:v) AS n"));
    // The length is given because the array holds a zero byte, at which a plain C string would
    // end.
    bytes.bind(QStringLiteral("v"), QByteArray("a\0b", 3));
    bytes.open();
    EXPECT_EQ(bytes.value(0).toInt(), 3);
    bytes.bind(QStringLiteral("v"), QStringLiteral("abcd"));
    bytes.open();
    EXPECT_EQ(bytes.value(0).toInt(), 4);
    EXPECT_EQ(prepared(QStringLiteral("SELECT length($1) AS n")), 2);
}

TEST_F(PreparedStatements, StatementsBuiltAtRunTimeDoNotGrowTheSessionWithoutEnd)
{
    const int statements = 2 * Database::MaxPreparedStatements + 50;
    for (int i = 0; i < statements; ++i) {
        Query q;
        // The number is part of the SQL, so each round is a new statement.
        q.setSql(QStringLiteral("SELECT %1 AS n").arg(i));
        q.open();
        ASSERT_EQ(q.value(0).toInt(), i);
    }
    EXPECT_LE(prepared(), Database::MaxPreparedStatements);
    // Also rules out the -1 of a failed count, which the line above would accept.
    EXPECT_GT(prepared(), 0);
}

TEST_F(PreparedStatements, ATableChangedUnderAPreparedSelect_IsPreparedAgain)
{
    run(QStringLiteral("CREATE TEMPORARY TABLE t_plan (a int)"));
    run(QStringLiteral("INSERT INTO t_plan VALUES (1)"));
    Query select;
    select.setSql(QStringLiteral("SELECT * FROM t_plan"));
    select.open();
    EXPECT_EQ(select.fieldCount(), 1);

    run(QStringLiteral("ALTER TABLE t_plan ADD COLUMN b int DEFAULT 7"));
    // The star stood for one column when the statement was prepared, and the server refuses a plan
    // whose result has changed, so this call has to prepare it anew.
    select.open();
    EXPECT_EQ(select.fieldCount(), 2);
    EXPECT_EQ(select.value(QStringLiteral("B")).toInt(), 7);
    EXPECT_EQ(prepared(QStringLiteral("SELECT * FROM t_plan")), 1) << "the old one is released";
}

TEST_F(PreparedStatements, InATransactionAChangedTableFailsTheSelectWithTheDatabasesError)
{
    run(QStringLiteral("CREATE TEMPORARY TABLE t_plan (a int)"));
    Query select;
    select.setSql(QStringLiteral("SELECT * FROM t_plan"));
    select.open();
    run(QStringLiteral("ALTER TABLE t_plan ADD COLUMN b int"));
    {
        Transaction transaction(m_fixture->database());
        try {
            // An error aborts the whole transaction on the server, so a new attempt inside it
            // would fail too; the caller gets the original error.
            select.open();
            FAIL() << "the changed result went unnoticed";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("0A000")) << e.what();
        }
    }
    select.open();
    EXPECT_EQ(select.fieldCount(), 2);
    EXPECT_EQ(prepared(QStringLiteral("SELECT * FROM t_plan")), 1);
}

TEST_F(PreparedStatements, DetachingReleasesTheStatementsFromTheHostsSession)
{
    Query q;
    q.setSql(QStringLiteral("SELECT 1"));
    q.open();
    q.setSql(QStringLiteral("SELECT 2"));
    q.open();
    EXPECT_EQ(prepared(), 2);
    m_fixture->database().detach();
    EXPECT_EQ(prepared(), 0);
    m_fixture->database().attach(m_fixture->connection());
    // Works only if the detach also dropped the record of what was prepared; running a released
    // statement by name would fail.
    q.open();
    EXPECT_EQ(q.value(0).toInt(), 2);
}
