/*
 * Wraps libpq so that callers get owned Qt values and exceptions instead of raw results and status
 * codes. connect yields a connection that closes itself; rows runs a statement and copies
 * everything out before freeing the result, value reduces that to a single cell, and identifier
 * quotes names that cannot be bound as parameters.
 */
#include "Pg.h"

#include <libpq-fe.h>

namespace Pg {

void ConnectionDeleter::operator()(PGconn *c) const
{
    PQfinish(c);
}

Connection connect(const QByteArray &conninfo, const QByteArray &database)
{
    // The first "dbname" may be a whole connection string; a later one is a plain name.
    const char *keys[] = {"dbname", database.isEmpty() ? nullptr : "dbname", nullptr};
    // With an empty database the second key is null, which ends the list before its value is
    // looked at.
    const char *values[] = {conninfo.constData(), database.constData(), nullptr};
    Connection c(PQconnectdbParams(keys, values, 1));
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw Error(PQerrorMessage(c.get()));
    // the benchmark's own statements' notices ("does not exist, skipping") tell nothing
    PQsetNoticeProcessor(
        c.get(), [](void *, const char *) {}, nullptr);
    return c;
}

std::vector<Row> rows(PGconn *c, const char *sql, const std::vector<QByteArray> &params)
{
    std::vector<const char *> values;
    // The pointers borrow from params, which outlives the synchronous call.
    for (const QByteArray &p : params)
        values.push_back(p.constData());
    PGresult *r =
        PQexecParams(c, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // Copied first, because PQclear frees the text that libpq returned.
        const std::string message = std::string(sql) + ": " + PQresultErrorMessage(r);
        PQclear(r);
        throw Error(message);
    }
    std::vector<Row> result;
    for (int i = 0; i < PQntuples(r); ++i) {
        Row row;
        for (int j = 0; j < PQnfields(r); ++j)
            row.append(QByteArray(PQgetvalue(r, i, j), PQgetlength(r, i, j)));
        result.push_back(row);
    }
    PQclear(r);
    return result;
}

QByteArray value(PGconn *c, const char *sql, const std::vector<QByteArray> &params)
{
    const std::vector<Row> r = rows(c, sql, params);
    // A null cell and a missing row both come back empty, so callers cannot tell them apart.
    return r.empty() || r.front().isEmpty() ? QByteArray() : r.front().front();
}

QByteArray identifier(PGconn *c, const QByteArray &name)
{
    char *quoted = PQescapeIdentifier(c, name.constData(), size_t(name.size()));
    if (!quoted)
        throw Error(PQerrorMessage(c));
    const QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
}

} // namespace Pg
