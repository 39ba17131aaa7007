#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A label printer on 127.0.0.1: a listener that keeps the bytes of each connection (one
// print job) whole, in the order the jobs arrived. The print server's raw queues send to it
// through socket://127.0.0.1:PORT/?snmp=no (without snmp=no each job waits for SNMP).
class PrinterCapture
{
public:
    PrinterCapture()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            throw std::runtime_error("printer capture: no listening socket");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PrinterCapture()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    PrinterCapture(const PrinterCapture &) = delete;
    PrinterCapture &operator=(const PrinterCapture &) = delete;

    quint16 port() const { return m_port; }
    QString deviceUri() const
    {
        return QStringLiteral("socket://127.0.0.1:%1/?snmp=no").arg(m_port);
    }
    QByteArrayList jobs() const
    {
        std::scoped_lock lock(m_mutex);
        return m_jobs;
    }
    int jobCount() const
    {
        std::scoped_lock lock(m_mutex);
        return int(m_jobs.size());
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray job;
            char buffer[8192];
            for (;;) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 20) == 0) {
                    if (m_stop)
                        break;
                    continue;
                }
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                job.append(buffer, n);
            }
            ::close(client);
            std::scoped_lock lock(m_mutex);
            m_jobs.append(job);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArrayList m_jobs;
};

// Raw queues on the test run's private print server (CUPS_SERVER, exported by ./run test),
// removed again when this goes away.
class PrintQueues
{
public:
    PrintQueues()
    {
        if (qEnvironmentVariable("CUPS_SERVER").isEmpty())
            throw std::runtime_error("CUPS_SERVER is not set: run the tests with ./run test");
    }
    ~PrintQueues()
    {
        for (const QString &name : m_names)
            lpadmin({QStringLiteral("-x"), name});
    }
    PrintQueues(const PrintQueues &) = delete;
    PrintQueues &operator=(const PrintQueues &) = delete;

    // A raw queue named `name` sending to `device`, enabled and accepting jobs.
    void add(const QString &name, const QString &device)
    {
        const QString erro = lpadmin(
            {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), device});
        if (!erro.isNull())
            throw std::runtime_error("lpadmin could not add " + name.toStdString() + ": " +
                                     erro.toStdString());
        m_names << name;
    }

private:
    // Null when it worked, else what lpadmin said.
    static QString lpadmin(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("lpadmin"), args);
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return {};
        return QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
    }

    QStringList m_names;
};
