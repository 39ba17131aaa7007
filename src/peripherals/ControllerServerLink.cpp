#include "ControllerServerLink.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>

ControllerServerLink::ControllerServerLink(DataHandler onData, QObject *parent)
    : QObject(parent), m_onData(std::move(onData)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ControllerServerLink::acceptClients);
}

ControllerServerLink::~ControllerServerLink()
{
    close();
}

bool ControllerServerLink::listen(quint16 port, QString &error)
{
    if (m_server->listen(QHostAddress::Any, port))
        return true;
    error = m_server->errorString();
    return false;
}

bool ControllerServerLink::isListening() const
{
    return m_server->isListening();
}

quint16 ControllerServerLink::serverPort() const
{
    return m_server->serverPort();
}

void ControllerServerLink::acceptClients()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        client->setParent(this);
        m_clients.append(client);
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            const QByteArray data = client->readAll();
            if (data.isEmpty())
                return;
            if (m_onData)
                m_onData(data);
            wake();
        });
        // errors are swallowed: the client is dropped and the read step sees no data
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            m_clients.removeAll(client);
            client->deleteLater();
        });
    }
}

void ControllerServerLink::send(const QByteArray &bytes)
{
    for (const QPointer<QTcpSocket> &client : std::as_const(m_clients)) {
        if (client && client->state() == QAbstractSocket::ConnectedState) {
            client->write(bytes);
            return;
        }
    }
}

void ControllerServerLink::close()
{
    m_server->close();
    const auto clients = std::exchange(m_clients, {});
    for (const QPointer<QTcpSocket> &client : clients) {
        if (!client)
            continue;
        client->disconnect(this);
        client->flush(); // an answer given just before the stop still goes out
        client->abort();
        client->deleteLater();
    }
    wake();
}

void ControllerServerLink::wake()
{
    {
        std::scoped_lock lock(m_lock);
        ++m_arrivals;
    }
    m_arrived.notify_all();
}

quint64 ControllerServerLink::arrivals() const
{
    std::scoped_lock lock(m_lock);
    return m_arrivals;
}

void ControllerServerLink::waitForArrival(quint64 seen, int ms) const
{
    std::unique_lock lock(m_lock);
    m_arrived.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_arrivals != seen; });
}
