// Sends the running daemon's old-form port arbitrary hand-overs over loopback: marker packets
// with any length, second datagrams of any size, from 127.0.0.1 and from another loopback
// address, mixed with other datagrams, and hand-overs made by the second instance's own code.
// Checked: a command line is taken only as the next datagram from the socket that sent a
// marker from 127.0.0.1, of exactly the length the marker gives; an empty one only from a
// marker of length 0; a proper hand-over always arrives whole, whatever came before it; what
// the daemon sends back to the local senders is only ever an acknowledgement, and nothing at
// all to the other host; and the port answers a LOOK_UP after every input.
//
// Input: records. A control byte: bits 0-1 the sender (two sockets on 127.0.0.1, one on
// 127.0.0.2, or the second instance's SendHandOver with the next (length byte, bytes) as its
// command line); bits 2-3 what it sends: a marker with the next 4 bytes as its length, the
// next (length byte, bytes) as one datagram, or 76 bytes that are nearly a marker; bit 4: let
// the daemon catch up first.
#include "fuzzsupport.h"
#include "platform/localidentity.h"
#include "platform/messagebox.h"
#include "settings/settings.h"
#include "talk/handover.h"
#include "talk/serversocket.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"
#include "talk/talkui.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class Ui final : public TalkUi {
public:
    void ShowNewConversation() override {}
    bool FetchAddressPage(QByteArray&) override { return false; }
};

class Quiet final : public MessageBoxService {
public:
    void Show(MessageKind, const QString&) override {}
};

quint16 FreeUdpPort() {
    QUdpSocket probe;
    BindOrAbort(probe);
    return probe.localPort();
}

struct World {
    Ui ui;
    Quiet quiet;
    Settings settings;
    LocalIdentity identity;
    TalkEndpoint endpoint;
    std::unique_ptr<CTalkEngine> engine;
    QUdpSocket local1, local2, other;
    std::vector<QByteArray> texts;
    int empties = 0;

    World() {
        endpoint.bindAddress = QHostAddress("127.0.0.1");
        endpoint.newFormPort = FreeUdpPort();
        endpoint.oldFormPort = FreeUdpPort();
        identity.loginName = "alice";
        identity.address = QByteArray("\x7f\x00\x00\x01", 4);
        identity.addressOverride = QStringLiteral("127.0.0.1");
        engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, &ui);
        Check(engine->Start() == 2);
        engine->SetLookUpHost(NoHost);
        engine->SetReverseLookUp(NoHost);
        QObject::connect(engine->OldFormDaemon(), &CServerSocket::handOverText,
                         [this](const QByteArray& text) { texts.push_back(text); });
        QObject::connect(engine->OldFormDaemon(), &CServerSocket::handOverEmpty,
                         [this] { ++empties; });
        InstallMessageBoxService(&quiet);
        BindOrAbort(local1);
        BindOrAbort(local2);
        BindOrAbort(other, QHostAddress("127.0.0.2"));
    }
};

World& TheWorld() {
    static World world;
    return world;
}

struct Sent {
    int who; // 0, 1: the local sockets; 2: the other host; 3 and on: a second instance
    QByteArray bytes;
};

// An old-form LOOK_UP for alice whose answer goes to the socket.
QByteArray LookUp(const QUdpSocket& replyTo) {
    CTL_MSG request;
    request.type = LOOK_UP;
    SetField(request.l_name, "bob");
    SetField(request.r_name, "alice");
    request.addr = MakeTalkSockAddr(QByteArray("\x7f\x00\x00\x01", 4), 0, AF_INET_FAMILY);
    request.ctl_addr =
        MakeTalkSockAddr(QByteArray("\x7f\x00\x00\x01", 4), replyTo.localPort(), AF_INET_FAMILY);
    return EncodeOldRequest(request);
}

// The daemon handles its port's datagrams in turn: once it answers a LOOK_UP sent now, all
// that was sent before has been handled. A flood larger than the port's buffer loses datagrams,
// the LOOK_UP among them: it is sent again.
void SettleQueue(World& world) {
    static QUdpSocket fence;
    if (fence.state() != QAbstractSocket::BoundState)
        BindOrAbort(fence);
    for (int attempt = 0; attempt < 400 && !fence.hasPendingDatagrams(); ++attempt) {
        Settle();
        fence.writeDatagram(LookUp(fence), QHostAddress("127.0.0.1"), world.endpoint.oldFormPort);
        for (int i = 0; i < 5 && !fence.hasPendingDatagrams(); ++i) {
            Settle();
            if (!fence.hasPendingDatagrams())
                fence.waitForReadyRead(5);
        }
    }
    Check(fence.hasPendingDatagrams());
    while (fence.hasPendingDatagrams())
        fence.receiveDatagram(100);
    Settle();
}

