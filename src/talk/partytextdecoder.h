#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

// A party's text bytes as the pane shows them: always valid UTF-8. Bytes that form valid UTF-8
// are taken as they stand; every other byte is the Windows-1252 character it stands for, as an
// 8-bit Western peer (or a Windows peer of our own kind) sends it. A sequence that the next
// bytes may still complete is held back, across reads and runs, until its end arrives or the
// text breaks off (Flush).
//
// No socket and no pane: fed bytes, so that it can be tested with tables and fuzzed.
class PartyTextDecoder {
public:
    // Appends the text of bytes to out; a sequence not complete at the end of bytes is held.
    void Decode(QByteArrayView bytes, QByteArray& out);
    // The text breaks off here (an erase, a line break): held bytes become characters of their
    // own.
    void Flush(QByteArray& out);
    bool HasHeld() const { return heldCount > 0; }
    qsizetype HeldCount() const { return heldCount; }

    // Whether bytes are valid UTF-8 with no sequence cut off at the end: Decode with nothing
    // held would copy them unchanged.
    static bool IsValidUtf8(QByteArrayView bytes);
    // How many bytes the last character of valid UTF-8 text takes (0 for empty text).
    static qsizetype LastCharacterLength(QByteArrayView utf8);

private:
    // How many bytes a sequence with this lead byte takes; 0 for a byte no sequence starts with.
    static int SequenceLength(uint8_t lead);
    // Whether byte may follow the lead as the second byte (no overlong form, no surrogate,
    // nothing above U+10FFFF).
    static bool FitsSecond(uint8_t lead, uint8_t byte);
    static bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }
    static void AppendWindows1252(QByteArray& out, uint8_t byte);

    std::array<uint8_t, 4> held{};
    uint8_t heldCount = 0;
    uint8_t heldLength = 0; // the length of the sequence being held
};
