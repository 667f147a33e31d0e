// The party connection's start and its queues, over real loopback sockets.
//
// 1. From the moment a connection is accepted to the first byte of text in the other side's
//    pane, between two instances of the party connection (each waits for the other's editing
//    characters, the accepting side 100 ms, the connecting side 300 ms), against a plain socket
//    pair that connects and passes one byte, in the same run.
// 2. The daemon's LOOK_UP round trip, from a thread of its own, while a peer that never reads
//    floods the engine with imports that each earn a reply, and while a 50 MB paste waits for a
//    party that never reads; as a ratio to the idle round trip measured in the same run.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen party_bench [rounds, default 20]
#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"
#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/partypacket.h"
#include "talk/partysocket.h"
#include "talk/peerparams.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"
#include "talk/talkui.h"
#include "talk/textencoder.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void RunFor(double seconds, const std::function<bool()>& done = {}) {
    const auto start = Clock::now();
    while (MillisSince(start) < seconds * 1000 && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

class CountingPane final : public PartyPane {
public:
    void SetHeaderText(const QString& text) override { header = text; }
    void AppendRun(QByteArrayView run) override {
        if (bytes == 0)
            firstText = Clock::now();
        bytes += run.size();
    }
    void EraseLastCharacter() override {}
    bool IsEmpty() const override { return bytes == 0; }
    void KillLine() override {}
    void EraseWord() override {}
    void EnableDisconnect(bool) override {}
    void ApplyFont(const LOGFONT&) override {}
    QString header;
    qint64 bytes = 0;
    Clock::time_point firstText;
};

// Windows without a screen: each party's pane counts what it is shown.
class BenchFrame final : public ConversationFrame {
public:
    std::unique_ptr<PartyPane> CreatePane(CSession&, CParty&) override {
        return std::make_unique<CountingPane>();
    }
    void LayoutPanes(bool) override {}
    PartyPane* LocalPane() override { return &local; }
    void ForgetSession() override {}
    // Never closed by a user, so no handler of its own can still be running.
    void DeleteLater() override { delete this; }
    CountingPane local;
};

class BenchUi final : public TalkUi {
public:
    void ShowNewConversation() override {}
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession&, const QString&) override {
        return std::make_unique<BenchFrame>();
    }
};

std::unique_ptr<CParty> MakeParty(const char* name, const char* host) {
    CTL_MSG request;
    std::strncpy(request.l_name, name, sizeof request.l_name - 1);
    request.ctl_addr.family = 2;
    request.ctl_addr.address = QHostAddress(host).toIPv4Address();
    auto party = std::make_unique<CParty>(request);
    party->SetPane(std::make_unique<CountingPane>());
    return party;
}

struct Summary {
    double median = 0;
    double p99 = 0;
    double worst = 0;
    int count = 0;
};

Summary Summarise(std::vector<double> values) {
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    s.worst = values.back();
    s.count = int(values.size());
    return s;
}

// One connection between two instances: the first text typed at the connecting side, at once,
// and the time from acceptance until the accepting side's pane shows it.
double OneStart(CTalkEngine& accepting, CTalkEngine& connecting) {
    auto callee = MakeParty("bob", "127.0.0.2");
    auto caller = MakeParty("alice", "127.0.0.1");
    callee->SetPartySocket(std::make_unique<CPartySocket>(accepting, *callee));
    callee->PartySocket()->Listen();
    caller->SetPartySocket(std::make_unique<CPartySocket>(connecting, *caller));
    caller->PartySocket()->Connect(QHostAddress("127.0.0.1"), callee->PartySocket()->ListenPort());
    auto* shown = static_cast<CountingPane*>(callee->Pane());
    RunFor(10, [&] { return callee->Connected(); });
    const auto accepted = Clock::now();
    bool typed = false;
    RunFor(10, [&] {
        if (!typed && caller->Connected()) {
            caller->PartySocket()->Send("x");
            typed = true;
        }
        return shown->bytes > 0;
    });
    const double millis =
        shown->bytes > 0
            ? std::chrono::duration<double, std::milli>(shown->firstText - accepted).count()
            : 10000.0;
    if (!shown->header.startsWith("Kestrova with"))
        std::printf("  (the accepting side shows \"%s\")\n", qPrintable(shown->header));
    caller.reset();
    callee.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return millis;
}

