#include "widgets/wavedecoder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// A writer that could not seek back leaves 0 as the data length; libsndfile then finds no
// frames. Such a file's data runs to its end, as the desktop's players take it.
bool FillInDataLength(QByteArray& bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (bytes.mid(at, 4) == "data") {
            const qsizetype rest = bytes.size() - at - 8;
            if (size != 0 || rest <= 0)
                return false;
            qToLittleEndian(quint32(std::min<qsizetype>(rest, 0xFFFFFFF0)), bytes.data() + at + 4);
            qToLittleEndian(quint32(std::min<qsizetype>(bytes.size() - 8, 0xFFFFFFF0)),
                            bytes.data() + 4);
            return true;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

} // namespace

WaveDecoder::WaveDecoder(QByteArray bytes) : bytes(std::move(bytes)) {
    Open();
    if ((!file || info.frames == 0) && FillInDataLength(this->bytes)) {
        if (file)
            sf_close(file);
        position = 0;
        Open();
    }
    if (file && (info.channels <= 0 || info.samplerate <= 0)) {
        sf_close(file);
        file = nullptr;
    }
}

void WaveDecoder::Open() {
    info = SF_INFO{};
    SF_VIRTUAL_IO io{&WaveDecoder::Length, &WaveDecoder::Seek, &WaveDecoder::ReadBytes,
                     &WaveDecoder::WriteBytes, &WaveDecoder::Tell};
    file = sf_open_virtual(&io, SFM_READ, &info, this);
}

WaveDecoder::~WaveDecoder() {
    if (file)
        sf_close(file);
}

qint64 WaveDecoder::Read(float* out, qint64 frames) {
    if (!file || frames <= 0)
        return 0;
    return sf_readf_float(file, out, frames);
}

bool WaveDecoder::Rewind() {
    return file && sf_seek(file, 0, SEEK_SET) == 0;
}

sf_count_t WaveDecoder::Length(void* self) {
    return static_cast<WaveDecoder*>(self)->bytes.size();
}

sf_count_t WaveDecoder::Seek(sf_count_t offset, int whence, void* self) {
    auto* decoder = static_cast<WaveDecoder*>(self);
    const sf_count_t size = decoder->bytes.size();
    sf_count_t target = offset;
    if (whence == SEEK_CUR)
        target += decoder->position;
    else if (whence == SEEK_END)
        target += size;
    if (target < 0 || target > size)
        return -1;
    decoder->position = target;
    return target;
}

sf_count_t WaveDecoder::ReadBytes(void* out, sf_count_t count, void* self) {
    auto* decoder = static_cast<WaveDecoder*>(self);
    const sf_count_t left = decoder->bytes.size() - decoder->position;
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, std::max<sf_count_t>(left, 0));
    std::memcpy(out, decoder->bytes.constData() + decoder->position, size_t(n));
    decoder->position += n;
    return n;
}

sf_count_t WaveDecoder::WriteBytes(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t WaveDecoder::Tell(void* self) {
    return static_cast<WaveDecoder*>(self)->position;
}
