#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
typedef unsigned int Oid;

// A named database component. Queries find it by name without regard to case.
// It either attaches to a connection handle that someone else owns (and never closes
// it), or connects by itself from its parameter list. Every statement on it runs under
// its one (recursive) mutex: one statement at a time, whatever the thread. Statements
// autocommit unless a Transaction on this database is open.
//
// Statements are prepared once per connection and reused. When a statement fails because
// the connection broke, the connection is reset once (the handle stays the same, also an
// attached one), the session set-up steps run again on the new session, and the
// statement is retried; inside a Transaction it is not retried.
//
// Parameters used to connect by itself ("key=value" lines):
//   SERVER NAME  libpq connection string or URI
//   USER NAME    login role
//   PASSWORD     its password (never logged)
class Database
{
public:
    using SessionSetup = std::function<void(Database &)>;

    struct ResultDeleter
    {
        void operator()(PGresult *r) const;
    };
    using Result = std::unique_ptr<PGresult, ResultDeleter>;

    // One statement with positional parameters ($1 ...), as libpq takes them.
    struct Statement
    {
        QByteArray sql; // UTF-8
        int count = 0;
        const Oid *types = nullptr; // 0: the server infers the type
        const char *const *values = nullptr;
        const int *lengths = nullptr;
        const int *formats = nullptr;
    };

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

    void attach(PGconn *handle); // the session set-up steps do not run now
    // The handle stays open: it is not ours. Call it while the handle is still open: the
    // statements this database prepared on it are released.
    void detach();
    bool isAttached() const;
    bool isConnected() const;
    // Closes a connection of our own; drops an attached handle without touching it.
    void close();

    // The steps that give a new session what the station's statements rely on (role,
    // formats, company ...). They run after the database connects by itself and after
    // every reset of its connection, own or attached; not when a handle is attached. A
    // failing step fails the statement that caused the connection or the reset.
    void setSessionSetup(SessionSetup steps);

    // A new libpq connection (UTF-8 client encoding) from a connection string or URI and
    // an optional login; the caller owns it. Throws DatabaseError with libpq's message.
    static PGconn *openConnection(const QString &conninfo, const QString &user,
                                  const QString &password, const char *applicationName);

    // Runs one statement under the lock on the live connection (connecting by itself
    // when neither attached nor connected), prepared once per connection. The result
    // holds rows or a command status; anything else throws DatabaseError.
    Result execute(const Statement &statement);

    // The lock every statement holds; hold it to run several statements with no other
    // thread's statement between them.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(m_mutex); }
    bool inTransaction() const;

    // Called after every successful reset of a lost connection, from the thread that ran
    // it (the station counts them); null: nobody is told.
    using ResetObserver = void (*)();
    static void setResetObserver(ResetObserver observer);

    // Statements kept prepared on the connection before they are all released.
    static constexpr int MaxPreparedStatements = 500;

    // Statements run on this database so far, for the benchmarks; each run of a prepared
    // statement counts once (BEGIN and COMMIT of a Transaction too).
    quint64 statementCount() const { return m_statementCount.load(std::memory_order_relaxed); }
    void countStatement() { m_statementCount.fetch_add(1, std::memory_order_relaxed); }

private:
    friend class Transaction;

    PGconn *connection();
    void connectByItself();
    void runSessionSetup();
    void recover(bool &resetDone, bool inTransaction, const QString &why);
    void reset();
    QByteArray preparedName(PGconn *conn, const QByteArray &key, const Statement &statement,
                            Result &failure);
    void forgetPrepared();
    void releaseUnused(PGconn *conn);
    void rollbackQuietly() noexcept;

    QString m_name;
    QStringList m_params;
    PGconn *m_conn = nullptr;
    bool m_owned = false;
    SessionSetup m_sessionSetup;
    bool m_settingUp = false;    // the set-up steps are running: no reset from inside them
    bool m_setupPending = false; // the last set-up failed: the session must be made again
    bool m_inTransaction = false;
    QHash<QByteArray, QByteArray> m_prepared; // statement and parameter types -> name
    QByteArrayList m_unused;                  // prepared names to release on the server
    QByteArray m_namePrefix;
    quint64 m_nameCounter = 0;
    mutable std::recursive_mutex m_mutex;
    std::atomic<quint64> m_statementCount{0};
};
