#pragma once

#include "WaitUntil.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// A line controller that is the server the station connects to ("Aplipack"): listens on
// 127.0.0.1, takes the station's connections and writes to the newest one. Runs on the
// test's thread; its waits serve events.
class ControllerServer
{
public:
    // On a free port, or on the one given (a controller that comes back).
    bool listen(quint16 port = 0)
    {
        m_server = std::make_unique<QTcpServer>();
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                m_connection.reset(socket);
                m_connection->setParent(nullptr);
                ++m_connections;
            }
        });
        return m_server->listen(QHostAddress::LocalHost, port);
    }
    quint16 port() const { return m_server ? m_server->serverPort() : 0; }
    void stopListening() { m_server.reset(); }

    // Waits until the station has made `count` connections in all.
    bool connected(int count = 1)
    {
        return waitUntil([&] { return m_connections >= count && isConnected(); });
    }
    int connections() const { return m_connections; }
    bool isConnected() const
    {
        return m_connection && m_connection->state() == QAbstractSocket::ConnectedState;
    }
    // Waits until the station has closed the connection.
    bool disconnected()
    {
        return waitUntil([&] {
            if (m_connection)
                m_connection->read(1024); // notices the close
            return !isConnected();
        });
    }

    void send(const QByteArray &bytes)
    {
        m_connection->write(bytes);
        m_connection->flush();
    }
    // The controller drops the connection.
    void drop()
    {
        m_connection->disconnectFromHost();
        if (m_connection->state() != QAbstractSocket::UnconnectedState)
            m_connection->waitForDisconnected(1000);
        m_connection.reset();
    }

private:
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTcpSocket> m_connection;
    int m_connections = 0;
};
