#pragma once

#include <QString>

#include <functional>
#include <memory>

// The sound thread: plays the ring sound and the beeps where no wait for the sound system (a
// server that never answers, one that cannot be reached, a file that will not open) can reach
// the event loop. The calls only note what is wanted and wake the thread; what it has not
// carried out yet, a newer call replaces, so a flood of calls never queues up.
class SoundWorker {
public:
    // How long the destructor waits for the thread; a thread still held up by the sound
    // system is left to end with the process.
    static constexpr int kExitWaitMs = 1000;

    // beepUnavailable runs on the sound thread when a beep finds no event sound to play.
    explicit SoundWorker(std::function<void()> beepUnavailable);
    ~SoundWorker();
    SoundWorker(const SoundWorker&) = delete;
    SoundWorker& operator=(const SoundWorker&) = delete;

    // In place of whatever file is playing: once, or until StopAll when loop is set.
    void PlayFile(const QString& path, bool loop);
    void Beep();
    // Stops the file and the beeps.
    void StopAll();

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);
    void Wake();

    std::shared_ptr<Shared> shared;
};
