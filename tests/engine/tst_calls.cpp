// Outgoing calls and party connections over real loopback sockets: two engines calling each
// other, scripted remote daemons, the retry clock, and responses that must not count.

#include "support/enginerig.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/clientsocket.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/serversocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <QDir>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const QHostAddress kRemoteHost("127.0.0.3");
const QHostAddress kForger("127.0.0.5");

QByteArray OldForm(const QByteArray& newFormResponse) {
    return EncodeOldResponse(ResponseFromBytes(newFormResponse));
}

} // namespace

class CallsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void twoEnginesTalk();
    void callBackAfterAClosedConversationRings();
    void oldFormOnlyDaemonFixesTheFormOnItsAnswer();
    void slashOldSendsNoNewFormRequest();
    void retriesAndReannouncementFollowTheClock();
    void failureAnswersEndTheCall_data();
    void failureAnswersEndTheCall();
    void responsesThatDoNotCount_data();
    void responsesThatDoNotCount();
    void acceptedCallerIsLookedUpAgain_data();
    void acceptedCallerIsLookedUpAgain();
    void importingPartyWaitsWithoutSending();
    void sendFailureIsShownAndEndsADetachedCall();
    void theCallTimerRunsOnlyWhileACallWaits();
    void callWithoutASocketSaysWhyAndEnds();

private:
    // The engine calls carl at the scripted daemon; returns carl's party.
    CParty* CallCarl(const QByteArray& line = "carl@127.0.0.3");

    PortPair ports;
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<EngineRig> rig;
    std::unique_ptr<UdpProbe> newDaemon; // the remote daemon's new-form port
    std::unique_ptr<UdpProbe> oldDaemon; // and its old-form port
};

void CallsTest::init() {
    ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    messages = std::make_unique<RecordingMessageBox>();
    rig = std::make_unique<EngineRig>("127.0.0.1", ports.newForm, ports.oldForm, "alice");
    QVERIFY(rig->Start());
    newDaemon = std::make_unique<UdpProbe>(kRemoteHost, ports.newForm);
    oldDaemon = std::make_unique<UdpProbe>(kRemoteHost, ports.oldForm);
    QVERIFY(newDaemon->IsBound() && oldDaemon->IsBound());
}

void CallsTest::cleanup() {
    rig.reset();
    newDaemon.reset();
    oldDaemon.reset();
    messages.reset();
}

CParty* CallsTest::CallCarl(const QByteArray& line) {
    CSession* session = rig->Sessions().ProcessAddressText(line, nullptr, 0);
    return session ? session->FirstParty() : nullptr;
}

