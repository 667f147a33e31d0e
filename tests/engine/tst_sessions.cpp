// The session table as the daemon sees it, the session operations, and address lines.

#include "support/enginerig.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/clientsocket.h"
#include "talk/handover.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/ringingdialog.h"
#include "talk/serversocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"

#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

const QHostAddress kCallerHost("127.0.0.3");
const QHostAddress kOtherHost("127.0.0.4");

// Builds the complete refusal datagram. It is compared byte for byte, so the fields left at their
// CTL_RESPONSE defaults are checked along with the three set here.
QByteArray ExpectedNotHere(uint8_t type) {
    CTL_RESPONSE response;
    response.vers = 1;
    response.type = type;
    response.answer = NOT_HERE;
    return ResponseBytes(response);
}

} // namespace

class SessionsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void repeatedAnnounceRingsOnce();
    void copiesOfAnAcceptedAnnounceRingNothing();
    void announceFloodRingsAFew();
    void sameNameFromTwoHostsRingsTwice();
    void deleteOfRingingRequest();
    void ringingPlacesGoBySourceAddress_data();
    void ringingPlacesGoBySourceAddress();
    void ringingRequestIsWithdrawnOnlyFromItsHost_data();
    void ringingRequestIsWithdrawnOnlyFromItsHost();
    void silentCallerStopsRinging_data();
    void silentCallerStopsRinging();
    void deleteFromPeerOfOpenConversation_data();
    void deleteFromPeerOfOpenConversation();
    void lookUpWhileCallingConnectedAndRinging();
    void perCallNameIsAnsweredForTheCalledParty();
    void dialogAnswersInTheFormOfTheRequest_data();
    void dialogAnswersInTheFormOfTheRequest();
    void sixtyFourAnswersAreRemembered();
    void windowTitleUsesTheReverseName_data();
    void windowTitleUsesTheReverseName();
    void mergeMovesTheCallerIntoAnOpenConversation();
    void speedDialGroupEndsInOneWindow();
    void addressLineParsing_data();
    void addressLineParsing();
    void addressLines_data();
    void addressLines();
    void selfReferringPageStopsAtTheDepthLimit();
    void handOverPlacesTheCall();
    void closingTheWindowWithdrawsTheCall();
    void applyFontsSetsThePanes();
    void shutdownOrder();

private:
    // Sends a datagram to the engine's daemon (new or old form port) and returns the reply, if
    // any comes before a following LOOK_UP's reply (the daemon answers in order).
    std::optional<QByteArray> Send(UdpProbe& from, const QByteArray& request, bool oldForm = false);
    // The defaults describe carl calling alice with id 9. Two requests built from the same probe
    // with the defaults are therefore copies of one another; a test that needs a different request
    // changes the probe, a name or the id.
    QByteArray Request(UdpProbe& from, uint8_t type, const QByteArray& lName = "carl",
                       const QByteArray& rName = "alice", uint32_t idNum = 9);

    // The port numbers are shared by the engine and the fake remote daemons, which differ only in
    // address. Calls go out to the same port number they are listened for on.
    PortPair ports;
    // Records the message boxes the engine would show. It is created before the rig and released
    // after it, so it is there for as long as the engine can complain.
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<EngineRig> rig;
    std::unique_ptr<UdpProbe> caller;
    std::unique_ptr<UdpProbe> otherCaller;
    // The caller's own daemon, where an accepted call looks for the invitation.
    std::unique_ptr<UdpProbe> callerDaemon;
    // A call whose form is not yet fixed alternates between the two ports, so a test has to listen
    // on this one as well to see its second request.
    std::unique_ptr<UdpProbe> callerOldDaemon;
};

// A QVERIFY that fails here returns from init(), and Qt Test then does not run the test function,
// so the tests may use the rig and probes without checking them.
void SessionsTest::init() {
    ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    messages = std::make_unique<RecordingMessageBox>();
    // The engine answers for "alice", the name that Request() asks for by default. Another local
    // name is refused unless a running call uses it.
    rig = std::make_unique<EngineRig>("127.0.0.1", ports.newForm, ports.oldForm, "alice");
    QVERIFY(rig->Start());
    caller = std::make_unique<UdpProbe>(kCallerHost);
    otherCaller = std::make_unique<UdpProbe>(kOtherHost);
    // These two probes stand in for the talk daemon on the caller's machine. They are bound before
    // a test starts, so the engine's first request waits in the socket until the test reads it.
    callerDaemon = std::make_unique<UdpProbe>(kCallerHost, ports.newForm);
    callerOldDaemon = std::make_unique<UdpProbe>(kCallerHost, ports.oldForm);
    QVERIFY(caller->IsBound() && otherCaller->IsBound());
    QVERIFY(callerDaemon->IsBound() && callerOldDaemon->IsBound());
}

// The engine goes first because stopping it can still withdraw calls and close windows, and that
// needs the probes and the message recorder alive. Resetting an empty pointer does nothing, so
// this also copes with an init() that stopped half way.
void SessionsTest::cleanup() {
    rig.reset();
    caller.reset();
    otherCaller.reset();
    callerDaemon.reset();
    callerOldDaemon.reset();
    messages.reset();
}

// The probe's own address and port go into the request as the control address, which is what the
// session table later identifies the caller's host by.
QByteArray SessionsTest::Request(UdpProbe& from, uint8_t type, const QByteArray& lName,
                                 const QByteArray& rName, uint32_t idNum) {
    return WireRequest(type, lName, rName, from.Address(), from.Port(), idNum);
}

