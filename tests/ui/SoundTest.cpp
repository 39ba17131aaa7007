#include "Sound.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(Sound, PlayerReceivesTheFileOrAnEmptyTextForTheBeep)
{
    QStringList played;
    setSoundPlayer([&](const QString &file) { played << file; });

    playSound(QStringLiteral("/tmp/erro.wav"));
    systemBeep();

    setSoundPlayer({});
    EXPECT_EQ(played, (QStringList{QStringLiteral("/tmp/erro.wav"), QString()}));
}

TEST(Sound, AFailingPlayerIsIgnored)
{
    setSoundPlayer([](const QString &) { throw std::runtime_error("no audio device"); });
    EXPECT_NO_THROW(systemBeep());
    setSoundPlayer({});
}

} // namespace
