/*
 * Sends print data to a device or file, a network socket or a print server job, all through the
 * same open(), write() and close() calls. The static functions at the end choose the kind. Devices
 * and sockets pass the bytes on during write(), while a text job only collects them and sends them
 * in close(), so its outcome is known only from the result of close(). Writing before a successful
 * open() returns false.
 */
#include "PrintOutput.h"

#include "PrintServer.h"

#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A device or file, written without ever waiting for nobody: a device that has no reader
// (a pipe) or no line yet fails at once instead of holding the printer's thread.
class DeviceOutput : public PrintOutput
{
public:
    explicit DeviceOutput(const QString &path, int timeoutMs) : m_path(path), m_timeoutMs(timeoutMs)
    {
    }
    ~DeviceOutput() override { close(); }
    bool open() override
    {
        // O_NONBLOCK makes opening a pipe without a reader fail at once. A path that does not
        // exist is created as a file, and an existing file is emptied.
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
        return m_fd >= 0;
    }
    bool write(const QByteArray &data) override
    {
        if (m_fd < 0)
            return false;
        qsizetype sent = 0;
        // One write may take only part of the data, so sent marks where the next one starts. Empty
        // data succeeds without a write.
        while (sent < data.size()) {
            const ssize_t n = ::write(m_fd, data.constData() + sent, size_t(data.size() - sent));
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // a device that takes its bytes slowly: waited for, within the time-out
            pollfd p{m_fd, POLLOUT, 0};
            // The time-out covers each wait, not the whole write, so a slow device that keeps
            // taking bytes can go on for longer.
            if (::poll(&p, 1, m_timeoutMs) <= 0 || (p.revents & (POLLERR | POLLHUP)))
                return false;
        }
        return true;
    }
    bool close() override
    {
        if (m_fd < 0)
            return false;
        const bool ok = ::close(m_fd) == 0;
        // Forgotten even if closing failed, so the destructor does not close the same number again
        // after it may have been reused.
        m_fd = -1;
        return ok;
    }

private:
    QString m_path;
    int m_timeoutMs;
    int m_fd = -1;
};

// Gathers the text in memory and hands it over as one job in close(). There is no destructor to do
// this, so a job that is never closed is never sent.
class TextJobOutput : public PrintOutput
{
public:
    TextJobOutput(const QString &printer, const QString &title) : m_printer(printer), m_title(title)
    {
    }
    bool open() override
    {
        m_open = !m_printer.isEmpty();
        return m_open;
    }
    bool write(const QByteArray &data) override
    {
        if (!m_open)
            return false;
        m_text += data;
        return true;
    }
    bool close() override
    {
        if (!m_open)
            return false;
        m_open = false;
        return PrintServer::sendJob(m_printer, m_text, PrintServer::Format::Text, m_title);
    }

private:
    QString m_printer;
    QString m_title;
    QByteArray m_text;
    bool m_open = false;
};

class SocketOutput : public PrintOutput
{
public:
    SocketOutput(const QString &url, int timeoutMs) : m_url(url), m_timeoutMs(timeoutMs) {}
    bool open() override
    {
        if (!m_url.isValid() || m_url.host().isEmpty())
            return false;
        // Two attempts with a fresh socket each. With a time-out of 5000 ms an unreachable printer
        // can hold the caller for about 10.2 seconds.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0)
                QThread::msleep(200);
            m_socket = std::make_unique<QTcpSocket>();
            // Port 9100 is used when the URL names none.
            m_socket->connectToHost(m_url.host(), quint16(m_url.port(9100)));
            if (m_socket->waitForConnected(m_timeoutMs))
                return true;
        }
        m_socket.reset();
        return false;
    }
    bool write(const QByteArray &data) override
    {
        if (!m_socket || m_socket->write(data) != data.size())
            return false;
        // The socket's write() only queues the bytes; this loop waits until the queue is empty,
        // with the time-out applied to each wait.
        while (m_socket->bytesToWrite() > 0) {
            if (!m_socket->waitForBytesWritten(m_timeoutMs))
                return false;
        }
        return true;
    }
    bool close() override
    {
        if (!m_socket)
            return false;
        m_socket->disconnectFromHost();
        // The disconnect may already be complete, and then there is nothing to wait for.
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(m_timeoutMs);
        m_socket.reset();
        return true;
    }

private:
    QUrl m_url;
    int m_timeoutMs;
    std::unique_ptr<QTcpSocket> m_socket;
};

} // namespace

bool PrintOutput::isSocket(const QString &port)
{
    return port.startsWith(QLatin1String("socket://"), Qt::CaseInsensitive);
}

std::unique_ptr<PrintOutput> PrintOutput::port(const QString &port)
{
    return isSocket(port) ? socket(port) : device(port);
}

std::unique_ptr<PrintOutput> PrintOutput::socket(const QString &url, int timeoutMs)
{
    return std::make_unique<SocketOutput>(url.trimmed(), timeoutMs);
}

std::unique_ptr<PrintOutput> PrintOutput::device(const QString &path)
{
    return std::make_unique<DeviceOutput>(path, 5000);
}

std::unique_ptr<PrintOutput> PrintOutput::textJob(const QString &printer, const QString &title)
{
    return std::make_unique<TextJobOutput>(printer, title);
}