// An ANNOUNCE that rings gets no immediate reply, and waiting for a timeout to prove that would be
// slow. So a second request that is sure to be answered follows: if its reply comes first, the
// real request was left unanswered. For example, a ringing ANNOUNCE yields LOOK_UP/NOT_HERE first
// and the result is nullopt, while a DELETE yields its own reply, then the barrier's.
std::optional<QByteArray> SessionsTest::Send(UdpProbe& from, const QByteArray& request,
                                             bool oldForm) {
    // Callers build requests in the new form only; the old form is derived from those bytes here,
    // so a test can run one scenario in both forms by passing a flag.
    const QByteArray wire = oldForm ? EncodeOldRequest(RequestFromBytes(request)) : request;
    const quint16 port = oldForm ? ports.oldForm : ports.newForm;
    from.Send(wire, rig->Address(), port);
    // A LOOK_UP for a stranger is always answered: its reply marks the end of this exchange.
    QByteArray barrier = WireRequest(LOOK_UP, "nobody", "nobody", from.Address(), from.Port());
    // The barrier must use the same form and port as the request, since the order of replies is
    // relied on only within one daemon socket.
    from.Send(oldForm ? EncodeOldRequest(RequestFromBytes(barrier)) : barrier, rig->Address(),
              port);
    // Silence for five seconds also gives nullopt, the same result as a withheld answer.
    auto first = from.Receive(5000);
    if (!first)
        return std::nullopt;
    // The reply has to be decoded in the form it was asked in, because type and answer sit at
    // different offsets in the two forms.
    const CTL_RESPONSE r =
        oldForm ? DecodeOldResponse(first->data) : ResponseFromBytes(first->data);
    const CTL_MSG sent = RequestFromBytes(request);
    // A LOOK_UP that finds nothing has a reply that looks just like the barrier's, hence the test
    // on the sent type: a LOOK_UP is answered itself, so its first reply is taken as its own.
    if (r.type == LOOK_UP && r.answer == NOT_HERE && sent.type != LOOK_UP)
        return std::nullopt; // only the barrier's reply came
    // The request was answered; the barrier's reply follows.
    from.Receive(5000);
    // The raw bytes are returned, still in the form of the request, so that tests can compare
    // whole datagrams. The barrier's reply has been read off by now and cannot be mistaken for the
    // answer to a later request.
    return first->data;
}

void SessionsTest::repeatedAnnounceRingsOnce() {
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    QCOMPARE(rig->Sessions().PendingSessions().size(), size_t(1));
    QCOMPARE(rig->ui.dialogs.size(), size_t(1));
    CParty* party = rig->Sessions().PendingSessions().front()->FirstParty();
    QCOMPARE(FieldText(party->Request().l_name), QByteArray("carl"));
    QCOMPARE(party->LocalName().value_or("?"), QByteArray("alice"));
    QCOMPARE(party->DaemonSocket(), rig->engine->NewFormDaemon());
    QCOMPARE(rig->Sessions().PendingSessions().front()->RequestDialog(),
             static_cast<RingingDialog*>(rig->ui.dialogs.front().get()));
}

void SessionsTest::copiesOfAnAcceptedAnnounceRingNothing() {
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    rig->ui.dialogs.front()->Accept(rig->Sessions());
    const auto answer = caller->Receive(5000);
    QVERIFY(answer);
    QCOMPARE(int(ResponseFromBytes(answer->data).answer), int(SUCCESS));
    // GNU talk resends an unanswered ANNOUNCE many times a second; those still on their way
    // while the conversation opens get the answer given, and ring no second dialog.
    for (int copy = 0; copy < 3; ++copy)
        QCOMPARE(Send(*caller, Request(*caller, ANNOUNCE)),
                 std::optional<QByteArray>(answer->data));
    QCOMPARE(rig->ui.dialogs.size(), size_t(1));
    QVERIFY(rig->Sessions().PendingSessions().empty());
    // The same id from another caller name or host is another request.
    QVERIFY(!Send(*otherCaller, Request(*otherCaller, ANNOUNCE)));
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE, "cora")));
    QCOMPARE(rig->ui.dialogs.size(), size_t(3));
}

void SessionsTest::announceFloodRingsAFew() {
    // Five hosts, three callers on each, each announcing once.
    std::vector<std::unique_ptr<UdpProbe>> hosts;
    for (int i = 0; i < 5; ++i) {
        hosts.push_back(std::make_unique<UdpProbe>(QHostAddress(0x7f000003u + quint32(i))));
        QVERIFY(hosts.back()->IsBound());
    }
    auto name = [](int n) { return "n" + QByteArray::number(n); };
    for (int n = 0; n < 3; ++n) {
        for (const auto& host : hosts)
            QVERIFY(!Send(*host, Request(*host, ANNOUNCE, name(n)))); // none is answered
    }
    auto ringingFrom = [&](const UdpProbe& host) {
        int count = 0;
        for (const auto& session : rig->Sessions().PendingSessions())
            count += HostOf(session->FirstParty()->Request().ctl_addr) == host.Address();
        return count;
    };
    QCOMPARE(rig->Sessions().PendingSessions().size(), size_t(8));
    QCOMPARE(rig->ui.dialogs.size(), size_t(8));
    // The first two of the first three hosts, the first one of the others.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(ringingFrom(*hosts[i]), i < 3 ? 2 : 1);

    // A withdrawn request frees its place: a caller left out announces again and rings; one
    // more from a host with two ringing still does not.
    const auto withdrawn = Send(*hosts[0], Request(*hosts[0], DELETE, name(0)));
    QVERIFY(withdrawn);
    QCOMPARE(int(ResponseFromBytes(*withdrawn).answer), int(SUCCESS));
    QVERIFY(!Send(*hosts[1], Request(*hosts[1], ANNOUNCE, name(2))));
    QCOMPARE(rig->ui.dialogs.size(), size_t(8));
    QVERIFY(!Send(*hosts[3], Request(*hosts[3], ANNOUNCE, name(2))));
    QCOMPARE(rig->ui.dialogs.size(), size_t(9));
    QCOMPARE(ringingFrom(*hosts[3]), 2);
}

void SessionsTest::sameNameFromTwoHostsRingsTwice() {
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    QVERIFY(!Send(*otherCaller, Request(*otherCaller, ANNOUNCE)));
    const auto& pending = rig->Sessions().PendingSessions();
    QCOMPARE(pending.size(), size_t(2));
    QCOMPARE(rig->ui.dialogs.size(), size_t(2));
    // Newest first.
    QCOMPARE(HostOf(pending.front()->FirstParty()->Request().ctl_addr), kOtherHost);
    QCOMPARE(HostOf(pending.back()->FirstParty()->Request().ctl_addr), kCallerHost);
}

void SessionsTest::deleteOfRingingRequest() {
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    FakeRingingDialog* dialog = rig->ui.dialogs.front().get();

    const auto reply = Send(*caller, Request(*caller, DELETE));
    QVERIFY(reply);
    QCOMPARE(int(ResponseFromBytes(*reply).type), int(DELETE));
    QCOMPARE(int(ResponseFromBytes(*reply).answer), int(SUCCESS));
    QVERIFY(rig->Sessions().PendingSessions().empty());
    QVERIFY(dialog->cancelled);
    QCOMPARE(dialog->session, nullptr);

    const auto again = Send(*caller, Request(*caller, DELETE));
    QVERIFY(again);
    QCOMPARE(int(ResponseFromBytes(*again).answer), int(NOT_HERE));
}

