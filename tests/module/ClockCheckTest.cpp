/*
 * Pins the tolerance between the local clock and the server's: up to three hours either way,
 * judged by the date and time each one shows.
 */
#include "ClockCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerClockAgrees, WithinThreeHoursEitherWay_ExactlyThreeHoursIncluded)
{
    // At 01:30, three hours back is 22:30 of the day before, so the negative rows also cross a
    // date.
    const QDateTime server(QDate(2026, 12, 15), QTime(1, 30, 0));
    const qint64 hours3 = 3 * 3600;
    const struct
    {
        qint64 localMinusServerSecs;
        qint64 extraMsecs;
        bool agrees;
    } cases[] = {
        {0, 0, true},
        {hours3, 0, true},  // local 3 h ahead, across midnight backwards for the server
        {-hours3, 0, true}, // local 3 h behind, the day before
        {hours3 + 1, 0, false},
        {-hours3 - 1, 0, false},
        {hours3, 1, false}, // one millisecond is enough
        {-hours3, -1, false},
        {hours3 - 1, 999, true},
    };
    for (const auto &c : cases) {
        const QDateTime local = server.addSecs(c.localMinusServerSecs).addMSecs(c.extraMsecs);
        EXPECT_EQ(serverClockAgrees(server, local), c.agrees)
            << "local - server = " << c.localMinusServerSecs << " s " << c.extraMsecs << " ms";
    }
}

// 10:00 and 13:00 read three hours apart. Comparing them as instants would make the result depend
// on the time zone of the machine running the test.
TEST(ServerClockAgrees, ComparesTheClocksAsTheyRead_WhateverTheirZones)
{
    const QDateTime server(QDate(2026, 12, 15), QTime(10, 0, 0), Qt::LocalTime);
    const QDateTime local(QDate(2026, 12, 15), QTime(13, 0, 0), Qt::UTC);
    EXPECT_TRUE(serverClockAgrees(server, local));
    EXPECT_FALSE(serverClockAgrees(server, local.addSecs(1)));
}

} // namespace
