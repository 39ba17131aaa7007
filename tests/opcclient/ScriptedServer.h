#pragma once

// A server on 127.0.0.1 that plays a script on the first connection, on its own thread:
// the answers of a recorded session, or hostile ones. Every wait of the script ends after
// two seconds, so a client that stops talking ends the script too.

#include <QByteArray>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class ScriptedServer
{
public:
    class Connection
    {
    public:
        explicit Connection(int fd) : m_fd(fd) {}
        // count bytes, or fewer when the client closed or went silent
        QByteArray read(qsizetype count)
        {
            QByteArray bytes;
            while (bytes.size() < count) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 2000) <= 0)
                    break;
                char buffer[4096];
                const ssize_t got = ::recv(
                    m_fd, buffer, size_t(std::min<qsizetype>(count - bytes.size(), 4096)), 0);
                if (got <= 0)
                    break;
                bytes.append(buffer, got);
            }
            return bytes;
        }
        // one whole chunk of the client's, by the size in its header
        QByteArray readChunk()
        {
            QByteArray chunk = read(8);
            if (chunk.size() < 8)
                return chunk;
            const uint32_t size = uint32_t(uchar(chunk[4])) | uint32_t(uchar(chunk[5])) << 8 |
                                  uint32_t(uchar(chunk[6])) << 16 | uint32_t(uchar(chunk[7])) << 24;
            return chunk + read(qsizetype(std::min<uint32_t>(size, 1 << 20)) - 8);
        }
        bool send(QByteArrayView bytes)
        {
            return ::send(m_fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL) ==
                   ssize_t(bytes.size());
        }
        // waits until the client closes its side (or two seconds pass)
        void waitForClose()
        {
            while (!read(1).isEmpty()) {
            }
        }

    private:
        int m_fd;
    };
    using Script = std::function<void(Connection &)>;

    explicit ScriptedServer(Script script)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, script = std::move(script)] {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            Connection connection(fd);
            script(connection);
            ::close(fd);
        });
    }
    ~ScriptedServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    QByteArray url() const { return "opc.tcp://127.0.0.1:" + QByteArray::number(m_port); }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};
