#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The waits of a controller client link; tests shorten them.
struct IntervalosControlador
{
    int reconexaoMs = 1000; // between a lost or failed connection and the next attempt
    int conexaoMs = 3000;   // an attempt that gets no answer is given up after this
    int silencioMs = 100;   // quiet that ends a message sent without a line end
};

// A TCP connection to a line controller that is the server ("Aplipack"). The socket lives
// on a network thread of its own, so messages are framed and handed on whatever the GUI
// thread is busy with. What arrives is framed into messages (AplipackFramer: line ends, and
// the quiet gap of the intervals for a controller that sends none) and every complete
// message goes to the message handler, on the network thread, in order. When the
// controller drops the connection, refuses it or does not answer, the link connects again
// after a pause, by itself, until it is closed. Every public call is thread-safe.
class ControllerClientLink
{
public:
    using MessageHandler = std::function<void(const QString &message)>;
    using LogHandler = std::function<void(const QString &)>;

    using Intervalos = IntervalosControlador;

    ControllerClientLink(MessageHandler onMessage, LogHandler log, Intervalos intervalos = {});
    ~ControllerClientLink(); // closes
    ControllerClientLink(const ControllerClientLink &) = delete;
    ControllerClientLink &operator=(const ControllerClientLink &) = delete;

    // Starts the network thread and the first connection attempt; returns at once. Once
    // per link.
    void open(const QString &host, quint16 port);
    bool isConnected() const { return m_connected.load(); }

    // Hands on a message still waiting for its quiet gap, drops the connection and ends the
    // network thread; on return no message is handed on any more. Not from the message
    // handler.
    void close();

    // Bytes read so far, counted once their messages are handed on; connections made.
    quint64 bytesReceived() const { return m_bytesReceived.load(); }
    quint64 connectionsMade() const { return m_connectionsMade.load(); }

private:
    class Connector;
    class NetworkThread;

    MessageHandler m_onMessage;
    LogHandler m_log;
    const Intervalos m_intervalos;
    std::atomic<bool> m_connected{false};
    std::atomic<quint64> m_bytesReceived{0};
    std::atomic<quint64> m_connectionsMade{0};

    std::mutex m_lock; // open and close
    std::unique_ptr<NetworkThread> m_thread;
};
