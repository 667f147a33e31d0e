#pragma once

#include "talk/partypane.h"
#include "talk/partytextdecoder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <functional>

// Interprets the text stream of a party connection once the editing characters (and, for a
// multi-party peer, the parameter block) have been exchanged: ordinary bytes are shown as runs
// of valid UTF-8 (PartyTextDecoder: UTF-8 where the bytes are, Windows-1252 where not),
// the peer's editing characters edit the pane, 0x07 beeps and escaped command packets are
// collected and handed over whole. No socket: the owner feeds each received chunk.
//
// The per-connection state (a command packet being collected, a pending escape) carries over
// from one Feed() to the next, so use one PartyStream per connection. Callbacks must not destroy
// the PartyStream while it is feeding.
class PartyStream {
public:
    // What the stream needs to know of the peer; taken at every Feed() so that it can change
    // when the peer's parameter block arrives.
    struct Peer {
        uint8_t erase = 0;
        uint8_t kill = 0;
        uint8_t wordErase = 0;
        bool hasPeerParams = false; // the peer's PeerParams block has been received
        uint16_t version = 0;       // PeerParams::version, when hasPeerParams
    };

    static constexpr uint8_t kEscape = 0xFD;
    static constexpr int kCommandBufferSize = 252;

    // A bell arrived.
    std::function<void()> onBeep;
    // A complete command packet (1 to 252 bytes, exactly as many as announced); the view is
    // valid only during the call. Packets too long for the buffer are skipped, never handed over.
    std::function<void(QByteArrayView packet)> onCommandPacket;

    // Interprets one received chunk of any size. Each run of ordinary bytes and line feeds
    // reaches the pane as one AppendRun(); a run ends before every other action and at the end
    // of the chunk. A line feed that would begin an empty pane is dropped. A character
    // split across chunks (or by a bell or a command packet) is shown once it is complete; the
    // erase character removes the last whole character.
    void Feed(QByteArrayView chunk, const Peer& peer, PartyPane& pane);
    // The stream has ended: bytes still held back are shown as characters of their own.
    void Finish(PartyPane& pane);
    // Bytes of an unfinished character wait for the rest.
    bool HoldsBytes() const { return m_decoder.HasHeld(); }

    // Before the text flows: takes the peer's editing characters from the front of data.
    // received counts those already taken (0 to 3) and is advanced; returns how many bytes were
    // consumed. When received reaches 3 the owner continues with the parameter block (erase 0xFE)
    // or the text; the bytes after the consumed ones belong to that next phase.
    static qsizetype TakeEditingCharacters(QByteArrayView data, int& received, Peer& peer);

    // For tests and diagnostics.
    int commandCount() const { return m_commandCount; }
    int commandRemaining() const { return m_commandRemaining; }
    bool escapePending() const { return m_escapePending; }

private:
    enum ByteClass : uint8_t {
        Ordinary,
        Escape,
        Beep,
        Erase,
        LineFeed,
        Kill,
        WordErase,
    };

    void PrepareClasses(const Peer& peer);
    // The end of the ordinary bytes and line feeds from at on; ascii stays true only while they
    // are all ASCII.
    qsizetype OrdinaryEnd(const uint8_t* data, qsizetype at, qsizetype size, bool& ascii) const;

    std::array<uint8_t, kCommandBufferSize> m_command{};
    uint8_t m_commandCount = 0;
    uint8_t m_commandRemaining = 0;
    bool m_escapePending = false;
    // A version 2 peer announced more than the buffer holds: its bytes are counted off unstored.
    bool m_commandSkipping = false;

    // Byte classification for the peer last seen, rebuilt when the peer's characters change.
    std::array<uint8_t, 256> m_classes{};
    Peer m_classesPeer{};
    bool m_classesValid = false;
    // No byte from 0x20 to 0x7E is an editing character of the peer.
    bool m_printableOrdinary = false;
    // The classes inside a run: a line feed that is not one of the peer's editing characters
    // is ordinary there.
    std::array<uint8_t, 256> m_runClasses{};
    bool m_lineFeedInRuns = false;

    // The part of a run that no longer is one slice of the chunk (after an erase inside it, a
    // literal 0xFD, or bytes that needed decoding); empty most of the time.
    QByteArray m_scratch;
    PartyTextDecoder m_decoder;
};
