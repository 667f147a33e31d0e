/*
 * Converts a byte stream of uncertain encoding to valid UTF-8: well-formed sequences pass
 * unchanged, other bytes become Windows-1252 characters. Decode keeps an incomplete sequence in
 * held between calls until it is completed, contradicted or flushed. IsValidUtf8 applies the same
 * sequence rules without state, and LastCharacterLength measures the end of text that is already
 * valid.
 */
#include "talk/partytextdecoder.h"

#include "talk/textencoder.h"

#include <cstring>

namespace {

// Where the ASCII bytes from at on end, eight at a time while they last.
qsizetype SkipAscii(const uint8_t* data, qsizetype at, qsizetype size) {
    // The top bit of each of the eight bytes; a non-zero AND means one of them is not ASCII,
    // whatever the byte order. The loop below then finds which one, and also covers a tail shorter
    // than eight.
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    while (size - at >= 8) {
        uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        if (word & kHighBits)
            break;
        at += 8;
    }
    while (at < size && data[at] < 0x80)
        ++at;
    return at;
}

} // namespace

// Returns 0 for bytes that cannot start a sequence: continuation bytes, 0xC0 and 0xC1 (overlong
// forms) and 0xF5 upwards (beyond U+10FFFF).
int PartyTextDecoder::SequenceLength(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool PartyTextDecoder::FitsSecond(uint8_t lead, uint8_t byte) {
    // These leads narrow the second byte: 0xE0 and 0xF0 to exclude overlong forms, 0xED to exclude
    // surrogates (ED A0 80 would be U+D800), 0xF4 to stay within U+10FFFF.
    switch (lead) {
    case 0xE0:
        return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
        return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
        return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
        return byte >= 0x80 && byte <= 0x8F;
    default:
        return IsContinuation(byte);
    }
}

void PartyTextDecoder::AppendWindows1252(QByteArray& out, uint8_t byte) {
    TextEncoder::AppendUtf8(out, TextEncoder::FromWindows1252(byte));
}

void PartyTextDecoder::Flush(QByteArray& out) {
    for (uint8_t at = 0; at < heldCount; ++at)
        AppendWindows1252(out, held[at]);
    heldCount = 0;
    heldLength = 0;
}

void PartyTextDecoder::Decode(QByteArrayView bytes, QByteArray& out) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const uint8_t byte = data[at];
        if (heldCount > 0) {
            // E2 82 AC is held until the third byte and then appended whole. With E2 82 41, the
            // 0x41 does not fit, so E2 and 82 come out as two Windows-1252 characters, followed by
            // "A".
            const bool fits = heldCount == 1 ? FitsSecond(held[0], byte) : IsContinuation(byte);
            if (fits) {
                held[heldCount++] = byte;
                ++at;
                if (heldCount == heldLength) {
                    out.append(reinterpret_cast<const char*>(held.data()), heldCount);
                    heldCount = 0;
                }
                continue;
            }
            // Cut off: what was held never becomes a character; this byte starts afresh.
            Flush(out);
        }
        if (byte < 0x80) {
            const qsizetype end = SkipAscii(data, at + 1, size);
            out.append(bytes.sliced(at, end - at));
            at = end;
            continue;
        }
        const int length = SequenceLength(byte);
        if (length == 0) {
            AppendWindows1252(out, byte);
        } else {
            held[0] = byte;
            heldCount = 1;
            heldLength = uint8_t(length);
        }
        ++at;
    }
}

bool PartyTextDecoder::IsValidUtf8(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const uint8_t lead = data[at];
        if (lead < 0x80) {
            at = SkipAscii(data, at + 1, size);
            continue;
        }
        const int length = SequenceLength(lead);
        // The length test must precede the read of data[at + 1]. A sequence cut off at the end
        // counts as invalid, which sends the range to Decode, where its start can be held.
        if (length == 0 || size - at < length || !FitsSecond(lead, data[at + 1]))
            return false;
        for (int next = 2; next < length; ++next) {
            if (!IsContinuation(data[at + next]))
                return false;
        }
        at += length;
    }
    return true;
}

// Steps back over continuation bytes to the lead: "a" followed by C3 A9 gives 2. Empty input gives
// 0, and the result is a whole character only if the text is valid UTF-8.
qsizetype PartyTextDecoder::LastCharacterLength(QByteArrayView utf8) {
    const qsizetype size = utf8.size();
    qsizetype length = 0;
    while (length < size && length < 4) {
        ++length;
        if (!IsContinuation(uint8_t(utf8[size - length])))
            break;
    }
    return length;
}
