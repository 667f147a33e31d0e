// Hostile multi-party peers against a real engine: a peer elsewhere on the network that names
// this host's loopback addresses, and a peer that never reads while its packets earn replies.
//
// "Elsewhere" is honest here: the test runs in a network namespace of its own (made with
// unshare, as root), whose loopback device also carries 192.0.2.0/24. The engine lives on
// 192.0.2.1, a remote peer on 192.0.2.7, a peer on loopback on 127.0.0.5, and daemon
// stand-ins on 127.0.0.1, 127.0.0.2 and 192.0.2.9 listen on the talk ports for what the engine
// sends them.

#include "support/enginerig.h"
#include "support/fakeui.h"
#include "support/recordingmessagebox.h"
#include "support/recordingpane.h"
#include "support/udpprobe.h"
#include "talk/party.h"
#include "talk/partypacket.h"
#include "talk/partysocket.h"
#include "talk/peerparams.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <sched.h>

namespace {

constexpr int kWaitMs = 20000;
const QHostAddress kEngine("192.0.2.1");
const PortPair kPorts{518, 517};

QByteArray InstanceBlock(uint32_t identity) {
    QByteArray block(kPeerParamsSize, '\0');
    block[0] = 25;
    block[1] = 80;
    qToBigEndian(uint16_t(3), block.data() + 4);
    qToBigEndian(uint16_t(123), block.data() + 6);
    qToBigEndian(identity, block.data() + 16);
    return block;
}

QByteArray Framed(const QByteArray& packet) {
    return QByteArray(1, char(0xFD)) + char(uint8_t(packet.size())) + packet;
}

QByteArray Packet(uint8_t code, const QByteArray& name, const char* dotted) {
    PartyIdentity identity{};
    identity[3] = 0x42;
    return EncodeV3PartyPacket(code, name, *ParseDottedAddress(dotted), identity, QByteArray());
}

long ResidentKilobytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

} // namespace

class HostileTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void remotePeerNeverMakesUsCallLoopback_data();
    void remotePeerNeverMakesUsCallLoopback();
    void unreadRepliesAreBounded();

private:
    // A party, another instance of this program, that the peer on `from` connects to; the
    // exchange is complete when it returns.
    CParty* Connect(const QHostAddress& from, QTcpSocket& peer);
    // Waits until the engine has acted on everything the peer sent.
    bool Settle(CParty* party, QTcpSocket& peer);

    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<EngineRig> rig;
    int settled = 0;
};

void HostileTest::initTestCase() {
    // A network of our own, so that the addresses below exist here and nowhere else.
    QVERIFY2(unshare(CLONE_NEWNET) == 0, "a network namespace of its own needs root");
    QCOMPARE(QProcess::execute("ip", {"link", "set", "lo", "up"}), 0);
    QCOMPARE(QProcess::execute("ip", {"addr", "add", "192.0.2.1/24", "dev", "lo"}), 0);
}

void HostileTest::init() {
    messages = std::make_unique<RecordingMessageBox>();
    rig = std::make_unique<EngineRig>(kEngine.toString(), kPorts.newForm, kPorts.oldForm, "alice");
    QVERIFY(rig->Start());
}

void HostileTest::cleanup() {
    rig.reset();
    messages.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CParty* HostileTest::Connect(const QHostAddress& from, QTcpSocket& peer) {
    const QByteArray address = "mallory@" + from.toString().toLatin1();
    CSession* session =
        rig->Sessions().PlaceCall(nullptr, address, "", nullptr, std::nullopt, true, 0);
    if (!session || !session->Parties().back()->PartySocket())
        return nullptr;
    CParty* party = session->Parties().back().get();
    if (!peer.bind(from, 0))
        return nullptr;
    peer.connectToHost(kEngine, party->PartySocket()->ListenPort());
    if (!peer.waitForConnected(kWaitMs))
        return nullptr;
    peer.write("\xFE\x01\x02");
    QByteArray got;
    const qsizetype expected = 3 + kPeerParamsSize;
    if (!QTest::qWaitFor(
            [&] {
                got += peer.read(expected - got.size());
                return got.size() == expected;
            },
            kWaitMs))
        return nullptr;
    peer.write(InstanceBlock(0x77));
    if (!QTest::qWaitFor([&] { return party->PartySocket() && party->PeerParams(); }, kWaitMs))
        return nullptr;
    return party;
}

bool HostileTest::Settle(CParty* party, QTcpSocket& peer) {
    const QByteArray mark = "s" + QByteArray::number(++settled) + ".";
    peer.write(mark);
    RecordingPane* pane = PaneOf(party);
    if (!pane || !QTest::qWaitFor([&] { return pane->text.endsWith(mark); }, kWaitMs))
        return false;
    // Packets are acted upon from the event loop, after the text around them is shown.
    QCoreApplication::sendPostedEvents();
    return true;
}

void HostileTest::remotePeerNeverMakesUsCallLoopback_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("called");
    // Both would place a call: an accept through the request sequence (LOOK_UP first), an
    // import as a party that waits to be reached.
    for (const int code : {int(kAcceptCode), int(kImportCode)}) {
        const QString kind = code == kAcceptCode ? "accept" : "import";
        QTest::newRow(qPrintable("remote peer, " + kind + " naming 127.0.0.1"))
            << "192.0.2.7" << code << "127.0.0.1" << false;
        QTest::newRow(qPrintable("remote peer, " + kind + " naming 127.0.0.2"))
            << "192.0.2.7" << code << "127.0.0.2" << false;
        QTest::newRow(qPrintable("remote peer, " + kind + " naming another remote host"))
            << "192.0.2.7" << code << "192.0.2.9" << true;
        QTest::newRow(qPrintable("peer on loopback, " + kind + " naming 127.0.0.2"))
            << "127.0.0.5" << code << "127.0.0.2" << true;
    }
}

