/*
 * Checks how a Database is found by name and how it treats its connection: one attached by the
 * host, which it must not close, or one it opens from its parameters when a query first needs it.
 * Queries made without a name run on the Database called Data_Base, so each test constructs one
 * under that name.
 */
#include "Database.h"
#include "DatabaseError.h"
#include "Query.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <thread>

namespace {

TestDatabase &testDb()
{
    static TestDatabase db;
    return db;
}

} // namespace

TEST(Database, IsFoundByNameWithoutRegardToCase)
{
    // Names are unique without regard to case, so a Database has to give its name back when
    // destroyed, or the next test could not construct its own.
    Database db(QStringLiteral("Data_Base"));
    EXPECT_EQ(Database::find(QStringLiteral("data_base")), &db);
    EXPECT_EQ(&Database::named(QStringLiteral("DATA_BASE")), &db);
    EXPECT_EQ(Database::find(QStringLiteral("other")), nullptr);
    EXPECT_THROW(Database::named(QStringLiteral("other")), DatabaseError);
    EXPECT_THROW(Database(QStringLiteral("data_BASE")), DatabaseError);
}

TEST(Database, NeverClosesAnAttachedHandle)
{
    PGconn *host = testDb().connect();
    {
        Database db(QStringLiteral("Data_Base"));
        db.attach(host);
        EXPECT_TRUE(db.isAttached());
        Query q;
        q.setSql(QStringLiteral("select 1 as one"));
        q.open();
        EXPECT_EQ(q.value(QStringLiteral("ONE")).toInt(), 1);
        db.detach();
        EXPECT_FALSE(db.isConnected());
        // Attached again so that the destructor, too, meets a handle it does not own.
        db.attach(host);
    }
    EXPECT_EQ(PQstatus(host), CONNECTION_OK);
    // PQstatus reads only what the client last knew; a real query shows that the server session is
    // alive.
    PGresult *r = PQexec(host, "select 1");
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    PQclear(r);
    PQfinish(host);
}

TEST(Database, ConnectsByItselfFromItsParametersAndRunsTheAfterConnectSteps)
{
    Database db(QStringLiteral("Data_Base"));
    db.setParams({QStringLiteral("SERVER NAME=") + testDb().conninfo(),
                  QStringLiteral("DEFAULT COMPANY=7")});
    int steps = 0;
    db.setSessionSetup([&](Database &self) {
        ++steps;
        // This query runs while the connection is being made; it must use that connection and not
        // start another set-up, which the single step counted below proves.
        Query q(self.name());
        q.setSql(QStringLiteral("select set_config('korva.test', :v, false)"));
        q.bind(QStringLiteral("v"), self.param(QStringLiteral("default company")));
        q.open();
    });
    Query q;
    q.setSql(QStringLiteral("select current_setting('korva.test') as v"));
    q.open();
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("7"));
    q.open();
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(db.isConnected());
    EXPECT_FALSE(db.isAttached());
}

TEST(Database, AFailingAfterConnectStepReachesTheQueryAndLeavesNoConnection)
{
    Database db(QStringLiteral("Data_Base"));
    db.setParams({QStringLiteral("SERVER NAME=") + testDb().conninfo()});
    db.setSessionSetup([](Database &self) {
        Query q(self.name());
        q.setSql(QStringLiteral("select no_such_function()"));
        q.open();
    });
    Query q;
    q.setSql(QStringLiteral("select 1"));
    try {
        q.open();
        FAIL() << "the after-connect failure was swallowed";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_function")));
    }
    // A session whose set-up failed must not be left for the next query to use.
    EXPECT_FALSE(db.isConnected());
}

TEST(Database, AConnectionFailureCarriesLibpqsMessage)
{
    Database db(QStringLiteral("Data_Base"));
    // Only the first "=" ends the key; the rest is the connection string. A host that begins with
    // a slash is a socket directory, so this fails without touching the network.
    db.setParams({QStringLiteral("SERVER NAME=host=/nonexistent-dir port=1 dbname=x")});
    Query q;
    q.setSql(QStringLiteral("select 1"));
    try {
        q.open();
        FAIL() << "connected to nothing";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("nonexistent-dir"))) << e.what();
    }
}

TEST(Database, StatementsFromManyThreadsOnOneConnectionDoNotInterleave)
{
    Database db(QStringLiteral("Data_Base"));
    PGconn *conn = testDb().connect();
    db.attach(conn);
    {
        Query create;
        // A temporary table exists only in the session that made it, so an insert sent over
        // another connection would fail.
        create.setSql(QStringLiteral("create temporary table t_threads (worker int, n int)"));
        create.execSql();
    }
    constexpr int workers = 4;
    constexpr int rounds = 150;
    std::atomic<int> wrong{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // w is copied because the loop changes it; the rest is shared by reference and lives until
        // the joins.
        threads.emplace_back([&, w] {
            Query insert;
            insert.setSql(QStringLiteral("insert into t_threads values (:w, :n)"));
            Query select;
            // The value names its worker and round, 2037 for worker 2 and round 37, so a result
            // that belongs to another thread shows up.
            select.setSql(QStringLiteral("select :w::int * 1000 + :n::int as v"));
            for (int n = 0; n < rounds; ++n) {
                // An exception leaving a thread would end the whole program, so failures are
                // counted instead.
                try {
                    insert.bind(QStringLiteral("w"), w);
                    insert.bind(QStringLiteral("n"), n);
                    insert.execSql();
                    select.bind(QStringLiteral("w"), w);
                    select.bind(QStringLiteral("n"), n);
                    select.open();
                    if (select.value(QStringLiteral("V")).toInt() != w * 1000 + n)
                        ++wrong;
                } catch (const std::exception &) {
                    ++failures;
                }
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    Query count;
    count.setSql(
        QStringLiteral("select count(*) as c, count(distinct (worker, n)) as d from t_threads"));
    count.open();
    // 4 * 150 = 600 rows, and as many distinct pairs below: none lost, none doubled.
    EXPECT_EQ(count.value(QStringLiteral("C")).toInt(), workers * rounds);
    EXPECT_EQ(count.value(QStringLiteral("D")).toInt(), workers * rounds);
    db.detach();
    PQfinish(conn);
}
