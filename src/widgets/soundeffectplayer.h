#pragma once

#include "widgets/soundplayer.h"

#include <QObject>

#include <functional>
#include <memory>

class SoundWorker;

// The ring sound and the beeps, played on the sound thread (SoundWorker): a file through the
// sound server, a beep as the desktop's event sound, and where no event sound can play the
// fallback (the X bell) on this thread. Made and used on the user-interface thread; no call
// ever waits for the sound system.
class SoundEffectPlayer final : public SoundPlayer {
public:
    // fallbackBeep sounds when the desktop's event sound cannot; QApplication::beep unless
    // given.
    explicit SoundEffectPlayer(std::function<void()> fallbackBeep = {});
    ~SoundEffectPlayer() override;

    void PlayFile(const QString& path, bool loop) override;
    void Beep() override;
    void StopAll() override;

private:
    SoundWorker& Worker();

    std::function<void()> fallbackBeep;
    // Receives the fallback from the sound thread; goes after the worker, which stops calling.
    QObject fallbackTarget;
    // Made on first use: a program that never sounds starts no thread.
    std::unique_ptr<SoundWorker> worker;
};