void CallsTest::twoEnginesTalk() {
    // Remote daemons are reached on the same port numbers, so both use the same pair.
    EngineRig a("127.0.0.1", ports.newForm, ports.oldForm, "alice");
    EngineRig b("127.0.0.2", ports.newForm, ports.oldForm, "bob");
    rig.reset(); // frees the pair on 127.0.0.1 for a
    QVERIFY(a.Start());
    QVERIFY(b.Start());

    // a calls b: b has no invitation from a, so a listens and announces; b rings.
    CSession* aSession = a.Sessions().ProcessAddressText("bob@127.0.0.2", nullptr, 0);
    QVERIFY(aSession);
    CParty* aToB = aSession->FirstParty();
    QTRY_COMPARE_WITH_TIMEOUT(b.ui.dialogs.size(), size_t(1), 10000);
    QVERIFY(aToB->InviteOpen());
    QCOMPARE(PaneOf(aToB)->header, QStringLiteral("Calling bob@127.0.0.2"));
    CSession* ringing = b.Sessions().PendingSessions().front().get();
    QCOMPARE(FieldText(ringing->FirstParty()->Request().l_name), QByteArray("alice"));
    QCOMPARE(ringing->FirstParty()->LocalName().value_or(""), QByteArray("bob"));

    // b accepts: SUCCESS goes back through the daemon object that received the ANNOUNCE, then
    // b's window opens and b looks for a's invitation at a's daemon, finds it and connects.
    b.ui.dialogs.front()->Accept(b.Sessions());
    CSession* bSession = b.OnlyOpenSession();
    QVERIFY(bSession);
    CParty* bToA = bSession->FirstParty();
    QCOMPARE(b.ui.FrameOf(bSession)->title, QStringLiteral("Chat with alice@127.0.0.1"));

    QTRY_VERIFY_WITH_TIMEOUT(aToB->Connected() && bToA->Connected(), 10000);
    // Both exchange editing characters and parameter blocks and know each other.
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(aToB)->header, QStringLiteral("Kestrova with bob@127.0.0.2"),
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(bToA)->header, QStringLiteral("Kestrova with alice@127.0.0.1"),
                              10000);
    for (CParty* party : {aToB, bToA}) {
        QCOMPARE(int(party->PeerErase()), 0xFE);
        QCOMPARE(int(party->PeerKill()), 0x01);
        QCOMPARE(int(party->PeerWordErase()), 0x02);
        QVERIFY(party->PeerParams());
        QCOMPARE(int(party->PeerParams()->version), 3);
        QCOMPARE(int(party->PeerParams()->marker), 123);
        QCOMPARE(party->PartySocket()->CurrentState(), CPartySocket::State::Text);
        QVERIFY(PaneOf(party)->disconnectEnabled);
    }
    // Both DELETEs were answered: no call is left running.
    QTRY_VERIFY_WITH_TIMEOUT(a.engine->OutgoingCalls().empty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(b.engine->OutgoingCalls().empty(), 10000);

    // Text both ways, with erase, line kill, word erase, newline and bell.
    const QByteArray typed = "helo\xFElo world\njunk\x01two words\x02\x07!";
    aToB->PartySocket()->Send(typed);
    bToA->PartySocket()->Send("hi\xFE\xFEHi alice\nbye");
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(bToA)->text, QByteArray("hello world\r\ntwo!"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(aToB)->text, QByteArray("Hi alice\r\nbye"), 10000);
    QCOMPARE(b.ui.beeps, 1);
    QCOMPARE(a.ui.beeps, 0);

    // a closes its window: b is told that the session ended.
    a.ui.FrameOf(aSession)->Close(a.Sessions());
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(bToA)->header,
                              QStringLiteral("Session with alice@127.0.0.1 ended."), 10000);
    QVERIFY(!bToA->Connected());
    QCOMPARE(bToA->PartySocket(), nullptr);
    QVERIFY(!PaneOf(bToA)->disconnectEnabled);
    QCOMPARE(bSession->Parties().size(), size_t(1));
}

void CallsTest::callBackAfterAClosedConversationRings() {
    EngineRig a("127.0.0.1", ports.newForm, ports.oldForm, "alice");
    EngineRig b("127.0.0.2", ports.newForm, ports.oldForm, "bob");
    rig.reset(); // frees the pair on 127.0.0.1 for a
    QVERIFY(a.Start());
    QVERIFY(b.Start());

    // a calls b, b accepts, they are connected; then b closes its window, a keeps its own.
    CSession* aSession = a.Sessions().ProcessAddressText("bob@127.0.0.2", nullptr, 0);
    QVERIFY(aSession);
    CParty* aToB = aSession->FirstParty();
    QTRY_COMPARE_WITH_TIMEOUT(b.ui.dialogs.size(), size_t(1), 10000);
    b.ui.dialogs.front()->Accept(b.Sessions());
    CSession* bSession = b.OnlyOpenSession();
    QVERIFY(bSession);
    QTRY_VERIFY_WITH_TIMEOUT(aToB->Connected(), 10000);
    QVERIFY(!aToB->InviteOpen()); // its listener is gone
    b.ui.FrameOf(bSession)->Close(b.Sessions());
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(aToB)->header,
                              QStringLiteral("Session with bob@127.0.0.2 ended."), 10000);

    // b calls a back: a's finished call is no invitation, so b announces and a rings.
    CSession* back = b.Sessions().ProcessAddressText("alice@127.0.0.1", nullptr, 0);
    QVERIFY(back);
    CParty* bToA = back->FirstParty();
    QTRY_COMPARE_WITH_TIMEOUT(a.ui.dialogs.size(), size_t(1), 10000);
    QCOMPARE(PaneOf(bToA)->header, QStringLiteral("Calling alice@127.0.0.1"));
    a.ui.dialogs.front()->Accept(a.Sessions());
    QTRY_VERIFY_WITH_TIMEOUT(bToA->Connected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(bToA)->header, QStringLiteral("Kestrova with alice@127.0.0.1"),
                              10000);
}

