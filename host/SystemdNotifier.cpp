#include "SystemdNotifier.h"

#include <QMetaObject>
#include <QtGlobal>
#include <systemd/sd-daemon.h>

SystemdNotifier::SystemdNotifier(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &SystemdNotifier::beat);
}

void SystemdNotifier::ready(QWidget *station, const QString &status)
{
    if (qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
        return;
    m_station = station;
    const QByteArray message = "READY=1\nSTATUS=" + status.toUtf8();
    sd_notify(0, message.constData());
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return;
    const qint64 halfMs = std::max<qint64>(1, qint64(usec / 2000));
    m_limitMs = halfMs;
    m_timer.start(int(std::min<qint64>(halfMs, 24 * 3600 * 1000)));
    beat();
}

void SystemdNotifier::stopping()
{
    m_timer.stop();
    if (!qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
        sd_notify(0, "STOPPING=1");
}

// On the GUI thread: that it runs at all is the GUI thread's progress.
void SystemdNotifier::beat()
{
    if (readingThreadAlive())
        sd_notify(0, "WATCHDOG=1");
}

bool SystemdNotifier::readingThreadAlive() const
{
    if (!m_station)
        return true;
    qint64 age = -1;
    // The screen's code is not linked into the host: the method is found by its name.
    if (!QMetaObject::invokeMethod(m_station, "idadeSinalLeitura", Qt::DirectConnection,
                                   Q_RETURN_ARG(qint64, age)))
        return true;                    // a screen without a reading thread to watch
    return age < 0 || age <= m_limitMs; // < 0: no reading thread runs now
}
