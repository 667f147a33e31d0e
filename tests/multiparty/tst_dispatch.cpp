// What each received command packet does, and what is sent to which kind of peer: a real
// engine on 127.0.0.1 whose conversation holds raw TCP peers on loopback, so that every byte
// the engine sends can be read back.

#include "support/enginerig.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/clientsocket.h"
#include "talk/fontpacket.h"
#include "talk/party.h"
#include "talk/partypacket.h"
#include "talk/partysocket.h"
#include "talk/peerparams.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// An upper bound for a wait, not a delay: qWaitFor returns as soon as its condition holds, so the
// full 20 seconds pass only when a test is about to fail.
constexpr int kWaitMs = 20000;
// No line break in it: towards ytalk a line feed goes as CR LF.
const QByteArray kSentinel("#END#");

// How a peer introduces itself; version -1 is a classic talk program (no parameter block).
struct PeerKind {
    // The defaults describe another instance of this program: the test rows use version 3 or 4
    // with marker 123 for it, and other markers for ytalk.
    int version = 3;
    int marker = 123;
    uint32_t identity = 0;
};

// The negative version makes Connect send the three opening bytes of a classic program and leave
// out the parameter block, so marker and identity are not used.
PeerKind Classic() {
    return {-1, 0, 0};
}

// Builds the parameter block a peer sends after the opening bytes. Version goes to offset 4,
// marker to 6 and identity to 16, all big-endian, and the rest stays zero except the first two
// bytes. Identity 0x22 thus becomes 00 00 00 22 at offset 16.
QByteArray Block(const PeerKind& kind) {
    QByteArray block(kPeerParamsSize, '\0');
    block[0] = 25;
    block[1] = 80;
    qToBigEndian(uint16_t(kind.version), block.data() + 4);
    qToBigEndian(uint16_t(kind.marker), block.data() + 6);
    qToBigEndian(kind.identity, block.data() + 16);
    return block;
}

// Puts the number big-endian into the first four bytes and leaves any others zero. Block writes
// the number the same way, so equal numbers mean the same identity in a block and in a packet.
PartyIdentity Identity(uint32_t value) {
    PartyIdentity identity{};
    qToBigEndian(value, identity.data());
    return identity;
}

// For literals that parse: the result is dereferenced without a test, so an address that is meant
// to be malformed cannot be passed here.
QByteArray Address(const char* dotted) {
    return *ParseDottedAddress(dotted);
}

// The 4 bytes of a dotted address in the order ytalk on a little-endian host sends them.
QByteArray Swapped(const char* dotted) {
    QByteArray bytes = Address(dotted);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// A version 3 packet as ytalk sends it: the address field byte-swapped, the host as text.
QByteArray YtalkV3(uint8_t code, const QByteArray& name, const char* address, uint32_t identity,
                   const QByteArray& host) {
    return EncodeV3PartyPacket(code, name, Swapped(address), Identity(identity), host);
}

// Wraps a packet as it travels within the text stream: FD, one length byte, then the packet. A
// 92-byte packet is preceded by FD 5C. The length has to fit in one byte, so the packet may have
// at most 255 bytes.
QByteArray Framed(const QByteArray& packet) {
    return QByteArray(1, char(0xFD)) + char(uint8_t(packet.size())) + packet;
}

// A version 3 packet with the address in its true order, in contrast to YtalkV3. The host text is
// left empty unless given, which is what an instance of this program is sent.
QByteArray V3(uint8_t code, const QByteArray& name, const char* address, uint32_t identity,
              const QByteArray& host = QByteArray()) {
    return EncodeV3PartyPacket(code, name, Address(address), Identity(identity), host);
}

QByteArray V2(uint8_t code, const QByteArray& name, const QByteArray& host) {
    return EncodeV2PartyPacket(code, name, host);
}

// The packet is taken by value, so the caller keeps its import unchanged. The tests use this to
// derive the expected export, which repeats the import byte for byte except for the code.
QByteArray WithCode(QByteArray packet, uint8_t code) {
    packet[0] = char(code);
    return packet;
}

// The far end of one party's connection.
struct RawPeer {
    // Not owned: the session's party list holds the party. The pointer serves only as long as that
    // party stays in the conversation.
    CParty* party = nullptr;
    std::unique_ptr<QTcpSocket> socket;
    // Bytes read from the socket and not yet consumed. What arrives behind a greeting or a
    // sentinel stays here for the next reader.
    QByteArray received;

    // Everything the engine sent from now until the sentinel that the test makes it send.
    QByteArray Drain() {
        if (!party || !party->PartySocket())
            return "<no connection>";
        party->PartySocket()->Send(kSentinel);
        const bool arrived = QTest::qWaitFor(
            [&] {
                received += socket->readAll();
                return received.contains(kSentinel);
            },
            kWaitMs);
        if (!arrived)
            return "<sentinel lost>";
        const qsizetype at = received.indexOf(kSentinel);
        const QByteArray before = received.left(at);
        received.remove(0, at + kSentinel.size());
        return before;
    }
};

} // namespace

class DispatchTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void receivedPacket_data();
    void receivedPacket();
    void exportReachesThePartyInItsOwnForm();
    void partyPacketTakesThePeersForm_data();
    void partyPacketTakesThePeersForm();
    void newcomerIsAnnouncedToMultiPartyPeersOnly();
    void classicNewcomerIsAnnouncedToNobody();
    void receivedFont_data();
    void receivedFont();
    void fontGoesToInstancesOfThisProgramOnly_data();
    void fontGoesToInstancesOfThisProgramOnly();
    void lineBreaksTakeThePeersForm_data();
    void lineBreaksTakeThePeersForm();
    void packetsAddAtMostSixteenPartiesPerPeerAndSixtyFourInAll();
    void packetsBeyondSixteenWaitForAPartyToConnect();
    void bothAskedToImportTheLowerAddressCalls_data();
    void bothAskedToImportTheLowerAddressCalls();
    void packetCallsStopAfterOneRound_data();
    void packetCallsStopAfterOneRound();

private:
    // A party in the session (a new one when session is null) to which a raw peer connects,
    // as an imported party is reached; the exchange is complete when it returns.
    bool Connect(RawPeer& peer, CSession*& session, const QByteArray& address, const PeerKind& kind,
                 const std::optional<QByteArray>& localName = std::nullopt);
    // The raw peer connects to the listening socket of its party, which waits to import it,
    // from the given address (any when null), and completes the exchange.
    bool Reach(RawPeer& peer, const PeerKind& kind, const QHostAddress& from = QHostAddress());
    // Waits until every byte the peer sent has been handled: it sends text and waits for the
    // party's pane to show it.
    bool Settle(RawPeer& peer);
    CParty* Find(CSession* session, const QByteArray& name, const char* address) const;

    // Collects the message boxes the engine would show. The tests clear or check its list, because
    // a packet from a peer must not bring up a box.
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<EngineRig> rig;
    // Numbers the marks sent by Settle. It keeps counting across rows, and receivedPacket uses it
    // to rebuild the last mark.
    int settled = 0;
};

