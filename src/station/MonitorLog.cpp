/*
 * Buffers log lines from several threads and hands them over in batches. An append or clear
 * changes the buffer under the lock, then calls the wake function if the log is watched and no
 * wake is outstanding. The take that follows swaps the whole buffer out and allows the next wake.
 */
#include "MonitorLog.h"

#include <QDateTime>
#include <utility>

MonitorLog::MonitorLog(qsizetype capacity, std::function<void()> wake)
    : m_capacity(capacity), m_wake(std::move(wake))
{
}

void MonitorLog::append(const QString &text)
{
    // Stamped before waiting for the lock, so contention does not delay the time; lines from two
    // threads may therefore be queued with stamps slightly out of order.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::unique_lock lock(m_lock);
    if (!m_kept)
        return;
    if (qsizetype(m_lines.size()) == m_capacity)
        m_lines.pop_front();
    m_lines.push_back({now, text});
    wakeIfWatched(lock);
}

void MonitorLog::clear()
{
    std::unique_lock lock(m_lock);
    m_lines.clear();
    // Lines already taken can't be removed here, so the flag travels with the next batch, ahead of
    // lines added later.
    m_clear = true;
    wakeIfWatched(lock);
}

void MonitorLog::wakeIfWatched(std::unique_lock<std::mutex> &lock)
{
    if (!m_watched || m_woken)
        return;
    m_woken = true;
    // The mutex is not recursive, so a wake function that called take() directly would deadlock if
    // the lock were still held.
    lock.unlock();
    m_wake();
}

void MonitorLog::setKept(bool kept)
{
    std::scoped_lock lock(m_lock);
    m_kept = kept;
}

void MonitorLog::setWatched(bool watched)
{
    std::scoped_lock lock(m_lock);
    m_watched = watched;
}

MonitorLog::Batch MonitorLog::take()
{
    Batch batch; // swapped in under the lock: nothing is copied or freed while it is held
    std::scoped_lock lock(m_lock);
    // Reset even when not watched; otherwise a wake answered after watching ended would block all
    // later ones.
    m_woken = false;
    if (!m_watched)
        return batch;
    std::swap(batch.clear, m_clear);
    batch.lines.swap(m_lines);
    return batch;
}

MonitorLog::Batch MonitorLog::pending() const
{
    std::scoped_lock lock(m_lock);
    return {m_clear, m_lines};
}
