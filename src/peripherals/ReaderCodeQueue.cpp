/*
 * Holds timestamped texts in a locked deque: push adds at the back, take removes from the front,
 * and putBack returns a taken code there with its original time, so dropOlderThan still judges it
 * by when it was read.
 */
#include "ReaderCodeQueue.h"

#include <algorithm>

bool ReaderCodeQueue::push(const QString &text)
{
    Code code{text, Clock::now()};
    std::scoped_lock lock(m_lock);
    // Only the newest code is compared: A, B, A all wait, while A, A waits once.
    if (!m_codes.empty() && m_codes.back().text == text)
        return false;
    if (m_codes.size() >= capacity)
        m_codes.pop_front();
    m_codes.push_back(std::move(code));
    return true;
}

std::optional<ReaderCodeQueue::Code> ReaderCodeQueue::take()
{
    std::scoped_lock lock(m_lock);
    if (m_codes.empty())
        return std::nullopt;
    Code code = std::move(m_codes.front());
    m_codes.pop_front();
    return code;
}

void ReaderCodeQueue::putBack(const Code &code)
{
    std::scoped_lock lock(m_lock);
    m_codes.push_front(code);
    // When over capacity the newest code goes, so that the returned one stays first.
    if (m_codes.size() > capacity)
        m_codes.pop_back();
}

std::size_t ReaderCodeQueue::dropOlderThan(Clock::duration age)
{
    const Clock::time_point limit = Clock::now() - age;
    std::scoped_lock lock(m_lock);
    const auto old = std::remove_if(m_codes.begin(), m_codes.end(),
                                    [&](const Code &c) { return c.readAt < limit; });
    const auto dropped = std::size_t(std::distance(old, m_codes.end()));
    m_codes.erase(old, m_codes.end());
    return dropped;
}

std::size_t ReaderCodeQueue::size() const
{
    std::scoped_lock lock(m_lock);
    return m_codes.size();
}