void CallsTest::oldFormOnlyDaemonFixesTheFormOnItsAnswer() {
    CParty* party = CallCarl();
    QVERIFY(party);
    const auto first = newDaemon->Receive(5000);
    QVERIFY(first);
    QCOMPARE(first->data.size(), 84); // the first try is the new form; nobody answers it

    rig->Tick();
    const auto second = oldDaemon->Receive(5000);
    QVERIFY(second);
    QCOMPARE(second->data.size(), 76);
    QCOMPARE(int(DecodeOldRequest(second->data).type), int(LOOK_UP));
    oldDaemon->Send(OldForm(WireResponse(LOOK_UP, NOT_HERE)), second->sender, second->senderPort);

    const auto announce = oldDaemon->Receive(5000);
    QVERIFY(announce);
    QCOMPARE(announce->data.size(), 76);
    QCOMPARE(int(DecodeOldRequest(announce->data).type), int(ANNOUNCE));
    CClientSocket* call = party->ClientSocket();
    QVERIFY(call);
    QVERIFY(call->channel.formFixed);
    QCOMPARE(call->channel.daemonSocket, rig->engine->OldFormDaemon());

    // Unanswered, it is repeated in the old form only.
    for (int i = 0; i < 3; ++i) {
        rig->Tick();
        const auto again = oldDaemon->Receive(5000);
        QVERIFY(again);
        QCOMPARE(again->data.size(), 76);
    }
    QVERIFY(newDaemon->ReceiveAll(100).isEmpty());
}

void CallsTest::slashOldSendsNoNewFormRequest() {
    CParty* party = CallCarl("carl@127.0.0.3 /old");
    QVERIFY(party);
    QCOMPARE(party->DaemonSocket(), rig->engine->OldFormDaemon());
    for (int i = 0; i < 3; ++i) {
        const auto request = oldDaemon->Receive(5000);
        QVERIFY(request);
        QCOMPARE(request->data.size(), 76);
        QCOMPARE(int(DecodeOldRequest(request->data).type), int(LOOK_UP));
        rig->Tick();
    }
    const auto lookUp = oldDaemon->Receive(5000);
    QVERIFY(lookUp);
    oldDaemon->Send(OldForm(WireResponse(LOOK_UP, NOT_HERE)), lookUp->sender, lookUp->senderPort);
    const auto announce = oldDaemon->Receive(5000);
    QVERIFY(announce);
    QCOMPARE(int(DecodeOldRequest(announce->data).type), int(ANNOUNCE));
    QVERIFY(newDaemon->ReceiveAll(100).isEmpty());
}

