/*
 * Checks the queue that holds reader codes until they are taken: first in, first out, with a way
 * to return a code to the front, no repeat of the last code waiting, and a fixed capacity.
 */
#include "ReaderCodeQueue.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

QStringList drain(ReaderCodeQueue &fila)
{
    QStringList codes;
    while (const auto code = fila.take())
        codes << code->text;
    return codes;
}

TEST(ReaderCodeQueue, CodesAreTakenInTheOrderRead_AndOnePutBackComesFirst)
{
    ReaderCodeQueue fila;
    EXPECT_TRUE(fila.push(QStringLiteral("A")));
    EXPECT_TRUE(fila.push(QStringLiteral("B")));
    const auto a = fila.take();
    ASSERT_TRUE(a);
    EXPECT_TRUE(fila.push(QStringLiteral("C")));
    // A goes back ahead of B although C arrived meanwhile, so a returned code keeps its turn.
    fila.putBack(*a);
    EXPECT_EQ(drain(fila), (QStringList{"A", "B", "C"}));
    EXPECT_FALSE(fila.take());
}

TEST(ReaderCodeQueue, TheSameLabelReadTwiceInARow_WaitsOnce)
{
    ReaderCodeQueue fila;
    EXPECT_TRUE(fila.push(QStringLiteral("A")));
    EXPECT_FALSE(fila.push(QStringLiteral("A")));
    EXPECT_TRUE(fila.push(QStringLiteral("B")));
    EXPECT_TRUE(fila.push(QStringLiteral("A"))); // another box's turn came between
    EXPECT_EQ(drain(fila), (QStringList{"A", "B", "A"}));
}

TEST(ReaderCodeQueue, BeyondItsCapacity_TheOldestCodeGoes)
{
    ReaderCodeQueue fila;
    // The loop runs capacity + 1 times, so "0" is pushed out and "1" becomes the oldest.
    for (std::size_t i = 0; i <= ReaderCodeQueue::capacity; ++i)
        fila.push(QString::number(i));
    EXPECT_EQ(fila.size(), ReaderCodeQueue::capacity);
    EXPECT_EQ(fila.take()->text, QStringLiteral("1"));
    // Nothing here is an hour old, so nothing is dropped.
    EXPECT_EQ(fila.dropOlderThan(std::chrono::hours(1)), 0u);
    EXPECT_EQ(fila.size(), ReaderCodeQueue::capacity - 1);
}

} // namespace
