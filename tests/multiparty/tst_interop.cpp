// A conversation of two Kestrova engines and a user of the real netkit talk: the engines join
// up through the extension, and the talk user's screen shows only what was typed to him.
// The real talkd lives on 127.0.0.1, the engines' daemons on 127.0.0.2 and 127.0.0.3.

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

std::unique_ptr<EngineRig> StartedRig(const QString& address, const QString& login) {
    auto rig = std::make_unique<EngineRig>(address, RealTalkd::kNewFormPort,
                                           RealTalkd::kOldFormPort, login);
    // Real peers keep real time: the one-second retries run by the clock.
    rig->engine->SetClock([] { return QDateTime::currentSecsSinceEpoch(); });
    if (!rig->Start())
        return nullptr;
    return rig;
}

} // namespace

class MultipartyInteropTest : public QObject {
    Q_OBJECT
private slots:
    void talkUserSeesOnlyTextWhileEnginesJoinUp();
};

void MultipartyInteropTest::talkUserSeesOnlyTextWhileEnginesJoinUp() {
    if (const QString why = InteropUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!QFileInfo(NetkitTalkPath()).isExecutable())
        QSKIP(qPrintable(NetkitTalkPath() + " is missing"));
    RecordingMessageBox messages;
    RealTalkd talkd(QHostAddress("127.0.0.1"));
    QVERIFY2(talkd.Start(), qPrintable(talkd.Error()));
    const QByteArray user = LocalUserName().toLatin1();
    const auto alice = StartedRig("127.0.0.2", "alice");
    const auto bob = StartedRig("127.0.0.3", "bob");
    QVERIFY2(alice && bob, "127.0.0.2 or 127.0.0.3 :518/517 are busy");

    // alice calls the talk user, who answers with netkit talk.
    TalkTerminal terminal;
    QVERIFY2(terminal.Start(), qPrintable(terminal.Error()));
    CSession* session = alice->Sessions().ProcessAddressText(
        user + "@127.0.0.1 /tty:" + terminal.TtyName().toLatin1(), nullptr, 0);
    QVERIFY(session);
    CParty* toTalkUser = session->FirstParty();
    QVERIFY2(terminal.WaitForScreen(
                 [](const QString& s) { return TalkAnnouncement::Find(s).has_value(); }),
             qPrintable(terminal.Screen()));
    const auto announcement = TalkAnnouncement::Find(terminal.Screen());
    QVERIFY2(terminal.Exec({NetkitTalkPath(), announcement->respondWith, "pts/99"}),
             qPrintable(terminal.Error()));
    QTRY_VERIFY_WITH_TIMEOUT(toTalkUser->Connected(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(toTalkUser->PartySocket() ? toTalkUser->PartySocket()->CurrentState()
                                                        : CPartySocket::State::Ended,
                              CPartySocket::State::Text, kWaitMs);
    QVERIFY(!toTalkUser->PeerParams());

    // bob joins the same conversation; the two engines speak the extension to each other.
    QCOMPARE(alice->Sessions().ProcessAddressText("bob@127.0.0.3", session, 0), session);
    QTRY_COMPARE_WITH_TIMEOUT(bob->ui.dialogs.size(), size_t(1), kWaitMs);
    bob->ui.dialogs.front()->Accept(bob->Sessions());
    QTRY_COMPARE_WITH_TIMEOUT(session->Parties().size(), size_t(2), kWaitMs);
    CParty* toBob = session->Parties().back().get();
    QTRY_VERIFY_WITH_TIMEOUT(toBob->Connected() && toBob->PeerParams(), kWaitMs);
    alice->Sessions().ApplyFonts(); // fonts go to bob only
    CSession* bobSession = bob->OnlyOpenSession();
    QVERIFY(bobSession);
    CParty* bobToAlice = bobSession->FirstParty();
    QTRY_VERIFY_WITH_TIMEOUT(bobToAlice->Connected(), kWaitMs);
    // bob is not sent off to call a classic talk user: what alice would have told him of the
    // talk user comes before her text on the same connection.
    QCOMPARE(toBob->PartySocket()->Send("to bob"), qint64(6));
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(bobToAlice)->text, QByteArray("to bob"), kWaitMs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(bobSession->Parties().size(), size_t(1));

    // All the talk user ever sees from alice is her text: a packet would show as stray bytes.
    toTalkUser->PartySocket()->Send("only text here");
    QVERIFY2(terminal.WaitForScreen([](const QString& s) {
        return TalkScreen::Parse(s).RemoteText() == "only text here";
    }),
             qPrintable(terminal.Screen()));
    // And the talk user's own text reaches alice's pane for him.
    QVERIFY(terminal.SendText("hello"));
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(toTalkUser)->text, QByteArray("hello"), kWaitMs);
    QVERIFY(messages.shown.isEmpty());
}

QTEST_GUILESS_MAIN(MultipartyInteropTest)
#include "tst_interop.moc"