void CallsTest::retriesAndReannouncementFollowTheClock() {
    using State = CClientSocket::State;
    CParty* party = CallCarl();
    QVERIFY(party);
    QVERIFY(newDaemon->Receive(5000)); // LOOK_UP at construction
    // The engine's list owns the call; the party only points at it.
    const QPointer<CClientSocket> call = party->ClientSocket();
    QVERIFY(call);
    QCOMPARE(rig->engine->OutgoingCalls().front().get(), call.data());
    QCOMPARE(call->CurrentState(), State::LookingUp);

    rig->Tick(0);
    QVERIFY(newDaemon->ReceiveAll(50).isEmpty() && oldDaemon->ReceiveAll(50).isEmpty());
    rig->Tick(1);
    QVERIFY(oldDaemon->Receive(5000)); // the first repetition, in the other form
    rig->Tick(0);
    QVERIFY(newDaemon->ReceiveAll(50).isEmpty() && oldDaemon->ReceiveAll(50).isEmpty());
    rig->Tick(1);
    const auto third = newDaemon->Receive(5000);
    QVERIFY(third);
    QCOMPARE(int(DecodeAnyRequest(third->data).type), int(LOOK_UP));
    newDaemon->Send(WireResponse(LOOK_UP, NOT_HERE), third->sender, third->senderPort);

    const auto announce = newDaemon->Receive(5000);
    QVERIFY(announce);
    QCOMPARE(int(DecodeAnyRequest(announce->data).type), int(ANNOUNCE));
    QCOMPARE(PaneOf(party)->header, QStringLiteral("Calling carl@127.0.0.3"));
    QCOMPARE(call->CurrentState(), State::Announcing);
    // The announcement tells where to connect: the listening port, with the family in network
    // order; ctl_addr is where the answers go.
    const CTL_MSG sent = DecodeAnyRequest(announce->data);
    QCOMPARE(sent.ctl_addr.family, uint16_t(2));
    QCOMPARE(HostOf(sent.ctl_addr), rig->Address());
    QCOMPARE(FieldText(sent.l_name), QByteArray("alice"));
    QCOMPARE(FieldText(sent.r_name), QByteArray("carl"));

    // Unanswered: again after one second.
    rig->Tick(1);
    const auto repeated = newDaemon->Receive(5000);
    QVERIFY(repeated);
    const quint32 firstId = 0x11111111;
    newDaemon->Send(WireResponse(ANNOUNCE, SUCCESS, firstId), repeated->sender,
                    repeated->senderPort);
    QTRY_COMPARE_WITH_TIMEOUT(party->ClientSocket()->retryPeriod, 10, 10000);
    QCOMPARE(call->CurrentState(), State::Ringing);
    const qint64 answeredAt = rig->now;
    QCOMPARE(party->ClientSocket()->lastSend, answeredAt);

    // A late LOOK_UP answer is no longer what is in progress: ignored.
    newDaemon->Send(WireResponse(LOOK_UP, SUCCESS, 0, WireSockAddr(kRemoteHost, 9)),
                    repeated->sender, repeated->senderPort);

    // Rung again ten seconds after the answer, not before.
    rig->Tick(9);
    QVERIFY(newDaemon->ReceiveAll(50).isEmpty());
    rig->Tick(1);
    const auto reannounce = newDaemon->Receive(5000);
    QVERIFY(reannounce);
    QCOMPARE(int(DecodeAnyRequest(reannounce->data).type), int(ANNOUNCE));
    QCOMPARE(party->ClientSocket()->retryPeriod, 1);
    QCOMPARE(call->CurrentState(), State::Announcing);
    QVERIFY(party->PartySocket() && party->PartySocket()->ListenPort() != 0);
    QVERIFY(!party->Connected());
    const quint32 lastId = 0x22222222;
    newDaemon->Send(WireResponse(ANNOUNCE, SUCCESS, lastId), reannounce->sender,
                    reannounce->senderPort);
    QTRY_COMPARE_WITH_TIMEOUT(party->ClientSocket()->retryPeriod, 10, 10000);
    rig->Tick(10);
    QVERIFY(newDaemon->Receive(5000)); // rung again, left unanswered
    rig->Tick(1);
    QVERIFY(newDaemon->Receive(5000));

    // Closing the conversation while it rings withdraws the last reported announcement.
    CSession* session = rig->OnlyOpenSession();
    rig->ui.FrameOf(session)->Close(rig->Sessions());
    const auto withdrawn = newDaemon->Receive(5000);
    QVERIFY(withdrawn);
    const CTL_MSG deleteRequest = DecodeAnyRequest(withdrawn->data);
    QCOMPARE(int(deleteRequest.type), int(DELETE));
    QCOMPARE(deleteRequest.id_num, lastId);
    QCOMPARE(call->CurrentState(), State::Withdrawing);

    // The detached call lives on until its DELETE is answered.
    QCOMPARE(rig->engine->OutgoingCalls().size(), size_t(1));
    rig->Tick(1);
    const auto again = newDaemon->Receive(5000);
    QVERIFY(again);
    QCOMPARE(int(DecodeAnyRequest(again->data).type), int(DELETE));
    newDaemon->Send(WireResponse(DELETE, SUCCESS), again->sender, again->senderPort);
    QTRY_VERIFY_WITH_TIMEOUT(rig->engine->OutgoingCalls().empty(), 10000);
    // Ended, and freed by its owner once control is back in the event loop.
    QVERIFY(!call || call->CurrentState() == State::Ended);
    QTRY_VERIFY_WITH_TIMEOUT(!call, 10000);
}

