#include "widgets/soundeffectplayer.h"

#include "widgets/soundworker.h"

#include <QApplication>

SoundEffectPlayer::SoundEffectPlayer(std::function<void()> fallbackBeep)
    : fallbackBeep(fallbackBeep ? std::move(fallbackBeep) : [] { QApplication::beep(); }) {}

SoundEffectPlayer::~SoundEffectPlayer() = default;

void SoundEffectPlayer::PlayFile(const QString& path, bool loop) {
    Worker().PlayFile(path, loop);
}

void SoundEffectPlayer::Beep() {
    Worker().Beep();
}

void SoundEffectPlayer::StopAll() {
    if (worker)
        worker->StopAll();
}

SoundWorker& SoundEffectPlayer::Worker() {
    if (!worker) {
        worker = std::make_unique<SoundWorker>([this] {
            QMetaObject::invokeMethod(&fallbackTarget, fallbackBeep, Qt::QueuedConnection);
        });
    }
    return *worker;
}
