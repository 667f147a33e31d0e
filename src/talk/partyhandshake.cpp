#include "talk/partyhandshake.h"

#include "talk/editingcharacters.h"
#include "talk/party.h"
#include "talk/partystream.h"
#include "talk/peerparams.h"

qsizetype PartyHandshake::TakePeerCharacters(QByteArrayView bytes, CParty& party) {
    PartyStream::Peer peer;
    peer.erase = party.PeerErase();
    peer.kill = party.PeerKill();
    peer.wordErase = party.PeerWordErase();
    const qsizetype taken = PartyStream::TakeEditingCharacters(bytes, received, peer);
    party.SetPeerEditingCharacters(peer.erase, peer.kill, peer.wordErase);
    return taken;
}

bool PartyHandshake::PeerSendsBlock(const CParty& party) const {
    return HasPeerCharacters() && party.PeerErase() == kErase;
}

QByteArray PartyHandshake::TakeOurCharacters(const CParty& party) {
    if (announcedErase != 0)
        return QByteArray();
    const bool classic = HasPeerCharacters() && party.PeerErase() != kErase;
    announcedErase = classic ? kClassicErase : kErase;
    const char editing[kEditingCharacters] = {char(announcedErase), char(kLineKill),
                                              char(kWordErase)};
    return QByteArray(editing, kEditingCharacters);
}

QByteArray PartyHandshake::OurBlock() {
    return LocalPeerParamsBytes();
}

qint64 PartyHandshake::BlockSize() {
    return kPeerParamsSize;
}

void PartyHandshake::TakePeerBlock(QByteArrayView block, CParty& party) {
    party.SetPeerParams(DecodePeerParams(block));
}

QByteArray PartyHandshake::Greeting(const CParty& party, const QByteArray& name) {
    if (party.PeerParams() && IsKestrovaPeer(*party.PeerParams()))
        return "Kestrova with " + name;
    return "Y-Talking to " + name;
}
