// The conversation window with the real talk programs: what the user types in the window
// appears on the talk user's screen, and what the talk user types appears in the party's pane.
// The real talkd and talk clients live on 127.0.0.1, the engine's daemon on 127.0.0.2.
#include "framerig.h"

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

QString ClientPath(const QString& name) {
    return name == "netkit" ? NetkitTalkPath() : InetutilsTalkPath();
}

auto RemoteIs(const QString& text) {
    return [text](const QString& screen) { return TalkScreen::Parse(screen).RemoteText() == text; };
}

auto Established() {
    return [](const QString& screen) {
        return TalkScreen::Parse(screen).status == "[Connection established]";
    };
}

} // namespace

class FrameInteropTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowCallsTalkUser_data();
    void windowCallsTalkUser();
    void talkUserCallsTheWindow_data();
    void talkUserCallsTheWindow();
    void talkUserSeesTheWindowsEditing_data();
    void talkUserSeesTheWindowsEditing();

private:
    // A conversation with a talk user in the terminal: the window calls, or is called.
    CParty* Converse(const QString& client, bool windowCalls, TalkTerminal& terminal);
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<RealTalkd> talkd;
    std::unique_ptr<FrameRig> rig;
    QByteArray user;
};

void FrameInteropTest::init() {
    if (const QString why = InteropUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    messages = std::make_unique<RecordingMessageBox>();
    talkd = std::make_unique<RealTalkd>(QHostAddress("127.0.0.1"));
    QVERIFY2(talkd->Start(), qPrintable(talkd->Error()));
    user = LocalUserName().toLatin1();
    rig = std::make_unique<FrameRig>(PortPair{RealTalkd::kNewFormPort, RealTalkd::kOldFormPort},
                                     QStringLiteral("127.0.0.2"), QString::fromLatin1(user));
    QVERIFY2(rig->rig.Start(), "127.0.0.2:518/517 are busy");
}

void FrameInteropTest::cleanup() {
    rig.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    talkd.reset();
    messages.reset();
}

void FrameInteropTest::windowCallsTalkUser_data() {
    QTest::addColumn<QString>("client");
    QTest::newRow("netkit") << "netkit";
    QTest::newRow("inetutils") << "inetutils";
}

void FrameInteropTest::windowCallsTalkUser() {
    QFETCH(QString, client);
    if (!QFileInfo(ClientPath(client)).isExecutable())
        QSKIP(qPrintable(ClientPath(client) + " is missing"));

    TalkTerminal b;
    QVERIFY2(b.Start(), qPrintable(b.Error()));
    CParty* party = rig->Call(user + "@127.0.0.1 /tty:" + b.TtyName().toLatin1());
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(frame);
    QCOMPARE(frame->windowTitle(), "Chat with " + QString::fromLatin1(user) + "@127.0.0.1");

    // The real talkd announces the call on the user's terminal; the user answers.
    QVERIFY2(
        b.WaitForScreen([](const QString& s) { return TalkAnnouncement::Find(s).has_value(); }),
        qPrintable(b.Screen()));
    const auto announcement = TalkAnnouncement::Find(b.Screen());
    QVERIFY2(b.Exec({ClientPath(client), announcement->respondWith, "pts/99"}),
             qPrintable(b.Error()));
    QTRY_VERIFY_WITH_TIMEOUT(party->Connected(), kWaitMs);
    QVERIFY2(b.WaitForScreen(Established()), qPrintable(b.Screen()));
    QTRY_COMPARE_WITH_TIMEOUT(party->PartySocket() ? party->PartySocket()->CurrentState()
                                                   : CPartySocket::State::Ended,
                              CPartySocket::State::Text, kWaitMs);

    // Typed in the window's editor, shown on the talk user's screen.
    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    ClickInto(local);
    TypeInto(local, "hello talk\nfrom the window");
    QVERIFY2(b.WaitForScreen(RemoteIs("hello talk\nfrom the window")), qPrintable(b.Screen()));
    QCOMPARE(local->TextBytes(), QByteArray("hello talk\r\nfrom the window"));

    // Typed by the talk user, shown in the party's pane.
    QVERIFY(b.SendText("answer"));
    QVERIFY(b.SendEnter());
    QVERIFY(b.SendText("second"));
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(party)->TextBytes(), QByteArray("answer\r\nsecond"), kWaitMs);

    // Closing the window hangs up: the talk user's client sees the connection go.
    QVERIFY(frame->close());
    QVERIFY(rig->rig.Sessions().OpenSessions().empty());
    QVERIFY2(b.WaitForScreen([](const QString& s) {
        return TalkScreen::Parse(s).status != "[Connection established]";
    }),
             qPrintable(b.Screen()));
}