void DispatchTest::init() {
    // Two UDP ports are needed, one for each form of the talk protocol. A zero newForm means no
    // pair was found, and the row ends here.
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    // Set up before the engine, so that a message shown during the start is caught too.
    messages = std::make_unique<RecordingMessageBox>();
    rig = std::make_unique<EngineRig>("127.0.0.1", ports.newForm, ports.oldForm, "alice");
    // The forward name carolhost and the reverse name c.example differ on purpose: the text in a
    // packet shows which direction of lookup the engine used.
    rig->hosts.insert("carolhost", "127.0.0.3");
    rig->reverseNames.insert("127.0.0.3", "c.example");
    QVERIFY(rig->Start());
}

void DispatchTest::cleanup() {
    // The engine goes first, while the recorder is still there to take a message shown during
    // shutdown.
    rig.reset();
    messages.reset();
}

bool DispatchTest::Connect(RawPeer& peer, CSession*& session, const QByteArray& address,
                           const PeerKind& kind, const std::optional<QByteArray>& localName) {
    session = rig->Sessions().PlaceCall(session, address, "", nullptr, localName, true, 0);
    if (!session)
        return false;
    peer.party = session->Parties().back().get();
    return Reach(peer, kind);
}

bool DispatchTest::Reach(RawPeer& peer, const PeerKind& kind, const QHostAddress& from) {
    if (!peer.party || !peer.party->PartySocket())
        return false;
    peer.socket = std::make_unique<QTcpSocket>();
    if (!from.isNull() && !peer.socket->bind(from, 0))
        return false;
    peer.socket->connectToHost(rig->Address(), peer.party->PartySocket()->ListenPort());
    auto receive = [&](qsizetype count) {
        return QTest::qWaitFor(
            [&] {
                peer.received += peer.socket->readAll();
                return peer.received.size() >= count;
            },
            kWaitMs);
    };
    if (!receive(3) || peer.received.left(3) != "\xFE\x01\x02")
        return false;
    peer.received.remove(0, 3);
    if (kind.version < 0) {
        peer.socket->write("\x7f\x15\x17");
    } else {
        peer.socket->write("\xFE\x01\x02");
        // Our block comes first, then (to another instance) possibly the font.
        if (!receive(kPeerParamsSize) ||
            peer.received.left(kPeerParamsSize) != LocalPeerParamsBytes())
            return false;
        peer.received.remove(0, kPeerParamsSize);
        peer.socket->write(Block(kind));
    }
    CParty* party = peer.party;
    return QTest::qWaitFor(
        [&] {
            return party->PartySocket() &&
                   party->PartySocket()->CurrentState() == CPartySocket::State::Text &&
                   (kind.version < 0 || party->PeerParams());
        },
        kWaitMs);
}

// Relies on the order of the stream: the mark is written after the packets, so once the pane shows
// it, the bytes before it have been read.
bool DispatchTest::Settle(RawPeer& peer) {
    // The running number keeps a mark from an earlier call from ending the wait at once, and the
    // dot closes the number, so that s1. and s12. cannot be confused.
    const QByteArray mark = "s" + QByteArray::number(++settled) + ".";
    peer.socket->write(mark);
    RecordingPane* pane = PaneOf(peer.party);
    // The mark must be the end of the text, so the wait also fails if something is shown behind
    // it.
    if (!pane || !QTest::qWaitFor([&] { return pane->text.endsWith(mark); }, kWaitMs))
        return false;
    // Packets are acted upon from the event loop, after the text around them is shown.
    QCoreApplication::sendPostedEvents();
    return true;
}

CParty* DispatchTest::Find(CSession* session, const QByteArray& name, const char* address) const {
    CParty* found = nullptr;
    for (const auto& party : session->Parties()) {
        if (FieldText(party->Request().l_name) == name &&
            AddressBytes(party->Request().ctl_addr) == Address(address))
            found = party.get(); // the last one: a call placed now comes at the end
    }
    return found;
}