void CallsTest::failureAnswersEndTheCall_data() {
    QTest::addColumn<int>("failingType");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("header");
    QTest::newRow("look up, machine unknown")
        << int(LOOK_UP) << 3 << QStringLiteral("Failed to look up carl@127.0.0.3 (error #3)");
    QTest::newRow("look up, unknown request")
        << int(LOOK_UP) << 5 << QStringLiteral("Failed to look up carl@127.0.0.3 (error #5)");
    QTest::newRow("announce, failed")
        << int(ANNOUNCE) << 2 << QStringLiteral("Failed to invite carl@127.0.0.3 (error #2)");
    QTest::newRow("announce, not here")
        << int(ANNOUNCE) << int(NOT_HERE) << QStringLiteral("carl@127.0.0.3 is not available");
    QTest::newRow("announce, permission denied")
        << int(ANNOUNCE) << int(PERMISSION_DENIED)
        << QStringLiteral("carl@127.0.0.3 is refusing messages");
}

void CallsTest::failureAnswersEndTheCall() {
    QFETCH(int, failingType);
    QFETCH(int, answer);
    QFETCH(QString, header);
    CParty* party = CallCarl();
    QVERIFY(party);
    auto request = newDaemon->Receive(5000);
    QVERIFY(request);
    if (failingType == ANNOUNCE) {
        newDaemon->Send(WireResponse(LOOK_UP, NOT_HERE), request->sender, request->senderPort);
        request = newDaemon->Receive(5000);
        QVERIFY(request);
        QCOMPARE(int(DecodeAnyRequest(request->data).type), int(ANNOUNCE));
    }
    newDaemon->Send(WireResponse(uint8_t(failingType), uint8_t(answer)), request->sender,
                    request->senderPort);
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(party)->header, header, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rig->engine->OutgoingCalls().empty(), 10000);
    QCOMPARE(party->ClientSocket(), nullptr);
    QCOMPARE(party->PartySocket(), nullptr);
    // No further requests go out.
    rig->Tick(20);
    QVERIFY(newDaemon->ReceiveAll(50).isEmpty() && oldDaemon->ReceiveAll(50).isEmpty());
    QCOMPARE(rig->OnlyOpenSession()->Parties().size(), size_t(1));
    // Nothing listens for carl any more: his LOOK_UP finds no invitation here.
    QVERIFY(!party->InviteOpen());
    UdpProbe carl(kRemoteHost);
    carl.Send(WireRequest(LOOK_UP, "carl", "alice", carl.Address(), carl.Port()), rig->Address(),
              ports.newForm);
    const auto reply = carl.Receive(5000);
    QVERIFY(reply);
    QCOMPARE(int(ResponseFromBytes(reply->data).answer), int(NOT_HERE));
}

void CallsTest::responsesThatDoNotCount_data() {
    QTest::addColumn<QString>("from"); // "remote" or "forger"
    QTest::addColumn<bool>("fromOldFormPort");
    QTest::addColumn<QByteArray>("datagram");

    // An answer that would send the call to the forger's own listening socket.
    const QByteArray redirect = WireResponse(LOOK_UP, SUCCESS, 0, WireSockAddr(kForger, 0));
    QTest::newRow("23 bytes") << "remote" << true << redirect.left(23);
    QTest::newRow("25 bytes") << "remote" << true << redirect + '\0';
    QTest::newRow("request size") << "remote" << true << redirect.leftJustified(84, '\0');
    QTest::newRow("wrong type") << "remote" << false << WireResponse(ANNOUNCE, SUCCESS);
    QTest::newRow("other host, new-form port") << "forger" << false << redirect;
    QTest::newRow("other host, old-form port") << "forger" << true << OldForm(redirect);
}

