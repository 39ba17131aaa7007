/*
 * Creates a throwaway PostgreSQL database by cloning a template, hands out libpq connections to it
 * and drops it at the end. CREATE and DROP run through a short-lived superuser connection to the
 * postgres database, while execute and terminateBackend open their own superuser connection to the
 * clone. Failures surface as std::runtime_error, except in the destructor. The libpq handles are
 * plain pointers, so each path here that throws first releases what it opened.
 */
#include "TestDatabase.h"

#include <QProcessEnvironment>
#include <QUuid>
#include <libpq-fe.h>
#include <stdexcept>

namespace {

QString env(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        throw std::runtime_error(std::string(name) + " is not set: run the tests with ./run test");
    return value;
}

QString conninfoFor(const QString &database, const QString &user)
{
    // The four values are substituted in one pass, so a percent sign inside one of them is not
    // taken for another placeholder.
    return QStringLiteral("host='%1' port=%2 dbname='%3' user='%4'")
        .arg(env("KORVA_TEST_PGHOST"), env("KORVA_TEST_PGPORT"), database, user);
}

PGconn *open(const QString &conninfo)
{
    PGconn *conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the connection and the message buffer it owns. A
        // failed PQconnectdb still returns a handle that has to be finished.
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test cluster: " + message);
    }
    return conn;
}

void run(PGconn *conn, const QString &sql)
{
    PGresult *r = PQexec(conn, sql.toUtf8().constData());
    const auto status = PQresultStatus(r);
    // Copied for the same reason: PQclear frees the text. Statements with and without rows both
    // count as success, so a SELECT that calls a function can run here.
    const std::string message = PQresultErrorMessage(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("test database: " + message);
}

// The server refuses to drop the database a session is connected to, and refuses to clone a
// template others are using, so this work goes through the postgres database.
void onMaintenance(const QString &sql)
{
    PGconn *conn = open(conninfoFor(QStringLiteral("postgres"), env("KORVA_TEST_PGSUPERUSER")));
    try {
        run(conn, sql);
    } catch (...) {
        PQfinish(conn);
        throw;
    }
    PQfinish(conn);
}

} // namespace

// The name is 11 characters of prefix plus 16 hex digits, 27 in all: within PostgreSQL's 63-byte
// limit and valid without quotes.
TestDatabase::TestDatabase(Content content)
    : m_name(QStringLiteral("korva_test_") +
             QUuid::createUuid().toString(QUuid::Id128).left(16))
{
    const QString templ = content == Content::Demo ? QStringLiteral("korva_demo_template")
                                                   : QStringLiteral("korva_template");
    onMaintenance(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_name, templ));
}

TestDatabase::~TestDatabase()
{
    try {
        // FORCE ends sessions still connected to the database, which would otherwise make the drop
        // fail.
        onMaintenance(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    } catch (...) {
        // a database left behind is dropped with the cluster; nothing to do here
    }
}

QString TestDatabase::conninfo() const
{
    return conninfoFor(m_name, QStringLiteral("operador"));
}

QString TestDatabase::superuserConninfo() const
{
    return conninfoFor(m_name, env("KORVA_TEST_PGSUPERUSER"));
}

PGconn *TestDatabase::connect(bool asSuperuser) const
{
    return open(asSuperuser ? superuserConninfo() : conninfo());
}

void TestDatabase::execute(const QString &sql) const
{
    PGconn *conn = connect(true);
    try {
        run(conn, sql);
    } catch (...) {
        PQfinish(conn);
        throw;
    }
    PQfinish(conn);
}

void TestDatabase::terminateBackend(int pid) const
{
    PGconn *conn = connect(true);
    // With a timeout the call waits until the backend has exited (false when it did not).
    PGresult *r = PQexec(
        conn,
        QStringLiteral("SELECT pg_terminate_backend(%1, 10000)").arg(pid).toUtf8().constData());
    // The query can succeed and still answer "f", for a process that did not end in time; the
    // error text is then empty, so the pid in the exception is what identifies the failure.
    const bool ended = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                       qstrcmp(PQgetvalue(r, 0, 0), "t") == 0;
    const std::string message = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
    if (!ended)
        throw std::runtime_error("test database: backend " + std::to_string(pid) + " did not end " +
                                 message);
}

void TestDatabase::storeRolePassword(const QString &password) const
{
    execute(QStringLiteral("SELECT korva.define_senha_papel('%1')").arg(password));
}

void TestDatabase::enableStation(PGconn *conn) const
{
    // The password is stored and committed on a separate superuser connection first, so that the
    // call on conn can already see it.
    storeRolePassword();
    run(conn, QStringLiteral("SELECT korva.habilita_papel('%1')").arg(QLatin1String(RolePassword)));
}