// Each row gives the kind of peer yves is, the bytes he sends, the call they should place and what
// yves and nina should receive. The pattern for imports is: a stranger who can be called gets a
// call and yves an export, a party already known gives nothing at all, and a stranger who cannot
// be called still gives the export.
void DispatchTest::receivedPacket_data() {
    // The conversation: yves (127.0.0.2, identity 0x11) sends the packet; nina (127.0.0.4,
    // another instance of this program, identity 0x22) is connected too; olga (127.0.0.5) is
    // an imported party that has not connected yet; ulf (127.0.0.6) is a call still ringing.
    QTest::addColumn<int>("yVersion");
    QTest::addColumn<int>("yMarker");
    QTest::addColumn<QByteArray>("packet"); // the framed bytes yves sends
    QTest::addColumn<QByteArray>("called"); // "name@address" of the call placed, or empty
    // Looked at only when a call is expected. True means the engine waits for the party to
    // connect, false that it rings the party's daemon.
    QTest::addColumn<bool>("importing");
    QTest::addColumn<QByteArray>("toY");
    QTest::addColumn<QByteArray>("toNina");

    const QByteArray none;
    const QByteArray carolImport = V3(kImportCode, "carol", "127.0.0.3", 0x33, "c.example");
    QTest::newRow("v3 import of a stranger: import call, export back")
        << 3 << 123 << Framed(carolImport) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(carolImport, kExportCode)) << none;
    QTest::newRow("v3 import from ytalk 3")
        << 3 << 0 << Framed(carolImport) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(carolImport, kExportCode)) << none;
    QTest::newRow("v3 import of a connected party, same identity: nothing")
        << 3 << 123 << Framed(V3(kImportCode, "nina", "127.0.0.4", 0x22)) << none << false << none
        << none;
    const QByteArray ninaOther = V3(kImportCode, "nina", "127.0.0.4", 0x99);
    // A party in the conversation, or one still being called, is never called twice.
    QTest::newRow("v3 import of a connected party, other identity: nothing")
        << 3 << 123 << Framed(V3(kImportCode, "nina", "127.0.0.4", 0x99)) << none << false << none
        << none;
    QTest::newRow("v3 import of a party being imported: nothing")
        << 3 << 123 << Framed(V3(kImportCode, "olga", "127.0.0.5", 0)) << none << false << none
        << none;
    QTest::newRow("v3 import of a party still being called: nothing")
        << 3 << 123 << Framed(V3(kImportCode, "ulf", "127.0.0.6", 0)) << none << false << none
        << none;
    QTest::newRow("v3 import of the local user: nothing")
        << 3 << 123 << Framed(V3(kImportCode, "alice", "127.0.0.1", 0)) << none << false << none
        << none;
    // A version 3 packet has to be exactly 92 bytes long: one byte less here and one more in the
    // next row are both ignored, without the export reply.
    QTest::newRow("v3 import, 91 bytes")
        << 3 << 123 << Framed(carolImport.left(91)) << none << false << none << none;
    QTest::newRow("v3 import, 93 bytes")
        << 3 << 123 << Framed(carolImport + 'x') << none << false << none << none;
    // The form has to match the version in the sender's block. The same packet is acted upon in
    // the first row, where the sender has version 3.
    QTest::newRow("v3 import from a version 2 peer")
        << 2 << 0 << Framed(carolImport) << none << false << none << none;
    // An import that is not called still gets its export reply.
    const QList<QByteArray> uncallable = {"x@10.1.1.1", "http://x",  "",         "car ol",
                                          "car\tol",    "car\x01ol", "car\x7fol"};
    for (const QByteArray& name : uncallable) {
        const QByteArray import = V3(kImportCode, name, "127.0.0.3", 0);
        // The name goes into the row title as hex because some of these names are empty or hold
        // control characters.
        QTest::addRow("v3 import, name %s: export only", name.toHex().constData())
            << 3 << 123 << Framed(import) << none << false << Framed(WithCode(import, kExportCode))
            << none;
    }
    // The unspecified, a multicast and the broadcast address: none of them names a single host
    // that could be called.
    for (const char* address : {"0.0.0.0", "224.0.0.1", "255.255.255.255"}) {
        const QByteArray import = V3(kImportCode, "carol", address, 0);
        QTest::addRow("v3 import, address %s: export only", address)
            << 3 << 123 << Framed(import) << none << false << Framed(WithCode(import, kExportCode))
            << none;
    }

    // ytalk's address field is byte-swapped; its host text says where the party is.
    const QByteArray yCarolDotted = YtalkV3(kImportCode, "carol", "127.0.0.3", 0x33, "127.0.0.3");
    QTest::newRow("ytalk import, dotted host text")
        << 3 << 0 << Framed(yCarolDotted) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(yCarolDotted, kExportCode)) << none;
    const QByteArray yCarolNamed = YtalkV3(kImportCode, "carol", "127.0.0.3", 0x33, "carolhost");
    QTest::newRow("ytalk import, host name")
        << 3 << 0 << Framed(yCarolNamed) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(yCarolNamed, kExportCode)) << none;
    const QByteArray yNoText = V3(kImportCode, "carol", "127.0.0.3", 0x33);
    // Without a text the field is taken as it stands and not swapped back, which is why this
    // packet is built with V3 and not YtalkV3.
    QTest::newRow("ytalk import, no host text: the field")
        << 3 << 0 << Framed(yNoText) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(yNoText, kExportCode)) << none;
    const QByteArray yUnresolved = V3(kImportCode, "carol", "127.0.0.3", 0x33, "nohost");
    QTest::newRow("ytalk import, host text that does not resolve: the field")
        << 3 << 0 << Framed(yUnresolved) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(yUnresolved, kExportCode)) << none;
    QTest::newRow("ytalk import of connected nina: nothing")
        << 3 << 0 << Framed(YtalkV3(kImportCode, "nina", "127.0.0.4", 0x22, "127.0.0.4")) << none
        << false << none << none;
    // Version 4 with another marker than 123 is treated like ytalk 3: the host text comes before
    // the field.
    QTest::newRow("ytalk version 4 import, dotted host text")
        << 4 << 1 << Framed(yCarolDotted) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(yCarolDotted, kExportCode)) << none;
    // Another instance of this program sends the true field; a text from it is not used.
    const QByteArray ownWithText = V3(kImportCode, "carol", "127.0.0.3", 0x33, "127.0.0.9");
    QTest::newRow("instance import with a host text: the field")
        << 3 << 123 << Framed(ownWithText) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(ownWithText, kExportCode)) << none;
    QTest::newRow("ytalk export about nina: nina is told to reach yves")
        << 3 << 0 << Framed(YtalkV3(kExportCode, "nina", "127.0.0.4", 0x22, "127.0.0.4")) << none
        << false << none << Framed(V3(kAcceptCode, "yves", "127.0.0.2", 0x11));
    // Unlike an import, an accept leads to an ordinary call that rings, so importing is false, and
    // yves gets no reply.
    QTest::newRow("ytalk accept of a stranger: a call to the host of the text")
        << 3 << 0 << Framed(YtalkV3(kAcceptCode, "carol", "127.0.0.3", 0x33, "carolhost"))
        << QByteArray("carol@127.0.0.3") << false << none << none;
    QTest::newRow("ytalk accept of connected nina: nothing")
        << 3 << 0 << Framed(YtalkV3(kAcceptCode, "nina", "127.0.0.4", 0x22, "127.0.0.4")) << none
        << false << none << none;

    // nina is another instance of this program: no host in what she is sent.
    QTest::newRow("v3 export about nina: nina is told to reach yves")
        << 3 << 123 << Framed(V3(kExportCode, "nina", "127.0.0.4", 0x22)) << none << false << none
        << Framed(V3(kAcceptCode, "yves", "127.0.0.2", 0x11));
    // 0x23 instead of 0x22 means a different party with the same name and address, so nina must
    // not be told to reach yves.
    QTest::newRow("v3 export about nina, other identity: nothing")
        << 3 << 123 << Framed(V3(kExportCode, "nina", "127.0.0.4", 0x23)) << none << false << none
        << none;
    QTest::newRow("v3 export about a stranger: nothing")
        << 3 << 123 << Framed(V3(kExportCode, "carol", "127.0.0.3", 0x33)) << none << false << none
        << none;
    QTest::newRow("v3 accept of a stranger: a call")
        << 3 << 123 << Framed(V3(kAcceptCode, "carol", "127.0.0.3", 0x33))
        << QByteArray("carol@127.0.0.3") << false << none << none;
    QTest::newRow("v3 accept of a party still being called: nothing")
        << 3 << 123 << Framed(V3(kAcceptCode, "ulf", "127.0.0.6", 0x44)) << none << false << none
        << none;
    QTest::newRow("v3 accept of nina, same identity: nothing")
        << 3 << 123 << Framed(V3(kAcceptCode, "nina", "127.0.0.4", 0x22)) << none << false << none
        << none;
    // An identity that differs does not make nina a stranger here: her name and address are
    // already in the conversation, so no second call is placed.
    QTest::newRow("v3 accept of nina, other identity: nothing")
        << 3 << 123 << Framed(V3(kAcceptCode, "nina", "127.0.0.4", 0x23)) << none << false << none
        << none;
    QTest::newRow("v3 accept, name with @")
        << 3 << 123 << Framed(V3(kAcceptCode, "a@b", "127.0.0.3", 0)) << none << false << none
        << none;
    // The rest is a complete import of carol, so it is the code alone that makes the engine ignore
    // it.
    QTest::newRow("unknown code 104")
        << 3 << 123 << Framed(WithCode(carolImport, 104)) << none << false << none << none;
    QTest::newRow("unknown code 0")
        << 3 << 123 << Framed(WithCode(carolImport, 0)) << none << false << none << none;
    QTest::newRow("one byte") << 3 << 123 << Framed(QByteArray(1, char(kImportCode))) << none
                              << false << none << none;
    // The frame carries the length byte FC for 252. Were more bytes skipped than that, the mark
    // sent by Settle would be damaged and the row would fail.
    QTest::newRow("the longest packet")
        << 3 << 123 << Framed(WithCode(QByteArray(252, 'z'), 102)) << none << false << none << none;

    const QByteArray v2Carol = V2(kImportV2Code, "carol", "127.0.0.3");
    // The version 2 form has neither an address field nor an identity, so the host text has to say
    // where carol is.
    QTest::newRow("v2 import of a stranger by dotted host")
        << 2 << 0 << Framed(v2Carol) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(v2Carol, kExportV2Code)) << none;
    const QByteArray v2CarolNamed = V2(kImportV2Code, "carol", "carolhost");
    QTest::newRow("v2 import of a stranger by host name")
        << 2 << 0 << Framed(v2CarolNamed) << QByteArray("carol@127.0.0.3") << true
        << Framed(WithCode(v2CarolNamed, kExportV2Code)) << none;
    // One host does not resolve and the other contains a space. There is no address field to fall
    // back on, so no call is placed, but the export is still sent.
    for (const QByteArray& host : {QByteArray("nohost"), QByteArray("carol host")}) {
        const QByteArray import = V2(kImportV2Code, "carol", host);
        QTest::addRow("v2 import, host %s: export only", host.constData())
            << 2 << 0 << Framed(import) << none << false << Framed(WithCode(import, kExportV2Code))
            << none;
    }
    const QByteArray v2Uncallable = V2(kImportV2Code, "c@d", "127.0.0.3");
    QTest::newRow("v2 import, name with @: export only")
        << 2 << 0 << Framed(v2Uncallable) << none << false
        << Framed(WithCode(v2Uncallable, kExportV2Code)) << none;
    QTest::newRow("v2 import of the local user")
        << 2 << 0 << Framed(V2(kImportV2Code, "alice", "127.0.0.1")) << none << false << none
        << none;
    // With no identity in the packet, nina is recognised by what the engine knows about her
    // already.
    QTest::newRow("v2 import of nina: nothing")
        << 2 << 0 << Framed(V2(kImportV2Code, "nina", "127.0.0.4")) << none << false << none
        << none;
    // nina's connection came to her invitation, so her address alone knows her.
    QTest::newRow("v2 import, another name at nina's address: nothing")
        << 2 << 0 << Framed(V2(kImportV2Code, "nils", "127.0.0.4")) << none << false << none
        << none;
    QTest::newRow("v2 import of a party being imported: nothing")
        << 2 << 0 << Framed(V2(kImportV2Code, "olga", "127.0.0.5")) << none << false << none
        << none;
    // One byte short of a whole version 2 packet, so it is ignored and not answered.
    QTest::newRow("v2 import, 77 bytes")
        << 2 << 0 << Framed(v2Carol.left(77)) << none << false << none << none;
    // The counterpart of the version 3 packet from a version 2 peer: a known code in a form that
    // does not fit the sender's version has no effect.
    QTest::newRow("v2 import from a version 3 peer")
        << 3 << 0 << Framed(v2Carol) << none << false << none << none;
    // nina gets the accept in her own form, with the identity of yves's block.
    QTest::newRow("v2 export about nina")
        << 2 << 0 << Framed(V2(kExportV2Code, "nina", "127.0.0.4")) << none << false << none
        << Framed(V3(kAcceptCode, "yves", "127.0.0.2", 0x11));
    QTest::newRow("v2 export about a stranger: nothing")
        << 2 << 0 << Framed(V2(kExportV2Code, "carol", "127.0.0.3")) << none << false << none
        << none;
    QTest::newRow("v2 accept of a stranger: a call")
        << 2 << 0 << Framed(V2(kAcceptV2Code, "carol", "127.0.0.3"))
        << QByteArray("carol@127.0.0.3") << false << none << none;
    // The call to ulf was placed by the local user and is still ringing. An accept must not add a
    // second one beside it.
    QTest::newRow("v2 accept of a party still being called: nothing")
        << 2 << 0 << Framed(V2(kAcceptV2Code, "ulf", "127.0.0.6")) << none << false << none << none;
    QTest::newRow("v2 accept of nina: nothing")
        << 2 << 0 << Framed(V2(kAcceptV2Code, "nina", "127.0.0.4")) << none << false << none
        << none;
}