void CallsTest::responsesThatDoNotCount() {
    QFETCH(QString, from);
    QFETCH(bool, fromOldFormPort);
    QFETCH(QByteArray, datagram);

    QTcpServer forgerServer;
    QVERIFY(forgerServer.listen(kForger, 0));
    if (from == "forger") {
        // The forged answer names the forger's server.
        CTL_RESPONSE r =
            fromOldFormPort ? DecodeOldResponse(datagram) : ResponseFromBytes(datagram);
        r.addr.port = forgerServer.serverPort();
        datagram = fromOldFormPort ? EncodeOldResponse(r) : ResponseBytes(r);
    }
    UdpProbe forger(kForger, fromOldFormPort ? ports.oldForm : ports.newForm);
    QVERIFY(forger.IsBound());

    CParty* party = CallCarl();
    QVERIFY(party);
    const auto lookUp = newDaemon->Receive(5000);
    QVERIFY(lookUp);
    UdpProbe& sender = from == "forger" ? forger : fromOldFormPort ? *oldDaemon : *newDaemon;
    sender.Send(datagram, lookUp->sender, lookUp->senderPort);
    // The real answer follows from the new-form port.
    newDaemon->Send(WireResponse(LOOK_UP, NOT_HERE), lookUp->sender, lookUp->senderPort);

    // The call went on as if the first datagram had never come: the form was fixed by the real
    // answer (new form), and nobody was connected to.
    const auto announce = newDaemon->Receive(5000);
    QVERIFY(announce);
    QCOMPARE(announce->data.size(), 84);
    QCOMPARE(int(DecodeAnyRequest(announce->data).type), int(ANNOUNCE));
    QVERIFY(party->ClientSocket());
    QVERIFY(party->ClientSocket()->channel.formFixed);
    QCOMPARE(party->ClientSocket()->channel.daemonSocket, rig->engine->NewFormDaemon());
    QVERIFY(party->PartySocket() && party->PartySocket()->ListenPort() != 0);
    QVERIFY(!party->Connected());
    // The forged answer was handled before the real one that led to this ANNOUNCE: a connection
    // it started would be waiting at the forger by now.
    QVERIFY(!forgerServer.waitForNewConnection(0));
}

void CallsTest::acceptedCallerIsLookedUpAgain_data() {
    QTest::addColumn<int>("notHereAnswers");
    QTest::addColumn<bool>("announces");
    QTest::newRow("invitation there at once") << 0 << false;
    QTest::newRow("invitation there on the second look") << 1 << false;
    QTest::newRow("invitation there on the third look") << 2 << false;
    QTest::newRow("no invitation: ring the caller instead") << 3 << true;
}

