#include "Sound.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {

// One effect for the process, kept while it plays; a new sound replaces the one playing.
QSoundEffect *soundEffect()
{
    static QPointer<QSoundEffect> effect;
    if (!effect) {
        effect = new QSoundEffect(qApp);
        // A file the effect cannot decode still owes the operator a sound.
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [] {
            if (effect->status() == QSoundEffect::Error)
                QApplication::beep();
        });
    }
    return effect;
}

void defaultPlayer(const QString &file)
{
    if (!qApp || !canPlaySoundFile(file)) {
        QApplication::beep();
        return;
    }
    QSoundEffect *effect = soundEffect();
    effect->stop();
    effect->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    effect->play(); // starts once the file has loaded
}

SoundPlayer &currentPlayer()
{
    static SoundPlayer player = defaultPlayer;
    return player;
}

} // namespace

bool canPlaySoundFile(const QString &file)
{
    return !file.isEmpty() && QFileInfo(file).isFile() && !QMediaDevices::audioOutputs().isEmpty();
}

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