void DispatchTest::receivedPacket() {
    QFETCH(int, yVersion);
    QFETCH(int, yMarker);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, called);
    QFETCH(bool, importing);
    QFETCH(QByteArray, toY);
    QFETCH(QByteArray, toNina);

    CSession* session = nullptr;
    RawPeer yves;
    RawPeer nina;
    QVERIFY(Connect(yves, session, "yves@127.0.0.2", {yVersion, yMarker, 0x11}, "al"));
    QVERIFY(Connect(nina, session, "nina@127.0.0.4", {3, 123, 0x22}));
    QVERIFY(
        rig->Sessions().PlaceCall(session, "olga@127.0.0.5", "", nullptr, std::nullopt, true, 0));
    QVERIFY(
        rig->Sessions().PlaceCall(session, "ulf@127.0.0.6", "", nullptr, std::nullopt, false, 0));
    // nina's arrival was announced to yves; from here on the tables start clean.
    const QByteArray announced = yves.Drain();
    // ytalk is given the host too; with no reverse name, the dotted address.
    const QByteArray ninaHost = yMarker == 123 ? QByteArray() : QByteArray("127.0.0.4");
    QCOMPARE(announced.toHex(),
             Framed(yVersion == 2 ? V2(kImportV2Code, "nina", "127.0.0.4")
                                  : V3(kImportCode, "nina", "127.0.0.4", 0x22, ninaHost))
                 .toHex());
    QCOMPARE(nina.Drain(), QByteArray());
    const size_t before = session->Parties().size();

    yves.socket->write(packet);
    QVERIFY(Settle(yves));

    if (called.isEmpty()) {
        QCOMPARE(session->Parties().size(), before);
    } else {
        QCOMPARE(session->Parties().size(), before + 1);
        CParty* placed = session->Parties().back().get();
        QCOMPARE(FieldText(placed->Request().l_name) + '@' +
                     *DottedAddress(AddressBytes(placed->Request().ctl_addr)),
                 called);
        QCOMPARE(placed->Importing(), importing);
        // Imported parties wait for the connection; others ring at their daemon.
        QCOMPARE(placed->InviteOpen(), importing);
        // The local user is known to the newcomer by the name yves knows him by.
        QCOMPARE(placed->LocalName().value_or("<none>"), QByteArray("al"));
        QVERIFY(PaneOf(placed));
    }
    QCOMPARE(yves.Drain().toHex(), toY.toHex());
    QCOMPARE(nina.Drain().toHex(), toNina.toHex());
    // Nothing of a packet is ever shown, and nothing hangs up.
    QVERIFY(PaneOf(yves.party)->text.endsWith("s" + QByteArray::number(settled) + "."));
    QVERIFY(!PaneOf(yves.party)->text.contains("carol"));
    QVERIFY(yves.party->Connected() && nina.party->Connected());
    QVERIFY(messages->shown.isEmpty());
}

