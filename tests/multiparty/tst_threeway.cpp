// Three instances of the program on 127.0.0.1, .2 and .3, with real conversation windows and
// real sockets: alice talks with bob, adds carol, and bob and carol find each other through the
// multi-party extension, so that each window ends with two connected parties and what anyone
// types reaches both others. Fonts and colours travel between the instances and the receiving
// panes show them. A classic talk peer in the same conversation is never sent a packet.

#include "../conversation/framerig.h"
#include "conversation/inputedit.h"
#include "support/recordingmessagebox.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "widgets/fontconversion.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

constexpr int kWaitMs = 30000;

LOGFONT Font(int32_t height, int32_t weight, const char* face) {
    LOGFONT font;
    font.lfHeight = height;
    font.lfWeight = weight;
    std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
    return font;
}

} // namespace

class ThreeWayTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyoneEndsUpTalkingWithEveryone();
    void classicPeerIsNeverSentAPacket();

private:
    // Waits for the condition while the engines' one-second ticks go on.
    bool Until(const std::function<bool()>& condition);
    // The party of a session called name@address; null when there is none.
    CParty* Member(FrameRig& rig, const QByteArray& nameAt) const;
    // alice calls bob (or carol into the same conversation); the callee accepts.
    CParty* CallAndAccept(FrameRig& caller, FrameRig& callee, const QByteArray& address,
                          CSession* into);
    void Shoot(CMainFrame* frame, const QString& name);

    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<FrameRig> a;
    std::unique_ptr<FrameRig> b;
    std::unique_ptr<FrameRig> c;
};

