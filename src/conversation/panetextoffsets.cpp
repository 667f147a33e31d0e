#include "conversation/panetextoffsets.h"

#include <QByteArray>

#include <algorithm>

namespace {

// Bytes copied out of the store at a time.
constexpr qsizetype kChunk = 64 * 1024;

bool IsContinuation(char byte) {
    return (uchar(byte) & 0xC0) == 0x80;
}

// A character of four UTF-8 bytes is a surrogate pair in UTF-16.
int UnitsOfLead(char byte) {
    return uchar(byte) >= 0xF0 ? 2 : 1;
}

} // namespace

qsizetype PaneTextOffsets::Units(const PaneLines& lines, qsizetype from, qsizetype to) {
    qsizetype units = 0;
    for (qsizetype at = from; at < to; at += kChunk) {
        const QByteArray chunk = lines.Slice(at, std::min(to, at + kChunk));
        for (const char byte : chunk) {
            if (!IsContinuation(byte))
                units += UnitsOfLead(byte);
        }
    }
    return units;
}

qsizetype PaneTextOffsets::Utf16Offset(const PaneLines& lines, qsizetype at, qsizetype totalUnits) {
    at = std::clamp<qsizetype>(at, 0, lines.Size());
    if (at <= lines.Size() - at)
        return Units(lines, 0, at);
    return totalUnits - Units(lines, at, lines.Size());
}

qsizetype PaneTextOffsets::BytePosition(const PaneLines& lines, qsizetype offset,
                                        qsizetype totalUnits) {
    const qsizetype size = lines.Size();
    if (offset <= 0)
        return 0;
    if (offset >= totalUnits)
        return size;
    if (offset <= totalUnits - offset) {
        // Forward from the start: the character whose units reach past the offset.
        qsizetype counted = 0;
        for (qsizetype base = 0; base < size; base += kChunk) {
            const QByteArray chunk = lines.Slice(base, std::min(size, base + kChunk));
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                if (IsContinuation(chunk[i]))
                    continue;
                counted += UnitsOfLead(chunk[i]);
                if (counted > offset)
                    return base + i;
            }
        }
        return size;
    }
    // Back from the end: the character whose units, counted from the end, reach the offset.
    const qsizetype after = totalUnits - offset;
    qsizetype counted = 0;
    for (qsizetype end = size; end > 0; end -= kChunk) {
        const qsizetype base = std::max<qsizetype>(0, end - kChunk);
        const QByteArray chunk = lines.Slice(base, end);
        for (qsizetype i = chunk.size() - 1; i >= 0; --i) {
            if (IsContinuation(chunk[i]))
                continue;
            counted += UnitsOfLead(chunk[i]);
            if (counted >= after)
                return base + i;
        }
    }
    return 0;
}