void DispatchTest::exportReachesThePartyInItsOwnForm() {
    // yves (another instance) waits for nina, who speaks version 2: she is told in her form.
    CSession* session = nullptr;
    RawPeer yves;
    RawPeer nina;
    QVERIFY(Connect(yves, session, "yves@127.0.0.2", {3, 123, 0x11}));
    QVERIFY(Connect(nina, session, "nina@127.0.0.4", {2, 0, 0}));
    // Discards the announcement of nina's arrival, which would otherwise be returned by the Drain
    // at the end.
    yves.Drain();
    // Identity 0 is what nina's block carries, so the export fits her.
    yves.socket->write(Framed(V3(kExportCode, "nina", "127.0.0.4", 0)));
    QVERIFY(Settle(yves));
    QCOMPARE(nina.Drain().toHex(), Framed(V2(kAcceptV2Code, "yves", "127.0.0.2")).toHex());
    QCOMPARE(yves.Drain(), QByteArray());
}

void DispatchTest::partyPacketTakesThePeersForm_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QByteArray>("address");
    // Holds the packet for the import code. The test derives the packets for the other two codes
    // from it.
    QTest::addColumn<QByteArray>("sent");
    // carol at 127.0.0.3 has the reverse name c.example; 127.0.0.7 has none.
    QTest::newRow("instance of this program: v3, no host")
        << 3 << 123 << QByteArray("127.0.0.3")
        << Framed(V3(kImportCode, "carol", "127.0.0.3", 0x0A0B0C0D));
    // The marker decides and not the exact version: version 4 with 123 gets the same packet as
    // version 3.
    QTest::newRow("version 4 with our marker: v3, no host")
        << 4 << 123 << QByteArray("127.0.0.3")
        << Framed(V3(kImportCode, "carol", "127.0.0.3", 0x0A0B0C0D));
    QTest::newRow("ytalk 3: v3 with the host name")
        << 3 << 0 << QByteArray("127.0.0.3")
        << Framed(V3(kImportCode, "carol", "127.0.0.3", 0x0A0B0C0D, "c.example"));
    QTest::newRow("ytalk 3, no reverse name: the dotted address")
        << 3 << 0 << QByteArray("127.0.0.7")
        << Framed(V3(kImportCode, "carol", "127.0.0.7", 0x0A0B0C0D, "127.0.0.7"));
    QTest::newRow("version 2: v2 code 131 with the host name")
        << 2 << 0 << QByteArray("127.0.0.3") << Framed(V2(kImportV2Code, "carol", "c.example"));
    // Here the version comes before the marker: even with 123 a version 2 peer gets the version 2
    // form, with a host text.
    QTest::newRow("version 2, no reverse name: the dotted address")
        << 2 << 123 << QByteArray("127.0.0.7") << Framed(V2(kImportV2Code, "carol", "127.0.0.7"));
    QTest::newRow("version 1: v3, no host")
        << 1 << 0 << QByteArray("127.0.0.3")
        << Framed(V3(kImportCode, "carol", "127.0.0.3", 0x0A0B0C0D));
    QTest::newRow("classic talk: nothing") << -1 << 0 << QByteArray("127.0.0.3") << QByteArray();
}

void DispatchTest::partyPacketTakesThePeersForm() {
    QFETCH(int, version);
    QFETCH(int, marker);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, sent);
    CSession* session = nullptr;
    RawPeer peer;
    QVERIFY(Connect(peer, session, "pete@127.0.0.2", {version, marker, 0}));
    for (uint8_t code : {kExportCode, kImportCode, kAcceptCode}) {
        peer.party->PartySocket()->SendPartyPacket(code, "carol", *ParseDottedAddress(address),
                                                   Identity(0x0A0B0C0D));
        QByteArray expected = sent;
        if (!expected.isEmpty())
            expected[2] = char(uint8_t(expected[2]) + code - kImportCode);
        QCOMPARE(peer.Drain().toHex(), expected.toHex());
    }
    // Only the three party codes are sent.
    peer.party->PartySocket()->SendPartyPacket(104, "carol", Address("127.0.0.3"), Identity(0));
    peer.party->PartySocket()->SendPartyPacket(kImportV2Code, "carol", Address("127.0.0.3"),
                                               Identity(0));
    QCOMPARE(peer.Drain(), QByteArray());
}

// Adds the parties one at a time and drains the earlier ones after each arrival, so that each
// announcement can be tied to one newcomer.
void DispatchTest::newcomerIsAnnouncedToMultiPartyPeersOnly() {
    CSession* session = nullptr;
    RawPeer classic;
    RawPeer kestrova;
    RawPeer ytalk2;
    RawPeer ringing; // called, never connects
    QVERIFY(Connect(classic, session, "kurt@127.0.0.2", Classic()));
    QVERIFY(Connect(kestrova, session, "nina@127.0.0.4", {3, 123, 0x22}));
    // nina has just arrived, but a classic program would show the bytes of a packet as text, so
    // kurt must get nothing.
    QCOMPARE(classic.Drain(), QByteArray());
    QVERIFY(Connect(ytalk2, session, "yves@127.0.0.5", {2, 0, 0}));
    // yves's arrival went to nina only.
    QCOMPARE(classic.Drain(), QByteArray());
    // yves's block carries identity 0, and so does the announcement. nina is another instance of
    // this program, so there is no host text.
    QCOMPARE(kestrova.Drain().toHex(), Framed(V3(kImportCode, "yves", "127.0.0.5", 0)).toHex());

    RawPeer carol;
    QVERIFY(Connect(carol, session, "carol@127.0.0.3", {3, 0, 0x33}));
    QCOMPARE(classic.Drain(), QByteArray());
    // One arrival in two forms: nina gets the address and identity, yves the host name, for which
    // the reverse name c.example is used.
    QCOMPARE(kestrova.Drain().toHex(), Framed(V3(kImportCode, "carol", "127.0.0.3", 0x33)).toHex());
    QCOMPARE(ytalk2.Drain().toHex(), Framed(V2(kImportV2Code, "carol", "c.example")).toHex());
    // The newcomer itself is told nothing.
    QCOMPARE(carol.Drain(), QByteArray());
}

