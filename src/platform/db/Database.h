#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

typedef struct pg_conn PGconn;

// A named database component. Queries find it by name without regard to case.
// It either attaches to a connection handle that someone else owns (and never closes
// it), or connects by itself from its parameter list and then runs its after-connect
// steps. Every statement on it runs under its one mutex: one statement at a time,
// whatever the thread. Autocommit throughout: nothing here begins or ends a transaction.
//
// Parameters used to connect by itself ("key=value" lines):
//   SERVER NAME  libpq connection string or URI
//   USER NAME    login role
//   PASSWORD     its password (never logged)
class Database
{
public:
    using AfterConnect = std::function<void(Database &)>;

    explicit Database(const QString &name);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The registry of named databases; names compare without regard to case.
    static Database *find(const QString &name);
    static Database &named(const QString &name); // throws DatabaseError when unknown

    const QString &name() const { return m_name; }

    void setParams(const QStringList &lines);
    QStringList params() const;
    QString param(const QString &key) const; // empty when absent

    void attach(PGconn *handle); // the after-connect steps do not run
    void detach();               // the handle stays open: it is not ours
    bool isAttached() const;
    bool isConnected() const;
    void close(); // closes a connection of our own; drops an attached handle

    void setAfterConnect(AfterConnect steps);

    // A new libpq connection (UTF-8 client encoding) from a connection string or URI and
    // an optional login; the caller owns it. Throws DatabaseError with libpq's message.
    static PGconn *openConnection(const QString &conninfo, const QString &user, const QString &password,
                                  const char *applicationName);

    // For Query: the lock every statement holds, and the live connection (connecting
    // by itself when neither attached nor connected). Call connection() under lock().
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(m_mutex); }
    PGconn *connection();

    // Statements sent on this database so far, for the benchmarks; Query counts each one.
    quint64 statementCount() const { return m_statementCount.load(std::memory_order_relaxed); }
    void countStatement() { m_statementCount.fetch_add(1, std::memory_order_relaxed); }

private:
    void connectByItself();

    QString m_name;
    QStringList m_params;
    PGconn *m_conn = nullptr;
    bool m_owned = false;
    AfterConnect m_afterConnect;
    mutable std::recursive_mutex m_mutex;
    std::atomic<quint64> m_statementCount{0};
};
