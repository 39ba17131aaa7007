#pragma once

#include <QByteArray>
#include <QList>
#include <memory>
#include <stdexcept>
#include <vector>

typedef struct pg_conn PGconn;

// The few libpq calls the cycle benchmark makes outside the station's own data layer: its
// set-up as the administrator, its checks, and its round-trip probe. Failures throw.
namespace Pg {

struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct ConnectionDeleter
{
    void operator()(PGconn *c) const;
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;

// A connection from a connection string or URI; `database`, when given, replaces the
// database it names.
Connection connect(const QByteArray &conninfo, const QByteArray &database = {});

using Row = QList<QByteArray>;

// One statement with bound text parameters: its rows (nulls as empty texts).
std::vector<Row> rows(PGconn *c, const char *sql, const std::vector<QByteArray> &params = {});

// The first column of the first row, or an empty text.
QByteArray value(PGconn *c, const char *sql, const std::vector<QByteArray> &params = {});

// An identifier quoted for SQL text (database names in CREATE and DROP DATABASE).
QByteArray identifier(PGconn *c, const QByteArray &name);

} // namespace Pg