void SessionsTest::ringingPlacesGoBySourceAddress_data() {
    QTest::addColumn<QList<QByteArray>>("claimedHosts"); // the ctl_addr of each forged ANNOUNCE
    QTest::newRow("two naming the caller's host") << QList<QByteArray>{"127.0.0.3", "127.0.0.3"};
    QTest::newRow("eight naming four invented hosts")
        << QList<QByteArray>{"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2",
                             "10.0.0.3", "10.0.0.3", "10.0.0.4", "10.0.0.4"};
}

void SessionsTest::ringingPlacesGoBySourceAddress() {
    QFETCH(QList<QByteArray>, claimedHosts);
    UdpProbe forger(QHostAddress("127.0.0.5"));
    QVERIFY(forger.IsBound());
    for (int i = 0; i < claimedHosts.size(); ++i) {
        const QByteArray forged =
            WireRequest(ANNOUNCE, "m" + QByteArray::number(i), "alice",
                        QHostAddress(QString::fromLatin1(claimedHosts[i])), 9999, uint32_t(i));
        QVERIFY(!Send(forger, forged));
    }
    // One sender holds its two places, whatever hosts its requests name.
    QCOMPARE(rig->Sessions().PendingSessions().size(), size_t(2));
    // The caller on the named host still rings, and so does anyone else.
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    QVERIFY(!Send(*otherCaller, Request(*otherCaller, ANNOUNCE, "olga")));
    QCOMPARE(rig->Sessions().PendingSessions().size(), size_t(4));
    QCOMPARE(rig->ui.dialogs.size(), size_t(4));
    const auto withdrawn = Send(*caller, Request(*caller, DELETE));
    QVERIFY(withdrawn);
    QCOMPARE(int(ResponseFromBytes(*withdrawn).answer), int(SUCCESS));
}

void SessionsTest::ringingRequestIsWithdrawnOnlyFromItsHost_data() {
    QTest::addColumn<bool>("oldForm");
    QTest::newRow("new form") << false;
    QTest::newRow("old form") << true;
}

void SessionsTest::ringingRequestIsWithdrawnOnlyFromItsHost() {
    QFETCH(bool, oldForm);
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE), oldForm));
    FakeRingingDialog* dialog = rig->ui.dialogs.front().get();
    // Another host names the caller's host, name and port: nothing changes (its answer goes
    // to the address it claims, where it hears nothing).
    const QByteArray forged = Request(*caller, DELETE);
    QVERIFY(!Send(*otherCaller, forged, oldForm));
    QCOMPARE(rig->Sessions().PendingSessions().size(), size_t(1));
    QVERIFY(!dialog->cancelled);
    const auto toCaller = caller->ReceiveAll(100);
    QCOMPARE(toCaller.size(), 1);
    QCOMPARE(int(oldForm ? DecodeOldResponse(toCaller[0].data).answer
                         : ResponseFromBytes(toCaller[0].data).answer),
             int(NOT_HERE));

    // From the caller's host, through any socket there, the request goes.
    UdpProbe callerAgain(kCallerHost);
    const QByteArray own = WireRequest(DELETE, "carl", "alice", kCallerHost, callerAgain.Port(), 9);
    const auto reply = Send(callerAgain, own, oldForm);
    QVERIFY(reply);
    QCOMPARE(int(oldForm ? DecodeOldResponse(*reply).answer : ResponseFromBytes(*reply).answer),
             int(SUCCESS));
    QVERIFY(rig->Sessions().PendingSessions().empty());
    QVERIFY(dialog->cancelled);
}

void SessionsTest::silentCallerStopsRinging_data() {
    QTest::addColumn<int>("announcer");   // who repeats the ANNOUNCE every 30 s: 0 nobody, 1 the
                                          // caller, 2 another host in the caller's name
    QTest::addColumn<qint64>("ringsFor"); // seconds after the first ANNOUNCE
    QTest::newRow("never again") << 0 << qint64(75);
    QTest::newRow("by the caller") << 1 << qint64(60 + 75);
    QTest::newRow("by another host") << 2 << qint64(75);
}

void SessionsTest::silentCallerStopsRinging() {
    QFETCH(int, announcer);
    QFETCH(qint64, ringsFor);
    const qint64 start = rig->now;
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE, "cora")));
    FakeRingingDialog* dialog = rig->ui.dialogs.front().get();
    CSessionManager& sessions = rig->Sessions();
    const auto ringing = [&] { return !dialog->cancelled && dialog->session; };
    for (qint64 at = 30; at <= 60; at += 30) {
        rig->now = start + at;
        sessions.ExpireRinging(rig->now);
        QVERIFY(ringing());
        if (announcer == 1)
            QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
        if (announcer == 2)
            QVERIFY(!Send(*otherCaller, Request(*caller, ANNOUNCE)));
    }
    rig->now = start + ringsFor - 1;
    sessions.ExpireRinging(rig->now);
    QVERIFY(ringing());
    // The engine's own timer ends it once the clock has passed the time.
    rig->now = start + ringsFor;
    QTRY_VERIFY_WITH_TIMEOUT(dialog->cancelled, 10000);
    QCOMPARE(dialog->session, nullptr);
    QVERIFY(!dialog->destroyed);
    QVERIFY(sessions.PendingSessions().empty());
    // As after a DELETE: the request is gone, and its place free.
    const auto late = Send(*caller, Request(*caller, DELETE));
    QVERIFY(late);
    QCOMPARE(int(ResponseFromBytes(*late).answer), int(NOT_HERE));
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE, "cy")));
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE, "cyd")));
    QTRY_VERIFY_WITH_TIMEOUT(sessions.PendingSessions().size() == 2, 10000);
    QCOMPARE(rig->ui.dialogs.size(), size_t(4));
}

void SessionsTest::deleteFromPeerOfOpenConversation_data() {
    QTest::addColumn<bool>("oldForm");
    QTest::newRow("new form") << false;
    QTest::newRow("old form") << true;
}

