/*
 * Checks the text slots through which one thread hands readings to another: set replaces, take
 * reads and empties, clear empties, and the slots do not disturb each other. The last test shares
 * one slot between a writer and a reader running at the same time.
 */
#include "ReceptionSlots.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(ReceptionSlots, SetReplacesTakeEmptiesClearEmpties)
{
    ReceptionSlots recepcao;
    recepcao.set(ReceptionSlots::vRetornoComPortLeitor, QStringLiteral("primeiro"));
    recepcao.set(ReceptionSlots::vRetornoComPortLeitor, QStringLiteral("segundo"));
    EXPECT_EQ(recepcao.value(ReceptionSlots::vRetornoComPortLeitor), QStringLiteral("segundo"));
    EXPECT_EQ(recepcao.take(ReceptionSlots::vRetornoComPortLeitor), QStringLiteral("segundo"));
    EXPECT_TRUE(recepcao.value(ReceptionSlots::vRetornoComPortLeitor).isEmpty());

    recepcao.set(ReceptionSlots::vControleValor, QStringLiteral("200"));
    recepcao.clear(ReceptionSlots::vControleValor);
    EXPECT_TRUE(recepcao.value(ReceptionSlots::vControleValor).isEmpty());
}

TEST(ReceptionSlots, EachSlotKeepsItsOwnText)
{
    ReceptionSlots recepcao;
    // All slots are filled before the first is read, so a write landing in a neighbour's slot
    // shows in the second loop.
    for (int s = 0; s < ReceptionSlots::SlotCount; ++s)
        recepcao.set(ReceptionSlots::Slot(s), QString::number(s));
    for (int s = 0; s < ReceptionSlots::SlotCount; ++s)
        EXPECT_EQ(recepcao.value(ReceptionSlots::Slot(s)), QString::number(s));
}

// A writer replaces the slot with whole texts of one repeated character while a reader
// takes them: every text read must be one the writer wrote, never a mix of two.
TEST(ReceptionSlots, ReaderOnAnotherThreadSeesOnlyWholeTexts)
{
    ReceptionSlots recepcao;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Successive texts differ in both letter and length: 64 of 'a', then 65 of 'b', up to 263
        // characters before the length starts again.
        for (int i = 0; i < 20000; ++i)
            recepcao.set(ReceptionSlots::vRetornossServerAutomatizacao,
                         QString(64 + i % 200, QChar(u'a' + i % 26)));
        done = true;
    });
    int seen = 0;
    // done alone must not end the loop: the last text may still be in the slot when the flag is
    // seen.
    while (!done || !recepcao.value(ReceptionSlots::vRetornossServerAutomatizacao).isEmpty()) {
        const QString text = recepcao.take(ReceptionSlots::vRetornossServerAutomatizacao);
        if (text.isEmpty())
            continue;
        ++seen;
        ASSERT_GE(text.size(), 64);
        ASSERT_EQ(text.count(text.front()), text.size()) << text.toStdString();
    }
    writer.join();
    EXPECT_GT(seen, 0);
}

} // namespace
