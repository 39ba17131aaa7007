#pragma once

#include "TestDatabase.h"

#include <QString>

typedef struct pg_conn PGconn;

// The connection a host hands to the module: the station's login on the test database,
// with the session's formats and company set as the host sets them.
class HostConnection
{
public:
    explicit HostConnection(const TestDatabase &db, int empresa = 1);
    ~HostConnection();
    HostConnection(const HostConnection &) = delete;
    HostConnection &operator=(const HostConnection &) = delete;

    PGconn *handle() const { return m_conn; }
    // Throws std::runtime_error with the database's message.
    void exec(const QString &sql) const;
    // First column of the first row as text; empty for null or no row.
    QString scalar(const QString &sql) const;

private:
    PGconn *m_conn;
};

// A role password for tests, stored in the test database by the superuser.
inline constexpr char TestRolePassword[] = "TESTE0ROLE0PASSWORD0123456789";