// A talk program leaves its invitation at its own daemon once its ANNOUNCE is answered, so the
// LOOK_UP that follows an accepted call can arrive first.
void CallsTest::acceptedCallerIsLookedUpAgain() {
    QFETCH(int, notHereAnswers);
    QFETCH(bool, announces);
    UdpProbe caller(kRemoteHost);
    caller.Send(WireRequest(ANNOUNCE, "carl", "alice", kRemoteHost, caller.Port()), rig->Address(),
                ports.newForm);
    QTRY_COMPARE_WITH_TIMEOUT(rig->ui.dialogs.size(), size_t(1), 10000);
    rig->ui.dialogs.front()->Accept(rig->Sessions());
    QVERIFY(caller.Receive(5000)); // the withheld SUCCESS
    CParty* party = rig->OnlyOpenSession()->FirstParty();

    QTcpServer callerTalk; // where the caller's talk program waits
    QVERIFY(callerTalk.listen(kRemoteHost, 0));
    for (int answer = 0;; ++answer) {
        const auto request = newDaemon->Receive(5000);
        QVERIFY(request);
        // Whatever the NOT_HERE before this request led to came first: the form stays fixed.
        QVERIFY(!oldDaemon->socket.hasPendingDatagrams());
        const CTL_MSG sent = DecodeAnyRequest(request->data);
        if (answer > notHereAnswers || (announces && answer == notHereAnswers)) {
            QCOMPARE(int(sent.type), announces ? int(ANNOUNCE) : int(DELETE));
            break;
        }
        QCOMPARE(int(sent.type), int(LOOK_UP));
        QCOMPARE(FieldText(sent.r_name), QByteArray("carl"));
        if (answer < notHereAnswers) {
            newDaemon->Send(WireResponse(LOOK_UP, NOT_HERE), request->sender, request->senderPort);
            QTest::qWait(20); // the NOT_HERE is read before the clock moves on
            rig->Tick(1);
        } else {
            newDaemon->Send(WireResponse(LOOK_UP, SUCCESS, 0,
                                         WireSockAddr(kRemoteHost, callerTalk.serverPort())),
                            request->sender, request->senderPort);
        }
    }
    if (announces) {
        QCOMPARE(PaneOf(party)->header, QStringLiteral("Calling carl@127.0.0.3"));
        QVERIFY(party->InviteOpen());
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(callerTalk.hasPendingConnections() || party->Connected(),
                                  qPrintable(PaneOf(party)->header), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(party->Connected(), 10000);
    }
}

void CallsTest::importingPartyWaitsWithoutSending() {
    CSession* session =
        rig->Sessions().PlaceCall(nullptr, "nina@127.0.0.3", "", nullptr, std::nullopt, true, 0);
    QVERIFY(session);
    CParty* party = session->FirstParty();
    QCOMPARE(PaneOf(party)->header, QStringLiteral("Waiting to import nina@127.0.0.3"));
    QVERIFY(party->InviteOpen());
    QVERIFY(party->PartySocket() && party->PartySocket()->ListenPort() != 0);
    QCOMPARE(HostOf(party->Request().addr), rig->Address());
    QCOMPARE(party->Request().addr.family, uint16_t(2)); // decoded form: host order
    rig->Tick(5);
    QVERIFY(newDaemon->ReceiveAll(50).isEmpty() && oldDaemon->ReceiveAll(50).isEmpty());

    // nina connects by herself; only then the DELETE goes out.
    QTcpSocket nina;
    nina.connectToHost(rig->Address(), party->PartySocket()->ListenPort());
    QTRY_VERIFY_WITH_TIMEOUT(party->Connected(), 10000);
    const auto withdrawn = newDaemon->Receive(5000);
    QVERIFY(withdrawn);
    QCOMPARE(int(DecodeAnyRequest(withdrawn->data).type), int(DELETE));
    QCOMPARE(PaneOf(party)->header, QStringLiteral("Talking to nina@127.0.0.3"));
    // nina is sent the three editing characters first.
    QTRY_VERIFY_WITH_TIMEOUT(nina.bytesAvailable() >= 3, 10000);
    QCOMPARE(nina.read(3), QByteArray("\xFE\x01\x02"));
}

void CallsTest::sendFailureIsShownAndEndsADetachedCall() {
    // A reserved address that no route leads to, from a socket bound to loopback: the kernel
    // refuses the send, and nothing leaves the machine.
    CSession* session = rig->Sessions().ProcessAddressText("bob@240.0.0.1", nullptr, 0);
    QVERIFY(session);
    CParty* party = session->FirstParty();
    if (PaneOf(party)->header != QStringLiteral("bob@240.0.0.1 failed! (Send Error)"))
        QSKIP("this network stack lets the send through");
    // The timer goes on repeating the request.
    QCOMPARE(rig->engine->OutgoingCalls().size(), size_t(1));
    rig->Tick(1);
    QCOMPARE(rig->engine->OutgoingCalls().size(), size_t(1));
    // Released, the call sends DELETE; that fails too, and the call ends at once.
    rig->ui.FrameOf(session)->Close(rig->Sessions());
    QVERIFY(rig->engine->OutgoingCalls().empty());
}

// An idle program never wakes: the one-second walk runs only while an outgoing call exists,
// and then on its own, on the real clock.
void CallsTest::theCallTimerRunsOnlyWhileACallWaits() {
    QVERIFY(!rig->engine->CallTimerActive());
    rig->engine->SetClock([] { return QDateTime::currentSecsSinceEpoch(); });
    CParty* party = CallCarl();
    QVERIFY(party);
    QVERIFY(rig->engine->CallTimerActive());
    QVERIFY(newDaemon->Receive(5000)); // LOOK_UP at construction
    // Unanswered: the timer repeats it, in the other form, without the test's ticks.
    const auto repeated = oldDaemon->Receive(10000);
    QVERIFY(repeated);
    QCOMPARE(int(DecodeOldRequest(repeated->data).type), int(LOOK_UP));
    oldDaemon->Send(OldForm(WireResponse(LOOK_UP, 3)), repeated->sender, repeated->senderPort);
    QTRY_VERIFY_WITH_TIMEOUT(rig->engine->OutgoingCalls().empty(), 10000);
    QVERIFY(!rig->engine->CallTimerActive());

    // The next call starts it again.
    QVERIFY(CallCarl("carl@127.0.0.3 /tty:pts/1"));
    QVERIFY(rig->engine->CallTimerActive());
}

namespace {

// Every descriptor number below the limit taken, as when calls have used them all up; undone
// at the end of the scope.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &saved);
        int highest = 2;
        for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files))
            highest = qMax(highest, entry.toInt());
        rlimit low = saved;
        low.rlim_cur = rlim_t(highest + 1);
        limited = setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            fillers.push_back(fd);
    }
    ~DescriptorsExhausted() {
        for (int fd : fillers)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    bool limited = false;

private:
    rlimit saved{};
    std::vector<int> fillers;
};

} // namespace