void SessionsTest::deleteFromPeerOfOpenConversation() {
    QFETCH(bool, oldForm);
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE), oldForm));
    FakeRingingDialog* dialog = rig->ui.dialogs.front().get();
    dialog->Accept(rig->Sessions());

    // The withheld answer goes to the caller, in the form of the ANNOUNCE.
    const auto answer = caller->Receive(5000);
    QVERIFY(answer);
    QCOMPARE(answer->data.size(), 24);
    const CTL_RESPONSE accepted =
        oldForm ? DecodeOldResponse(answer->data) : ResponseFromBytes(answer->data);
    QCOMPARE(int(accepted.type), int(ANNOUNCE));
    QCOMPARE(int(accepted.answer), int(SUCCESS));

    CSession* session = rig->OnlyOpenSession();
    QVERIFY(session);
    QVERIFY(rig->Sessions().PendingSessions().empty());
    QCOMPARE(session->RequestDialog(), nullptr);
    FakeFrame* frame = rig->ui.FrameOf(session);
    QVERIFY(frame);
    QCOMPARE(frame->title, QStringLiteral("Chat with carl@127.0.0.3"));
    QCOMPARE(frame->paneParties.size(), 1);

    // The accepted caller's invitation is looked for at the caller's daemon, in the same form.
    UdpProbe& daemon = oldForm ? *callerOldDaemon : *callerDaemon;
    const auto lookUp = daemon.Receive(5000);
    QVERIFY(lookUp);
    QCOMPARE(lookUp->data.size(), oldForm ? 76 : 84);
    const CTL_MSG sent = DecodeAnyRequest(lookUp->data);
    QCOMPARE(int(sent.type), int(LOOK_UP));
    QCOMPARE(FieldText(sent.r_name), QByteArray("carl"));
    QCOMPARE(FieldText(sent.l_name), QByteArray("alice"));
    QCOMPARE(PaneOf(session->FirstParty())->header,
             QStringLiteral("Checking for invitation from carl@127.0.0.3"));

    const auto reply = Send(*caller, Request(*caller, DELETE), oldForm);
    QVERIFY(reply);
    const CTL_RESPONSE deleted = oldForm ? DecodeOldResponse(*reply) : ResponseFromBytes(*reply);
    QCOMPARE(int(deleted.answer), int(SUCCESS));
    QCOMPARE(rig->OnlyOpenSession(), session);
    QCOMPARE(session->Parties().size(), size_t(1));
    QVERIFY(rig->ui.FrameOf(session));
}

void SessionsTest::lookUpWhileCallingConnectedAndRinging() {
    // The engine calls carl; carl's daemon has no invitation from alice.
    CSession* session = rig->Sessions().ProcessAddressText("carl@127.0.0.3", nullptr, 0);
    QVERIFY(session);
    const auto lookUp = callerDaemon->Receive(5000);
    QVERIFY(lookUp);
    const CTL_MSG first = DecodeAnyRequest(lookUp->data);
    QCOMPARE(int(first.type), int(LOOK_UP));
    callerDaemon->Send(WireResponse(LOOK_UP, NOT_HERE), lookUp->sender, lookUp->senderPort);
    const auto announce = callerDaemon->Receive(5000);
    QVERIFY(announce);
    QCOMPARE(int(DecodeAnyRequest(announce->data).type), int(ANNOUNCE));
    CParty* party = session->FirstParty();
    QVERIFY(party->InviteOpen());
    QCOMPARE(PaneOf(party)->header, QStringLiteral("Calling carl@127.0.0.3"));

    // carl's talk program looks for alice's invitation here and finds the listening address.
    const auto found = Send(*caller, Request(*caller, LOOK_UP));
    QVERIFY(found);
    const CTL_RESPONSE r = ResponseFromBytes(*found);
    QCOMPARE(int(r.answer), int(SUCCESS));
    QCOMPARE(r.addr.family, uint16_t(2));
    QCOMPARE(HostOf(r.addr), rig->Address());
    QVERIFY(party->PartySocket());
    QCOMPARE(r.addr.port, party->PartySocket()->ListenPort());
    QCOMPARE(r.id_num, 0u);

    // carl connects: the announcement is withdrawn at carl's daemon ...
    QTcpSocket carl;
    carl.connectToHost(HostOf(r.addr), r.addr.port);
    QTRY_VERIFY_WITH_TIMEOUT(party->Connected(), 10000);
    const auto withdraw = callerDaemon->Receive(5000);
    QVERIFY(withdraw);
    QCOMPARE(int(DecodeAnyRequest(withdraw->data).type), int(DELETE));
    QCOMPARE(PaneOf(party)->header, QStringLiteral("Talking to carl@127.0.0.3"));

    // ... and a connected party is no invitation any more.
    const auto afterwards = Send(*caller, Request(*caller, LOOK_UP));
    QVERIFY(afterwards);
    QCOMPARE(int(ResponseFromBytes(*afterwards).answer), int(NOT_HERE));

    // A caller that is only ringing has left no invitation here either.
    QVERIFY(!Send(*otherCaller, Request(*otherCaller, ANNOUNCE)));
    const auto ringing = Send(*otherCaller, Request(*otherCaller, LOOK_UP));
    QVERIFY(ringing);
    QCOMPARE(int(ResponseFromBytes(*ringing).answer), int(NOT_HERE));
}

void SessionsTest::perCallNameIsAnsweredForTheCalledParty() {
    // alice calls carl as robert, a name no caller may ask for here.
    CSession* session =
        rig->Sessions().ProcessAddressText("carl@127.0.0.3 /user:robert", nullptr, 0);
    QVERIFY(session);
    const auto lookUp = callerDaemon->Receive(5000);
    QVERIFY(lookUp);
    QCOMPARE(FieldText(DecodeAnyRequest(lookUp->data).l_name), QByteArray("robert"));
    callerDaemon->Send(WireResponse(LOOK_UP, NOT_HERE), lookUp->sender, lookUp->senderPort);
    const auto announce = callerDaemon->Receive(5000);
    QVERIFY(announce);
    QCOMPARE(int(DecodeAnyRequest(announce->data).type), int(ANNOUNCE));
    CParty* party = session->FirstParty();
    QVERIFY(party->InviteOpen());

    // carl answers "talk robert@...": his LOOK_UP finds the invitation.
    const auto found = Send(*caller, Request(*caller, LOOK_UP, "carl", "robert"));
    QVERIFY(found);
    const CTL_RESPONSE r = ResponseFromBytes(*found);
    QCOMPARE(int(r.answer), int(SUCCESS));
    QCOMPARE(HostOf(r.addr), rig->Address());
    QCOMPARE(r.addr.port, party->PartySocket()->ListenPort());
    // Only carl, from carl's host, is answered for robert.
    for (auto [from, name] : {std::pair{otherCaller.get(), "carl"}, {caller.get(), "dave"}}) {
        const auto stranger = Send(*from, Request(*from, LOOK_UP, name, "robert"));
        QVERIFY(stranger);
        QCOMPARE(int(ResponseFromBytes(*stranger).answer), int(NOT_HERE));
        QCOMPARE(Send(*from, Request(*from, ANNOUNCE, name, "robert")),
                 std::optional<QByteArray>(ExpectedNotHere(ANNOUNCE)));
    }
    // carl's ANNOUNCE for robert rings like one for alice.
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE, "carl", "robert")));
    QCOMPARE(rig->ui.dialogs.size(), size_t(1));
    QCOMPARE(rig->Sessions().PendingSessions().front()->FirstParty()->LocalName().value_or(""),
             QByteArray("robert"));

    // Once the call has ended, robert is no name for carl either.
    callerDaemon->Send(WireResponse(ANNOUNCE, PERMISSION_DENIED), announce->sender,
                       announce->senderPort);
    QTRY_VERIFY_WITH_TIMEOUT(!party->InviteOpen(), 10000);
    const auto ended = Send(*caller, Request(*caller, LOOK_UP, "carl", "robert"));
    QVERIFY(ended);
    QCOMPARE(int(ResponseFromBytes(*ended).answer), int(NOT_HERE));
}