void FrameInteropTest::talkUserCallsTheWindow_data() {
    QTest::addColumn<QString>("client");
    QTest::newRow("netkit") << "netkit";
    QTest::newRow("inetutils") << "inetutils";
}

void FrameInteropTest::talkUserCallsTheWindow() {
    QFETCH(QString, client);
    if (!QFileInfo(ClientPath(client)).isExecutable())
        QSKIP(qPrintable(ClientPath(client) + " is missing"));

    TalkTerminal a;
    QVERIFY2(a.Start({ClientPath(client), QString::fromLatin1(user) + "@127.0.0.2"}),
             qPrintable(a.Error()));
    QTRY_COMPARE_WITH_TIMEOUT(rig->ui.dialogs.size(), size_t(1), kWaitMs);
    rig->ui.dialogs.front()->Accept(rig->rig.Sessions());
    CSession* session = rig->rig.OnlyOpenSession();
    QVERIFY(session);
    CParty* party = session->FirstParty();
    CMainFrame* frame = rig->ui.FrameOf(session);
    QVERIFY(frame);
    QTRY_VERIFY_WITH_TIMEOUT(party->Connected(), kWaitMs);
    QVERIFY2(a.WaitForScreen(Established()), qPrintable(a.Screen()));
    QTRY_COMPARE_WITH_TIMEOUT(party->PartySocket() ? party->PartySocket()->CurrentState()
                                                   : CPartySocket::State::Ended,
                              CPartySocket::State::Text, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(ViewOf(party)->Header()->text(),
                              "Talking to " + QString::fromLatin1(user) + "@127.0.0.1", kWaitMs);

    QVERIFY(a.SendText("hi window"));
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(party)->TextBytes(), QByteArray("hi window"), kWaitMs);
    // The talk user's word erase: both screens keep the blank before the erased word.
    QVERIFY(a.SendText(" one two three"));
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(party)->TextBytes(), QByteArray("hi window one two three"),
                              kWaitMs);
    QVERIFY(a.SendKeys({"C-w"}));
    QVERIFY(a.SendText("four"));
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(party)->TextBytes(), QByteArray("hi window one two four"),
                              kWaitMs);
    QVERIFY2(a.WaitForScreen([](const QString& s) {
        return TalkScreen::Parse(s).LocalText() == "hi window one two four";
    }),
             qPrintable(a.Screen()));

    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    ClickInto(local);
    TypeInto(local, "junk");
    // Clear Line from its key: the talk user sees the line go.
    QTest::keySequence(local, QKeySequence("Ctrl+U"));
    TypeInto(local, "hi there");
    QVERIFY2(a.WaitForScreen(RemoteIs("hi there")), qPrintable(a.Screen()));
    QCOMPARE(local->TextBytes(), QByteArray("hi there"));
    // Clear Word from its key: the talk user's screen agrees with the window's.
    TypeInto(local, " uno dos");
    QTest::keySequence(local, QKeySequence("Ctrl+W"));
    TypeInto(local, "tres");
    QCOMPARE(local->TextBytes(), QByteArray("hi there uno tres"));
    QVERIFY2(a.WaitForScreen(RemoteIs("hi there uno tres")), qPrintable(a.Screen()));

    // The talk user quits: the pane says so and the window stays.
    QVERIFY(a.SendKeys({"C-c"}));
    QTRY_COMPARE_WITH_TIMEOUT(ViewOf(party)->Header()->text(),
                              "Session with " + QString::fromLatin1(user) + "@127.0.0.1 ended.",
                              kWaitMs);
    QCOMPARE(rig->ui.FrameOf(session), frame);
}

