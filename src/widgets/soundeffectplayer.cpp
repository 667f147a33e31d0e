/*
 * Plays wave files through one QSoundEffect that PlayFile creates and reuses, and StopAll
 * silences; Beep bypasses it.
 */
#include "widgets/soundeffectplayer.h"

#include <QApplication>
#include <QSoundEffect>
#include <QUrl>

SoundEffectPlayer::SoundEffectPlayer() = default;

SoundEffectPlayer::~SoundEffectPlayer() {
    if (effect)
        effect->stop();
}

void SoundEffectPlayer::PlayFile(const QString& path, bool loop) {
    if (!effect)
        effect = std::make_unique<QSoundEffect>();
    // The running sound ends before its source and loop count are replaced.
    effect->stop();
    effect->setSource(QUrl::fromLocalFile(path));
    effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
    // A source still loading starts playing as soon as it is loaded.
    effect->play();
}

void SoundEffectPlayer::Beep() {
    QApplication::beep();
}

void SoundEffectPlayer::StopAll() {
    // Null until the first PlayFile.
    if (effect)
        effect->stop();
}
