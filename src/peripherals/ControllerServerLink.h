#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>

class QTcpServer;
class QTcpSocket;

// A listening TCP socket for a line controller that connects to the station. It lives
// on the GUI thread: data of every connected client goes to the data handler there;
// socket errors are swallowed (the read step notices the missing data). Another thread
// may wait for the next arrival.
class ControllerServerLink : public QObject
{
    Q_OBJECT
public:
    using DataHandler = std::function<void(const QByteArray &)>;

    explicit ControllerServerLink(DataHandler onData, QObject *parent = nullptr);
    ~ControllerServerLink() override;

    // Listens on every address (the controller is on the plant network). False with
    // the socket's own message in `error` when the port cannot be opened.
    bool listen(quint16 port, QString &error);
    bool isListening() const;
    quint16 serverPort() const;

    // To the first client still connected, as it stands: no framing. GUI thread.
    void send(const QByteArray &bytes);
    // Stops listening and drops every client. GUI thread.
    void close();

    // Any thread: how many data arrivals (and closings) there were so far, and a wait
    // of at most `ms` for the count to pass `seen`.
    quint64 arrivals() const;
    void waitForArrival(quint64 seen, int ms) const;

private:
    void acceptClients();
    void wake();

    DataHandler m_onData;
    QTcpServer *m_server;
    QList<QPointer<QTcpSocket>> m_clients; // in the order they connected

    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    quint64 m_arrivals = 0;
};
