// Text beyond ASCII between the conversation window and its peers: the real netkit talk in a
// UTF-8 terminal, both ways, with its Backspace after two- and three-byte characters; and two
// instances of the program, which talk UTF-8 unless one chose Western.
//
// netkit talk passes the bytes of the terminal through as they are (one send per byte typed,
// one 0x7F per Backspace) and shows received bytes raw, so the terminal makes the characters
// (and its Backspace, one cell back, takes a whole character from the screen);
// its curses shows the bytes 0x80 to 0x9F as "^@" and the like, so the characters here keep
// every continuation byte at 0xA0 and above: é (C3 A9), ấ (E1 BA A5), α (CE B1).
#include "../conversation/framerig.h"

#include "conversation/inputedit.h"
#include "support/recordingmessagebox.h"
#include "support/talkpeers.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

namespace {

constexpr int kWaitMs = 30000;
const QStringList kUtf8Terminal{QStringLiteral("LANG=C.UTF-8"), QStringLiteral("LC_ALL=C.UTF-8")};

auto RemoteIs(const QString& text) {
    return [text](const QString& screen) { return TalkScreen::Parse(screen).RemoteText() == text; };
}

auto Established() {
    return [](const QString& screen) {
        return TalkScreen::Parse(screen).status == "[Connection established]";
    };
}

QString Utf8(const char* bytes) {
    return QString::fromUtf8(bytes);
}

} // namespace

class TextInteropTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void netkitTalkInAUtf8Terminal_data();
    void netkitTalkInAUtf8Terminal();
    void twoInstances();

private:
    bool Until(const std::function<bool()>& condition, const QList<FrameRig*>& rigs);

    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<RealTalkd> talkd;
    std::unique_ptr<FrameRig> rig;
    std::unique_ptr<FrameRig> other;
};

void TextInteropTest::cleanup() {
    rig.reset();
    other.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    talkd.reset();
    messages.reset();
}

bool TextInteropTest::Until(const std::function<bool()>& condition, const QList<FrameRig*>& rigs) {
    for (int i = 0; i < kWaitMs / 100; ++i) {
        if (condition())
            return true;
        QTest::qWait(100);
        if (i % 5 == 4) {
            for (FrameRig* each : rigs)
                each->rig.Tick();
        }
    }
    return condition();
}

void TextInteropTest::netkitTalkInAUtf8Terminal_data() {
    QTest::addColumn<bool>("windowCalls");
    QTest::newRow("the window calls the talk user") << true;
    QTest::newRow("the talk user calls the window") << false;
}

