/*
 * Accepts controller connections on a thread of its own, turns their bytes into readings and
 * writes answers back by connection id. The listen call starts the thread and waits until the port
 * is open or refused. From then on the Listener alone touches the sockets, and other threads reach
 * it only by posting to its event queue. The pointer to it and the port are shared under m_lock,
 * and the pointer is set only while the Listener can take answers. The reading handler runs on the
 * network thread; the log handler may also run on the thread that calls send.
 */
#include "ControllerServerLink.h"

#include "CodePage1252.h"
#include "EventLog.h"
#include "ReadingFramer.h"
#include "StationMetrics.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <map>

namespace {

QString enderecoTexto(const QHostAddress &address)
{
    // an IPv4 peer seen through a dual-stack socket is shown as the IPv4 address it is
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(v4).toString() : address.toString();
}

QString naoEntregue(const QString &answer)
{
    return QStringLiteral("Resposta não entregue (conexão do controlador encerrada): ") + answer;
}

} // namespace

// --- on the network thread -------------------------------------------------------------

class ControllerServerLink::Listener : public QObject
{
public:
    Listener(ControllerServerLink &link, QList<QHostAddress> allowedPeers)
        : m_link(link), m_allowedPeers(std::move(allowedPeers))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Listener::accept);
    }

    bool listen(quint16 port, QString &error)
    {
        if (m_server.listen(QHostAddress::Any, port))
            return true;
        error = m_server.errorString();
        return false;
    }
    quint16 port() const { return m_server.serverPort(); }

    // Runs on the network thread, some time after the caller gave the answer. The connection may
    // have ended meanwhile, so it is looked up by id again and its state checked.
    void send(quint64 id, const QString &answer)
    {
        const auto it = m_connections.find(id);
        if (it == m_connections.end() ||
            it->second.socket->state() != QAbstractSocket::ConnectedState) {
            log(naoEntregue(answer));
            return;
        }
        it->second.socket->write(toWindows1252(answer));
        it->second.socket->flush(); // now, not at the next turn of the event loop
    }

    void closeAll()
    {
        m_server.close();
        for (auto &[id, connection] : m_connections) {
            QTcpSocket *socket = connection.socket;
            // Detached before abort, which would otherwise emit disconnected and let drop erase
            // the entry this loop stands on.
            socket->disconnect(this);
            socket->flush();
            socket->abort();
            delete socket;
        }
        m_connections.clear();
    }

private:
    struct Connection
    {
        QTcpSocket *socket;
        QString peer; // address:port, for the log
        ReadingFramer framer;
    };

    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            if (!allowed(socket->peerAddress())) {
                log(QStringLiteral("Conexão recusada: ") + enderecoTexto(socket->peerAddress()) +
                    QStringLiteral(" não é o host do controlador da linha"));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // Ids start at 1 and are not used again, so a late answer to a closed connection
            // cannot reach a newer one.
            const quint64 id = ++m_lastId;
            const QString peer = enderecoTexto(socket->peerAddress()) + QLatin1Char(':') +
                                 QString::number(socket->peerPort());
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); // answers go out at once
            m_connections.emplace(id, Connection{socket, peer, {}});
            connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
            connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id); });
            connect(socket, &QTcpSocket::errorOccurred, this, [this, id, socket] {
                // errors are not reported otherwise: the connection just ends
                if (socket->state() != QAbstractSocket::ConnectedState)
                    drop(id);
            });
            log(QStringLiteral("Controlador conectado: ") + peer);
            EventLog::info(QStringLiteral("Controlador conectado: ") + peer);
            StationMetrics::linkState(linkName(), true);
        }
    }

    // the metrics' name of this link: the port the controllers connect to
    QString linkName() const
    {
        return QStringLiteral("controlador:") + QString::number(m_link.m_port);
    }

    // An empty list lets every peer in. The tolerant comparison matches an IPv4 address in the
    // list with the same address seen in its IPv6-mapped form.
    bool allowed(const QHostAddress &peer) const
    {
        if (m_allowedPeers.isEmpty())
            return true;
        for (const QHostAddress &address : m_allowedPeers) {
            if (address.isEqual(peer, QHostAddress::TolerantConversion))
                return true;
        }
        return false;
    }

    // A reading cut off at the end of the data stays in this connection's framer until the next
    // call completes it.
    void read(quint64 id)
    {
        const auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        Connection &connection = it->second;
        const QByteArray data = connection.socket->readAll();
        if (data.isEmpty())
            return;
        const QString peer = connection.peer;
        const QStringList readings = connection.framer.feed(
            data, [this, &peer](const QString &line) { log(peer + QStringLiteral(": ") + line); });
        for (const QString &reading : readings) {
            if (m_link.m_onReading)
                m_link.m_onReading(reading, id);
        }
        m_link.m_bytesReceived += quint64(data.size());
    }

    // Both disconnected and errorOccurred can lead here for one connection; the second call finds
    // no entry and does nothing.
    void drop(quint64 id)
    {
        read(id); // what came with the closing
        const auto it = m_connections.find(id);
        if (it == m_connections.end())
            return;
        Connection &connection = it->second;
        if (!connection.framer.pending().isEmpty())
            log(connection.peer + QStringLiteral(": leitura incompleta no encerramento, ") +
                ReadingFramer::describeDropped(connection.framer.pending(), false));
        log(QStringLiteral("Controlador desconectado: ") + connection.peer);
        EventLog::warning(QStringLiteral("Controlador desconectado: ") + connection.peer);
        connection.socket->disconnect(this);
        // Deleted later, because this runs inside one of the socket's own signals.
        connection.socket->deleteLater();
        m_connections.erase(it);
        // The link counts as down only when the last controller leaves: with two connected, the
        // first to go changes nothing here.
        if (m_connections.empty())
            StationMetrics::linkState(linkName(), false);
    }

    void log(const QString &line) const
    {
        if (m_link.m_log)
            m_link.m_log(line);
    }

    ControllerServerLink &m_link;
    const QList<QHostAddress> m_allowedPeers;
    QTcpServer m_server;
    // Used on the network thread only, so it needs no lock.
    std::map<quint64, Connection> m_connections;
    quint64 m_lastId = 0;
};