// A classic program cannot take part in party packets, so inviting the other peers to connect to
// it would be useless. Neither side is told.
void DispatchTest::classicNewcomerIsAnnouncedToNobody() {
    CSession* session = nullptr;
    RawPeer kestrova;
    RawPeer classic;
    QVERIFY(Connect(kestrova, session, "nina@127.0.0.4", {3, 123, 0x22}));
    QVERIFY(Connect(classic, session, "kurt@127.0.0.2", Classic()));
    QCOMPARE(kestrova.Drain(), QByteArray());
    QCOMPARE(classic.Drain(), QByteArray());
}

void DispatchTest::receivedFont_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("marker");
    QTest::addColumn<bool>("useRemote");
    QTest::addColumn<QByteArray>("packet");
    // Stored means kept with the party, shown means passed on to its pane. The row with the
    // setting turned off needs them apart.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("shown");
    LOGFONT font;
    font.lfHeight = -17;
    font.lfWeight = 700;
    std::strcpy(font.lfFaceName, "Serif");
    // A valid packet of 72 bytes, from which the rows with 71 and 73 bytes are made.
    const QByteArray good = EncodeFontPacket(font, RGB(200, 0, 0), RGB(0, 0, 90));
    QTest::newRow("instance of this program") << 3 << 123 << true << good << true << true;
    QTest::newRow("sound_use_remote off: stored, not shown")
        << 3 << 123 << false << good << true << false;
    QTest::newRow("ytalk 3") << 3 << 0 << true << good << false << false;
    // The marker alone does not make an instance of this program: with version 2 the font is
    // ignored.
    QTest::newRow("version 2 with our marker") << 2 << 123 << true << good << false << false;
    QTest::newRow("71 bytes") << 3 << 123 << true << good.left(71) << false << false;
    QTest::newRow("73 bytes") << 3 << 123 << true << good + 'x' << false << false;
    LOGFONT huge = font;
    // -2147483648 has no positive counterpart in 32 bits, so such a height must be refused before
    // it reaches the pane, and it is not stored either.
    huge.lfHeight = INT32_MIN;
    QTest::newRow("a height no pane can show")
        << 3 << 123 << true << EncodeFontPacket(huge, 0, 0) << false << false;
}

void DispatchTest::receivedFont() {
    QFETCH(int, version);
    QFETCH(int, marker);
    QFETCH(bool, useRemote);
    QFETCH(QByteArray, packet);
    QFETCH(bool, stored);
    QFETCH(bool, shown);
    rig->settings.sound_use_remote = useRemote;
    CSession* session = nullptr;
    RawPeer peer;
    QVERIFY(Connect(peer, session, "pete@127.0.0.2", {version, marker, 0}));
    RecordingPane* pane = PaneOf(peer.party);
    const qsizetype fontsBefore = pane->fonts.size();
    peer.socket->write(Framed(packet));
    QVERIFY(Settle(peer));
    QCOMPARE(peer.party->RemoteFont().has_value(), stored);
    QCOMPARE(pane->fonts.size(), fontsBefore + (shown ? 1 : 0));
    if (stored) {
        QCOMPARE(peer.party->RemoteFont()->lfHeight, -17);
        QCOMPARE(peer.party->RemoteFont()->lfWeight, 700);
        QCOMPARE(QByteArray(peer.party->RemoteFont()->lfFaceName), QByteArray("Serif"));
        QCOMPARE(peer.party->RemoteTextColor(), RGB(200, 0, 0));
        QCOMPARE(peer.party->RemoteBackColor(), RGB(0, 0, 90));
    }
    if (shown)
        QCOMPARE(pane->fonts.back().lfHeight, -17);
    QCOMPARE(peer.Drain(), QByteArray());
}

void DispatchTest::fontGoesToInstancesOfThisProgramOnly_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("marker");
    QTest::addColumn<bool>("fontSet");
    QTest::addColumn<bool>("sent");
    QTest::newRow("instance of this program") << 3 << 123 << true << true;
    // The colours are set in this row too, so it shows that colours without a font do not cause a
    // packet.
    QTest::newRow("no local font set") << 3 << 123 << false << false;
    QTest::newRow("ytalk 3") << 3 << 0 << true << false;
    QTest::newRow("version 2") << 2 << 123 << true << false;
    QTest::newRow("classic talk") << -1 << 0 << true << false;
}

void DispatchTest::fontGoesToInstancesOfThisProgramOnly() {
    QFETCH(int, version);
    QFETCH(int, marker);
    QFETCH(bool, fontSet);
    QFETCH(bool, sent);
    if (fontSet) {
        // The settings have to be in place before Connect, because the engine sends the font as
        // soon as the peer's parameter block arrives.
        rig->settings.UserFont.lfHeight = -15;
        std::strcpy(rig->settings.UserFont.lfFaceName, "Mono");
    }
    rig->settings.UserForeGroundColor = RGB(1, 2, 3);
    rig->settings.UserBackGroundColor = RGB(4, 5, 6);
    const QByteArray font =
        Framed(EncodeFontPacket(rig->settings.UserFont, RGB(1, 2, 3), RGB(4, 5, 6)));
    CSession* session = nullptr;
    RawPeer peer;
    // On the parameter block's arrival.
    QVERIFY(Connect(peer, session, "pete@127.0.0.2", {version, marker, 0}));
    // The font may have been read during Connect already. It is then still in peer.received, and
    // Drain returns it from there.
    QCOMPARE(peer.Drain().toHex(), sent ? font.toHex() : QByteArray());
    // Again after the options sheet's OK.
    rig->Sessions().ApplyFonts();
    // Sent once more although the font is unchanged, and still to the same kinds of peer.
    QCOMPARE(peer.Drain().toHex(), sent ? font.toHex() : QByteArray());
}

void DispatchTest::lineBreaksTakeThePeersForm_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("marker");
    QTest::addColumn<bool>("crlf");
    QTest::newRow("classic talk: LF") << -1 << 0 << false;
    QTest::newRow("instance of this program: LF") << 3 << 123 << false;
    QTest::newRow("version 4 with our marker: LF") << 4 << 123 << false;
    QTest::newRow("ytalk 3.3: CR LF") << 3 << 3 << true;
    QTest::newRow("ytalk 3.0: CR LF") << 3 << 0 << true;
    QTest::newRow("version 2: CR LF") << 2 << 0 << true;
}

