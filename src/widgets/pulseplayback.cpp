#include "widgets/pulseplayback.h"

#include "widgets/wavedecoder.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

PulsePlayback::PulsePlayback() : mainloop(pa_mainloop_new()) {}

PulsePlayback::~PulsePlayback() {
    DropStream();
    DropContext();
    pa_mainloop_free(mainloop);
}

void PulsePlayback::Play(std::unique_ptr<WaveDecoder> next, bool repeat) {
    DropStream();
    if (contextGone) {
        contextGone = false;
        DropContext();
    }
    sound = std::move(next);
    loop = repeat;
    if (!sound)
        return;
    if (!context)
        Connect();
    else if (pa_context_get_state(context) == PA_CONTEXT_READY)
        StartStream();
    // Still connecting: the stream starts once the server is ready.
}

void PulsePlayback::Stop() {
    DropStream();
    sound.reset();
}

void PulsePlayback::Iterate() {
    TidyUp();
    pa_mainloop_iterate(mainloop, 1, nullptr);
    TidyUp();
}

void PulsePlayback::TidyUp() {
    if (streamDone) {
        streamDone = false;
        DropStream();
        sound.reset();
    }
    if (contextGone) {
        contextGone = false;
        // No retry: a server that is down or hung is asked again by the next sound only.
        DropStream();
        DropContext();
        sound.reset();
    }
}

void PulsePlayback::Connect() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kestrova!");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "kestrova");
    context = pa_context_new_with_proplist(pa_mainloop_get_api(mainloop), "Kestrova!", properties);
    pa_proplist_free(properties);
    if (!context) {
        sound.reset();
        return;
    }
    pa_context_set_state_callback(context, &PulsePlayback::OnContextState, this);
    // Never start a sound server of our own.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        contextGone = true;
}

void PulsePlayback::StartStream() {
    if (!sound || stream)
        return;
    pa_sample_spec format{PA_SAMPLE_FLOAT32NE, uint32_t(sound->SampleRate()),
                          uint8_t(sound->Channels())};
    pa_channel_map map;
    if (sound->Channels() < 0 || sound->Channels() > int(PA_CHANNELS_MAX) ||
        !pa_sample_spec_valid(&format) ||
        !pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_WAVEEX)) {
        sound.reset();
        return;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    stream = pa_stream_new_with_proplist(context, "Ring", &format, &map, properties);
    pa_proplist_free(properties);
    if (!stream) {
        sound.reset();
        return;
    }
    draining = false;
    pa_stream_set_state_callback(stream, &PulsePlayback::OnStreamState, this);
    pa_stream_set_write_callback(stream, &PulsePlayback::OnWritable, this);
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0)
        streamDone = true;
}

void PulsePlayback::DropStream() {
    if (!stream)
        return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    // Disconnecting drops what the server still holds: the sound stops at once.
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
    draining = false;
}

void PulsePlayback::DropContext() {
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

void PulsePlayback::Fill(size_t bytes) {
    const size_t frameBytes = pa_frame_size(pa_stream_get_sample_spec(stream));
    while (bytes >= frameBytes && !draining) {
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data || size < frameBytes)
            return;
        size = std::min(size, bytes);
        const qint64 frames = qint64(size / frameBytes);
        const size_t channels = size_t(sound->Channels());
        auto* out = static_cast<float*>(data);
        qint64 got = 0;
        // A looping sound fills the whole buffer, however short it is; one that gives nothing
        // even from its start ends the loop.
        while (got < frames) {
            const qint64 n = sound->Read(out + size_t(got) * channels, frames - got);
            if (n > 0) {
                got += n;
                continue;
            }
            if (!loop || !sound->Rewind() || sound->Read(out + size_t(got) * channels, 1) != 1)
                break;
            got += 1;
        }
        if (got <= 0) {
            pa_stream_cancel_write(stream);
            // Played once: the stream goes only when the server has played its last sample.
            draining = true;
            pa_operation* drain = pa_stream_drain(stream, &PulsePlayback::OnDrained, this);
            if (drain)
                pa_operation_unref(drain);
            else
                streamDone = true;
            return;
        }
        const size_t written = size_t(got) * frameBytes;
        if (pa_stream_write(stream, data, written, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= written;
    }
}

void PulsePlayback::OnContextState(pa_context* context, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        playback->StartStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        playback->contextGone = true;
        break;
    default:
        break;
    }
}

void PulsePlayback::OnStreamState(pa_stream* stream, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (stream == playback->stream && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
        playback->streamDone = true;
}

void PulsePlayback::OnWritable(pa_stream* stream, size_t bytes, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    if (stream == playback->stream && playback->sound)
        playback->Fill(bytes);
}

void PulsePlayback::OnDrained(pa_stream* stream, int, void* self) {
    auto* playback = static_cast<PulsePlayback*>(self);
    // A drain of a stream already replaced is no news.
    if (stream == playback->stream)
        playback->streamDone = true;
}
