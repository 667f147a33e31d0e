#pragma once

#include "widgets/soundplayer.h"

#include <memory>

class QSoundEffect;

// The ring sound through Qt Multimedia: one QSoundEffect, so a new file replaces the one
// playing, and the desktop's beep otherwise. Made and used on the user-interface thread.
class SoundEffectPlayer final : public SoundPlayer {
public:
    SoundEffectPlayer();
    ~SoundEffectPlayer() override;

    void PlayFile(const QString& path, bool loop) override;
    void Beep() override;
    void StopAll() override;

private:
    // Made on first use: Qt Multimedia is not touched by a program that never rings.
    std::unique_ptr<QSoundEffect> effect;
};