// An empty datagram from each local socket ends any hand-over still waiting for its text
// there: no text is ever empty.
void ForgetWaiting(World& world) {
    for (QUdpSocket* socket : {&world.local1, &world.local2})
        socket->writeDatagram(QByteArray(), QHostAddress("127.0.0.1"), world.endpoint.oldFormPort);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    TheWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = TheWorld();
    world.texts.clear();
    world.empties = 0;
    const QHostAddress daemon("127.0.0.1");
    const quint16 port = world.endpoint.oldFormPort;
    std::vector<Sent> sent;
    std::vector<QByteArray> mustArrive;
    int mustBeEmpty = 0;
    int instances = 0;

    size_t at = 0;
    const auto take = [&](size_t count) {
        const size_t n = qMin(count, size - at);
        QByteArray bytes(reinterpret_cast<const char*>(data + at), qsizetype(n));
        at += n;
        return bytes;
    };
    while (at < size) {
        const uint8_t control = data[at++];
        const int who = control & 3;
        const int what = (control >> 2) & 3;
        if (control & 16)
            Settle();
        if (who == 3) {
            // The second instance: its hand-over always arrives, whatever waits elsewhere.
            const QByteArray line = take(at < size ? data[at++] : 0);
            SettleQueue(world);
            const size_t textsBefore = world.texts.size();
            const int emptiesBefore = world.empties;
            SendHandOver(world.endpoint, line);
            const int instance = 3 + instances++;
            sent.push_back({instance, BuildHandOverPacket(uint32_t(line.size()))});
            if (!line.isEmpty())
                sent.push_back({instance, line});
            SettleQueue(world);
            if (line.isEmpty()) {
                Check(world.empties == emptiesBefore + 1 && world.texts.size() == textsBefore);
                ++mustBeEmpty;
            } else {
                Check(world.texts.size() == textsBefore + 1 && world.texts.back() == line);
                Check(world.empties == emptiesBefore);
                mustArrive.push_back(line);
            }
            world.engine->Sessions().TeardownAll();
            continue;
        }
        QByteArray bytes;
        if (what == 0) {
            QByteArray length = take(4);
            length.resize(4, '\0');
            bytes = BuildHandOverPacket(qFromBigEndian<uint32_t>(length.constData()));
        } else if (what == 1) {
            bytes = take(at < size ? data[at++] : 0);
        } else {
            // A marker with one of its bytes changed, or a request: never answered anywhere
            // but here, since its reply address names no usable family.
            bytes = BuildHandOverPacket(0);
            const QByteArray change = take(2);
            if (change.size() == 2)
                bytes[uchar(change[0]) % kHandOverPacketSize] = change[1];
            bytes[60] = bytes[61] = '\0';
            bytes[44] = bytes[45] = '\0';
        }
        if (what == 1 && bytes.size() == kOldCtlMsgSize && !IsHandOverPacket(bytes)) {
            bytes[60] = bytes[61] = '\0';
            bytes[44] = bytes[45] = '\0';
        }
        QUdpSocket& from = who == 0 ? world.local1 : who == 1 ? world.local2 : world.other;
        from.writeDatagram(bytes, daemon, port);
        sent.push_back({who, bytes});
    }
    ForgetWaiting(world);
    SettleQueue(world);

    // Every command line taken is the next datagram, after a marker of its length, from the
    // same socket on 127.0.0.1.
    const auto isLocal = [](int who) { return who != 2; };
    size_t pairs = 0, emptyMarkers = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (!isLocal(sent[i].who) || !IsHandOverPacket(sent[i].bytes))
            continue;
        if (HandOverLength(sent[i].bytes) == 0)
            ++emptyMarkers;
        else
            ++pairs;
    }
    for (const QByteArray& text : world.texts) {
        bool paired = false;
        for (size_t i = 0; i < sent.size() && !paired; ++i) {
            if (!isLocal(sent[i].who) || !IsHandOverPacket(sent[i].bytes) ||
                HandOverLength(sent[i].bytes) != uint32_t(text.size()))
                continue;
            size_t next = i + 1;
            while (next < sent.size() && sent[next].who != sent[i].who)
                ++next;
            paired = next < sent.size() && sent[next].bytes == text;
        }
        Check(paired);
    }
    Check(world.texts.size() <= pairs);
    Check(size_t(world.empties) <= emptyMarkers);
    Check(size_t(world.empties) >= size_t(mustBeEmpty));
    Check(world.texts.size() >= mustArrive.size());

    // Back to the local senders only acknowledgements, never an answer to a marker taken as a
    // request; to the other host nothing.
    for (QUdpSocket* socket : {&world.local1, &world.local2}) {
        while (socket->hasPendingDatagrams()) {
            const QByteArray reply = socket->receiveDatagram(kHandOverPacketSize + 1).data();
            Check(IsHandOverPacket(reply) &&
                  IsHandOverAcknowledgement(reply, HandOverLength(reply)));
        }
    }
    Check(!world.other.hasPendingDatagrams());

    // The port still answers.
    world.local1.writeDatagram(LookUp(world.local1), daemon, port);
    for (int i = 0; i < 200 && !world.local1.hasPendingDatagrams(); ++i) {
        Settle();
        if (!world.local1.hasPendingDatagrams())
            world.local1.waitForReadyRead(5);
    }
    Check(world.local1.hasPendingDatagrams());
    const QNetworkDatagram answer = world.local1.receiveDatagram(100);
    Check(answer.data().size() == kOldCtlResponseSize && uchar(answer.data()[0]) == LOOK_UP);
    while (world.local1.hasPendingDatagrams())
        world.local1.receiveDatagram(100);
    world.engine->Sessions().TeardownAll();
    return 0;
}
