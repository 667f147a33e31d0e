#include "widgets/soundworker.h"

#include "widgets/eventsound.h"
#include "widgets/pulseplayback.h"
#include "widgets/ringfile.h"
#include "widgets/wavedecoder.h"

#include <pulse/mainloop.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// What the two threads share, under the mutex. The sound thread holds it too, so a thread
// left behind at exit never reads freed memory.
struct SoundWorker::Shared {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    std::function<void()> beepUnavailable;
    pa_mainloop* loop = nullptr; // set while the thread runs its loop
    // The file wanted: a new generation whenever PlayFile or StopAll is called.
    quint64 fileGeneration = 0;
    QString path;
    bool loopFile = false;
    bool beepWanted = false;
    bool cancelBeeps = false;
    bool quit = false;
    bool finished = false;
};

SoundWorker::SoundWorker(std::function<void()> beepUnavailable)
    : shared(std::make_shared<Shared>()) {
    shared->beepUnavailable = std::move(beepUnavailable);
    std::thread(&SoundWorker::Run, shared).detach();
}

SoundWorker::~SoundWorker() {
    std::unique_lock lock(shared->mutex);
    shared->beepUnavailable = nullptr;
    shared->quit = true;
    if (shared->loop)
        pa_mainloop_wakeup(shared->loop);
    shared->finishedChanged.wait_for(lock, std::chrono::milliseconds(kExitWaitMs),
                                     [this] { return shared->finished; });
}

void SoundWorker::PlayFile(const QString& path, bool loop) {
    std::lock_guard lock(shared->mutex);
    ++shared->fileGeneration;
    shared->path = path;
    shared->loopFile = loop;
    Wake();
}

void SoundWorker::Beep() {
    std::lock_guard lock(shared->mutex);
    shared->beepWanted = true;
    Wake();
}

void SoundWorker::StopAll() {
    std::lock_guard lock(shared->mutex);
    ++shared->fileGeneration;
    shared->path.clear();
    shared->beepWanted = false;
    shared->cancelBeeps = true;
    Wake();
}

// Called with the mutex held.
void SoundWorker::Wake() {
    if (shared->loop)
        pa_mainloop_wakeup(shared->loop);
}

void SoundWorker::Run(std::shared_ptr<Shared> shared) {
    {
        PulsePlayback playback;
        EventSound bell;
        quint64 fileDone = 0;
        {
            std::lock_guard lock(shared->mutex);
            shared->loop = playback.Loop();
        }
        for (;;) {
            QString path;
            bool loopFile = false;
            bool fileChanged = false;
            bool beep = false;
            bool cancelBeeps = false;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->quit)
                    break;
                if (shared->fileGeneration != fileDone) {
                    fileDone = shared->fileGeneration;
                    fileChanged = true;
                    path = shared->path;
                    loopFile = shared->loopFile;
                }
                beep = std::exchange(shared->beepWanted, false);
                cancelBeeps = std::exchange(shared->cancelBeeps, false);
            }
            if (cancelBeeps)
                bell.Cancel();
            if (fileChanged) {
                std::unique_ptr<WaveDecoder> sound;
                if (!path.isEmpty()) {
                    if (std::optional<QByteArray> bytes = RingFile::Read(path)) {
                        sound = std::make_unique<WaveDecoder>(std::move(*bytes));
                        if (!sound->IsOpen())
                            sound.reset();
                    }
                }
                // A file that cannot be played still silences the one before it.
                playback.Play(std::move(sound), loopFile);
            }
            if (beep && !bell.Play()) {
                std::lock_guard lock(shared->mutex);
                if (shared->beepUnavailable)
                    shared->beepUnavailable();
            }
            playback.Iterate();
        }
        std::lock_guard lock(shared->mutex);
        shared->loop = nullptr;
    }
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->finishedChanged.notify_all();
}
