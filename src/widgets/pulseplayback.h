#pragma once

#include <memory>

struct pa_context;
struct pa_mainloop;
struct pa_stream;
class WaveDecoder;

// Plays one sound at a time on the PulseAudio server (PipeWire serves the same protocol)
// through the asynchronous API on a main loop of its own, so nothing here ever waits for the
// server: a server that never answers only leaves the sound unplayed. Lives on the sound
// thread; only Loop() is shared (pa_mainloop_wakeup may be called from any thread).
class PulsePlayback {
public:
    PulsePlayback();
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    pa_mainloop* Loop() const { return mainloop; }

    // Plays the sound in place of the one playing: once to its last sample, or again and
    // again when loop is set.
    void Play(std::unique_ptr<WaveDecoder> sound, bool loop);
    void Stop();
    // One turn of the main loop: waits until the server or a wake-up has something.
    void Iterate();

private:
    void Connect();
    void StartStream();
    void DropStream();
    void DropContext();
    void Fill(size_t bytes);
    // Acts on what the callbacks noted.
    void TidyUp();

    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnWritable(pa_stream* stream, size_t bytes, void* self);
    static void OnDrained(pa_stream* stream, int success, void* self);

    pa_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::unique_ptr<WaveDecoder> sound;
    bool loop = false;
    bool draining = false;
    // Set in callbacks, acted on after the turn, so no object is freed inside its own callback.
    bool contextGone = false;
    bool streamDone = false;
};
