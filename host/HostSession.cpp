/*
 * Opens one libpq connection, prepares it for a company and leaves the start values as rows in
 * korva.korva_session. The calls build on each other: open must succeed first, since prepare and
 * handOver send their statements through exec on that connection. Failures leave as
 * std::runtime_error, and the connection stays open until the destructor.
 */
#include "HostSession.h"

#include "Database.h"
#include "DatabaseError.h"

#include "StationConfig.h"

#include <QList>
#include <libpq-fe.h>
#include <stdexcept>
#include <vector>

namespace {

constexpr auto Q_SetNlsParameters = "CALL korva.set_nls_parameters()";
constexpr auto Q_SetEmpresa = "CALL pkg_korva.set_empresa($1)";
constexpr auto Q_InsereParametro =
    "INSERT INTO korva.korva_session (name, c_value, n_value) VALUES ($1, $2, $3)";

// Backslashes are doubled before quotes are escaped; the other way round, the backslash put before
// a quote would be doubled too. The value a'b\c becomes 'a\'b\\c'.
QString quoted(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

HostSession::~HostSession()
{
    if (m_conn)
        PQfinish(m_conn);
}

void HostSession::open(const StationConfig &config)
{
    if (config.conninfo.trimmed().isEmpty())
        throw std::runtime_error("no database connection configured ([database] conninfo in " +
                                 config.path.toStdString() + ")");
    try {
        m_conn =
            Database::openConnection(config.conninfo, config.user, config.password, "korva-host");
    } catch (const DatabaseError &e) {
        // the setting to look at, never its value (it may hold a password)
        throw std::runtime_error(std::string("cannot connect to the database: ") + e.what() +
                                 " (check [database] conninfo / KORVA_DB_CONNINFO in " +
                                 config.path.toStdString() + ")");
    }
}

void HostSession::prepare(const StationConfig &config)
{
    exec(Q_SetNlsParameters);
    exec(Q_SetEmpresa, {QByteArray::number(config.company)});
}

void HostSession::handOver(const StationConfig &config)
{
    // The login is asked of the connection itself, so it is the one in use wherever it was
    // configured.
    const struct
    {
        const char *name;
        QString value;
    } parametros[] = {
        {"*BDE*LANGUAGE", QString::number(config.language)},
        {"*BDE*SERVER NAME", conninfoWithoutPassword(config.conninfo)},
        {"*BDE*USER NAME", QString::fromUtf8(PQuser(m_conn))},
        {"*BDE*DEFAULT COMPANY", QString::number(config.company)},
    };
    // n_value numbers the rows 1 to 4 in the order of the list above.
    int ordem = 0;
    for (const auto &p : parametros)
        exec(Q_InsereParametro, {p.name, p.value.toUtf8(), QByteArray::number(++ordem)});
}

QString HostSession::conninfoWithoutPassword(const QString &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return {};
    }
    QStringList parts;
    // libpq lists the keywords it knows, with a null value for those left unset. So host=db
    // password=x port=5432 gives host='db' port='5432'.
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val || qstrcmp(o->keyword, "password") == 0)
            continue;
        parts.append(QString::fromUtf8(o->keyword) + QLatin1Char('=') +
                     quoted(QString::fromUtf8(o->val)));
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}

void HostSession::exec(const char *sql, const QList<QByteArray> &params)
{
    // These pointers refer to the buffers in params, which outlive the call. With no types given,
    // the server infers them from the statement.
    std::vector<const char *> values;
    for (const QByteArray &p : params)
        values.push_back(p.constData());
    PGresult *result =
        PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    // Copied before PQclear frees the result that owns the text.
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("database session set-up failed: " + message);
}
