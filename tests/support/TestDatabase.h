#pragma once

#include <QString>

typedef struct pg_conn PGconn;

// A fresh database for one test binary, cloned from a template that the test command
// builds from db/schema (Content::Schema) or db/schema + db/demo (Content::Demo) on the
// private cluster. Dropped again when the object goes away.
//
// The cluster is found through KORVA_TEST_PGHOST, KORVA_TEST_PGPORT and
// KORVA_TEST_PGSUPERUSER, which `./run test` exports.
class TestDatabase
{
public:
    enum class Content { Schema, Demo };

    explicit TestDatabase(Content content = Content::Schema);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const QString &name() const { return m_name; }
    // libpq connection string for the station's login role "operador"
    QString conninfo() const;
    // libpq connection string for the cluster's superuser (a test's helper processes)
    QString superuserConninfo() const;
    // A new connection as "operador" (or the cluster's superuser); the caller closes it
    // with PQfinish. Throws std::runtime_error when it cannot connect. The login alone only
    // reads: its writes need enableStation; a test's own rows go in through execute.
    PGconn *connect(bool asSuperuser = false) const;

    // Runs SQL as the superuser on this database (set-up of a test's rows).
    void execute(const QString &sql) const;

    // Ends the server process of a session, as a restart of the server does to every
    // session, and returns once it has gone. Throws std::runtime_error when it did not.
    void terminateBackend(int pid) const;

    // The role password enableStation stores and uses.
    static constexpr const char *RolePassword = "senha-do-papel-de-teste";
    // Stores the role password the station's sessions are enabled with.
    void storeRolePassword(const QString &password = QLatin1String(RolePassword)) const;
    // Enables the session of `conn` (a login as "operador") for the station's writes, as the
    // module does on the host's session: stores RolePassword and calls korva.habilita_papel.
    void enableStation(PGconn *conn) const;

private:
    QString m_name;
};
