/*
 * Runs SQL over one libpq connection per named Database and restores that connection when it
 * breaks. execute() is the centre: it obtains the connection, finds or makes the prepared
 * statement, runs it, and on failure resets, prepares again or throws. A new or reset session
 * passes through runSessionSetup(), whose steps may call execute() on the same object; hence the
 * recursive mutex, and m_settingUp to stop a reset within a reset. Prepared names live only as
 * long as their server session, so replacing or dropping it also forgets them.
 */
#include "Database.h"

#include "DatabaseError.h"

#include <QRandomGenerator>
#include <atomic>
#include <libpq-fe.h>
#include <vector>

namespace {

std::mutex registryMutex;
std::atomic<Database::ResetObserver> resetObserver{nullptr};

// Built on first use, so a Database constructed during static initialization finds it ready.
// Callers hold registryMutex.
QHash<QString, Database *> &registry()
{
    static QHash<QString, Database *> databases;
    return databases;
}

// Surrounding blanks are ignored as well as case: " Data_Base " and "data_base" are one entry.
QString keyOf(const QString &name)
{
    return name.trimmed().toLower();
}

QString connectionError(PGconn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

// Other outcomes, such as an empty query or the start of a COPY, count as failures.
bool succeeded(const PGresult *r)
{
    const ExecStatusType status = PQresultStatus(r);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

struct Failure
{
    QString message;
    QString sqlState;
};

Failure failureOf(PGconn *conn, const PGresult *r)
{
    Failure f;
    // libpq returns no result at all when, for example, it runs out of memory; the connection's
    // message is then used and the SQLSTATE stays empty.
    if (r) {
        f.message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        f.sqlState = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
    }
    if (f.message.isEmpty())
        f.message = connectionError(conn);
    return f;
}

// A statement is prepared once per text and parameter types.
QByteArray preparedKey(const Database::Statement &s)
{
    // The type bytes are part of the key, so the same SQL with an integer and with a text
    // parameter gets two prepared statements.
    QByteArray key = QByteArray::number(s.count) + ':';
    if (s.types)
        key.append(reinterpret_cast<const char *>(s.types), qsizetype(s.count * sizeof(Oid)));
    return key + s.sql;
}

DatabaseError lost(const QString &why)
{
    return DatabaseError::connectionLost(QStringLiteral("Conexão com o banco de dados perdida: ") +
                                         why);
}

// "cached plan must not change result type": a table changed under a prepared statement.
constexpr QLatin1String PlanChanged("0A000");

} // namespace

void Database::ResultDeleter::operator()(PGresult *r) const
{
    PQclear(r);
}

Database::Database(const QString &name)
    : m_name(name),
      // Names unique on a backend that other instances (an earlier load of the module)
      // may have prepared statements on.
      m_namePrefix("korva_" + QByteArray::number(QRandomGenerator::global()->generate(), 16) + '_')
{
    std::scoped_lock lock(registryMutex);
    auto &databases = registry();
    // The destructor does not run when a constructor throws, so a duplicate leaves the first
    // holder of the name registered.
    if (databases.contains(keyOf(name)))
        throw DatabaseError(QStringLiteral("Nome de banco de dados duplicado: %1").arg(name));
    databases.insert(keyOf(name), this);
}

Database::~Database()
{
    close();
    std::scoped_lock lock(registryMutex);
    registry().remove(keyOf(m_name));
}

Database *Database::find(const QString &name)
{
    std::scoped_lock lock(registryMutex);
    return registry().value(keyOf(name), nullptr);
}

Database &Database::named(const QString &name)
{
    if (Database *db = find(name))
        return *db;
    throw DatabaseError(QStringLiteral("Banco de dados %1 não encontrado").arg(name));
}

void Database::setParams(const QStringList &lines)
{
    std::scoped_lock lock(m_mutex);
    m_params = lines;
}

QStringList Database::params() const
{
    std::scoped_lock lock(m_mutex);
    return m_params;
}

QString Database::param(const QString &key) const
{
    std::scoped_lock lock(m_mutex);
    for (const QString &line : m_params) {
        // Only the first '=' splits the line: "SERVER NAME=host=db port=5432" splits at index 11
        // and gives "host=db port=5432". The first matching line wins.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void Database::attach(PGconn *handle)
{
    std::scoped_lock lock(m_mutex);
    // Ends a connection of our own, or drops an earlier handle, before the new one takes its
    // place.
    close();
    m_conn = handle;
    m_owned = false;
}

void Database::detach()
{
    std::scoped_lock lock(m_mutex);
    if (m_owned)
        return;
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK) {
        // The session lives on with its owner, so the names are released on the server before
        // close() forgets them here.
        m_unused += m_prepared.values();
        releaseUnused(m_conn);
    }
    close();
}

bool Database::isAttached() const
{
    std::scoped_lock lock(m_mutex);
    return m_conn && !m_owned;
}

bool Database::isConnected() const
{
    std::scoped_lock lock(m_mutex);
    return m_conn != nullptr;
}

bool Database::inTransaction() const
{
    std::scoped_lock lock(m_mutex);
    return m_inTransaction;
}

void Database::close()
{
    std::scoped_lock lock(m_mutex);
    if (m_conn && m_owned)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_owned = false;
    m_setupPending = false;
    m_inTransaction = false;
    forgetPrepared();
}

void Database::setSessionSetup(SessionSetup steps)
{
    std::scoped_lock lock(m_mutex);
    m_sessionSetup = std::move(steps);
}

PGconn *Database::connection()
{
    std::scoped_lock lock(m_mutex);
    // Only a missing handle leads to connecting. A broken one is returned as it is, for execute()
    // to reset.
    if (!m_conn)
        connectByItself();
    return m_conn;
}

PGconn *Database::openConnection(const QString &conninfo, const QString &user,
                                 const QString &password, const char *applicationName)
{
    // These byte arrays must outlive the connect call, because the vectors below hold bare
    // pointers into them.
    const QByteArray server = conninfo.toUtf8();
    const QByteArray login = user.toUtf8();
    const QByteArray secret = password.toUtf8();
    // libpq lets later entries win over those expanded from dbname, so the client encoding is
    // UTF-8 whatever the connection string says.
    std::vector<const char *> keys{"dbname", "client_encoding", "application_name"};
    std::vector<const char *> values{server.constData(), "UTF8", applicationName};
    if (!login.isEmpty()) {
        keys.push_back("user");
        values.push_back(login.constData());
    }
    if (!secret.isEmpty()) {
        keys.push_back("password");
        values.push_back(secret.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // The final 1 makes libpq expand dbname as a connection string or URI.
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        // Copied first, because PQfinish frees the text.
        const QString message = connectionError(conn);
        PQfinish(conn);
        throw DatabaseError(message);
    }
    return conn;
}

void Database::connectByItself()
{
    PGconn *conn =
        openConnection(param(QStringLiteral("SERVER NAME")), param(QStringLiteral("USER NAME")),
                       param(QStringLiteral("PASSWORD")), "korva-station");
    // Set before the set-up steps run: their statements come back through connection(), which
    // would otherwise connect again.
    m_conn = conn;
    m_owned = true;
    forgetPrepared();
    try {
        runSessionSetup();
    } catch (...) {
        // A session without its role and company must not serve later statements.
        close();
        throw;
    }
}

void Database::runSessionSetup()
{
    // Cleared only on the last line, so a throwing step leaves it set and execute() resets the
    // session before running anything else on it.
    m_setupPending = true;
    if (m_sessionSetup) {
        m_settingUp = true;
        try {
            m_sessionSetup(*this);
        } catch (...) {
            m_settingUp = false;
            throw;
        }
        m_settingUp = false;
    }
    m_setupPending = false;
}

void Database::recover(bool &resetDone, bool inTransaction, const QString &why)
{
    // Inside a transaction the work done so far went with the old session: the caller
    // must know, so nothing is retried. Later statements reset the connection themselves.
    if (inTransaction || m_settingUp || resetDone)
        throw lost(why);
    // Allows one reset per execute() call; a second break in the same call throws.
    resetDone = true;
    reset();
}

void Database::reset()
{
    forgetPrepared(); // the new backend has none
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw lost(connectionError(m_conn));
    try {
        runSessionSetup();
    } catch (const DatabaseError &e) {
        // m_setupPending stays: the next statement makes the session again.
        if (e.isConnectionLost())
            throw;
        // The connection itself works here, but without its set-up the session is unusable, so the
        // failure is reported as a lost connection.
        throw lost(e.message());
    } catch (const std::exception &e) {
        throw lost(QString::fromUtf8(e.what()));
    }
    // Reached only after both the reconnection and the set-up succeeded.
    if (const ResetObserver observer = resetObserver.load())
        observer();
}

Database::Result Database::execute(const Statement &statement)
{
    std::scoped_lock lock(m_mutex);
    const QByteArray key = preparedKey(statement);
    bool resetDone = false;
    bool replanned = false;
    // Ends after at most one reset and one new preparation. If the server restarted while idle,
    // the run fails, recover() resets, and the next pass prepares under a new name and runs again.
    for (;;) {
        PGconn *conn = connection();
        // The second test catches a working connection whose set-up failed. The set-up steps
        // themselves are let through by m_settingUp.
        if (PQstatus(conn) == CONNECTION_BAD || (m_setupPending && !m_settingUp)) {
            const QString why = connectionError(conn);
            recover(resetDone, m_inTransaction,
                    why.isEmpty() ? QStringLiteral("sessão não refeita") : why);
            continue;
        }
        // Ours or one the host opened on its handle: a transaction block is not retried.
        const bool inTransaction = m_inTransaction || PQtransactionStatus(conn) != PQTRANS_IDLE;
        releaseUnused(conn);

        Result result;
        // An empty name means preparing failed; result then holds that error and takes the same
        // failure path below.
        const QByteArray name = preparedName(conn, key, statement, result);
        if (!name.isEmpty()) {
            result.reset(PQexecPrepared(conn, name.constData(), statement.count, statement.values,
                                        statement.lengths, statement.formats, 0));
            countStatement();
        }
        if (result && succeeded(result.get()))
            return result;

        const Failure failure = failureOf(conn, result.get());
        if (PQstatus(conn) == CONNECTION_BAD) {
            // Uses the transaction state read before the run, since a broken connection no longer
            // reports it.
            recover(resetDone, inTransaction, failure.message);
            continue;
        }
        // 0A000 also covers unsupported features in general, so only one retry is made before the
        // error is thrown.
        if (failure.sqlState == PlanChanged && !name.isEmpty()) {
            m_prepared.remove(key);
            m_unused.append(name);
            // In a transaction the failure aborted it: a retry would only report that,
            // hiding this error.
            if (!inTransaction && !replanned) {
                replanned = true;
                continue;
            }
        }
        throw DatabaseError(failure.message, failure.sqlState);
    }
}

QByteArray Database::preparedName(PGconn *conn, const QByteArray &key, const Statement &statement,
                                  Result &failure)
{
    if (const auto found = m_prepared.constFind(key); found != m_prepared.cend())
        return found.value();
    // With 500 statements held, the next new one releases them all and starts the cache afresh.
    if (m_prepared.size() >= MaxPreparedStatements) {
        // Statements built at run time must not grow the server's memory without end.
        m_unused += m_prepared.values();
        m_prepared.clear();
        releaseUnused(conn);
    }
    // The counter never restarts, so a new name cannot clash with one still waiting for release.
    const QByteArray name = m_namePrefix + QByteArray::number(++m_nameCounter);
    Result prepared(PQprepare(conn, name.constData(), statement.sql.constData(), statement.count,
                              statement.types));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        failure = std::move(prepared);
        return {};
    }
    // Stored only after success, so a statement that failed to prepare is prepared again next
    // time.
    m_prepared.insert(key, name);
    return name;
}

void Database::forgetPrepared()
{
    m_prepared.clear();
    m_unused.clear();
}

void Database::releaseUnused(PGconn *conn)
{
    // In a failed transaction (the host's) nothing runs: the names wait for a later try.
    if (m_unused.isEmpty() || PQtransactionStatus(conn) == PQTRANS_INERROR)
        return;
    // The names are ours (prefix and counter), never outside input.
    QByteArray sql;
    for (const QByteArray &name : std::as_const(m_unused))
        sql += "DEALLOCATE " + name + ";";
    // A failure here belongs to no statement of the caller's: it is not reported.
    Result r(PQexec(conn, sql.constData()));
    m_unused.clear();
}

void Database::rollbackQuietly() noexcept
{
    // Cleared even when the connection is broken, so that later statements may reset it.
    m_inTransaction = false;
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        return;
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

void Database::setResetObserver(ResetObserver observer)
{
    // One observer serves every Database in the process; a new one replaces the last.
    resetObserver.store(observer);
}
