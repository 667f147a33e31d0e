// The engine against the real netkit talkd and the real talk clients: a talk user calls
// Kestrova, and Kestrova calls a talk user. The real peers live on 127.0.0.1, the engine's
// daemon on 127.0.0.2 at the well-known ports.

#include "support/enginerig.h"
#include "support/recordingmessagebox.h"
#include "support/talkpeers.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;

QString ClientPath(const QString& name) {
    return name == "netkit" ? NetkitTalkPath() : InetutilsTalkPath();
}

auto RemoteIs(const QString& text) {
    return [text](const QString& screen) { return TalkScreen::Parse(screen).RemoteText() == text; };
}

} // namespace

class InteropTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void talkUserCallsKestrova_data();
    void talkUserCallsKestrova();
    void kestrovaCallsTalkUser_data();
    void kestrovaCallsTalkUser();

private:
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<RealTalkd> talkd;
    std::unique_ptr<EngineRig> rig;
    QByteArray user;
};

void InteropTest::init() {
    if (const QString why = InteropUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    messages = std::make_unique<RecordingMessageBox>();
    talkd = std::make_unique<RealTalkd>(QHostAddress("127.0.0.1"));
    QVERIFY2(talkd->Start(), qPrintable(talkd->Error()));
    user = LocalUserName().toLatin1();
    rig = std::make_unique<EngineRig>("127.0.0.2", RealTalkd::kNewFormPort, RealTalkd::kOldFormPort,
                                      QString::fromLatin1(user));
    // Real peers keep real time: the engine's one-second retries run by the clock.
    rig->engine->SetClock([] { return QDateTime::currentSecsSinceEpoch(); });
    QVERIFY2(rig->Start(), "127.0.0.2:518/517 are busy");
}

void InteropTest::cleanup() {
    rig.reset();
    talkd.reset();
    messages.reset();
}

void InteropTest::talkUserCallsKestrova_data() {
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("shownThere"); // what the talk user sees of Kestrova's text
    // A classic peer is announced DEL as our erase: netkit talk does not act on an erase
    // character above 0x7F (it dropped 0xFE).
    QTest::newRow("netkit") << "netkit"
                            << "from kestrova\nagain two";
    QTest::newRow("inetutils") << "inetutils"
                               << "from kestrova\nagain two";
}

void InteropTest::talkUserCallsKestrova() {
    QFETCH(QString, client);
    QFETCH(QString, shownThere);
    if (!QFileInfo(ClientPath(client)).isExecutable())
        QSKIP(qPrintable(ClientPath(client) + " is missing"));

    TalkTerminal a;
    QVERIFY2(a.Start({ClientPath(client), QString::fromLatin1(user) + "@127.0.0.2"}),
             qPrintable(a.Error()));
    // It looks for an invitation here, finds none, leaves its own at its talkd and rings.
    QTRY_COMPARE_WITH_TIMEOUT(rig->ui.dialogs.size(), size_t(1), kWaitMs);
    CSession* ringing = rig->Sessions().PendingSessions().front().get();
    QCOMPARE(FieldText(ringing->FirstParty()->Request().l_name), user);
    QCOMPARE(ringing->FirstParty()->DaemonSocket(), rig->engine->NewFormDaemon());

    // Accepted: the LOOK_UP at the caller's talkd finds that invitation and Kestrova connects.
    rig->ui.dialogs.front()->Accept(rig->Sessions());
    CSession* session = rig->OnlyOpenSession();
    QVERIFY(session);
    CParty* party = session->FirstParty();
    QTRY_VERIFY2_WITH_TIMEOUT(party->Connected(), qPrintable(PaneOf(party)->header), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(party)->header,
                              "Talking to " + QString::fromLatin1(user) + "@127.0.0.1", kWaitMs);
    QVERIFY2(a.WaitForScreen([](const QString& s) {
        return TalkScreen::Parse(s).status == "[Connection established]";
    }),
             qPrintable(a.Screen()));
    QTRY_COMPARE_WITH_TIMEOUT(party->PartySocket() ? party->PartySocket()->CurrentState()
                                                   : CPartySocket::State::Ended,
                              CPartySocket::State::Text, kWaitMs);
    qInfo().noquote() << client << "editing characters:" << Qt::hex << int(party->PeerErase())
                      << int(party->PeerKill()) << int(party->PeerWordErase());
    QTRY_VERIFY_WITH_TIMEOUT(rig->engine->OutgoingCalls().empty(), kWaitMs);
    // Copies of its ANNOUNCE still on their way after the answer rang nothing more.
    QCOMPARE(rig->ui.dialogs.size(), size_t(1));

    // From the talk user, with the terminal's erase, line kill and word erase.
    QVERIFY(a.SendText("hellp"));
    QVERIFY(a.SendBytes(QByteArray(1, char(party->PeerErase()))));
    QVERIFY(a.SendText("o there"));
    QVERIFY(a.SendEnter());
    QVERIFY(a.SendText("junk"));
    QVERIFY(a.SendBytes(QByteArray(1, char(party->PeerKill()))));
    QVERIFY(a.SendText("two words"));
    QVERIFY(a.SendBytes(QByteArray(1, char(party->PeerWordErase()))));
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(party)->text, QByteArray("hello there\r\ntwo"), kWaitMs);

    // From Kestrova, with the editing characters it announced to this classic peer.
    QCOMPARE(int(party->PartySocket()->AnnouncedErase()), 0x7F);
    party->PartySocket()->Send("from kestrovx\x7F"
                               "a\nlast line\x01"
                               "again two words\x02");
    QVERIFY2(a.WaitForScreen(RemoteIs(shownThere)), qPrintable(a.Screen()));

    // The talk user quits: the session ends here.
    QVERIFY(a.SendKeys({"C-c"}));
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(party)->header,
                              "Session with " + QString::fromLatin1(user) + "@127.0.0.1 ended.",
                              kWaitMs);
}

