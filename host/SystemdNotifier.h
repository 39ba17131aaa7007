#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

// The service manager's side of an unattended station (a unit of Type=notify with
// WatchdogSec=): READY=1 once the station is up, then WATCHDOG=1 at half the watchdog's
// period while both the GUI thread and the station's reading thread make progress. The
// timer runs on the GUI thread, so a hung GUI thread stops it by itself; the reading thread
// stamps its progress (in its cycle and in every wait, which has a time-out) and a stamp
// older than half the period holds the notification back. Without NOTIFY_SOCKET (not
// started by systemd) nothing is sent.
class SystemdNotifier : public QObject
{
    Q_OBJECT
public:
    explicit SystemdNotifier(QObject *parent = nullptr);

    // READY=1 with a status text; starts the watchdog's timer when the manager asked for one.
    // `station` may be null (no screen): then only the GUI thread is watched.
    void ready(QWidget *station, const QString &status);
    // STOPPING=1: the station ends on purpose.
    void stopping();

private:
    void beat();
    bool readingThreadAlive() const;

    QPointer<QWidget> m_station;
    QTimer m_timer;
    qint64 m_limitMs = 0; // the reading thread's stamp may be this old
};