void SessionsTest::dialogAnswersInTheFormOfTheRequest_data() {
    QTest::addColumn<bool>("oldForm");
    QTest::addColumn<int>("code");
    QTest::newRow("refuse, new form") << false << int(PERMISSION_DENIED);
    QTest::newRow("not here, new form") << false << int(NOT_HERE);
    // Ignoring sends the same SUCCESS as accepting does; the difference is only that no
    // conversation opens here.
    QTest::newRow("ignore, new form") << false << int(SUCCESS);
    QTest::newRow("refuse, old form") << true << int(PERMISSION_DENIED);
    QTest::newRow("ignore, old form") << true << int(SUCCESS);
}

void SessionsTest::dialogAnswersInTheFormOfTheRequest() {
    QFETCH(bool, oldForm);
    QFETCH(int, code);
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE), oldForm));
    rig->ui.dialogs.front()->Answer(rig->Sessions(), uint8_t(code));
    const auto answer = caller->Receive(5000);
    QVERIFY(answer);
    QCOMPARE(answer->data.size(), 24);
    if (oldForm) {
        QCOMPARE(int(uint8_t(answer->data[0])), int(ANNOUNCE));
        QCOMPARE(int(uint8_t(answer->data[1])), code);
    } else {
        const CTL_RESPONSE r = ResponseFromBytes(answer->data);
        QCOMPARE(int(r.vers), 1);
        QCOMPARE(int(r.type), int(ANNOUNCE));
        QCOMPARE(int(r.answer), code);
        QCOMPARE(r.id_num, 0u);
    }
    QVERIFY(rig->Sessions().PendingSessions().empty());
    QVERIFY(rig->Sessions().OpenSessions().empty());
    // A copy of the answered ANNOUNCE (same caller, same id) gets the same answer, for ten
    // seconds, and rings nothing.
    rig->now += 10; // just inside the ten seconds
    const auto copy = Send(*caller, Request(*caller, ANNOUNCE), oldForm);
    QCOMPARE(copy, std::optional<QByteArray>(answer->data));
    QCOMPARE(rig->ui.dialogs.size(), size_t(1));
    // A later ANNOUNCE, with the next id as talk rings again, rings again; so does the copy
    // once the answer is older than that.
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE, "carl", "alice", 10), oldForm));
    QCOMPARE(rig->ui.dialogs.size(), size_t(2));
    rig->ui.dialogs.back()->Answer(rig->Sessions(), uint8_t(code));
    QVERIFY(caller->Receive(5000));
    rig->now += 11; // just outside them
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE), oldForm));
    QCOMPARE(rig->ui.dialogs.size(), size_t(3));
}

// At most 64 answers are remembered: the 65th answer forgets the oldest, whose copy rings again,
// while the copy of the next oldest still gets its answer.
void SessionsTest::sixtyFourAnswersAreRemembered() {
    for (uint32_t id = 1; id <= 65; ++id) {
        QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE, "carl", "alice", id)));
        QCOMPARE(rig->ui.dialogs.size(), size_t(id));
        rig->ui.dialogs.back()->Answer(rig->Sessions(), NOT_HERE);
        QVERIFY(caller->Receive(5000));
    }
    const auto second = Send(*caller, Request(*caller, ANNOUNCE, "carl", "alice", 2));
    QVERIFY(second);
    QCOMPARE(int(ResponseFromBytes(*second).answer), int(NOT_HERE));
    QCOMPARE(rig->ui.dialogs.size(), size_t(65));
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE, "carl", "alice", 1)));
    QCOMPARE(rig->ui.dialogs.size(), size_t(66));
}

void SessionsTest::windowTitleUsesTheReverseName_data() {
    QTest::addColumn<QByteArray>("reverseName");
    QTest::addColumn<QString>("title");
    QTest::newRow("no reverse name") << QByteArray() << QStringLiteral("Chat with carl@127.0.0.3");
    QTest::newRow("reverse name") << QByteArray("carlhost.example")
                                  << QStringLiteral("Chat with carl@carlhost.example");
}

void SessionsTest::windowTitleUsesTheReverseName() {
    QFETCH(QByteArray, reverseName);
    QFETCH(QString, title);
    // Without an entry the title falls back to the dotted address. The entry is made before the
    // request arrives, so it holds whenever the engine asks.
    if (!reverseName.isEmpty())
        rig->reverseNames.insert("127.0.0.3", reverseName);
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    rig->ui.dialogs.front()->Accept(rig->Sessions());
    CSession* session = rig->OnlyOpenSession();
    QVERIFY(session);
    QCOMPARE(rig->ui.FrameOf(session)->title, title);
}

void SessionsTest::mergeMovesTheCallerIntoAnOpenConversation() {
    CSession* open = rig->Sessions().CallAddress("bob@127.0.0.4", "", nullptr, std::nullopt);
    QVERIFY(open);
    FakeFrame* frame = rig->ui.FrameOf(open);
    const int layouts = frame->layouts;
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    CSession* pending = rig->Sessions().PendingSessions().front().get();
    CParty* callerParty = pending->FirstParty();
    rig->Sessions().RingingDialogEnded(pending->RequestDialog()); // the dialog lets go first
    rig->Sessions().MergeSessions(open, pending);

    QVERIFY(rig->Sessions().PendingSessions().empty());
    QCOMPARE(rig->Sessions().OpenSessions().size(), size_t(1));
    QCOMPARE(open->Parties().size(), size_t(2));
    QCOMPARE(open->Parties().back().get(), callerParty);
    QVERIFY(PaneOf(callerParty));
    QVERIFY(callerParty->ClientSocket());
    QCOMPARE(frame->paneParties.size(), 2);
    QVERIFY(frame->layouts > layouts);
    QVERIFY(frame->repaints > 0);
    // The caller's call has started: its LOOK_UP reaches the caller's daemon.
    const auto lookUp = callerDaemon->Receive(5000);
    QVERIFY(lookUp);
    QCOMPARE(FieldText(DecodeAnyRequest(lookUp->data).r_name), QByteArray("carl"));
}

