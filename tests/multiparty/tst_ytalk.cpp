// A conversation of two ytalk users and three instances of the program. ytalk is not packaged in
// Debian, so its users are made of the bytes ytalk sends (YtalkPeer): their party packets carry
// the address byte-swapped and the host as text. yves rings alice, joins zoe, alice adds bob,
// and yves adds carol: everyone must end connected to everyone (ten connections), each instance
// with one window and no stray pane, nobody rung but by the calls the users placed, and lines
// typed to a ytalk user must end in CR LF.

#include "../conversation/framerig.h"
#include "conversation/inputedit.h"
#include "support/recordingmessagebox.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "ytalkpeer.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>

namespace {

constexpr int kWaitMs = 30000;

} // namespace

class YtalkTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mixedConversationEndsFullyConnected();

private:
    bool Until(const std::function<bool()>& condition);
    // Each member connected with exactly the others.
    bool FullyConnected(const QList<QByteArray>& members) const;
    QList<QByteArray> ConnectedOf(FrameRig& rig) const;
    CParty* Member(FrameRig& rig, const QByteArray& nameAt) const;
    // The callee's user accepts the newest ringing request in a new window.
    bool AcceptRing(FrameRig& callee, size_t rings);

    HostNames hosts;
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<FrameRig> alice;
    std::unique_ptr<FrameRig> bob;
    std::unique_ptr<FrameRig> carol;
    std::unique_ptr<YtalkPeer> yves;
    std::unique_ptr<YtalkPeer> zoe;
};

