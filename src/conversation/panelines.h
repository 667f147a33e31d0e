#pragma once

#include "conversation/growingarray.h"

#include <QByteArray>
#include <QByteArrayView>

// The whole text of a pane as UTF-8, one byte array with LF between lines, and where each line
// starts. Every change is at the end: appending, erasing the last character, killing the last
// line, erasing the last word; each costs in proportion to what it adds or removes, never to
// the length of the line or of the text. About 8 bytes per line are kept besides the text.
class PaneLines {
public:
    // UTF-8 text; LF breaks the line, CR shows nothing (a CR LF pair is one break).
    void Append(QByteArrayView utf8);
    // Removes the last character: a line break, or one whole UTF-8 sequence (a stray byte
    // that is no sequence goes alone). Nothing when empty.
    void EraseLastCharacter();
    // Removes the last line back to just after the last line break.
    void KillLine();
    // Removes the blanks at the end of the last line, then the word before them; the blank
    // before that word stays, as on the talk peers' screens.
    void EraseWord();

    PaneLines() { lineStarts.push_back(0); }

    bool IsEmpty() const { return text.empty(); }
    qsizetype Size() const { return text.size(); }
    qsizetype LineCount() const { return qsizetype(lineStarts.size()); }
    qsizetype LineStart(qsizetype line) const { return lineStarts[line]; }
    // Where the line ends, not counting its line break.
    qsizetype LineEnd(qsizetype line) const;
    // The line holding byte position at (the last line for the end).
    qsizetype LineOf(qsizetype at) const;
    const char* Data() const { return text.data(); }
    // Bytes [from, to), LF line breaks.
    QByteArray Slice(qsizetype from, qsizetype to) const {
        return QByteArray(text.data() + from, to - from);
    }
    // The whole text with CR LF line breaks.
    QByteArray CrLfText() const;

    // The start of the character before at / the end of the one at at (UTF-8 aware).
    qsizetype PreviousCharacter(qsizetype at) const;
    qsizetype NextCharacter(qsizetype at) const;

private:
    void TruncateTo(qsizetype size);

    GrowingArray<char> text;
    // Line 0 starts at 0; every line break adds the start of the line after it.
    GrowingArray<qsizetype> lineStarts;
};