void SessionsTest::speedDialGroupEndsInOneWindow() {
    CSession* session = rig->Sessions().CallAddress("ann@127.0.0.3", "", nullptr, std::nullopt);
    QVERIFY(session);
    QCOMPARE(
        rig->Sessions().PlaceCall(session, "ben@127.0.0.4", "", nullptr, std::nullopt, false, 0),
        session);
    QCOMPARE(
        rig->Sessions().PlaceCall(session, "cid@127.0.0.5", "", nullptr, std::nullopt, false, 0),
        session);
    QCOMPARE(rig->ui.framesCreated, 1);
    QCOMPARE(session->Parties().size(), size_t(3));
    QStringList names;
    for (const auto& party : session->Parties()) {
        names << QString::fromLatin1(FieldText(party->Request().l_name));
        QVERIFY(party->Pane());
        QVERIFY(party->ClientSocket());
    }
    QCOMPARE(names, QStringList({"ann", "ben", "cid"}));
    QCOMPARE(rig->ui.FrameOf(session)->title, QStringLiteral("Chat with ann@127.0.0.3"));
    QCOMPARE(rig->engine->OutgoingCalls().size(), size_t(3));
}

void SessionsTest::addressLineParsing_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("newConversation");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("terminal");
    QTest::addColumn<QByteArray>("localName"); // "-" for none
    QTest::addColumn<bool>("oldForm");
    QTest::addColumn<bool>("page");
    QTest::addColumn<QByteArray>("user"); // "-" without an "@"
    QTest::addColumn<QByteArray>("host");

    QTest::newRow("address alone")
        << QByteArray("bob@somehost") << false << QByteArray("bob@somehost") << QByteArray()
        << QByteArray("-") << false << false << QByteArray("bob") << QByteArray("somehost");
    QTest::newRow("every directive, tabs around")
        << QByteArray("\t bob@h /tty:p1 /user:me /old \t") << false << QByteArray("bob@h")
        << QByteArray("p1") << QByteArray("me") << true << false << QByteArray("bob")
        << QByteArray("h");
    QTest::newRow("empty tokens and strangers ignored")
        << QByteArray("bob@h  /Old x /tty:") << false << QByteArray("bob@h") << QByteArray()
        << QByteArray("-") << false << false << QByteArray("bob") << QByteArray("h");
    QTest::newRow("the first @ cuts")
        << QByteArray("a@b@c") << false << QByteArray("a@b@c") << QByteArray() << QByteArray("-")
        << false << false << QByteArray("a") << QByteArray("b@c");
    QTest::newRow("empty parts") << QByteArray("@") << false << QByteArray("@") << QByteArray()
                                 << QByteArray("-") << false << false << QByteArray()
                                 << QByteArray();
    QTest::newRow("page with a directive")
        << QByteArray("hTTp://pages/x /old") << false << QByteArray("hTTp://pages/x")
        << QByteArray() << QByteArray("-") << true << true << QByteArray("-") << QByteArray();
    QTest::newRow("/new") << QByteArray(" /new ") << true << QByteArray() << QByteArray()
                          << QByteArray("-") << false << false << QByteArray("-") << QByteArray();
    QTest::newRow("/new and more is an address")
        << QByteArray("/new /old") << false << QByteArray("/new") << QByteArray() << QByteArray("-")
        << true << false << QByteArray("-") << QByteArray();
}

void SessionsTest::addressLineParsing() {
    QFETCH(QByteArray, line);
    QFETCH(bool, newConversation);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, terminal);
    QFETCH(QByteArray, localName);
    QFETCH(bool, oldForm);
    QFETCH(bool, page);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, host);

    const AddressLine parsed = ParseAddressLine(line);
    QCOMPARE(parsed.newConversation, newConversation);
    QCOMPARE(parsed.address, address);
    QCOMPARE(parsed.terminal, terminal);
    QCOMPARE(parsed.localName.value_or("-"), localName);
    QCOMPARE(parsed.oldForm, oldForm);
    QCOMPARE(IsAddressPageUrl(parsed.address), page);
    const std::optional<UserAtHost> parts = SplitUserAtHost(parsed.address);
    QCOMPARE(parts ? parts->user : QByteArray("-"), user);
    QCOMPARE(parts ? parts->host : QByteArray(), host);
}

