#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <mutex>

// The monitor log's lines on their way to the memo. Any thread adds lines; the memo's
// (GUI) thread takes them while someone looks at the memo. Until then a line only joins a
// bounded buffer (the newest lines are kept): no call to the GUI thread, no text layout.
// Every access holds the one lock for a few steps and nothing else happens under it, so
// neither side waits on the other's work.
class MonitorLog
{
public:
    struct Line
    {
        qint64 msecsSinceEpoch; // when it was issued
        QString text;
    };
    // What the memo is to do: clear itself if `clear`, then append `lines` in order.
    struct Batch
    {
        bool clear = false;
        std::deque<Line> lines;
    };

    // `wake` asks the GUI thread to take(); called outside the lock, at most once until the
    // next take(), and only while the memo is watched.
    MonitorLog(qsizetype capacity, std::function<void()> wake);

    void append(const QString &text); // any thread; dropped while not kept (setKept)
    void clear();                     // any thread; the memo's lines go too, in order

    // GUI thread. Kept: "Monitorar" is on; while it is off nothing is logged.
    void setKept(bool kept);

    // GUI thread. Watched: the memo is shown with "Monitorar" on, and takes lines as they
    // come; the caller takes what waits when it starts watching.
    void setWatched(bool watched);
    Batch take();          // empty while not watched
    Batch pending() const; // what waits for the memo, left in place

private:
    void wakeIfWatched(std::unique_lock<std::mutex> &lock);

    const qsizetype m_capacity;
    const std::function<void()> m_wake;
    mutable std::mutex m_lock;
    std::deque<Line> m_lines;
    bool m_clear = false; // the memo's lines predate a clear()
    bool m_kept = true;
    bool m_watched = false;
    bool m_woken = false; // a take() is due
};
