#pragma once

#include <QByteArray>

#include <sndfile.h>

// A sound file held in memory, decoded by libsndfile (every WAV encoding it knows, and the
// other formats it reads) into interleaved float frames.
class WaveDecoder {
public:
    explicit WaveDecoder(QByteArray bytes);
    ~WaveDecoder();
    WaveDecoder(const WaveDecoder&) = delete;
    WaveDecoder& operator=(const WaveDecoder&) = delete;

    // False when libsndfile could not make sense of the bytes.
    bool IsOpen() const { return file != nullptr; }
    int Channels() const { return info.channels; }
    int SampleRate() const { return info.samplerate; }

    // Reads up to frames frames (Channels() floats each); 0 at the end of the sound.
    qint64 Read(float* out, qint64 frames);
    // Back to the first frame, for a sound that loops.
    bool Rewind();

private:
    void Open();
    static sf_count_t Length(void* self);
    static sf_count_t Seek(sf_count_t offset, int whence, void* self);
    static sf_count_t ReadBytes(void* out, sf_count_t count, void* self);
    static sf_count_t WriteBytes(const void* in, sf_count_t count, void* self);
    static sf_count_t Tell(void* self);

    QByteArray bytes;
    sf_count_t position = 0;
    SF_INFO info{};
    SNDFILE* file = nullptr;
};