void SessionsTest::addressLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("message"); // shown, or empty
    QTest::addColumn<bool>("placed");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("tty");
    QTest::addColumn<QByteArray>("localName"); // "-" for none
    QTest::addColumn<bool>("oldForm");
    QTest::addColumn<QByteArray>("hostText");
    QTest::addColumn<int>("newConversation");

    QTest::newRow("all directives") << QByteArray("bob@somehost /tty:ttyp1 /user:me /old")
                                    << QString() << true << QByteArray("bob") << QByteArray("ttyp1")
                                    << QByteArray("me") << true << QByteArray("somehost") << 0;
    QTest::newRow("spaces around")
        << QByteArray("  bob@somehost \t ") << QString() << true << QByteArray("bob")
        << QByteArray() << QByteArray("-") << false << QByteArray("somehost") << 0;
    QTest::newRow("two spaces before /old")
        << QByteArray("bob@somehost  /old") << QString() << true << QByteArray("bob")
        << QByteArray() << QByteArray("-") << true << QByteArray("somehost") << 0;
    QTest::newRow("later directive wins")
        << QByteArray("bob@somehost /tty:a /user:x /tty:b /user:y") << QString() << true
        << QByteArray("bob") << QByteArray("b") << QByteArray("y") << false
        << QByteArray("somehost") << 0;
    QTest::newRow("directives keep their case")
        << QByteArray("bob@somehost /OLD /TTY:x /User:y junk") << QString() << true
        << QByteArray("bob") << QByteArray() << QByteArray("-") << false << QByteArray("somehost")
        << 0;
    QTest::newRow("empty user directive")
        << QByteArray("bob@somehost /user:") << QString() << true << QByteArray("bob")
        << QByteArray() << QByteArray("") << false << QByteArray("somehost") << 0;
    QTest::newRow("long user name is cut")
        << QByteArray("abcdefghijklmn@somehost") << QString() << true << QByteArray("abcdefghijk")
        << QByteArray() << QByteArray("-") << false << QByteArray("somehost") << 0;
    QTest::newRow("long terminal is cut")
        << QByteArray("bob@somehost /tty:0123456789abcdefghij") << QString() << true
        << QByteArray("bob") << QByteArray("0123456789abcde") << QByteArray("-") << false
        << QByteArray("somehost") << 0;
    QTest::newRow("dotted host") << QByteArray("bob@127.0.0.4") << QString() << true
                                 << QByteArray("bob") << QByteArray() << QByteArray("-") << false
                                 << QByteArray("127.0.0.4") << 0;
    QTest::newRow("/new") << QByteArray("/new") << QString() << false << QByteArray()
                          << QByteArray() << QByteArray("-") << false << QByteArray() << 1;
    QTest::newRow("/new with spaces")
        << QByteArray("  /new ") << QString() << false << QByteArray() << QByteArray()
        << QByteArray("-") << false << QByteArray() << 1;
    QTest::newRow("/NEW is an address")
        << QByteArray("/NEW") << QStringLiteral("Unable to figure out how to reach /NEW") << false
        << QByteArray() << QByteArray() << QByteArray("-") << false << QByteArray() << 0;
    QTest::newRow("bare user name")
        << QByteArray("bob /old") << QStringLiteral("Unable to figure out how to reach bob")
        << false << QByteArray() << QByteArray() << QByteArray("-") << false << QByteArray() << 0;
    QTest::newRow("empty line") << QByteArray("   ")
                                << QStringLiteral("Unable to figure out how to reach ") << false
                                << QByteArray() << QByteArray() << QByteArray("-") << false
                                << QByteArray() << 0;
    QTest::newRow("100 KB line is named by its start")
        << QByteArray(100 * 1024, 'x')
        << QStringLiteral("Unable to figure out how to reach ") + QString(80, u'x') + QChar(0x2026)
        << false << QByteArray() << QByteArray() << QByteArray("-") << false << QByteArray() << 0;
    QTest::newRow("80 characters are named whole")
        << QByteArray(80, 'y')
        << QStringLiteral("Unable to figure out how to reach ") + QString(80, u'y') << false
        << QByteArray() << QByteArray() << QByteArray("-") << false << QByteArray() << 0;
    QTest::newRow("nothing after @")
        << QByteArray("bob@") << QString() << false << QByteArray() << QByteArray()
        << QByteArray("-") << false << QByteArray() << 0;
    QTest::newRow("nothing before @")
        << QByteArray("@somehost") << QString() << false << QByteArray() << QByteArray()
        << QByteArray("-") << false << QByteArray() << 0;
    QTest::newRow("unknown host") << QByteArray("bob@nowhere")
                                  << QStringLiteral("bob@nowhere is not reachable!") << false
                                  << QByteArray() << QByteArray() << QByteArray("-") << false
                                  << QByteArray() << 0;
    QTest::newRow("page") << QByteArray("http://pages/carl") << QString() << true
                          << QByteArray("carl") << QByteArray("tty9") << QByteArray("-") << false
                          << QByteArray("somehost") << 0;
    QTest::newRow("page, scheme in capitals")
        << QByteArray("HTTP://pages/carl") << QString() << true << QByteArray("carl")
        << QByteArray("tty9") << QByteArray("-") << false << QByteArray("somehost") << 0;
    QTest::newRow("page that cannot be fetched")
        << QByteArray("http://pages/missing")
        << QStringLiteral("Unable to figure out how to reach http://pages/missing") << false
        << QByteArray() << QByteArray() << QByteArray("-") << false << QByteArray() << 0;
    QTest::newRow("page with /new")
        << QByteArray("http://pages/new") << QString() << false << QByteArray() << QByteArray()
        << QByteArray("-") << false << QByteArray() << 1;
}

void SessionsTest::addressLines() {
    QFETCH(QByteArray, line);
    QFETCH(QString, message);
    QFETCH(bool, placed);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, tty);
    QFETCH(QByteArray, localName);
    QFETCH(bool, oldForm);
    QFETCH(QByteArray, hostText);
    QFETCH(int, newConversation);

    rig->hosts.insert("somehost", "127.0.0.4");
    rig->ui.pages.insert("http://pages/carl", "carl@somehost /tty:tty9\r\n");
    rig->ui.pages.insert("HTTP://pages/carl", "carl@somehost /tty:tty9\r\n");
    rig->ui.pages.insert("http://pages/new", "/new");
    UdpProbe newFormDaemon(QHostAddress("127.0.0.4"), ports.newForm);
    UdpProbe oldFormDaemon(QHostAddress("127.0.0.4"), ports.oldForm);

    CSession* session = rig->Sessions().ProcessAddressText(line, nullptr, 0);
    QCOMPARE(messages->shown, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(rig->ui.newConversationShown, newConversation);
    QCOMPARE(session != nullptr, placed);
    QCOMPARE(rig->Sessions().OpenSessions().size(), size_t(placed ? 1 : 0));
    if (!placed)
        return;

    const CParty* party = session->FirstParty();
    QVERIFY(party);
    QCOMPARE(FieldText(party->Request().l_name), user);
    QCOMPARE(FieldText(party->Request().r_tty), tty);
    QCOMPARE(party->HostText().value_or("?"), hostText);
    QCOMPARE(party->LocalName().value_or("-"), localName);
    QCOMPARE(HostOf(party->Request().ctl_addr), QHostAddress("127.0.0.4"));
    QCOMPARE(party->DaemonSocket(), oldForm ? rig->engine->OldFormDaemon() : nullptr);

    // The first request shows the form and what travels in it.
    UdpProbe& daemon = oldForm ? oldFormDaemon : newFormDaemon;
    const auto sent = daemon.Receive(5000);
    QVERIFY(sent);
    QCOMPARE(sent->data.size(), oldForm ? 76 : 84);
    const CTL_MSG lookUp = DecodeAnyRequest(sent->data);
    QCOMPARE(int(lookUp.type), int(LOOK_UP));
    QCOMPARE(FieldText(lookUp.r_name), user);
    QCOMPARE(FieldText(lookUp.r_tty), tty);
    QCOMPARE(FieldText(lookUp.l_name), localName == "-" ? QByteArray("alice") : localName);
    QCOMPARE(PaneOf(party)->header, QStringLiteral("Checking for invitation from ") +
                                        QString::fromLatin1(user + '@' + hostText));
    if (oldForm) {
        // Old form only, from the start.
        rig->Tick();
        QVERIFY(oldFormDaemon.Receive(5000));
        QVERIFY(newFormDaemon.ReceiveAll(100).isEmpty());
    }
}

