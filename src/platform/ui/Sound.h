#pragma once

#include <QString>
#include <functional>

// Sounds of the station. No audio library is part of the platform, so the default player
// sounds the system beep whether or not it is given a file; the player is replaceable so
// that a deployment (or a test, which cannot hear a beep) can put its own in place.
//
// The player receives the file to play, or an empty text for the plain system beep.
using SoundPlayer = std::function<void(const QString &file)>;

// Plays through the current player; every failure of the player is ignored.
void playSound(const QString &file);
void systemBeep(); // playSound({})

// Replaces the player and returns the previous one; an empty player restores the default.
SoundPlayer setSoundPlayer(SoundPlayer player);
