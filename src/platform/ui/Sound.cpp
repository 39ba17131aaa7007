#include "Sound.h"

#include <QApplication>

namespace {

void defaultPlayer(const QString &)
{
    QApplication::beep();
}

SoundPlayer &currentPlayer()
{
    static SoundPlayer player = defaultPlayer;
    return player;
}

} // namespace

void playSound(const QString &file)
{
    try {
        currentPlayer()(file);
    } catch (...) {
        // a sound is a courtesy: the station goes on without it
    }
}

void systemBeep()
{
    playSound({});
}

SoundPlayer setSoundPlayer(SoundPlayer player)
{
    SoundPlayer previous = std::move(currentPlayer());
    currentPlayer() = player ? std::move(player) : SoundPlayer(defaultPlayer);
    return previous;
}
