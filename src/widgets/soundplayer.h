#pragma once

#include <QString>

// The ring sound, as the dialogs see it. Sound is one process-wide channel: a new file takes
// the place of whatever was playing, and StopAll silences everything at once. The widgets
// play on a sound thread (SoundEffectPlayer); tests record what would have sounded.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Plays a wave file asynchronously, once or until StopAll when loop is set.
    virtual void PlayFile(const QString& path, bool loop) = 0;
    // The system's exclamation beep.
    virtual void Beep() = 0;
    // Stops every sound the program is playing.
    virtual void StopAll() = 0;
};
