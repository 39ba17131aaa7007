#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

// A TCP relay on 127.0.0.1 in front of the test cluster's socket, which can make the
// database go away the way a line sees it: every session cut at a box's COMMIT, before the
// server got it or after the server committed but before its answer left, and new sessions
// refused for a while. The session's messages are followed only as far as finding its
// COMMIT (simple or prepared).
class PgProxy
{
public:
    enum class Corte { Nenhum, AntesDoCommit, DepoisDoCommit };

    PgProxy(); // listens at once; the cluster from KORVA_TEST_PGHOST/KORVA_TEST_PGPORT
    ~PgProxy();
    PgProxy(const PgProxy &) = delete;
    PgProxy &operator=(const PgProxy &) = delete;

    quint16 porta() const { return m_porta; }
    // libpq connection string of the test database `banco` through the relay.
    QString conninfo(const QString &banco, const QString &usuario) const;

    // The next COMMIT any session sends cuts every session then; new sessions are refused
    // for `recusaMs` after the cut.
    void cortaNoProximoCommit(Corte corte, int recusaMs);
    int cortes() const { return m_cortes.load(); }
    // Every session cut now and new ones refused (true) or served again (false).
    void recusa(bool sim);

private:
    void serve();

    int m_escuta = -1;
    quint16 m_porta = 0;
    QByteArray m_socketServidor; // path of the cluster's Unix socket
    std::atomic<bool> m_fim{false};
    std::atomic<int> m_corte{int(Corte::Nenhum)};
    std::atomic<int> m_recusaMs{0};
    std::atomic<bool> m_recusando{false};
    std::atomic<bool> m_cortarTudo{false};
    std::atomic<int> m_cortes{0};
    std::thread m_thread;
};
