#include "conversation/panelines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

bool IsContinuation(char byte) {
    return (uchar(byte) & 0xC0) == 0x80;
}

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

// The length a lead byte announces; 1 for anything that leads no sequence.
int SequenceLength(char byte) {
    const auto b = uchar(byte);
    // C0, C1 and F5 upwards never occur in valid UTF-8, so they count as single stray bytes.
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 1;
}

// The first CR or LF in [at, size), or size. Runs are short (a line or less) most of the time,
// where a library call costs more than the scan.
qsizetype FindBreak(const char* data, qsizetype at, qsizetype size) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (mask != 0)
            return at + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; at < size; ++at) {
        if (data[at] == '\r' || data[at] == '\n')
            return at;
    }
    return size;
}

} // namespace

void PaneLines::Append(QByteArrayView utf8) {
    const char* data = utf8.data();
    const qsizetype size = utf8.size();
    // The bytes from copyFrom to the break being looked at are copied in one go when the next
    // CR (or the end) comes; the index needs only the positions they will have.
    qsizetype copyFrom = 0;
    for (qsizetype at = 0;;) {
        const qsizetype stop = FindBreak(data, at, size);
        if (stop == size)
            break;
        if (data[stop] == '\r') {
            // A CR shows nothing.
            text.append(data + copyFrom, stop - copyFrom);
            copyFrom = stop + 1;
        } else {
            const qsizetype feedAt = text.size() + (stop - copyFrom);
            KeepLongLineAlone(feedAt);
            StartLine(feedAt + 1);
        }
        at = stop + 1;
    }
    text.append(data + copyFrom, size - copyFrom);
    KeepLongLineAlone(text.size());
}

void PaneLines::KeepLongLineAlone(qsizetype end) {
    if (end - lastStart >= kBlockBytes && blocks.back().firstLine != lineCount - 1)
        blocks.push_back({lastStart, lineCount - 1});
}

void PaneLines::StartLine(qsizetype at) {
    const Block& block = blocks.back();
    if (lineCount - block.firstLine >= kBlockLines || at - block.start > kBlockBytes)
        blocks.push_back({at, lineCount});
    ++lineCount;
    lastStart = at;
}

void PaneLines::TruncateTo(qsizetype size) {
    text.resize(size);
    // Lines that started after the new end go, and blocks they began with them.
    while (lineCount > 1 && lastStart > size) {
        if (blocks.back().firstLine == lineCount - 1)
            blocks.pop_back();
        --lineCount;
        lastStart = FindLineStart(lineCount - 1);
    }
}

void PaneLines::EraseLastCharacter() {
    if (text.empty())
        return;
    TruncateTo(PreviousCharacter(text.size()));
}

void PaneLines::KillLine() {
    TruncateTo(lastStart);
}

void PaneLines::EraseWord() {
    const qsizetype start = lastStart;
    const char* data = text.data();
    qsizetype at = text.size();
    while (at > start && IsBlank(data[at - 1]))
        --at;
    while (at > start && !IsBlank(data[at - 1]))
        --at;
    TruncateTo(at);
}

qsizetype PaneLines::BlockOfLine(qsizetype line) const {
    const auto it = std::upper_bound(blocks.begin(), blocks.end(), line,
                                     [](qsizetype l, const Block& b) { return l < b.firstLine; });
    return qsizetype(it - blocks.begin()) - 1;
}

qsizetype PaneLines::EndOfLineAt(qsizetype start) const {
    if (start >= text.size())
        return text.size();
#if defined(__SSE2__)
    // Most lines are short (a talk line is at most 80 columns): the first 128 bytes without a
    // library call.
    const char* data = text.data();
    const __m128i lf = _mm_set1_epi8('\n');
    const qsizetype near = std::min(text.size(), start + 128);
    qsizetype at = start;
    for (; at + 16 <= near; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf));
        if (mask != 0)
            return at + __builtin_ctz(unsigned(mask));
    }
    start = at;
#endif
    const void* found = std::memchr(text.data() + start, '\n', size_t(text.size() - start));
    return found ? static_cast<const char*>(found) - text.data() : text.size();
}

qsizetype PaneLines::LineStart(qsizetype line) const {
    return line >= lineCount - 1 ? lastStart : FindLineStart(line);
}

qsizetype PaneLines::FindLineStart(qsizetype line) const {
    const Block& block = blocks[BlockOfLine(line)];
    // Within a block: a few kilobytes at most.
    qsizetype at = block.start;
    for (qsizetype skip = line - block.firstLine; skip > 0; --skip)
        at = EndOfLineAt(at) + 1;
    return at;
}

qsizetype PaneLines::LineEnd(qsizetype line) const {
    if (line >= lineCount - 1)
        return text.size();
    if (line + 1 == lineCount - 1)
        return lastStart - 1;
    const qsizetype block = BlockOfLine(line);
    // A long line is alone in its block; the next one starts the next block.
    if (block + 1 < blocks.size() && blocks[block + 1].firstLine == line + 1)
        return blocks[block + 1].start - 1;
    return EndOfLineAt(LineStart(line));
}

qsizetype PaneLines::LineOf(qsizetype at) const {
    if (at >= lastStart)
        return lineCount - 1;
    const auto it = std::upper_bound(blocks.begin(), blocks.end(), at,
                                     [](qsizetype a, const Block& b) { return a < b.start; });
    const qsizetype block = qsizetype(it - blocks.begin()) - 1;
    const Block& found = blocks[block];
    if (BlockEndLine(block) - found.firstLine == 1)
        return found.firstLine;
    return found.firstLine +
           qsizetype(std::count(text.data() + found.start, text.data() + at, '\n'));
}

QByteArray PaneLines::CrLfText() const {
    QByteArray bytes;
    bytes.reserve(text.size() + lineCount - 1);
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = EndOfLineAt(at);
        bytes.append(text.data() + at, end - at);
        if (end == text.size())
            break;
        bytes.append("\r\n", 2);
        at = end + 1;
    }
    return bytes;
}

qsizetype PaneLines::PreviousCharacter(qsizetype at) const {
    if (at <= 0)
        return 0;
    const char* data = text.data();
    if (data[at - 1] == '\n')
        return at - 1;
    // Back over at most three continuation bytes to a lead byte that announces them all.
    qsizetype lead = at - 1;
    while (lead > 0 && at - lead < 4 && IsContinuation(data[lead]) && data[lead - 1] != '\n')
        --lead;
    // E2 82 without its third byte announces 3 but has 2, so just the 82 is taken.
    if (lead < at - 1 && SequenceLength(data[lead]) == at - lead)
        return lead;
    return at - 1;
}

qsizetype PaneLines::NextCharacter(qsizetype at) const {
    const qsizetype size = text.size();
    if (at >= size)
        return size;
    const int length = SequenceLength(text[at]);
    qsizetype end = at + 1;
    while (end < size && end - at < length && IsContinuation(text[end]))
        ++end;
    // A sequence cut short moves on by one byte, matching PreviousCharacter.
    return end - at == length ? end : at + 1;
}
