/*
 * Runs SQL synchronously on one libpq session, which the constructor opens and prepares with two
 * CALLs. A result of the wrong status becomes a std::runtime_error carrying the server's text.
 */
#include "HostConnection.h"

#include <libpq-fe.h>
#include <stdexcept>

HostConnection::HostConnection(const TestDatabase &db, int empresa) : m_conn(db.connect())
{
    exec(QStringLiteral("CALL korva.set_nls_parameters()"));
    exec(QStringLiteral("CALL pkg_korva.set_empresa(%1)").arg(empresa));
}

HostConnection::~HostConnection()
{
    PQfinish(m_conn);
}

void HostConnection::exec(const QString &sql) const
{
    PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
    const auto status = PQresultStatus(r);
    // Copied now, because PQclear frees the message together with the result.
    const std::string message = PQresultErrorMessage(r);
    PQclear(r);
    // A CALL or SET and a query with rows both count as success; the rows are dropped.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(message);
}

QString HostConnection::scalar(const QString &sql) const
{
    PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const std::string message = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error(message);
    }
    const QString value = PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
    PQclear(r);
    return value;
}
