#include "conversation/panelines.h"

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
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 1;
}

} // namespace

void PaneLines::Append(QByteArrayView utf8) {
    if (utf8.size() == 2 && utf8[0] == '\r' && utf8[1] == '\n') {
        // The line break as the stream hands it over, once a line.
        const char lf = '\n';
        KeepLongLineAlone(text.size());
        text.append(&lf, 1);
        StartLine(text.size());
        return;
    }
    const char* data = utf8.data();
    qsizetype at = 0;
    const qsizetype size = utf8.size();
    while (at < size) {
        const void* found = std::memchr(data + at, '\r', size_t(size - at));
        const qsizetype stop = found ? static_cast<const char*>(found) - data : size;
        const qsizetype base = text.size();
        text.append(data + at, stop - at);
        // Line breaks of the piece just added.
        const char* added = text.data() + base;
        const char* end = added + (stop - at);
        for (const char* lf = added;
             (lf = static_cast<const char*>(std::memchr(lf, '\n', size_t(end - lf)))); ++lf) {
            const qsizetype position = base + (lf - added);
            KeepLongLineAlone(position);
            StartLine(position + 1);
        }
        at = stop + 1; // past the CR
    }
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
    return end - at == length ? end : at + 1;
}