void DispatchTest::lineBreaksTakeThePeersForm() {
    QFETCH(int, version);
    QFETCH(int, marker);
    QFETCH(bool, crlf);
    CSession* session = nullptr;
    RawPeer peer;
    QVERIFY(Connect(peer, session, "pete@127.0.0.2", {version, marker, 0}));
    QCOMPARE(peer.Drain(), QByteArray());
    // Enter, then a paste with both kinds of line break.
    peer.party->PartySocket()->Send("\n");
    peer.party->PartySocket()->Send("one\ntwo\r\nthree\n\n");
    const QByteArray expected =
        crlf ? "\r\none\r\ntwo\r\nthree\r\n\r\n" : "\none\ntwo\r\nthree\n\n";
    QCOMPARE(peer.Drain(), expected);
    // Packets keep their bytes: 10.0.0.10 is 0x0A 0x00 0x00 0x0A.
    peer.party->PartySocket()->SendPartyPacket(kImportCode, "carol", Address("10.0.0.10"),
                                               Identity(0x0A0A0A0A));
    const QByteArray packet = peer.Drain();
    if (version < 0) {
        QCOMPARE(packet, QByteArray());
    } else {
        QVERIFY(packet.startsWith("\xFD"));
        QVERIFY(!packet.contains('\r'));
        QCOMPARE(packet.count('\n'), version == 2 ? 0 : 6);
    }
}

void DispatchTest::packetsAddAtMostSixteenPartiesPerPeerAndSixtyFourInAll() {
    // Four peers in one conversation; each sends imports and accepts of 20 strangers.
    CSession* session = nullptr;
    RawPeer peers[4];
    const char* addresses[4] = {"127.0.0.2", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    const PeerKind kinds[4] = {{3, 123, 1}, {3, 0, 2}, {2, 0, 0}, {3, 123, 4}};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(
            Connect(peers[i], session, "p" + QByteArray::number(i) + '@' + addresses[i], kinds[i]));
    }
    for (RawPeer& peer : peers)
        peer.Drain();

    const size_t expected[4] = {4 + 16, 4 + 32, 4 + 48, 64};
    for (int i = 0; i < 4; ++i) {
        QByteArray flood;
        QByteArray replies;
        for (int n = 0; n < 20; ++n) {
            const QByteArray name = "s" + QByteArray::number(i) + "x" + QByteArray::number(n);
            const bool import = n % 2 == 0;
            QByteArray packet;
            if (kinds[i].version == 2) {
                packet = V2(import ? kImportV2Code : kAcceptV2Code, name, "127.0.0.9");
                if (import && n < 16)
                    replies += Framed(WithCode(packet, kExportV2Code));
            } else {
                packet = V3(import ? kImportCode : kAcceptCode, name, "127.0.0.9", 0);
                if (import && (n < 16 || i == 3))
                    replies += Framed(WithCode(packet, kExportCode));
            }
            flood += Framed(packet);
        }
        peers[i].socket->write(flood);
        QVERIFY(Settle(peers[i]));
        QCOMPARE(session->Parties().size(), expected[i]);
        // Every import acted upon was answered, also those that placed no call because the
        // conversation is full; those beyond a peer's sixteen wait, unanswered, for one of them
        // to connect.
        QCOMPARE(peers[i].Drain().toHex(), replies.toHex());
    }

    // The user cannot add a party to the full conversation either; he is told why.
    QVERIFY(
        !rig->Sessions().PlaceCall(session, "zed@127.0.0.9", "", nullptr, std::nullopt, false, 0));
    QCOMPARE(session->Parties().size(), size_t(64));
    QCOMPARE(messages->shown,
             QStringList("Unable to add zed@127.0.0.9: a conversation holds at most 64 parties."));
    messages->shown.clear();

    // A caller accepted into the full conversation gets a window of his own.
    UdpProbe caller(QHostAddress("127.0.0.9"));
    QVERIFY(caller.IsBound());
    caller.Send(WireRequest(ANNOUNCE, "zed", "alice", caller.Address(), caller.Port()),
                rig->Address(), rig->endpoint.newFormPort);
    QVERIFY(
        QTest::qWaitFor([&] { return rig->Sessions().PendingSessions().size() == 1; }, kWaitMs));
    CSession* ringing = rig->Sessions().PendingSessions().front().get();
    rig->Sessions().RingingDialogEnded(ringing->RequestDialog());
    rig->Sessions().MergeSessions(session, ringing);
    QCOMPARE(session->Parties().size(), size_t(64));
    QCOMPARE(rig->Sessions().OpenSessions().size(), size_t(2));
    QCOMPARE(rig->Sessions().OpenSessions().front().get(), ringing);
    QCOMPARE(FieldText(ringing->FirstParty()->Request().l_name), QByteArray("zed"));
    QVERIFY(rig->Sessions().PendingSessions().empty());
    QVERIFY(messages->shown.isEmpty());
}

void DispatchTest::packetsBeyondSixteenWaitForAPartyToConnect() {
    // A member introduces eighteen newcomers at once, as in a conversation that many join.
    CSession* session = nullptr;
    RawPeer yves;
    QVERIFY(Connect(yves, session, "yves@127.0.0.2", {3, 123, 0x11}));
    yves.Drain();
    const size_t before = session->Parties().size();
    QList<QByteArray> imports;
    QByteArray flood;
    for (int n = 0; n < 18; ++n) {
        imports.append(V3(kImportCode, "m" + QByteArray::number(n), "127.0.0.9", 0x100u + n));
        flood += Framed(imports.back());
    }
    yves.socket->write(flood);
    QVERIFY(Settle(yves));
    QCOMPARE(session->Parties().size(), before + 16);
    QByteArray replies;
    for (int n = 0; n < 16; ++n)
        replies += Framed(WithCode(imports[n], kExportCode));
    QCOMPARE(yves.Drain().toHex(), replies.toHex());
    QVERIFY(!Find(session, "m16", "127.0.0.9"));

    // One of them connects: the seventeenth is taken in and answered, the eighteenth waits.
    RawPeer m0;
    m0.party = Find(session, "m0", "127.0.0.9");
    QVERIFY(m0.party && m0.party->Importing());
    QVERIFY(Reach(m0, {3, 123, 0x100}, QHostAddress("127.0.0.9")));
    QVERIFY(QTest::qWaitFor([&] { return session->Parties().size() == before + 17; }, kWaitMs));
    CParty* m16 = Find(session, "m16", "127.0.0.9");
    QVERIFY(m16 && m16->Importing());
    QVERIFY(!Find(session, "m17", "127.0.0.9"));
    const QByteArray toYves = yves.Drain();
    QVERIFY(toYves.endsWith(Framed(WithCode(imports[16], kExportCode))));
    QVERIFY(!toYves.contains(Framed(WithCode(imports[17], kExportCode))));
}