class ControllerServerLink::NetworkThread : public QThread
{
public:
    NetworkThread(ControllerServerLink &link, quint16 port, QList<QHostAddress> allowedPeers)
        : m_link(link), m_port(port), m_allowedPeers(std::move(allowedPeers))
    {
        setObjectName(QStringLiteral("ControllerServerLink"));
    }

    // Blocks until the thread has tried to listen.
    bool waitListening(QString &error)
    {
        // Pairs with the release in run, which comes after m_listening and m_error are written, so
        // both can be read here without a lock.
        m_ready.acquire();
        error = m_error;
        return m_listening;
    }

protected:
    void run() override
    {
        // the server and its sockets are made here, so that they belong to this thread
        Listener listener(m_link, m_allowedPeers);
        m_listening = listener.listen(m_port, m_error);
        if (m_listening) {
            // Published before the release, so a send made right after a successful listen finds
            // the listener. The port is read back from the server because a request for port 0
            // lets the system choose one.
            std::scoped_lock lock(m_link.m_lock);
            m_link.m_listener = &listener;
            m_link.m_port = listener.port();
        }
        m_ready.release();
        if (!m_listening)
            return;

        exec();

        {
            // Cleared before the queue is emptied: no send can post to the listener after this,
            // and what was posted earlier is delivered just below, while the sockets are still
            // open.
            std::scoped_lock lock(m_link.m_lock);
            m_link.m_listener = nullptr;
        }
        // answers given before the close still go out
        QCoreApplication::sendPostedEvents(&listener, QEvent::MetaCall);
        listener.closeAll();
    }

private:
    ControllerServerLink &m_link;
    const quint16 m_port;
    const QList<QHostAddress> m_allowedPeers;
    QSemaphore m_ready;
    bool m_listening = false;
    QString m_error;
};

// --- from any thread ---------------------------------------------------------------------

ControllerServerLink::ControllerServerLink(ReadingHandler onReading, LogHandler log)
    : m_onReading(std::move(onReading)), m_log(std::move(log))
{
}

ControllerServerLink::~ControllerServerLink()
{
    close();
}

bool ControllerServerLink::resolveHost(const QString &host, QList<QHostAddress> &addresses,
                                       QString &error)
{
    // Left empty for a blank host, which allowed takes as any peer.
    addresses.clear();
    const QString name = host.trimmed();
    if (name.isEmpty())
        return true;
    QHostAddress literal;
    if (literal.setAddress(name)) {
        addresses << literal;
        return true;
    }
    // Blocks the calling thread until the name is resolved; a written address has returned above
    // without a lookup.
    const QHostInfo info = QHostInfo::fromName(name);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        error = info.errorString();
        return false;
    }
    addresses = info.addresses();
    return true;
}

bool ControllerServerLink::listen(quint16 port, const QList<QHostAddress> &allowedPeers,
                                  QString &error)
{
    // The thread object is kept after close, so a closed link cannot listen again; after a failed
    // attempt nothing is kept and another call may try.
    if (m_thread) {
        error = QStringLiteral("O link do controlador já foi aberto");
        return false;
    }
    auto thread = std::make_unique<NetworkThread>(*this, port, allowedPeers);
    thread->start();
    if (!thread->waitListening(error)) {
        // The thread must have finished before its object is destroyed on return.
        thread->wait();
        return false;
    }
    m_thread = std::move(thread);
    return true;
}

bool ControllerServerLink::isListening() const
{
    std::scoped_lock lock(m_lock);
    return m_listener != nullptr;
}

quint16 ControllerServerLink::serverPort() const
{
    std::scoped_lock lock(m_lock);
    return m_listener ? m_port : 0;
}

void ControllerServerLink::send(quint64 connection, const QString &answer)
{
    {
        // Held while posting: run needs the same lock to clear the pointer before the listener
        // goes away, so the listener is still alive here.
        std::scoped_lock lock(m_lock);
        if (Listener *listener = m_listener) {
            // one queue per receiver: answers keep the order of the calls
            QMetaObject::invokeMethod(
                listener, [listener, connection, answer] { listener->send(connection, answer); },
                Qt::QueuedConnection);
            return;
        }
    }
    // Reached with the lock released, so the log handler may call back into the link.
    if (m_log)
        m_log(naoEntregue(answer));
}

void ControllerServerLink::close()
{
    if (!m_thread)
        return;
    m_thread->quit();
    // A thread cannot wait for itself, so a call from the network thread only asks it to end.
    // Calling close twice does no harm.
    if (QThread::currentThread() != m_thread.get())
        m_thread->wait();
}
