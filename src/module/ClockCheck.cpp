#include "ClockCheck.h"

namespace {

constexpr qint64 Tolerance = 3 * 60 * 60 * 1000; // 0.125 day in milliseconds

// Wall-clock readings as milliseconds on one scale, free of any zone's offset or
// daylight-saving jump.
qint64 wallClockMsecs(const QDateTime &dt)
{
    return QDateTime(dt.date(), dt.time(), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

bool serverClockAgrees(const QDateTime &server, const QDateTime &local)
{
    const qint64 difference = wallClockMsecs(server) - wallClockMsecs(local);
    return difference <= Tolerance && difference >= -Tolerance;
}
