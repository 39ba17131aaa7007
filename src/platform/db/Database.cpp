#include "Database.h"

#include "DatabaseError.h"

#include <QHash>
#include <libpq-fe.h>
#include <vector>

namespace {

std::mutex registryMutex;

QHash<QString, Database *> &registry()
{
    static QHash<QString, Database *> databases;
    return databases;
}

QString keyOf(const QString &name)
{
    return name.trimmed().toLower();
}

QString connectionError(PGconn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

} // namespace

Database::Database(const QString &name) : m_name(name)
{
    std::scoped_lock lock(registryMutex);
    auto &databases = registry();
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
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void Database::attach(PGconn *handle)
{
    std::scoped_lock lock(m_mutex);
    close();
    m_conn = handle;
    m_owned = false;
}

void Database::detach()
{
    std::scoped_lock lock(m_mutex);
    if (!m_owned)
        m_conn = nullptr;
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

void Database::close()
{
    std::scoped_lock lock(m_mutex);
    if (m_conn && m_owned)
        PQfinish(m_conn);
    m_conn = nullptr;
    m_owned = false;
}

void Database::setAfterConnect(AfterConnect steps)
{
    std::scoped_lock lock(m_mutex);
    m_afterConnect = std::move(steps);
}

PGconn *Database::connection()
{
    std::scoped_lock lock(m_mutex);
    if (!m_conn)
        connectByItself();
    return m_conn;
}

PGconn *Database::openConnection(const QString &conninfo, const QString &user, const QString &password,
                                 const char *applicationName)
{
    const QByteArray server = conninfo.toUtf8();
    const QByteArray login = user.toUtf8();
    const QByteArray secret = password.toUtf8();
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

    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = connectionError(conn);
        PQfinish(conn);
        throw DatabaseError(message);
    }
    return conn;
}

void Database::connectByItself()
{
    PGconn *conn = openConnection(param(QStringLiteral("SERVER NAME")), param(QStringLiteral("USER NAME")),
                                  param(QStringLiteral("PASSWORD")), "korva-station");
    m_conn = conn;
    m_owned = true;
    if (m_afterConnect) {
        try {
            m_afterConnect(*this);
        } catch (...) {
            // A session without its role and company must not serve later statements.
            close();
            throw;
        }
    }
}