void CallsTest::callWithoutASocketSaysWhyAndEnds() {
    // The same path once with descriptors to spare, to its end, so that the sanitizers know
    // its types (checking a type afresh takes them a pipe).
    CSession* first = rig->Sessions().ProcessAddressText("bob@127.0.0.3", nullptr, 0);
    QVERIFY(first);
    const auto request = newDaemon->Receive(10000);
    QVERIFY(request);
    newDaemon->Send(WireResponse(LOOK_UP, 3), request->sender, request->senderPort);
    QTRY_VERIFY_WITH_TIMEOUT(rig->engine->OutgoingCalls().empty(), 10000);
    rig->ui.FrameOf(first)->Close(rig->Sessions());
    QTest::qWait(100);
    CSession* session = nullptr;
    {
        DescriptorsExhausted exhausted;
        QVERIFY(exhausted.limited);
        session = rig->Sessions().ProcessAddressText("bob@127.0.0.3", nullptr, 0);
    }
    QVERIFY(session);
    CParty* party = session->FirstParty();
    QVERIFY(party);
    // The reason, in the form of the call's failure statuses.
    const QString header = PaneOf(party)->header;
    const QString prefix = QStringLiteral("bob@127.0.0.3 failed! (");
    QVERIFY2(header.startsWith(prefix) && header.endsWith(')') && header.size() > prefix.size() + 1,
             qPrintable(header));
    // The call has ended: the party is not live, nothing waits on the timer, nothing is sent.
    QVERIFY(!party->Connected() && !party->PartySocket() && !party->ClientSocket());
    QVERIFY(rig->engine->OutgoingCalls().empty());
    rig->Tick(2);
    QVERIFY(!newDaemon->Receive(1000) && !oldDaemon->Receive(10));
    // With descriptors back, the next call goes out as usual.
    QVERIFY(rig->Sessions().ProcessAddressText("bob@127.0.0.3", nullptr, 0));
    QVERIFY(newDaemon->Receive(10000));
}

QTEST_GUILESS_MAIN(CallsTest)
#include "tst_calls.moc"