// The limit: a plain socket pair that connects and passes one byte.
double OnePlainStart() {
    QTcpServer server;
    server.listen(QHostAddress("127.0.0.1"), 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress("127.0.0.1"), server.serverPort());
    std::unique_ptr<QTcpSocket> accepted;
    Clock::time_point at;
    bool written = false;
    RunFor(10, [&] {
        if (!accepted && server.hasPendingConnections()) {
            accepted.reset(server.nextPendingConnection());
            at = Clock::now();
        }
        if (!written && client.state() == QAbstractSocket::ConnectedState) {
            client.write("x");
            written = true;
        }
        return accepted && accepted->bytesAvailable() > 0;
    });
    return accepted ? MillisSince(at) : 10000.0;
}

// LOOK_UP round trips from a thread of its own, one every 10 ms, until stopped.
std::vector<double> ProbeLookUps(quint16 daemonPort, const std::atomic<bool>& stop) {
    std::vector<double> millis;
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length);
    CTL_MSG request;
    request.vers = 1;
    request.type = LOOK_UP;
    request.addr.family = 2;
    request.ctl_addr.family = 2;
    request.ctl_addr.port = ntohs(local.sin_port);
    request.ctl_addr.address = ntohl(local.sin_addr.s_addr);
    request.addr.address = request.ctl_addr.address;
    std::strcpy(request.l_name, "bob");
    std::strcpy(request.r_name, "alice");
    const QByteArray bytes = RequestBytes(request);
    sockaddr_in daemon{};
    daemon.sin_family = AF_INET;
    daemon.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    daemon.sin_port = htons(daemonPort);
    while (!stop) {
        const auto sent = Clock::now();
        ::sendto(probe, bytes.constData(), size_t(bytes.size()), 0,
                 reinterpret_cast<sockaddr*>(&daemon), sizeof daemon);
        pollfd readable{probe, POLLIN, 0};
        if (::poll(&readable, 1, 5000) > 0) {
            char reply[64];
            if (::recv(probe, reply, sizeof reply, 0) > 0)
                millis.push_back(MillisSince(sent));
        } else {
            millis.push_back(5000.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(probe);
    return millis;
}

// The daemon's round trips while `attack` runs in the event loop for the given time.
Summary LookUpsDuring(CTalkEngine& engine, double seconds, const std::function<void()>& attack) {
    std::atomic<bool> stop{false};
    std::vector<double> lookUps;
    std::thread prober([&] { lookUps = ProbeLookUps(engine.Endpoint().newFormPort, stop); });
    const auto start = Clock::now();
    while (MillisSince(start) < seconds * 1000) {
        if (attack)
            attack();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    stop = true;
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        prober.join();
        joined = true;
    });
    RunFor(10, [&] { return bool(joined); });
    joiner.join();
    return Summarise(lookUps);
}

void PrintLatency(const char* what, const Summary& s, const Summary& idle) {
    std::printf("  %-40s median %6.2f ms  p99 %7.2f ms  worst %7.2f ms  (%d)  p99 ratio %.1f\n",
                what, s.median, s.p99, s.worst, s.count, idle.p99 > 0 ? s.p99 / idle.p99 : 0.0);
}

quint16 FreeUdpPort(const QHostAddress& on) {
    QUdpSocket socket;
    socket.bind(on, 0);
    return socket.localPort();
}

QByteArray InstanceBlock() {
    QByteArray block(kPeerParamsSize, '\0');
    block[0] = 25;
    block[1] = 80;
    qToBigEndian(uint16_t(3), block.data() + 4);
    qToBigEndian(uint16_t(123), block.data() + 6);
    return block;
}

// A raw peer on 127.0.0.7 that completes the exchange with an importing party of the engine,
// then reads nothing.
std::unique_ptr<QTcpSocket> DeafPeer(CTalkEngine& engine, CParty*& party) {
    CSession* session = engine.Sessions().PlaceCall(nullptr, "mallory@127.0.0.7", "", nullptr,
                                                    std::nullopt, true, 0);
    if (!session || !session->Parties().back()->PartySocket())
        return nullptr;
    party = session->Parties().back().get();
    auto peer = std::make_unique<QTcpSocket>();
    peer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    peer->bind(QHostAddress("127.0.0.7"), 0);
    peer->connectToHost(engine.Endpoint().bindAddress, party->PartySocket()->ListenPort());
    peer->waitForConnected(5000);
    peer->write("\xFE\x01\x02");
    QByteArray got;
    RunFor(5, [&] {
        got += peer->read(3 + kPeerParamsSize - got.size());
        return got.size() == 3 + kPeerParamsSize;
    });
    peer->write(InstanceBlock());
    RunFor(5, [&] { return party->PeerParams().has_value(); });
    peer->setReadBufferSize(1);
    return peer;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    Settings settings;
    LocalIdentity aliceIdentity;
    aliceIdentity.loginName = QStringLiteral("alice");
    aliceIdentity.dottedAddress = QStringLiteral("127.0.0.1");
    LocalIdentity bobIdentity;
    bobIdentity.loginName = QStringLiteral("bob");
    bobIdentity.dottedAddress = QStringLiteral("127.0.0.2");
    TalkEndpoint aliceEnd;
    aliceEnd.bindAddress = QHostAddress("127.0.0.1");
    aliceEnd.newFormPort = FreeUdpPort(aliceEnd.bindAddress);
    aliceEnd.oldFormPort = FreeUdpPort(aliceEnd.bindAddress);
    TalkEndpoint bobEnd;
    bobEnd.bindAddress = QHostAddress("127.0.0.2");
    bobEnd.newFormPort = FreeUdpPort(bobEnd.bindAddress);
    bobEnd.oldFormPort = FreeUdpPort(bobEnd.bindAddress);
    BenchUi ui;
    CTalkEngine alice(aliceEnd, settings, aliceIdentity, &ui);
    CTalkEngine bob(bobEnd, settings, bobIdentity, nullptr);
    for (CTalkEngine* engine : {&alice, &bob}) {
        engine->SetReverseLookUp([](const QByteArray&) { return std::optional<QByteArray>(); });
        engine->SetLookUpHost([](const QByteArray&) { return std::optional<QByteArray>(); });
    }
    if (alice.Start() != 2)
        std::printf("WARNING: the daemon could not bind its ports\n");

    // 1. Acceptance to first text.
    std::vector<double> starts;
    std::vector<double> plain;
    for (int round = 0; round < rounds; ++round) {
        starts.push_back(OneStart(alice, bob));
        plain.push_back(OnePlainStart());
    }
    const Summary s = Summarise(starts);
    const Summary p = Summarise(plain);
    std::printf("acceptance to the first byte of text shown, %d connections:\n", rounds);
    std::printf("  %-40s median %7.2f ms  worst %7.2f ms\n", "two instances", s.median, s.worst);
    std::printf("  %-40s median %7.2f ms  worst %7.2f ms\n", "plain socket pair, one byte",
                p.median, p.worst);
    std::printf("  two instances, worst: %s the 300 ms bound\n",
                s.worst <= 300 ? "within" : "OVER");

    // 2. The daemon under a deaf peer's imports, and under a paste nobody reads.
    std::printf("daemon LOOK_UP round trip (probe every 10 ms from a thread):\n");
    const Summary idle = LookUpsDuring(alice, 2, {});
    PrintLatency("idle", idle, idle);

    CParty* deaf = nullptr;
    std::unique_ptr<QTcpSocket> peer = DeafPeer(alice, deaf);
    if (!peer || !deaf) {
        std::printf("  the deaf peer could not connect\n");
        return 1;
    }
    PartyIdentity identity{};
    QByteArray flood;
    const QByteArray import =
        EncodeV3PartyPacket(kImportCode, "x y", QByteArray("\xC0\x00\x02\x09", 4), identity, {});
    for (int n = 0; n < 1000; ++n)
        flood += QByteArray(1, char(0xFD)) + char(import.size()) + import;
    qint64 sent = 0;
    const Summary imports = LookUpsDuring(alice, 3, [&] {
        if (peer->bytesToWrite() < 256 * 1024) {
            peer->write(flood);
            sent += flood.size();
        }
    });
    PrintLatency("deaf peer's import flood", imports, idle);
    std::printf("    %.1f MB of imports sent; %.2f MB of replies waiting in the program\n",
                double(sent) / 1e6, double(deaf->PartySocket()->UnsentBytes()) / 1e6);

    // The user's 50 MB paste to the same deaf party, encoded and queued as the editor does.
    QString text;
    text.reserve(50 * 1000 * 1000);
    while (text.size() < 50 * 1000 * 1000)
        text += QStringLiteral("a line of a long paste, with a caf\u00e9 in it\n");
    bool pasted = false;
    double pasteMs = 0;
    const Summary paste = LookUpsDuring(alice, 3, [&] {
        if (pasted)
            return;
        pasted = true;
        const auto start = Clock::now();
        const TextEncoder::Encoded encoded = TextEncoder::Encode(text, TextCodePage::Utf8, false);
        deaf->PartySocket()->SendShared(encoded.bytes);
        pasteMs = MillisSince(start);
    });
    PrintLatency("50 MB paste queued for the deaf party", paste, idle);
    std::printf("    encoding and queueing the paste took %.1f ms; %.1f MB waiting\n", pasteMs,
                double(deaf->PartySocket()->UnsentBytes()) / 1e6);
    peer.reset();
    alice.Sessions().TeardownAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    alice.Stop();
    return 0;
}
