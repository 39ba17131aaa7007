#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

// Serves events until the condition holds; false when the deadline passed first.
inline bool waitUntil(const std::function<bool()> &condition, int deadlineMs = 5000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
