#pragma once

#include <QString>
#include <functional>

// Sounds of the station. The default player plays a WAV file through Qt Multimedia's
// sound effect, and sounds the system beep instead when it is given no file, the file is
// missing or unreadable, or the machine has no audio output. The player is replaceable so
// that a test, which cannot hear a sound, can put its own in place.
//
// The player receives the file to play, or an empty text for the plain system beep.
using SoundPlayer = std::function<void(const QString &file)>;

// Plays through the current player; every failure of the player is ignored.
void playSound(const QString &file);
void systemBeep(); // playSound({})

// Replaces the player and returns the previous one; an empty player restores the default.
SoundPlayer setSoundPlayer(SoundPlayer player);

// Whether the default player would play `file` itself rather than beep: the file exists
// and an audio output is there to play it on.
bool canPlaySoundFile(const QString &file);
