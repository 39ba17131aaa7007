#pragma once

#include <QDateTime>

// Whether the server's clock and the local one agree within 0.125 day (3 hours either
// way; exactly 3 hours still agrees). Both are wall-clock times: they are compared as
// they read, as the operator would compare them.
bool serverClockAgrees(const QDateTime &server, const QDateTime &local);
