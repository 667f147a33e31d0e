/*
 * Keeps a pane's text and the table of its line starts in step while text is added or cut off at
 * the end. Append strips CRs and records a start after each LF; the erasing methods work out a new
 * size and leave both arrays to TruncateTo. The const methods find lines and characters from those
 * arrays alone.
 */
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
    // C0, C1 and F5 upwards never occur in valid UTF-8, so they count as single stray bytes.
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
    const char* data = utf8.data();
    qsizetype at = 0;
    const qsizetype size = utf8.size();
    while (at < size) {
        // Text is copied in whole pieces between CRs: "ab\r\ncd" goes in as "ab" and "\ncd", which
        // adds the line start 3.
        const void* found = std::memchr(data + at, '\r', size_t(size - at));
        const qsizetype stop = found ? static_cast<const char*>(found) - data : size;
        const qsizetype base = text.size();
        text.append(data + at, stop - at);
        // Line breaks of the piece just added.
        const char* added = text.data() + base;
        const char* end = added + (stop - at);
        for (const char* lf = added;
             (lf = static_cast<const char*>(std::memchr(lf, '\n', size_t(end - lf)))); ++lf)
            lineStarts.push_back(base + (lf - added) + 1);
        at = stop + 1; // past the CR
    }
}

// A start equal to size stays, being that of an empty last line. With "ab\n" the starts are 0 and
// 3; cutting to 2 drops the 3.
void PaneLines::TruncateTo(qsizetype size) {
    text.resize(size);
    while (lineStarts.size() > 1 && lineStarts.back() > size)
        lineStarts.pop_back();
}

void PaneLines::EraseLastCharacter() {
    if (text.empty())
        return;
    TruncateTo(PreviousCharacter(text.size()));
}

void PaneLines::KillLine() {
    TruncateTo(lineStarts.back());
}

void PaneLines::EraseWord() {
    const qsizetype start = lineStarts.back();
    const char* data = text.data();
    qsizetype at = text.size();
    while (at > start && IsBlank(data[at - 1]))
        --at;
    while (at > start && !IsBlank(data[at - 1]))
        --at;
    TruncateTo(at);
}

qsizetype PaneLines::LineEnd(qsizetype line) const {
    // The next line's start less one is the position of the LF.
    return line + 1 < LineCount() ? lineStarts[line + 1] - 1 : text.size();
}

qsizetype PaneLines::LineOf(qsizetype at) const {
    const auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), at);
    return qsizetype(it - lineStarts.begin()) - 1;
}

QByteArray PaneLines::CrLfText() const {
    QByteArray bytes;
    bytes.reserve(text.size() + LineCount());
    for (qsizetype line = 0; line < LineCount(); ++line) {
        if (line > 0)
            bytes.append("\r\n", 2);
        bytes.append(text.data() + LineStart(line), LineEnd(line) - LineStart(line));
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