void YtalkTest::init() {
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    messages = std::make_unique<RecordingMessageBox>();
    // bob's host has a name; the others go by their dotted addresses.
    hosts.names.insert(*ParseDottedAddress("127.0.0.2"), "bobhost");
    alice = std::make_unique<FrameRig>(ports, QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
    bob = std::make_unique<FrameRig>(ports, QStringLiteral("127.0.0.2"), QStringLiteral("bob"));
    carol = std::make_unique<FrameRig>(ports, QStringLiteral("127.0.0.5"), QStringLiteral("carol"));
    for (FrameRig* rig : {alice.get(), bob.get(), carol.get()}) {
        rig->rig.hosts.insert("bobhost", "127.0.0.2");
        rig->rig.reverseNames.insert("127.0.0.2", "bobhost");
        QVERIFY(rig->rig.Start());
    }
    yves = std::make_unique<YtalkPeer>("yves", QHostAddress("127.0.0.3"), ports, 0x1111, hosts);
    zoe = std::make_unique<YtalkPeer>("zoe", QHostAddress("127.0.0.4"), ports, 0x2222, hosts);
    QVERIFY(yves->Start() && zoe->Start());
}

void YtalkTest::cleanup() {
    yves.reset();
    zoe.reset();
    alice.reset();
    bob.reset();
    carol.reset();
    messages.reset();
}

bool YtalkTest::Until(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    int waits = 0;
    while (timer.elapsed() < kWaitMs) {
        if (condition())
            return true;
        QTest::qWait(50);
        if (++waits % 10 == 0) {
            for (FrameRig* rig : {alice.get(), bob.get(), carol.get()})
                rig->rig.Tick();
        }
    }
    return condition();
}

QList<QByteArray> YtalkTest::ConnectedOf(FrameRig& rig) const {
    QList<QByteArray> names;
    for (const auto& session : rig.rig.Sessions().OpenSessions()) {
        for (const auto& party : session->Parties()) {
            if (party->Connected() && party->PeerParams() && party->PartySocket() &&
                party->PartySocket()->CurrentState() == CPartySocket::State::Text)
                names.append(NameOf(party.get()));
        }
    }
    return names;
}

CParty* YtalkTest::Member(FrameRig& rig, const QByteArray& nameAt) const {
    for (const auto& session : rig.rig.Sessions().OpenSessions()) {
        for (const auto& party : session->Parties()) {
            if (NameOf(party.get()) == nameAt)
                return party.get();
        }
    }
    return nullptr;
}

bool YtalkTest::FullyConnected(const QList<QByteArray>& members) const {
    const QHash<QByteArray, std::function<QList<QByteArray>()>> connected = {
        {"alice@127.0.0.1", [this] { return ConnectedOf(*alice); }},
        {"bob@127.0.0.2", [this] { return ConnectedOf(*bob); }},
        {"carol@127.0.0.5", [this] { return ConnectedOf(*carol); }},
        {"yves@127.0.0.3", [this] { return yves->Connected(); }},
        {"zoe@127.0.0.4", [this] { return zoe->Connected(); }},
    };
    for (const QByteArray& member : members) {
        QList<QByteArray> others = members;
        others.removeOne(member);
        QList<QByteArray> has = connected.value(member)();
        std::sort(others.begin(), others.end());
        std::sort(has.begin(), has.end());
        if (has != others)
            return false;
    }
    return true;
}

bool YtalkTest::AcceptRing(FrameRig& callee, size_t rings) {
    if (!Until([&] { return callee.ui.dialogs.size() == rings; }))
        return false;
    callee.ui.dialogs.back()->Accept(callee.rig.Sessions());
    return true;
}

void YtalkTest::mixedConversationEndsFullyConnected() {
    const QByteArray a = "alice@127.0.0.1";
    const QByteArray b = "bob@127.0.0.2";
    const QByteArray c = "carol@127.0.0.5";
    const QByteArray y = "yves@127.0.0.3";
    const QByteArray z = "zoe@127.0.0.4";

    // yves rings alice; she accepts.
    yves->Ring("alice", alice->rig.Address());
    QVERIFY(AcceptRing(*alice, 1));
    QVERIFY(Until([&] { return FullyConnected({a, y}); }));
    // yves joins zoe: alice is asked to import zoe, and zoe is told to reach alice.
    yves->Link(*zoe);
    QVERIFY(Until([&] { return FullyConnected({a, y, z}); }));
    // alice adds bob: both ytalk users are asked to import him, and he reaches them.
    CSession* aliceSession = alice->rig.OnlyOpenSession();
    QVERIFY(aliceSession);
    QVERIFY(alice->Call(b, aliceSession));
    QVERIFY(AcceptRing(*bob, 1));
    QVERIFY(Until([&] { return FullyConnected({a, b, y, z}); }));
    // yves rings carol: the instances are asked by ytalk to import her, and told by ytalk to
    // reach her.
    yves->Ring("carol", carol->rig.Address());
    QVERIFY(AcceptRing(*carol, 1));
    QVERIFY(Until([&] { return FullyConnected({a, b, c, y, z}); }));

    // The imports and exports that follow the last connections change nothing.
    QTest::qWait(1000);
    QVERIFY(FullyConnected({a, b, c, y, z}));
    for (FrameRig* rig : {alice.get(), bob.get(), carol.get()}) {
        QCOMPARE(rig->rig.Sessions().OpenSessions().size(), size_t(1));
        QVERIFY(rig->rig.Sessions().PendingSessions().empty());
        CSession* session = rig->rig.OnlyOpenSession();
        // No stray pane: four parties, every one connected.
        QCOMPARE(session->Parties().size(), size_t(4));
        for (const auto& party : session->Parties()) {
            const QByteArray name = NameOf(party.get());
            const bool ytalk = name == y || name == z;
            QVERIFY2(ViewOf(party.get())
                         ->HeaderBytes()
                         .startsWith(ytalk ? "Y-Talking to " : "Kestrova with "),
                     ViewOf(party.get())->HeaderBytes().constData());
        }
        // Rung once, by the call its user accepted.
        QCOMPARE(rig->ui.dialogs.size(), size_t(1));
    }
    QCOMPARE(yves->rings, QList<QByteArray>());
    QCOMPARE(zoe->rings, QList<QByteArray>());
    QCOMPARE(yves->missedInvitations, QList<QByteArray>());
    QCOMPARE(zoe->missedInvitations, QList<QByteArray>());

    // alice's lines reach the ytalk users with CR LF, and bob and carol as a line break.
    TypeInto(LocalEdit(alice->ui.FrameOf(aliceSession)), QStringLiteral("hello all\nbye"));
    for (YtalkPeer* peer : {yves.get(), zoe.get()})
        QVERIFY(Until([&] { return peer->TextFrom(a) == "hello all\r\nbye"; }));
    for (FrameRig* rig : {bob.get(), carol.get()}) {
        CParty* fromAlice = Member(*rig, a);
        QVERIFY(fromAlice);
        QVERIFY(Until([&] { return TextOf(fromAlice)->TextBytes() == "hello all\r\nbye"; }));
    }
    // What a ytalk user types shows in every instance's pane for him.
    zoe->Type("hi from zoe\r\n");
    for (FrameRig* rig : {alice.get(), bob.get(), carol.get()}) {
        CParty* fromZoe = Member(*rig, z);
        QVERIFY(fromZoe);
        QVERIFY(Until([&] { return TextOf(fromZoe)->TextBytes() == "hi from zoe\r\n"; }));
    }
    QVERIFY(messages->shown.isEmpty());
}

QTEST_MAIN(YtalkTest)
#include "tst_ytalk.moc"