void HostileTest::remotePeerNeverMakesUsCallLoopback() {
    QFETCH(QString, peer);
    QFETCH(int, code);
    QFETCH(QString, named);
    QFETCH(bool, called);

    // Whatever the engine sends to a daemon, in either form, on any of the hosts.
    std::vector<std::unique_ptr<UdpProbe>> daemons;
    for (const char* host : {"127.0.0.1", "127.0.0.2", "192.0.2.9"}) {
        for (const quint16 port : {kPorts.newForm, kPorts.oldForm}) {
            daemons.push_back(std::make_unique<UdpProbe>(QHostAddress(host), port));
            QVERIFY(daemons.back()->IsBound());
        }
    }
    QTcpSocket socket;
    CParty* party = Connect(QHostAddress(peer), socket);
    QVERIFY(party);
    CSession* session = rig->Sessions().SessionOf(party);
    const size_t before = session->Parties().size();

    socket.write(Framed(Packet(uint8_t(code), "bob", qPrintable(named))));
    QVERIFY(Settle(party, socket));
    // An import gets its export reply whether or not it is called.
    if (code == kImportCode) {
        const QByteArray reply = Framed(Packet(kExportCode, "bob", qPrintable(named)));
        QByteArray got;
        QVERIFY(QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                return got.contains(reply);
            },
            kWaitMs));
    }
    QCOMPARE(session->Parties().size(), before + (called ? 1 : 0));
    QStringList reached;
    for (int second = 0; second < 3; ++second) {
        rig->Tick();
        for (const auto& daemon : daemons) {
            for (const UdpProbe::Datagram& d : daemon->ReceiveAll(30))
                reached << daemon->Address().toString() + " type " +
                               QString::number(DecodeAnyRequest(d.data).type);
        }
    }
    const bool loopbackReached = std::any_of(reached.begin(), reached.end(),
                                             [](const QString& r) { return r.startsWith("127."); });
    if (!called)
        QVERIFY2(reached.isEmpty(), qPrintable(reached.join(", ")));
    else if (code == kAcceptCode)
        QVERIFY2(!reached.isEmpty() && reached.first().startsWith(named),
                 qPrintable(reached.join(", ")));
    if (!QHostAddress(peer).isLoopback())
        QVERIFY2(!loopbackReached, qPrintable(reached.join(", ")));
}

void HostileTest::unreadRepliesAreBounded() {
    QTcpSocket socket;
    // The peer's kernel takes little, and Qt reads nothing for it once the exchange is over.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    CParty* party = Connect(QHostAddress("192.0.2.7"), socket);
    QVERIFY(party);
    socket.setReadBufferSize(1);
    CPartySocket* connection = party->PartySocket();

    // Imports with names nobody can call: each earns a 94-byte export reply and nothing else.
    constexpr int kImports = 150000;
    const QByteArray import = Framed(Packet(kImportCode, "x y", "192.0.2.9"));
    const long before = ResidentKilobytes();
    QByteArray flood;
    for (int n = 0; n < 1000; ++n)
        flood += import;
    for (int round = 0; round < kImports / 1000; ++round) {
        socket.write(flood);
        // The engine reads what it is sent; only its replies stay unread.
        QVERIFY(QTest::qWaitFor([&] { return socket.bytesToWrite() < 1024 * 1024; }, kWaitMs));
    }
    QVERIFY(Settle(party, socket));
    const long grown = ResidentKilobytes() - before;

    // About 1 MB of replies waits; the rest of 14 MB went unanswered.
    QVERIFY2(connection->QueuedCommandBytes() <= CPartySocket::kMaxQueuedCommandBytes + 256,
             qPrintable(QString::number(connection->QueuedCommandBytes())));
    QVERIFY2(connection->UnsentBytes() <=
                 CPartySocket::kMaxQueuedCommandBytes + CPartySocket::kWriteAhead + 256,
             qPrintable(QString::number(connection->UnsentBytes())));
    // Generous: freed memory that the sanitizer's allocator keeps counts here too.
    QVERIFY2(grown < 300 * 1024, qPrintable(QString::number(grown) + " kB"));
    qInfo("RSS grew by %ld kB during %d imports", grown, kImports);

    // The user's text still goes, after the replies; the peer reads it all in order.
    QCOMPARE(connection->Send("still here"), qint64(10));
    socket.setReadBufferSize(0);
    const QByteArray reply = Framed(Packet(kExportCode, "x y", "192.0.2.9"));
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return got.endsWith("still here");
        },
        kWaitMs));
    const qsizetype replies = got.count(reply);
    QCOMPARE(got.size(), replies * reply.size() + 10);
    QVERIFY2(replies * reply.size() >= CPartySocket::kMaxQueuedCommandBytes && replies < kImports,
             qPrintable(QString::number(replies)));
    qInfo("%lld of %d imports answered", qlonglong(replies), kImports);
}

QTEST_MAIN(HostileTest)
#include "tst_hostile.moc"
