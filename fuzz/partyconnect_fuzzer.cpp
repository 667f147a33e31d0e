// The start of a party connection, fed from the socket side: a peer on loopback connects to
// the party's listening socket (or is connected to), then sends arbitrary bytes in pieces.
// Checked: the three editing characters go out first (DEL as erase to a classic peer whose
// characters came within the wait); the 64-byte parameter block follows
// exactly when the peer's erase character is 0xFE; the peer's characters and block are stored
// as sent; the header line names the peer's kind; the text shown is what the stream rules make
// of the rest; and a close ends the session line. Calls that command packets place get no
// pane, so nothing is sent anywhere else.
//
// Input: flags (bit 0: the peer connects to our listening socket, else we connect to it;
// bit 1: the peer closes at the end; bits 2-7: the piece seed), then the peer's bytes.
#include "../tests/support/recordingpane.h"
#include "fuzzsupport.h"
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/partystream.h"
#include "talk/peerparams.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class Ui final : public TalkUi {
public:
    void ShowNewConversation() override {}
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession&, const QString&) override {
        return std::make_unique<PanelessFrame>();
    }
    bool FetchAddressPage(QByteArray&) override { std::abort(); }
};

struct World {
    Ui ui;
    Settings settings;
    LocalIdentity identity;
    TalkEndpoint endpoint;
    std::unique_ptr<CTalkEngine> engine;
    QTcpServer peerListener;

    World() {
        endpoint.bindAddress = QHostAddress("127.0.0.1");
        endpoint.newFormPort = 0;
        endpoint.oldFormPort = 0;
        identity.loginName = "alice";
        identity.address = QByteArray("\x7f\x00\x00\x01", 4);
        engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, &ui);
        engine->Start();
        engine->SetLookUpHost(NoHost);
        engine->SetReverseLookUp(NoHost);
        ListenOrAbort(peerListener);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

const QByteArray kLocalBlock = [] {
    QByteArray block(64, '\0');
    const char head[] = {25, 80, 27, 0, 0, 3, 0, 123, 0, 0, 0, 0, 0, 25, 0, 80};
    block.replace(0, 16, QByteArrayView(head, 16));
    return block;
}();

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartApplication(argc, argv);
    TheWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    World& world = TheWorld();
    const bool peerConnects = data[0] & 1;
    const bool peerCloses = data[0] & 2;
    uint32_t seed = data[0] >> 2;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    auto owned = std::make_unique<CSession>();
    CTL_MSG request;
    SetField(request.l_name, "yves");
    request.ctl_addr = MakeTalkSockAddr(QByteArray("\x7f\x00\x00\x02", 4), 518, 2);
    auto yves = std::make_unique<CParty>(request);
    auto ownedPane = std::make_unique<RecordingPane>();
    RecordingPane* pane = ownedPane.get();
    yves->SetPane(std::move(ownedPane));
    CParty* party = yves.get();
    owned->AddParty(std::move(yves));
    CSession* session = world.engine->Sessions().OpenConversation(std::move(owned));
    Check(session && session->Frame());
    const QString name = QStringLiteral("yves@127.0.0.2");