void InteropTest::kestrovaCallsTalkUser_data() {
    QTest::addColumn<QString>("client");
    QTest::addColumn<QByteArray>("localName"); // "Your Username" for the call; empty: none
    QTest::newRow("netkit") << "netkit" << QByteArray();
    QTest::newRow("inetutils") << "inetutils" << QByteArray();
    // A name the daemon does not answer to otherwise: the talk user calls robert back.
    QTest::newRow("netkit, as robert") << "netkit" << QByteArray("robert");
    QTest::newRow("inetutils, as robert") << "inetutils" << QByteArray("robert");
}

void InteropTest::kestrovaCallsTalkUser() {
    QFETCH(QString, client);
    QFETCH(QByteArray, localName);
    if (!QFileInfo(ClientPath(client)).isExecutable())
        QSKIP(qPrintable(ClientPath(client) + " is missing"));

    TalkTerminal b;
    QVERIFY2(b.Start(), qPrintable(b.Error()));
    QByteArray line = user + "@127.0.0.1 /tty:" + b.TtyName().toLatin1();
    if (!localName.isEmpty())
        line += " /user:" + localName;
    CSession* session = rig->Sessions().ProcessAddressText(line, nullptr, 0);
    QVERIFY(session);
    CParty* party = session->FirstParty();

    // The ANNOUNCE reaches the real talkd, which announces on the user's terminal.
    QVERIFY2(
        b.WaitForScreen([](const QString& s) { return TalkAnnouncement::Find(s).has_value(); }),
        qPrintable(b.Screen()));
    const auto announcement = TalkAnnouncement::Find(b.Screen());
    QCOMPARE(announcement->callerUser, QString::fromLatin1(localName.isEmpty() ? user : localName));
    QCOMPARE(PaneOf(party)->header, "Calling " + QString::fromLatin1(user) + "@127.0.0.1");
    QVERIFY(party->InviteOpen());

    // The user answers; the talk client finds Kestrova's invitation at Kestrova's own daemon.
    QVERIFY2(b.Exec({ClientPath(client), announcement->respondWith, "pts/99"}),
             qPrintable(b.Error()));
    QTRY_VERIFY_WITH_TIMEOUT(party->Connected(), kWaitMs);
    QVERIFY2(b.WaitForScreen([](const QString& s) {
        return TalkScreen::Parse(s).status == "[Connection established]";
    }),
             qPrintable(b.Screen()));
    // The announcement is withdrawn at the talkd, and that answer ends the request sequence.
    QTRY_VERIFY_WITH_TIMEOUT(rig->engine->OutgoingCalls().empty(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(party->PartySocket() ? party->PartySocket()->CurrentState()
                                                   : CPartySocket::State::Ended,
                              CPartySocket::State::Text, kWaitMs);

    party->PartySocket()->Send("hi from kestrova");
    QVERIFY2(b.WaitForScreen(RemoteIs("hi from kestrova")), qPrintable(b.Screen()));
    QVERIFY(b.SendText("answerx"));
    QVERIFY(b.SendBytes(QByteArray(1, char(party->PeerErase()))));
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(party)->text, QByteArray("answer"), kWaitMs);

    // Kestrova closes the window: the talk user's client sees the connection go.
    rig->ui.FrameOf(session)->Close(rig->Sessions());
    QVERIFY2(b.WaitForScreen([](const QString& s) {
        return TalkScreen::Parse(s).status != "[Connection established]";
    }),
             qPrintable(b.Screen()));
}

QTEST_GUILESS_MAIN(InteropTest)
#include "tst_interop.moc"
