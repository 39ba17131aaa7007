#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (how systemd stops a service), SIGINT and SIGHUP as a Qt signal on the GUI thread:
// the handler only writes the signal's number to a socket pair, whose other end a
// QSocketNotifier reads in the event loop, so the station stops through its end steps.
// One per process; the default handlers come back when it goes.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    bool isValid() const { return m_notifier != nullptr; }
    // A stop signal has come (it may come before the event loop runs).
    bool received() const { return m_received != 0; }

signals:
    void stopRequested(int signal);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};