    party->SetPartySocket(std::make_unique<CPartySocket>(*world.engine, *party));
    std::unique_ptr<QTcpSocket> peer;
    if (peerConnects) {
        Check(party->PartySocket()->Listen());
        peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress("127.0.0.1"), party->PartySocket()->ListenPort());
        Check(peer->waitForConnected(5000));
    } else {
        party->PartySocket()->Connect(QHostAddress("127.0.0.1"), world.peerListener.serverPort());
        Check(world.peerListener.waitForNewConnection(5000));
        peer.reset(world.peerListener.nextPendingConnection());
        Check(peer != nullptr);
        peer->setParent(nullptr);
    }
    // Pieces go out as written, not held back for the last one's acknowledgement.
    peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    for (int i = 0; i < 100 && !party->Connected(); ++i)
        Settle();
    Check(party->Connected());
    Check(pane->header == QStringLiteral("Talking to ") + name);
    Check(pane->disconnectEnabled);

    qsizetype at = 0;
    while (at < bytes.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype piece = seed % 4 == 0
                                    ? bytes.size() - at
                                    : std::min<qsizetype>(1 + (seed >> 16) % 80, bytes.size() - at);
        peer->write(bytes.constData() + at, piece);
        peer->flush();
        at += piece;
        Settle();
    }
    // Every byte has reached our side once the peer's kernel holds none unsent.
    for (int i = 0; i < 2000 && Unsent(*peer) > 0; ++i) {
        QThread::usleep(500);
        Settle();
    }
    Settle();

    // What the peer got: our editing characters, then our block if it is a multi-party peer.
    QByteArray got = peer->readAll();
    // Our side writes from the event loop.
    for (int i = 0; i < 400 && got.size() < 3; ++i) {
        Settle();
        peer->waitForReadyRead(5);
        got += peer->readAll();
    }
    const bool multiParty = bytes.size() >= 3 && uint8_t(bytes[0]) == 0xFE;
    // A classic peer whose characters came within the wait is given DEL as our erase.
    const bool classic = bytes.size() >= 3 && !multiParty;
    Check(got.size() >= 3 && got.mid(1, 2) == "\x01\x02" &&
          (uint8_t(got[0]) == 0xFE || (classic && uint8_t(got[0]) == 0x7F)));
    if (multiParty) {
        for (int i = 0; i < 400 && got.size() < 3 + 64; ++i) {
            Settle();
            peer->waitForReadyRead(5);
            got += peer->readAll();
        }
        Check(got.mid(3, 64) == kLocalBlock);
    } else {
        Check(got.size() == 3);
    }

    // What we made of the peer's bytes.
    if (bytes.size() >= 1)
        Check(party->PeerErase() == uint8_t(bytes[0]));
    if (bytes.size() >= 2)
        Check(party->PeerKill() == uint8_t(bytes[1]));
    if (bytes.size() >= 3)
        Check(party->PeerWordErase() == uint8_t(bytes[2]));
    RecordingPane expected;
    const bool blockIn = multiParty && bytes.size() >= 3 + 64;
    if (bytes.size() < 3 || (multiParty && !blockIn)) {
        Check(!party->PeerParams());
        Check(pane->text.isEmpty());
        Check(pane->header == QStringLiteral("Talking to ") + name);
    } else {
        PartyStream::Peer streamPeer{uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2]),
                                     blockIn, 0};
        qsizetype text = 3;
        if (blockIn) {
            const QByteArray block = bytes.mid(3, 64);
            Check(party->PeerParams().has_value());
            const PeerParams& params = *party->PeerParams();
            const uint16_t version = uint16_t(uint8_t(block[4]) << 8 | uint8_t(block[5]));
            const uint16_t marker = uint16_t(uint8_t(block[6]) << 8 | uint8_t(block[7]));
            Check(params.version == version && params.marker == marker);
            Check(QByteArray(reinterpret_cast<const char*>(params.identity.data()), 4) ==
                  block.mid(16, 4));
            streamPeer.version = version;
            const bool kestrova = version >= 3 && marker == 123;
            if (!peerCloses)
                Check(pane->header == (kestrova ? QStringLiteral("Kestrova with ")
                                                : QStringLiteral("Y-Talking to ")) +
                                          name);
            text += 64;
        } else {
            Check(!party->PeerParams());
            Check(pane->header == QStringLiteral("Talking to ") + name);
        }
        PartyStream stream;
        stream.Feed(QByteArrayView(bytes).sliced(text), streamPeer, expected);
        Check(pane->text == expected.text);
    }

    if (peerCloses) {
        peer->disconnectFromHost();
        for (int i = 0; i < 2000 && party->Connected(); ++i) {
            QThread::usleep(200);
            Settle();
        }
        Check(!party->Connected() && !party->PartySocket());
        Check(pane->header == QStringLiteral("Session with ") + name + QStringLiteral(" ended."));
        Check(!pane->disconnectEnabled);
    }
    peer.reset();
    world.engine->Sessions().TeardownAll();
    Settle();
    return 0;
}