// The page contains its own address, so only the depth count ends the chain. Both ways in must end
// with no session and a single message.
void SessionsTest::selfReferringPageStopsAtTheDepthLimit() {
    rig->ui.pages.insert("http://loop/", "http://loop/");
    QCOMPARE(rig->Sessions().ProcessAddressText("http://loop/", nullptr, 0), nullptr);
    QCOMPARE(messages->shown.size(), 1);
    QVERIFY(messages->shown.front().startsWith(
        "Error: The URLs has repeatly refer to a new set of URLs too many times.  Kestrova! has "
        "stopped processing them"));
    // From the command line three pages are followed and the fourth is refused.
    QCOMPARE(rig->ui.fetched.size(), 4);

    // From a dialog (depth 0 straight into PlaceCall) one page more is followed.
    messages->shown.clear();
    rig->ui.fetched.clear();
    // This entry starts one level lower than an address line does, which is why five pages are
    // fetched here instead of four.
    QCOMPARE(rig->Sessions().CallAddress("http://loop/", "", nullptr, std::nullopt), nullptr);
    QCOMPARE(messages->shown.size(), 1);
    QCOMPARE(rig->ui.fetched.size(), 5);
}

void SessionsTest::handOverPlacesTheCall() {
    TalkEndpoint toEngine = rig->endpoint;
    SendHandOver(toEngine, "carl@127.0.0.3 /tty:pts/7");
    QTRY_COMPARE_WITH_TIMEOUT(rig->Sessions().OpenSessions().size(), size_t(1), 10000);
    const CParty* party = rig->OnlyOpenSession()->FirstParty();
    QCOMPARE(FieldText(party->Request().l_name), QByteArray("carl"));
    QCOMPARE(FieldText(party->Request().r_tty), QByteArray("pts/7"));
    QVERIFY(callerDaemon->Receive(5000));
}

void SessionsTest::closingTheWindowWithdrawsTheCall() {
    // Closing a window ends its session: the call is withdrawn with a DELETE.
    CSession* session = rig->Sessions().ProcessAddressText("carl@127.0.0.3", nullptr, 0);
    QVERIFY(session);
    const auto lookUp = callerDaemon->Receive(5000);
    QVERIFY(lookUp);
    rig->ui.FrameOf(session)->Close(rig->Sessions());
    QVERIFY(rig->Sessions().OpenSessions().empty());
    // The session, the window's owner, freed it the way a window that told of its end from its
    // own handler is freed.
    QCOMPARE(rig->ui.framesFreedLater, 1);
    QVERIFY(rig->ui.frames.isEmpty());
    // Not yet fixed: the alternation goes on with the old form.
    const auto withdrawn = callerOldDaemon->Receive(5000);
    QVERIFY(withdrawn);
    QCOMPARE(int(DecodeAnyRequest(withdrawn->data).type), int(DELETE));
    QCOMPARE(rig->engine->OutgoingCalls().size(), size_t(1));
    callerOldDaemon->Send(EncodeOldResponse(ResponseFromBytes(WireResponse(DELETE, SUCCESS))),
                          withdrawn->sender, withdrawn->senderPort);
    QTRY_VERIFY_WITH_TIMEOUT(rig->engine->OutgoingCalls().empty(), 10000);
}

void SessionsTest::applyFontsSetsThePanes() {
    LOGFONT user;
    user.lfHeight = 14;
    std::memcpy(user.lfFaceName, "Courier", 8);
    LOGFONT server;
    server.lfHeight = 12;
    rig->settings.UserFont = user;
    rig->settings.ServerFont = server;
    CSession* session = rig->Sessions().CallAddress("ann@127.0.0.3", "", nullptr, std::nullopt);
    rig->Sessions().PlaceCall(session, "ben@127.0.0.4", "", nullptr, std::nullopt, false, 0);
    CParty* withOwnFont = session->Parties().back().get();
    withOwnFont->SetRemoteFont(LOGFONT{}, 0, 0);
    rig->Sessions().ApplyFonts();
    FakeFrame* frame = rig->ui.FrameOf(session);
    QCOMPARE(frame->localPane.fonts.size(), 1);
    QCOMPARE(frame->localPane.fonts.front().lfHeight, 14);
    QCOMPARE(PaneOf(session->FirstParty())->fonts.size(), 1);
    QCOMPARE(PaneOf(session->FirstParty())->fonts.front().lfHeight, 12);
    QCOMPARE(PaneOf(withOwnFont)->fonts.size(), 0);
    rig->settings.sound_use_remote = false;
    rig->Sessions().ApplyFonts();
    QCOMPARE(PaneOf(withOwnFont)->fonts.size(), 1);
    // Fonts of height 0 are not set and change nothing.
    rig->settings.UserFont = LOGFONT{};
    rig->settings.ServerFont = LOGFONT{};
    rig->Sessions().ApplyFonts();
    QCOMPARE(frame->localPane.fonts.size(), 2);
    QCOMPARE(PaneOf(withOwnFont)->fonts.size(), 1);
}

void SessionsTest::shutdownOrder() {
    QVERIFY(!Send(*caller, Request(*caller, ANNOUNCE)));
    FakeRingingDialog* ringing = rig->ui.dialogs.front().get();
    CSession* open = rig->Sessions().CallAddress("ben@127.0.0.4", "", nullptr, std::nullopt);
    QVERIFY(open);
    FakeFrame* frame = rig->ui.FrameOf(open);
    QVERIFY(frame);
    UdpProbe benDaemon(QHostAddress("127.0.0.4"), ports.oldForm);

    rig->engine->Stop();
    QVERIFY(ringing->destroyed);
    QVERIFY(!ringing->cancelled); // its window went first: nobody to tell
    QVERIFY(rig->ui.frames.isEmpty());
    QVERIFY(rig->Sessions().PendingSessions().empty());
    QVERIFY(rig->Sessions().OpenSessions().empty());
    QVERIFY(rig->engine->OutgoingCalls().empty());
    // The released call's DELETE left through the daemon objects before they closed (the
    // second request of an unfixed form goes to the old-form port).
    const auto withdrawn = benDaemon.Receive(5000);
    QVERIFY(withdrawn);
    QCOMPARE(int(DecodeAnyRequest(withdrawn->data).type), int(DELETE));
}

// Windows and dialogs are fakes, so a core application with an event loop is enough and the tests
// need no display.
QTEST_GUILESS_MAIN(SessionsTest)
#include "tst_sessions.moc"
