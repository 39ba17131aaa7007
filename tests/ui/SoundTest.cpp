/*
 * Tests sound playback first with a replaceable player, then with the default one. The player is
 * shared state, so tests that install their own put the default back with an empty function. The
 * default player's tests write a small WAV file into a temporary folder and also hold on machines
 * without audio output.
 */
#include "Sound.h"

#include <QAudioDevice>
#include <QDataStream>
#include <QFile>
#include <QMediaDevices>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(Sound, PlayerReceivesTheFileOrAnEmptyTextForTheBeep)
{
    QStringList played;
    setSoundPlayer([&](const QString &file) { played << file; });

    playSound(QStringLiteral("/tmp/erro.wav"));
    systemBeep();

    // The player refers to the local list, so it must go before the list does.
    setSoundPlayer({});
    EXPECT_EQ(played, (QStringList{QStringLiteral("/tmp/erro.wav"), QString()}));
}

TEST(Sound, AFailingPlayerIsIgnored)
{
    setSoundPlayer([](const QString &) { throw std::runtime_error("no audio device"); });
    EXPECT_NO_THROW(systemBeep());
    setSoundPlayer({});
}

// A short, silent PCM WAV file, as a station's sound file would be.
void writeWave(const QString &path)
{
    const quint32 samples = 800;
    QFile file(path);
    // A failed open leaves only this helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus 800 * 2 data bytes
    // gives 1636.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // PCM, mono, 8000 Hz, 16 bits: 2 bytes per frame and 16000 per second, so 800 samples last 0.1
    // s.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
}

TEST(Sound, TheDefaultPlayerPlaysAFileOnlyWhenItExistsAndThereIsAnOutput)
{
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("Erro.wav"));
    EXPECT_FALSE(canPlaySoundFile(wave)); // not written yet
    EXPECT_FALSE(canPlaySoundFile(QString()));
    writeWave(wave);
    // The expected answer follows the machine: true with an output device, false without one.
    EXPECT_EQ(canPlaySoundFile(wave), !QMediaDevices::audioOutputs().isEmpty());
    EXPECT_FALSE(canPlaySoundFile(dir.path())); // a folder is no sound
}

TEST(Sound, TheDefaultPlayerTakesAFileAndTheBeepWithoutFailing)
{
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("Erro.wav"));
    writeWave(wave);
    EXPECT_NO_THROW(playSound(wave));
    EXPECT_NO_THROW(playSound(dir.filePath(QStringLiteral("nada.wav"))));
    EXPECT_NO_THROW(systemBeep());
}

} // namespace