void TextInteropTest::netkitTalkInAUtf8Terminal() {
    QFETCH(bool, windowCalls);
    if (const QString why = InteropUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!QFileInfo(NetkitTalkPath()).isExecutable())
        QSKIP(qPrintable(NetkitTalkPath() + " is missing"));
    messages = std::make_unique<RecordingMessageBox>();
    talkd = std::make_unique<RealTalkd>(QHostAddress("127.0.0.1"));
    QVERIFY2(talkd->Start(), qPrintable(talkd->Error()));
    const QByteArray user = LocalUserName().toLatin1();
    rig = std::make_unique<FrameRig>(PortPair{RealTalkd::kNewFormPort, RealTalkd::kOldFormPort},
                                     QStringLiteral("127.0.0.2"), QString::fromLatin1(user));
    QVERIFY2(rig->rig.Start(), "127.0.0.2:518/517 are busy");

    TalkTerminal terminal;
    CParty* party = nullptr;
    if (windowCalls) {
        QVERIFY2(terminal.Start({}, 80, 24, kUtf8Terminal), qPrintable(terminal.Error()));
        party = rig->Call(user + "@127.0.0.1 /tty:" + terminal.TtyName().toLatin1());
        QVERIFY(party);
        QVERIFY2(terminal.WaitForScreen(
                     [](const QString& s) { return TalkAnnouncement::Find(s).has_value(); }),
                 qPrintable(terminal.Screen()));
        const auto announcement = TalkAnnouncement::Find(terminal.Screen());
        QVERIFY2(terminal.Exec({NetkitTalkPath(), announcement->respondWith, "pts/99"}),
                 qPrintable(terminal.Error()));
    } else {
        QVERIFY2(terminal.Start({NetkitTalkPath(), QString::fromLatin1(user) + "@127.0.0.2"}, 80,
                                24, kUtf8Terminal),
                 qPrintable(terminal.Error()));
        QTRY_COMPARE_WITH_TIMEOUT(rig->ui.dialogs.size(), size_t(1), kWaitMs);
        rig->ui.dialogs.front()->Accept(rig->rig.Sessions());
        CSession* session = rig->rig.OnlyOpenSession();
        QVERIFY(session);
        party = session->FirstParty();
    }
    QTRY_VERIFY_WITH_TIMEOUT(party->Connected(), kWaitMs);
    QVERIFY2(terminal.WaitForScreen(Established()), qPrintable(terminal.Screen()));
    QTRY_COMPARE_WITH_TIMEOUT(party->PartySocket() ? party->PartySocket()->CurrentState()
                                                   : CPartySocket::State::Ended,
                              CPartySocket::State::Text, kWaitMs);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(frame);
    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    ClickInto(local);

    // Typed in the window (UTF-8, the default), shown by talk as its terminal reads it. (A
    // Backspace here sends 0xFE, which netkit talk never applies: it compares the byte with the
    // erase character as a signed char, so no erase character of 0x80 and above works with it.
    // What the window sends for a Backspace is the editor tests' business.)
    TypeInto(local, Utf8("caf\u00e9"));
    QVERIFY2(terminal.WaitForScreen(RemoteIs(Utf8("caf\u00e9"))), qPrintable(terminal.Screen()));
    TypeInto(local, Utf8(" \u03b1\u1ea5!"));
    QVERIFY2(terminal.WaitForScreen(RemoteIs(Utf8("caf\u00e9 \u03b1\u1ea5!"))),
             qPrintable(terminal.Screen()));
    QCOMPARE(QString::fromUtf8(local->TextBytes()), Utf8("caf\u00e9 \u03b1\u1ea5!"));

    // Typed by the talk user as the terminal sends it, shown in the party's pane; talk sends
    // one 0x7F for a Backspace, which takes the whole character here too.
    CInputEdit* remote = TextOf(party);
    QVERIFY(terminal.SendBytes("ol\xc3\xa9"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(remote->TextBytes()), Utf8("ol\u00e9"), kWaitMs);
    QVERIFY(terminal.SendBytes("\x7f"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(remote->TextBytes()), QStringLiteral("ol"),
                              kWaitMs);
    QVERIFY(terminal.SendBytes("\xe1\xba\xa5"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(remote->TextBytes()), Utf8("ol\u1ea5"), kWaitMs);
    QVERIFY(terminal.SendBytes("\x7f"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(remote->TextBytes()), QStringLiteral("ol"),
                              kWaitMs);
    QVERIFY(terminal.SendBytes("\xc3\xa9 \xce\xb1\xe1\xba\xa5"));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(remote->TextBytes()), Utf8("ol\u00e9 \u03b1\u1ea5"),
                              kWaitMs);
    // talk's own window shows what its user typed as the terminal does.
    QVERIFY2(terminal.WaitForScreen([](const QString& screen) {
        return TalkScreen::Parse(screen).LocalText() == Utf8("ol\u00e9 \u03b1\u1ea5");
    }),
             qPrintable(terminal.Screen()));
    QCOMPARE(rig->ui.beeps, 0);
}

void TextInteropTest::twoInstances() {
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    messages = std::make_unique<RecordingMessageBox>();
    rig = std::make_unique<FrameRig>(ports, QStringLiteral("127.0.0.1"), QStringLiteral("alice"));
    other = std::make_unique<FrameRig>(ports, QStringLiteral("127.0.0.2"), QStringLiteral("bob"));
    QVERIFY(rig->rig.Start() && other->rig.Start());
    const QList<FrameRig*> both{rig.get(), other.get()};

    CParty* toBob = rig->Call("bob@127.0.0.2");
    QVERIFY(toBob);
    QVERIFY(Until([&] { return !other->ui.dialogs.empty(); }, both));
    other->ui.dialogs.front()->Accept(other->rig.Sessions());
    QVERIFY(Until([&] { return toBob->Connected() && toBob->PeerParams(); }, both));
    CSession* bobSession = other->rig.OnlyOpenSession();
    QVERIFY(bobSession);
    CParty* toAlice = bobSession->FirstParty();
    QVERIFY(Until([&] { return toAlice->Connected() && toAlice->PeerParams(); }, both));

    // By default both talk UTF-8: every character arrives, a Backspace takes a whole one.
    CMainFrame* aliceFrame = rig->FrameOf(toBob);
    QVERIFY(ActivateFrame(aliceFrame));
    CInputEdit* alice = LocalEdit(aliceFrame);
    ClickInto(alice);
    const QString text = Utf8("h\u00e9llo \u20ac \u0142 \u4e2d \U0001F600");
    TypeInto(alice, text + Utf8("\u4e2d\b\U0001F600\b"));
    QVERIFY(Until([&] { return QString::fromUtf8(TextOf(toAlice)->TextBytes()) == text; }, both));
    QCOMPARE(QString::fromUtf8(alice->TextBytes()), text);
    QCOMPARE(rig->ui.beeps, 0);

    // bob sends Western: what Windows-1252 holds reaches alice as he typed it, the rest beeps
    // at bob and goes nowhere.
    other->rig.settings.text_codepage = TextCodePage::Western;
    CMainFrame* bobFrame = other->ui.FrameOf(bobSession);
    QVERIFY(ActivateFrame(bobFrame));
    CInputEdit* bob = LocalEdit(bobFrame);
    ClickInto(bob);
    TypeInto(bob, Utf8("caf\u00e9 \u20ac\u0142\u2122!"));
    const QString western = Utf8("caf\u00e9 \u20ac\u2122!");
    QVERIFY(Until([&] { return QString::fromUtf8(TextOf(toBob)->TextBytes()) == western; }, both));
    QCOMPARE(QString::fromUtf8(bob->TextBytes()), western);
    QCOMPARE(other->ui.beeps, 1);
}

QTEST_MAIN(TextInteropTest)
#include "tst_textinterop.moc"