void DispatchTest::bothAskedToImportTheLowerAddressCalls_data() {
    QTest::addColumn<QByteArray>("local"); // this program's own address
    QTest::addColumn<bool>("calls");
    QTest::newRow("ours is lower: we call") << QByteArray("127.0.0.1") << true;
    QTest::newRow("ours is higher: we wait") << QByteArray("127.0.0.12") << false;
}

void DispatchTest::bothAskedToImportTheLowerAddressCalls() {
    // yves asked us to import mona, and mona to import us; each waits for the other. yves
    // then tells us, as it tells mona, that mona waits for our call.
    QFETCH(QByteArray, local);
    QFETCH(bool, calls);
    UdpProbe monaDaemon(QHostAddress("127.0.0.9"), rig->endpoint.newFormPort);
    QVERIFY(monaDaemon.IsBound());
    CSession* session = nullptr;
    RawPeer yves;
    QVERIFY(Connect(yves, session, "yves@127.0.0.2", {3, 123, 0x11}));
    yves.Drain();
    rig->identity.addressOverride = QString::fromLatin1(local);
    rig->identity.RefreshIdentity();
    const QByteArray import = V3(kImportCode, "mona", "127.0.0.9", 0x44);
    yves.socket->write(Framed(import) + Framed(V3(kAcceptCode, "mona", "127.0.0.9", 0x44)));
    QVERIFY(Settle(yves));
    CParty* mona = Find(session, "mona", "127.0.0.9");
    QVERIFY(mona && mona->Importing());
    const auto request = monaDaemon.Receive(calls ? 5000 : 500);
    QCOMPARE(bool(request), calls);
    if (calls) {
        QCOMPARE(int(DecodeAnyRequest(request->data).type), int(LOOK_UP));
        QCOMPARE(FieldText(DecodeAnyRequest(request->data).r_name), QByteArray("mona"));
    }
    // Still one party for mona: the call is hers, not a second one.
    int monas = 0;
    for (const auto& party : session->Parties())
        monas += FieldText(party->Request().l_name) == "mona";
    QCOMPARE(monas, 1);
}

void DispatchTest::packetCallsStopAfterOneRound_data() {
    QTest::addColumn<bool>("answering");
    QTest::newRow("host that never answers") << false;
    QTest::newRow("host whose user never answers the ring") << true;
}

void DispatchTest::packetCallsStopAfterOneRound() {
    QFETCH(bool, answering);
    // A third host's daemon, in both forms.
    UdpProbe newForm(QHostAddress("127.0.0.9"), rig->endpoint.newFormPort);
    UdpProbe oldForm(QHostAddress("127.0.0.9"), rig->endpoint.oldFormPort);
    QVERIFY(newForm.IsBound() && oldForm.IsBound());

    CSession* session = nullptr;
    RawPeer yves;
    QVERIFY(Connect(yves, session, "yves@127.0.0.2", {3, 0, 0x11}));
    const size_t before = session->Parties().size();
    // 1,000 accepts naming users of the one host, and the same user 100 times.
    QByteArray flood;
    for (int n = 0; n < 100; ++n)
        flood += Framed(YtalkV3(kAcceptCode, "carol", "127.0.0.9", 0, "127.0.0.9"));
    for (int n = 0; n < 1000; ++n)
        flood +=
            Framed(YtalkV3(kAcceptCode, "u" + QByteArray::number(n), "127.0.0.9", 0, "127.0.0.9"));
    yves.socket->write(flood);
    QVERIFY(Settle(yves));
    QCOMPARE(session->Parties().size(), before + 16);

    // The daemon answers LOOK_UP with NOT_HERE and every ANNOUNCE and DELETE with SUCCESS.
    QHash<QByteArray, int> lookUps;
    QHash<QByteArray, QList<int>> announces; // the seconds in which each callee was rung
    QHash<QByteArray, int> deletes;
    int datagrams = 0;
    int second = 0;
    auto take = [&](UdpProbe& probe) {
        for (const UdpProbe::Datagram& d : probe.ReceiveAll(30)) {
            ++datagrams;
            const CTL_MSG request = DecodeAnyRequest(d.data);
            const QByteArray callee = FieldText(request.r_name);
            if (request.type == LOOK_UP)
                ++lookUps[callee];
            else if (request.type == ANNOUNCE)
                announces[callee].append(second);
            else if (request.type == DELETE)
                ++deletes[callee];
            if (!answering || &probe != &newForm)
                continue;
            const uint8_t answer = request.type == LOOK_UP ? NOT_HERE : SUCCESS;
            probe.Send(WireResponse(request.type, answer), HostOf(request.ctl_addr),
                       request.ctl_addr.port);
        }
    };
    for (second = 0; second < 45; ++second) {
        rig->Tick();
        // Answered within the second, as a daemon nearby answers.
        for (int round = 0; round < 3; ++round) {
            take(newForm);
            take(oldForm);
        }
    }
    // Each call got one round; then nothing more goes to that host.
    QCOMPARE(lookUps.size(), 16);
    QVERIFY2(datagrams <= 16 * 24, qPrintable(QString::number(datagrams)));
    for (auto it = std::next(session->Parties().begin(), qsizetype(before));
         it != session->Parties().end(); ++it) {
        const CParty* party = it->get();
        const QByteArray callee = FieldText(party->Request().l_name);
        const QString name = QString::fromLatin1(callee + "@127.0.0.9");
        QVERIFY(!party->ClientSocket() && !party->PartySocket() && !party->InviteOpen());
        if (answering) {
            // Repeated until answered, but never rung again once answered.
            const QList<int> rung = announces.value(callee);
            QVERIFY(!rung.isEmpty());
            QVERIFY2(rung.back() - rung.front() < 5, qPrintable(callee));
            QVERIFY(deletes.value(callee) >= 1);
            QCOMPARE(PaneOf(party)->header, name + " is not available");
        } else {
            QVERIFY(lookUps.value(callee) <= 12);
            QCOMPARE(PaneOf(party)->header, "Failed to look up " + name + " (error #10060)");
        }
    }
    for (int second = 0; second < 30; ++second)
        rig->Tick();
    QCOMPARE(newForm.ReceiveAll(100).size() + oldForm.ReceiveAll(100).size(), qsizetype(0));
    QVERIFY(messages->shown.isEmpty());
}

// Sockets and posted events need an event loop, so an application object is created, but without a
// graphical interface.
QTEST_GUILESS_MAIN(DispatchTest)
#include "tst_dispatch.moc"
