#pragma once

#include <QString>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

// The codes a barcode reader delivered that no box has taken yet, oldest first: a code read
// while the previous box is still being weighed waits for its own box. The screen keeps it,
// so that the codes outlive a run of the reading thread. Any thread; one lock.
class ReaderCodeQueue
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t capacity = 64; // beyond it the oldest code goes

    struct Code
    {
        QString text;
        Clock::time_point readAt;
    };

    // False when it equals the newest code waiting (the same label read twice).
    bool push(const QString &text);
    std::optional<Code> take();
    void putBack(const Code &code); // first in line again
    // Drops the codes read longer ago than `age`; how many were dropped.
    std::size_t dropOlderThan(Clock::duration age);
    std::size_t size() const;

private:
    mutable std::mutex m_lock;
    std::deque<Code> m_codes;
};
