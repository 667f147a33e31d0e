#pragma once

#include "conversation/growingarray.h"

#include <QByteArray>
#include <QByteArrayView>

// The whole text of a pane as UTF-8, one byte array with LF between lines, and an index of
// where its lines start. Every change is at the end: appending, erasing the last character,
// killing the last line, erasing the last word; each costs in proportion to what it adds or
// removes, never to the length of the line or of the text.
//
// The index keeps no entry per line, only one per block of lines: a block starts at a line
// start and holds at most kBlockLines lines, none of which starts more than kBlockBytes after
// the block's start, and a line of kBlockBytes or more is a block of its own. The rest is
// found by scanning the block for line feeds, a few kilobytes at most. So the index costs
// 16 bytes per block, well under a byte per byte of text even for empty lines.
class PaneLines {
public:
    static constexpr qsizetype kBlockLines = 64;
    static constexpr qsizetype kBlockBytes = 4096;

    struct Block {
        qsizetype start;     // where the block's first line starts
        qsizetype firstLine; // its number
    };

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

    PaneLines() { blocks.push_back({0, 0}); }

    bool IsEmpty() const { return text.empty(); }
    qsizetype Size() const { return text.size(); }
    qsizetype LineCount() const { return lineCount; }
    qsizetype LineStart(qsizetype line) const;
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

    // The blocks of the index, in order; block 0 starts at line 0.
    qsizetype BlockCount() const { return blocks.size(); }
    const Block& BlockAt(qsizetype block) const { return blocks[block]; }
    qsizetype BlockOfLine(qsizetype line) const;
    // One past the block's last line.
    qsizetype BlockEndLine(qsizetype block) const {
        return block + 1 < blocks.size() ? blocks[block + 1].firstLine : lineCount;
    }
    // Where the line feed ending the line at start is, or the end of the text.
    qsizetype EndOfLineAt(qsizetype start) const;

private:
    void TruncateTo(qsizetype size);
    // From the index alone, the last line's too.
    qsizetype FindLineStart(qsizetype line) const;
    // The last line has reached the given end: a long one becomes a block of its own.
    void KeepLongLineAlone(qsizetype end);
    // A line starts at at, after a line feed.
    void StartLine(qsizetype at);

    GrowingArray<char> text;
    GrowingArray<Block> blocks;
    qsizetype lineCount = 1;
    qsizetype lastStart = 0;
};
