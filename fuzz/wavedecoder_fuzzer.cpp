// Feeds arbitrary bytes to the ring sound's decoder as the sound thread hands it a file: every
// frame is read, and after a rewind as many frames come again.
#include "widgets/wavedecoder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
// A file of a few kilobytes may claim hours of sound: read only this much of it.
constexpr qint64 kMaxFrames = 1 << 16;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WaveDecoder decoder(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!decoder.IsOpen())
        return 0;
    if (decoder.Channels() <= 0 || decoder.SampleRate() <= 0)
        std::abort();
    // Only what the player would play: at most 32 channels.
    if (decoder.Channels() > 32)
        return 0;
    const size_t channels = size_t(decoder.Channels());
    auto readAll = [&](std::vector<float>& into) {
        std::vector<float> chunk(1024 * channels);
        while (qint64(into.size() / channels) < kMaxFrames) {
            const qint64 n = decoder.Read(chunk.data(), 1024);
            if (n < 0 || n > 1024)
                std::abort();
            if (n == 0)
                break;
            into.insert(into.end(), chunk.begin(), chunk.begin() + n * qint64(channels));
        }
    };
    std::vector<float> first;
    readAll(first);
    if (!decoder.Rewind())
        return 0;
    std::vector<float> second;
    readAll(second);
    // As many frames again (a lossy decoder such as MPEG's may give other values after a
    // seek, so only the count is the same).
    if (first.size() != second.size())
        std::abort();
    return 0;
}
