#pragma once

#include "conversation/panelines.h"

// Screen readers and input methods count the text in UTF-16 units; a pane keeps UTF-8 bytes.
// These convert between the two by counting from whichever end of the text is nearer, so a
// position near the end, where a conversation changes, costs little in a long pane.
class PaneTextOffsets {
public:
    // The UTF-16 units of the bytes [from, to).
    static qsizetype Units(const PaneLines& lines, qsizetype from, qsizetype to);
    // The UTF-16 offset of byte position at, given the whole text's length in units.
    static qsizetype Utf16Offset(const PaneLines& lines, qsizetype at, qsizetype totalUnits);
    // The byte position of a UTF-16 offset (clamped to the text); an offset inside a surrogate
    // pair gives the start of its character.
    static qsizetype BytePosition(const PaneLines& lines, qsizetype offset, qsizetype totalUnits);
};