CParty* FrameInteropTest::Converse(const QString& client, bool windowCalls,
                                   TalkTerminal& terminal) {
    // Both ends agree on UTF-8, as today's terminals do.
    const QStringList utf8{"LC_ALL=C.UTF-8"};
    CParty* party = nullptr;
    if (windowCalls) {
        if (!terminal.Start({}, 80, 24, utf8))
            return nullptr;
        party = rig->Call(user + "@127.0.0.1 /tty:" + terminal.TtyName().toLatin1());
        if (!party || !terminal.WaitForScreen(
                          [](const QString& s) { return TalkAnnouncement::Find(s).has_value(); }))
            return nullptr;
        const auto announcement = TalkAnnouncement::Find(terminal.Screen());
        if (!terminal.Exec({"/usr/bin/env", "LC_ALL=C.UTF-8", ClientPath(client),
                            announcement->respondWith, "pts/99"}))
            return nullptr;
    } else {
        if (!terminal.Start({ClientPath(client), QString::fromLatin1(user) + "@127.0.0.2"}, 80, 24,
                            utf8) ||
            !QTest::qWaitFor([&] { return rig->ui.dialogs.size() == 1; }, kWaitMs))
            return nullptr;
        rig->ui.dialogs.front()->Accept(rig->rig.Sessions());
        CSession* session = rig->rig.OnlyOpenSession();
        party = session ? session->FirstParty() : nullptr;
    }
    if (!party || !QTest::qWaitFor(
                      [&] {
                          return party->Connected() && party->PartySocket() &&
                                 party->PartySocket()->CurrentState() == CPartySocket::State::Text;
                      },
                      kWaitMs))
        return nullptr;
    if (!terminal.WaitForScreen(Established()))
        return nullptr;
    return party;
}

void FrameInteropTest::talkUserSeesTheWindowsEditing_data() {
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("windowCalls");
    // What the talk user's screen reads of "a\u00e9", Backspace, "x". GNU talk shows bytes, not
    // characters: the two bytes of the letter as ^C^) (0xC3 0xA9), and an erase takes one.
    QTest::addColumn<QString>("accentedThere");
    QTest::newRow("netkit, the window calls") << "netkit" << true << "ax";
    QTest::newRow("netkit, the talk user calls") << "netkit" << false << "ax";
    QTest::newRow("inetutils, the window calls") << "inetutils" << true << "a^C^x";
    QTest::newRow("inetutils, the talk user calls") << "inetutils" << false << "a^C^x";
}

void FrameInteropTest::talkUserSeesTheWindowsEditing() {
    QFETCH(QString, client);
    QFETCH(bool, windowCalls);
    QFETCH(QString, accentedThere);
    if (!QFileInfo(ClientPath(client)).isExecutable())
        QSKIP(qPrintable(ClientPath(client) + " is missing"));
    qputenv("LC_ALL", "C.UTF-8"); // tmux itself takes UTF-8 from its client's locale
    TalkTerminal terminal;
    CParty* party = Converse(client, windowCalls, terminal);
    QVERIFY2(party, qPrintable(terminal.Error() + "\n" + terminal.Screen()));
    // A classic peer is told DEL, which it applies, rather than 0xFE.
    QCOMPARE(int(party->PartySocket()->AnnouncedErase()), 0x7F);

    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(frame && ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    ClickInto(local);
    // Each script on a line of its own, and what the talk user's screen reads then.
    const QList<std::pair<QString, QString>> scripts{
        {"abc\bd", "abd"},
        {"one two\x15three", "three"},
        {"one two three\x17"
         "four",
         "one two four"},
        {QString::fromUtf8("a\u00e9\bx"), accentedThere},
    };
    QStringList shown;
    QStringList here; // the window's own pane
    for (const auto& [script, there] : scripts) {
        if (!shown.isEmpty())
            TypeInto(local, "\n");
        TypeInto(local, script);
        shown << there;
        here << (there == accentedThere ? "ax" : there);
        const QString expected = shown.join('\n');
        QCOMPARE(QString::fromUtf8(local->TextBytes()), here.join("\r\n"));
        QVERIFY2(terminal.WaitForScreen(RemoteIs(expected)),
                 qPrintable("expected:\n" + expected + "\nscreen:\n" + terminal.Screen()));
    }
}

QTEST_MAIN(FrameInteropTest)
#include "tst_frameinterop.moc"
