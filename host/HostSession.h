#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct StationConfig;
typedef struct pg_conn PGconn;

// The host's own database session, which it hands to the module. Opening, preparing
// and handing over throw std::runtime_error with a message fit for stderr: never a
// password.
class HostSession
{
public:
    HostSession() = default;
    ~HostSession(); // closes the connection: the module has let go of it by then
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    void open(const StationConfig &config);
    // The session's formats and company, as every session of the plant starts.
    void prepare(const StationConfig &config);
    // The rows the module reads once and deletes: language, server, login and company.
    // The password stays out of them.
    void handOver(const StationConfig &config);

    PGconn *handle() const { return m_conn; }

    // The connection string with any password left out.
    static QString conninfoWithoutPassword(const QString &conninfo);

private:
    void exec(const char *sql, const QList<QByteArray> &params = {});

    PGconn *m_conn = nullptr;
};
