#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// A listening TCP socket for the line controllers that connect to the station. The server
// and its connections live on a network thread of their own, so an answer is written as
// soon as it is given, whatever the GUI thread is busy with. Each connection has its own
// buffer: what arrives is framed into readings (ReadingFramer) and every complete reading
// goes to the reading handler, on the network thread, with the id of its connection.
// Socket errors end that connection only. Every public call is thread-safe.
class ControllerServerLink
{
public:
    using ReadingHandler = std::function<void(const QString &reading, quint64 connection)>;
    using LogHandler = std::function<void(const QString &)>;

    ControllerServerLink(ReadingHandler onReading, LogHandler log);
    ~ControllerServerLink(); // closes
    ControllerServerLink(const ControllerServerLink &) = delete;
    ControllerServerLink &operator=(const ControllerServerLink &) = delete;

    // The addresses a controller may come from when the line names `host` (an address or
    // a name, resolved now): none (any peer) when it is blank. False, with the resolver's
    // message in `error`, when a name has no address.
    static bool resolveHost(const QString &host, QList<QHostAddress> &addresses, QString &error);

    // Starts the network thread and listens on every address of the station (the
    // controller is on the plant network); from `allowedPeers` only, when there are any:
    // another peer is closed at once and logged. False, with the socket's own message in
    // `error`, when the port cannot be opened; the thread is not kept then. Once per link.
    bool listen(quint16 port, const QList<QHostAddress> &allowedPeers, QString &error);
    bool isListening() const;
    quint16 serverPort() const;

    // The answer to a connection, in the Windows code page with no framing; answers go out
    // in the order of the calls. An answer whose connection is no longer open is logged as
    // undelivered.
    void send(quint64 connection, const QString &answer);

    // Stops listening, drops every connection (answers already given are written first)
    // and ends the network thread. On return the port is free. Not from the reading
    // handler.
    void close();

    // Bytes read from all connections so far; counted once their readings are handed on.
    quint64 bytesReceived() const { return m_bytesReceived.load(); }

private:
    class Listener;
    class NetworkThread;

    ReadingHandler m_onReading;
    LogHandler m_log;
    std::atomic<quint64> m_bytesReceived{0};

    mutable std::mutex m_lock;
    Listener *m_listener = nullptr; // while the network thread serves it
    quint16 m_port = 0;
    std::unique_ptr<NetworkThread> m_thread;
};
