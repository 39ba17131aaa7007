/*
 * Checks Transaction against a real server: what it commits, what it rolls back, and whom it keeps
 * out. Work goes through Query on the shared Database, while committedRows looks from a separate
 * connection and so sees only what was committed. A Transaction rolls back when it goes out of
 * scope without commit(). A second one on the same thread is refused, whereas other threads wait
 * for their turn.
 */
#include "Transaction.h"
#include "DataBaseFixture.h"
#include "DatabaseError.h"
#include "Query.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// "Data_Base" attached to a fresh database with a table the station's login may write,
// and a second connection that sees only committed rows.
class TransactionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_fixture = new AttachedDataBase;
        s_fixture->testDatabase().execute(
            QStringLiteral("CREATE TABLE t_tx (worker int, n int); GRANT ALL ON t_tx TO PUBLIC"));
    }
    static void TearDownTestSuite() { delete s_fixture; }
    // Committed rows outlive a test, so the table is emptied before each one. TRUNCATE needs an
    // exclusive lock and would wait for any transaction still holding the table.
    void SetUp() override { s_fixture->testDatabase().execute(QStringLiteral("TRUNCATE t_tx")); }

    static Database &database() { return s_fixture->database(); }

    // Joins the transaction open on the Database, if there is one; otherwise the row is committed
    // at once.
    static void insert(int worker, int n)
    {
        Query q;
        q.setSql(QStringLiteral("INSERT INTO t_tx VALUES (:w, :n)"));
        q.bind(QStringLiteral("w"), worker, ParamType::Integer);
        q.bind(QStringLiteral("n"), n, ParamType::Integer);
        q.execSql();
    }
    // Rows another session sees: the committed ones.
    static int committedRows(const QString &where = QStringLiteral("true"))
    {
        PGconn *other = s_fixture->testDatabase().connect();
        PGresult *r =
            PQexec(other, ("SELECT count(*) FROM t_tx WHERE " + where).toUtf8().constData());
        // The count is read before PQclear frees the result. A failed query gives -1, which no
        // test expects.
        const int rows = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        PQfinish(other);
        return rows;
    }

    static inline AttachedDataBase *s_fixture = nullptr;
};

} // namespace

TEST_F(TransactionTest, CommittedWorkIsSeenByOthers_UncommittedIsNot)
{
    {
        Transaction transaction(database());
        EXPECT_TRUE(database().inTransaction());
        insert(1, 1);
        insert(1, 2);
        EXPECT_EQ(committedRows(), 0);
        transaction.commit();
        EXPECT_FALSE(database().inTransaction());
        EXPECT_EQ(committedRows(), 2);
        // A Transaction can be committed once; its end of scope just below must then leave the two
        // committed rows alone.
        EXPECT_THROW(transaction.commit(), DatabaseError) << "committed once";
    }
    EXPECT_EQ(committedRows(), 2);
}

TEST_F(TransactionTest, ATransactionEndedWithoutCommitIsRolledBack)
{
    {
        Transaction transaction(database());
        insert(1, 1);
    }
    EXPECT_FALSE(database().inTransaction());
    EXPECT_EQ(committedRows(), 0);
    insert(1, 2); // autocommit again
    // Only the row with n = 2 counts; the one with n = 1 went with the rollback.
    EXPECT_EQ(committedRows(), 1);
}

TEST_F(TransactionTest, ANestedTransactionIsRefused_AndTheOuterOneCarriesOn)
{
    Transaction outer(database());
    insert(1, 1);
    // The constructor throws, so no inner object exists whose destructor could roll back the outer
    // work.
    EXPECT_THROW(Transaction inner(database()), DatabaseError);
    insert(1, 2);
    outer.commit();
    EXPECT_EQ(committedRows(), 2);
}

TEST_F(TransactionTest, AfterAFailedStatement_TheFirstErrorIsTheDatabases_AndCommitThrows)
{
    Transaction transaction(database());
    insert(1, 1);
    Query failing;
    failing.setSql(QStringLiteral("SELECT 1 / 0"));
    try {
        failing.open();
        FAIL() << "no error";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("22012")) << e.what();
        EXPECT_FALSE(e.isConnectionLost());
    }
    // A statement never prepared before: its preparation fails as the database says.
    Query later;
    later.setSql(QStringLiteral("SELECT count(*) FROM t_tx WHERE n > :n"));
    later.bind(QStringLiteral("n"), 0);
    try {
        later.open();
        FAIL() << "a statement ran in an aborted transaction";
    } catch (const DatabaseError &e) {
        // 25P02 means that the transaction has already failed: PostgreSQL refuses every further
        // statement until it ends.
        EXPECT_EQ(e.sqlState(), QStringLiteral("25P02")) << e.what();
    }
    // PostgreSQL answers COMMIT in a failed transaction with a rollback and no error, so commit()
    // has to report the loss itself.
    EXPECT_THROW(transaction.commit(), DatabaseError) << "the server rolled it back";
    EXPECT_FALSE(database().inTransaction());
    EXPECT_EQ(committedRows(), 0);
    // The query whose preparation failed works again once the transaction is over, without a new
    // setSql or bind.
    later.open();
    EXPECT_EQ(later.value(0).toInt(), 0);
}

TEST_F(TransactionTest, StatementsOfOtherThreadsWaitUntilTheTransactionEnds)
{
    // Each worker writes two rows per transaction and rolls every other one back. Were a
    // statement of another thread let into a transaction, a rollback would take its row
    // away or a commit keep a row meant to be rolled back.
    constexpr int workers = 4;
    // Even rounds commit: 30 rounds of two rows leave 60 rows for each worker, the same number as
    // rounds.
    constexpr int rounds = 60;
    std::atomic<int> failures{0};
    std::atomic<int> wrongCounts{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            // Each thread has its own Query; only the Database and the two atomic counters are
            // shared.
            Query count;
            count.setSql(QStringLiteral("SELECT count(*) FROM t_tx WHERE worker = :w"));
            count.bind(QStringLiteral("w"), w);
            for (int round = 0; round < rounds; ++round) {
                try {
                    Transaction transaction(database());
                    insert(w, 2 * round);
                    insert(w, 2 * round + 1);
                    // Counts within the transaction, so this round's rows are included: round 3
                    // finds 4 rows from rounds 0 and 2 plus its own 2, which makes 6.
                    count.open();
                    // committed rounds so far (every even one) and this one's two rows
                    if (count.value(0).toInt() != 2 * ((round + 1) / 2) + 2)
                        ++wrongCounts;
                    if (round % 2 == 0)
                        transaction.commit();
                } catch (const std::exception &) {
                    // An exception leaving a thread's function would end the whole program, so it
                    // is counted here and checked after the join.
                    ++failures;
                }
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrongCounts.load(), 0);
    for (int w = 0; w < workers; ++w)
        EXPECT_EQ(committedRows(QStringLiteral("worker = %1").arg(w)), rounds);
    // Round r writes n = 2r and 2r + 1. Odd rounds give remainders 2 and 3, as round 1 does with 2
    // and 3; even rounds give 0 and 1.
    EXPECT_EQ(committedRows(QStringLiteral("n % 4 >= 2")), 0) << "rows of rolled-back rounds";
}
