#pragma once

#include "WaitUntil.h"

#include <QTcpSocket>
#include <functional>
#include <memory>

// A line controller connecting to the station on 127.0.0.1, keeping what it receives.
class ControllerClient
{
public:
    bool connectTo(quint16 port)
    {
        m_socket = std::make_unique<QTcpSocket>();
        QObject::connect(m_socket.get(), &QTcpSocket::readyRead, m_socket.get(),
                         [this] { m_received += m_socket->readAll(); });
        m_socket->connectToHost(QHostAddress::LocalHost, port);
        return waitUntil([this] { return m_socket->state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    // Waits until at least as many bytes as expected have come; true when they are
    // exactly the expected ones.
    bool receives(const QByteArray &expected, int deadlineMs = 5000)
    {
        waitUntil([&] { return m_received.size() >= expected.size(); }, deadlineMs);
        return m_received == expected;
    }
    const QByteArray &received() const { return m_received; }
    bool isDisconnected() const { return m_socket->state() == QAbstractSocket::UnconnectedState; }
    void disconnectFromHost() { m_socket->disconnectFromHost(); }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_received;
};
