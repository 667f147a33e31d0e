#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

class CParty;

// The start of a talk connection, both sides of it: each end sends its three editing characters
// (erase, line kill, word erase); peers whose erase is 0xFE then exchange the 64-byte parameter
// block. This takes the peer's side into its party and chooses ours; the connection
// (CPartySocket) moves its state on the answers and sends what it is given.
//
// Ours are chosen once: a peer that announced 0xFE, or one still silent, gets 0xFE (multi-party
// peers know each other by it); a classic peer gets DEL, an erase it applies (netkit talk
// compares the erase as a signed char and would never apply 0xFE).
class PartyHandshake {
public:
    static constexpr int kEditingCharacters = 3;

    // Takes what is still missing of the peer's editing characters from the front of bytes into
    // the party; returns how many bytes it took.
    qsizetype TakePeerCharacters(QByteArrayView bytes, CParty& party);
    // Of the peer's editing characters, how many have arrived.
    int PeerCharactersReceived() const { return received; }
    bool HasPeerCharacters() const { return received == kEditingCharacters; }
    // The peer's erase marks it as a multi-party peer: its block follows its characters.
    bool PeerSendsBlock(const CParty& party) const;

    // Our three characters, chosen for the peer as it is known now; empty once they were given.
    QByteArray TakeOurCharacters(const CParty& party);
    bool GaveOurCharacters() const { return announcedErase != 0; }
    // The erase character announced to the peer (0 before ours are given).
    uint8_t AnnouncedErase() const { return announcedErase; }

    // Our block, and the size of the peer's.
    static QByteArray OurBlock();
    static qint64 BlockSize();
    // Stores the peer's block (kPeerParamsSize bytes) as the party's peerParams.
    static void TakePeerBlock(QByteArrayView block, CParty& party);
    // The header line once the block is in: another instance of this program, or ytalk.
    static QByteArray Greeting(const CParty& party, const QByteArray& name);

private:
    int received = 0;
    uint8_t announcedErase = 0;
};