void ThreeWayTest::init() {
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    messages = std::make_unique<RecordingMessageBox>();
    // Remote daemons are reached on the same port numbers: one pair on three addresses.
    a = std::make_unique<FrameRig>(ports, QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
    b = std::make_unique<FrameRig>(ports, QStringLiteral("127.0.0.2"), QStringLiteral("bob"));
    c = std::make_unique<FrameRig>(ports, QStringLiteral("127.0.0.3"), QStringLiteral("carol"));
    QVERIFY(a->rig.Start() && b->rig.Start() && c->rig.Start());
}

void ThreeWayTest::cleanup() {
    a.reset();
    b.reset();
    c.reset();
    messages.reset();
}

bool ThreeWayTest::Until(const std::function<bool()>& condition) {
    for (int i = 0; i < kWaitMs / 100; ++i) {
        if (condition())
            return true;
        QTest::qWait(100);
        if (i % 5 == 4) {
            for (FrameRig* rig : {a.get(), b.get(), c.get()})
                rig->rig.Tick();
        }
    }
    return condition();
}

CParty* ThreeWayTest::Member(FrameRig& rig, const QByteArray& nameAt) const {
    for (const auto& session : rig.rig.Sessions().OpenSessions()) {
        for (const auto& party : session->Parties()) {
            if (NameOf(party.get()) == nameAt)
                return party.get();
        }
    }
    return nullptr;
}

CParty* ThreeWayTest::CallAndAccept(FrameRig& caller, FrameRig& callee, const QByteArray& address,
                                    CSession* into) {
    const size_t ringing = callee.ui.dialogs.size();
    CParty* party = caller.Call(address, into);
    if (!party || !Until([&] { return callee.ui.dialogs.size() > ringing; }))
        return nullptr;
    callee.ui.dialogs.back()->Accept(callee.rig.Sessions());
    if (!Until([&] { return party->Connected() && party->PeerParams(); }))
        return nullptr;
    return party;
}

void ThreeWayTest::Shoot(CMainFrame* frame, const QString& name) {
    const QString shots = qEnvironmentVariable("KESTROVA_SHOTS");
    if (shots.isEmpty() || !frame)
        return;
    QDir().mkpath(shots);
    frame->resize(520, 420);
    QVERIFY(frame->grab().save(shots + "/multiparty-" + name + ".png"));
}

void ThreeWayTest::everyoneEndsUpTalkingWithEveryone() {
    a->rig.settings.UserFont = Font(-22, 700, "DejaVu Serif");
    a->rig.settings.UserForeGroundColor = RGB(160, 0, 0);
    a->rig.settings.UserBackGroundColor = RGB(255, 235, 160);
    b->rig.settings.UserFont = Font(-15, 400, "DejaVu Sans Mono");
    b->rig.settings.UserForeGroundColor = RGB(0, 0, 140);
    b->rig.settings.UserBackGroundColor = RGB(210, 240, 255);
    // carol sets no font: she sends none, and her colours are never sent either.
    c->rig.settings.sound_use_remote = true;

    CParty* aToB = CallAndAccept(*a, *b, "bob@127.0.0.2", nullptr);
    QVERIFY(aToB);
    CSession* aSession = a->SessionOf(aToB);
    CParty* aToC = CallAndAccept(*a, *c, "carol@127.0.0.3", aSession);
    QVERIFY(aToC);

    // bob was asked to import carol, carol was told to reach bob, and she did.
    CParty* bToC = nullptr;
    CParty* cToB = nullptr;
    QVERIFY(Until([&] {
        bToC = Member(*b, "carol@127.0.0.3");
        cToB = Member(*c, "bob@127.0.0.2");
        return bToC && cToB && bToC->Connected() && cToB->Connected() && bToC->PeerParams() &&
               cToB->PeerParams();
    }));
    CParty* bToA = Member(*b, "alice@127.0.0.1");
    CParty* cToA = Member(*c, "alice@127.0.0.1");
    QVERIFY(bToA && cToA);
    // bob's party for carol was imported: it waited for her; carol called bob.
    QVERIFY(bToC->Importing());
    QVERIFY(!cToB->Importing());

    // One window each, two connected parties in it, no party placed twice.
    for (FrameRig* rig : {a.get(), b.get(), c.get()}) {
        QCOMPARE(rig->rig.Sessions().OpenSessions().size(), size_t(1));
        CSession* session = rig->rig.OnlyOpenSession();
        QVERIFY(Until([&] { return rig->rig.engine->OutgoingCalls().empty(); }));
        QCOMPARE(session->Parties().size(), size_t(2));
        for (const auto& party : session->Parties()) {
            QVERIFY(party->Connected());
            QCOMPARE(party->PartySocket()->CurrentState(), CPartySocket::State::Text);
            QCOMPARE(ViewOf(party.get())->HeaderBytes(), "Kestrova with " + NameOf(party.get()));
        }
    }

    // What each one types reaches both others, in the pane of the one who typed.
    struct Typing {
        FrameRig* rig;
        QString text;
        CParty* seenBy[2];
    };
    const Typing typing[] = {
        {a.get(), QStringLiteral("hello both\n"), {bToA, cToA}},
        {b.get(), QStringLiteral("hi alice and carol"), {aToB, cToB}},
        {c.get(), QStringLiteral("hey!"), {aToC, bToC}},
    };
    for (const Typing& turn : typing) {
        CMainFrame* frame = turn.rig->ui.FrameOf(turn.rig->rig.OnlyOpenSession());
        QVERIFY(frame);
        TypeInto(LocalEdit(frame), turn.text);
        const QByteArray shown = turn.text.toLatin1().replace("\n", "\r\n");
        for (CParty* party : turn.seenBy)
            QVERIFY(Until([&] { return TextOf(party)->TextBytes() == shown; }));
    }
    // The imports about each other that bob and carol sent alice came before their text on the
    // same connections, and changed nothing there.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(aSession->Parties().size(), size_t(2));

    // alice's and bob's fonts and colours are shown in the panes the others have for them.
    struct Style {
        CParty* party;
        LOGFONT font;
        COLORREF text;
        COLORREF back;
    };
    const Style styles[] = {
        {bToA, a->rig.settings.UserFont, RGB(160, 0, 0), RGB(255, 235, 160)},
        {cToA, a->rig.settings.UserFont, RGB(160, 0, 0), RGB(255, 235, 160)},
        {aToB, b->rig.settings.UserFont, RGB(0, 0, 140), RGB(210, 240, 255)},
        {cToB, b->rig.settings.UserFont, RGB(0, 0, 140), RGB(210, 240, 255)},
    };
    for (const Style& style : styles) {
        QVERIFY(style.party->RemoteFont());
        QCOMPARE(style.party->RemoteFont()->lfHeight, style.font.lfHeight);
        QCOMPARE(QByteArray(style.party->RemoteFont()->lfFaceName),
                 QByteArray(style.font.lfFaceName));
        CInputEdit* text = TextOf(style.party);
        QCOMPARE(text->font().pixelSize(), -style.font.lfHeight);
        QCOMPARE(text->font().family(), FontFromLogFont(style.font).family());
        QCOMPARE(text->font().bold(), style.font.lfWeight >= 700);
        const CInputEdit::Colours colours = ViewOf(style.party)->TextColours();
        QCOMPARE(colours.text,
                 QColor(GetRValue(style.text), GetGValue(style.text), GetBValue(style.text)));
        QCOMPARE(colours.background.color(),
                 QColor(GetRValue(style.back), GetGValue(style.back), GetBValue(style.back)));
    }
    // carol sent nothing: her panes keep the remote defaults.
    for (CParty* party : {aToC, bToC}) {
        QVERIFY(!party->RemoteFont());
        const COLORREF back = a->rig.settings.ServerBackGroundColor;
        QCOMPARE(ViewOf(party)->TextColours().background.color(),
                 QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
    }
    // What the pane paints is what it answers.
    CMainFrame* carolsWindow = c->ui.FrameOf(c->rig.OnlyOpenSession());
    carolsWindow->resize(520, 420);
    carolsWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(carolsWindow));
    const QImage painted = TextOf(cToA)->viewport()->grab().toImage();
    QCOMPARE(painted.pixelColor(painted.width() - 3, painted.height() - 3), QColor(255, 235, 160));
    for (FrameRig* rig : {a.get(), b.get(), c.get()})
        Shoot(rig->ui.FrameOf(rig->rig.OnlyOpenSession()), rig->rig.identity.loginName);

    // bob changes his style in the options sheet: the panes for him follow.
    b->rig.settings.UserBackGroundColor = RGB(200, 255, 200);
    b->rig.Sessions().ApplyFonts();
    for (CParty* party : {aToB, cToB})
        QVERIFY(Until([&] { return party->RemoteBackColor() == RGB(200, 255, 200); }));
    QCOMPARE(ViewOf(cToB)->TextColours().background.color(), QColor(200, 255, 200));
    QVERIFY(messages->shown.isEmpty());
}

void ThreeWayTest::classicPeerIsNeverSentAPacket() {
    a->rig.settings.UserFont = Font(-18, 400, "DejaVu Sans");
    CParty* aToB = CallAndAccept(*a, *b, "bob@127.0.0.2", nullptr);
    QVERIFY(aToB);
    CSession* aSession = a->SessionOf(aToB);

    // kurt's talk program connects to an invitation, as a classic talk program does.
    RawPeer kurt;
    CParty* aToK = a->Connected(kurt, "kurt@127.0.0.4", aSession);
    QVERIFY(aToK);
    QCOMPARE(ViewOf(aToK)->HeaderBytes(), QByteArray("Talking to kurt@127.0.0.4"));
    CSession* bSession = b->rig.OnlyOpenSession();

    // carol joins; bob learns of her, kurt does not.
    CParty* aToC = CallAndAccept(*a, *c, "carol@127.0.0.3", aSession);
    QVERIFY(aToC);
    QVERIFY(Until([&] {
        CParty* bToC = Member(*b, "carol@127.0.0.3");
        return bToC && bToC->Connected() && bToC->PeerParams();
    }));
    // bob was not told about kurt, which alice would have done before she told him of carol:
    // a classic peer cannot take part in the extension.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(bSession->Parties().size(), size_t(2));
    QVERIFY(!Member(*b, "kurt@127.0.0.4"));
    a->rig.Sessions().ApplyFonts();

    // Everything kurt received after the editing characters is what alice typed.
    CMainFrame* frame = a->ui.FrameOf(aSession);
    TypeInto(LocalEdit(frame), QStringLiteral("plain text only"));
    QVERIFY(Until([&] { return kurt.Received().endsWith("plain text only"); }));
    QCOMPARE(kurt.Typed(), QByteArray("plain text only"));
    QVERIFY(!kurt.Received().contains('\xFD'));
    // kurt's text shows as text in every pane that has him.
    kurt.socket->write("\xFD\x05hello");
    QVERIFY(Until([&] { return TextOf(aToK)->TextBytes() == "\xC3\xBD\x05hello"; }));
}

QTEST_MAIN(ThreeWayTest)
#include "tst_threeway.moc"
