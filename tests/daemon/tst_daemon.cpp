#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/serversocket.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"

#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Counts requests for a new conversation, which is how the hand-over tests see that a zero-length
// packet was honoured.
class CountingUi final : public TalkUi {
public:
    void ShowNewConversation() override { ++newConversationShown; }
    int newConversationShown = 0;
};

TalkSockAddr SockAddr(const QHostAddress& host, quint16 port, uint16_t family = 2) {
    TalkSockAddr a;
    a.family = family;
    a.port = port;
    a.address = host.toIPv4Address();
    return a;
}

// The parts of a request that the tests vary; the defaults form a valid look-up for the login name
// set in init().
struct RequestFields {
    uint8_t vers = 1;
    uint8_t type = LOOK_UP;
    QByteArray rName = "alice";
    // The two families fail differently: a bad one in addr is reported back with answer 7, while a
    // bad one in ctl_addr leaves the daemon no address to reply to.
    uint16_t addrFamily = 2;
    uint16_t ctlFamily = 2;
};

// Selects both the wire layout and the port it is sent to; the two must match or the daemon sees a
// wrong size.
enum class Form { New, Old };

} // namespace

// Lets Form travel through the QVariant-based test data columns and QFETCH.
Q_DECLARE_METATYPE(Form)

class DaemonTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void replies_data();
    void replies();
    void wrongSizesGetNoReply_data();
    void wrongSizesGetNoReply();
    void floodIsAnsweredInFull();
    void calledNameRules_data();
    void calledNameRules();
    void answerModes_data();
    void answerModes();
    void handOverFromLoopback();
    void handOverTextArrivingLateIsKept();
    void handOverPairsBySender_data();
    void handOverPairsBySender();
    void strayHandOverPacketsLoseNoRequests();
    void handOverIsHonouredOnlyFromLoopback();
    void handOverWithOversizeLengthIsDroppedAlone();
    void outgoingRequestsInBothForms();
    void responseFixesTheForm_data();
    void responseFixesTheForm();
    void portInUseLeavesPortZero();

private:
    QByteArray Request(const RequestFields& fields) const;
    // An old-form LOOK_UP for a stranger whose answer goes to the probe.
    QByteArray OldLookUpFrom(const UdpProbe& from) const;
    std::optional<UdpProbe::Datagram> Exchange(Form form, const QByteArray& datagram);
    // Sends a DELETE to the form's port and waits for its answer; gives what the client received
    // before it, nullopt when no answer came. The daemon handles its port's datagrams in turn,
    // so once it answers, everything sent there earlier has been handled.
    std::optional<QList<UdpProbe::Datagram>> RepliesBeforeFence(Form form);

    // These objects are declared before the engine that is built on them, so they also outlive it
    // when members are destroyed in reverse order.
    Settings settings;
    LocalIdentity identity;
    CountingUi ui;
    TalkEndpoint endpoint;
    std::unique_ptr<CTalkEngine> engine;
    std::unique_ptr<UdpProbe> client;
};

void DaemonTest::init() {
    // One DaemonTest object serves all tests and rows, so whatever an earlier row changed in the
    // settings, the identity or the counter has to be put back here.
    settings = Settings();
    identity = LocalIdentity();
    identity.loginName = QStringLiteral("alice");
    settings.defaultuser = QStringLiteral("Ally");
    ui.newConversationShown = 0;
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, &ui);
    // Start() returns the number of ports bound: 2 here, 0 in portInUseLeavesPortZero().
    QCOMPARE(engine->Start(), 2);
    client = std::make_unique<UdpProbe>();
    QVERIFY(client->IsBound());
}

void DaemonTest::cleanup() {
    // Dropping the engine here ends it before the next init() runs. Left to the assignment there,
    // the new engine would be built while the old one was still alive.
    engine.reset();
    client.reset();
}

QByteArray DaemonTest::Request(const RequestFields& fields) const {
    CTL_MSG r;
    r.vers = fields.vers;
    r.type = fields.type;
    r.id_num = 77;
    r.addr = SockAddr(QHostAddress(QHostAddress::LocalHost), 4000, fields.addrFamily);
    r.ctl_addr = SockAddr(client->Address(), client->Port(), fields.ctlFamily);
    r.pid = 1234;
    SetField(r.l_name, "caller");
    SetField(r.r_name, fields.rName);
    return RequestBytes(r);
}

QByteArray DaemonTest::OldLookUpFrom(const UdpProbe& from) const {
    CTL_MSG r = RequestFromBytes(Request(RequestFields{1, LOOK_UP, "alice"}));
    r.ctl_addr = SockAddr(from.Address(), from.Port());
    return EncodeOldRequest(r);
}

// Takes the datagram in the new form even for Form::Old and re-encodes it from 84 to 76 bytes. The
// result is nullopt when nothing arrives in time, so a test expecting silence pays for the whole
// wait.
std::optional<UdpProbe::Datagram> DaemonTest::Exchange(Form form, const QByteArray& datagram) {
    const bool old = form == Form::Old;
    const QByteArray wire = old ? EncodeOldRequest(RequestFromBytes(datagram)) : datagram;
    client->Send(wire, endpoint.bindAddress, old ? endpoint.oldFormPort : endpoint.newFormPort);
    return client->Receive(old || datagram.size() == 84 ? 400 : 400);
}

std::optional<QList<UdpProbe::Datagram>> DaemonTest::RepliesBeforeFence(Form form) {
    const bool old = form == Form::Old;
    const QByteArray fence = Request(RequestFields{1, DELETE, "alice"});
    client->Send(old ? EncodeOldRequest(RequestFromBytes(fence)) : fence, endpoint.bindAddress,
                 old ? endpoint.oldFormPort : endpoint.newFormPort);
    QList<UdpProbe::Datagram> before;
    // The long wait costs nothing in a good run, since the fence's answer ends the loop; it runs
    // out only when that answer is missing.
    while (const auto reply = client->Receive(10000)) {
        const int type =
            old ? DecodeOldResponse(reply->data).type : ResponseFromBytes(reply->data).type;
        // The fence is recognised by size and type alone, so this works only when the datagrams
        // under test do not themselves draw DELETE answers. A LOOK_UP reply, for instance, is
        // collected and the loop goes on.
        if (reply->data.size() == 24 && type == DELETE)
            return before;
        before.append(*reply);
    }
    return std::nullopt;
}

void DaemonTest::replies_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<RequestFields>("fields");
    QTest::addColumn<int>("answer"); // -1: no reply at all
    QTest::addColumn<int>("replyVers");

    // The two address families default to the valid value 2, so only the rows about bad families
    // spell them out.
    auto fields = [](uint8_t vers, uint8_t type, QByteArray name, uint16_t addr = 2,
                     uint16_t ctl = 2) {
        return RequestFields{vers, type, name, addr, ctl};
    };
    // The reply repeats the version of the request, so this row expects 2 in the version byte
    // where the other answered new-form rows expect 1.
    QTest::newRow("version 2") << Form::New << fields(2, LOOK_UP, "alice") << 6 << 2;
    QTest::newRow("type 7") << Form::New << fields(1, 7, "alice") << 5 << 1;
    QTest::newRow("bad addr family") << Form::New << fields(1, LOOK_UP, "alice", 3) << 7 << 1;
    QTest::newRow("bad ctl_addr family: nothing can be sent")
        << Form::New << fields(1, LOOK_UP, "alice", 2, 3) << -1 << 0;
    // An invitation is accepted for a name that an ANNOUNCE would be refused for; compare the
    // "mallory" row, which gets 1.
    QTest::newRow("leave invite for anyone")
        << Form::New << fields(1, LEAVE_INVITE, "zed") << 0 << 1;
    QTest::newRow("look up, empty table") << Form::New << fields(1, LOOK_UP, "alice") << 1 << 1;
    QTest::newRow("delete, nothing known") << Form::New << fields(1, DELETE, "zed") << 1 << 1;
    QTest::newRow("announce for the login name rings")
        << Form::New << fields(1, ANNOUNCE, "alice") << -1 << 0;
    QTest::newRow("announce for a stranger")
        << Form::New << fields(1, ANNOUNCE, "mallory") << 1 << 1;
    // Old-form replies have no version byte, so the last column is just a filler 0 that replies()
    // never compares.
    QTest::newRow("old form look up") << Form::Old << fields(1, LOOK_UP, "alice") << 1 << 0;
    QTest::newRow("old form type 7") << Form::Old << fields(1, 7, "alice") << 5 << 0;
    QTest::newRow("old form announce rings") << Form::Old << fields(1, ANNOUNCE, "Ally") << -1 << 0;
    // With a good address this ANNOUNCE would ring and stay unanswered. Getting 7 shows that the
    // address is checked before the phone rings.
    QTest::newRow("old form bad addr family")
        << Form::Old << fields(1, ANNOUNCE, "alice", 9) << 7 << 0;
}

void DaemonTest::replies() {
    QFETCH(Form, form);
    QFETCH(RequestFields, fields);
    QFETCH(int, answer);
    QFETCH(int, replyVers);

    const auto reply = Exchange(form, Request(fields));
    if (answer < 0) {
        QVERIFY2(!reply, "no reply expected");
        return;
    }
    QVERIFY2(reply, "a reply was expected");
    QCOMPARE(reply->data.size(), 24);
    // The reply must leave from the port that was asked, since a client tells the two forms apart
    // by the sender's port.
    QCOMPARE(reply->senderPort, form == Form::Old ? endpoint.oldFormPort : endpoint.newFormPort);
    if (form == Form::Old) {
        // type at offset 0, answer at offset 1; no version byte.
        QCOMPARE(int(uint8_t(reply->data[0])), int(fields.type));
        QCOMPARE(int(uint8_t(reply->data[1])), answer);
        // 2 + 22 makes up the 24 bytes: everything after type and answer is zero.
        QCOMPARE(reply->data.mid(2), QByteArray(22, '\0'));
        return;
    }
    const CTL_RESPONSE r = ResponseFromBytes(reply->data);
    QCOMPARE(int(r.vers), replyVers);
    QCOMPARE(int(r.type), int(fields.type));
    QCOMPARE(int(r.answer), answer);
    QCOMPARE(r.id_num, 0u);
    // Bytes 8 to 23 hold the address, which stays zero because no invitation was found or none is
    // being handed out.
    QCOMPARE(reply->data.mid(8), QByteArray(16, '\0'));
}

void DaemonTest::wrongSizesGetNoReply_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<int>("size");
    // 83 and 85 are the nearest misses. 76 is a correct size on the other port only, just as 84 is
    // in the old-form list below.
    for (int size : {0, 1, 24, 75, 76, 83, 85, 200, 4096})
        if (size != 84)
            QTest::addRow("new form, %d bytes", size) << Form::New << size;
    for (int size : {0, 24, 75, 77, 84, 1000})
        QTest::addRow("old form, %d bytes", size) << Form::Old << size;
}

void DaemonTest::wrongSizesGetNoReply() {
    QFETCH(Form, form);
    QFETCH(int, size);
    // A well-formed request cut or padded to the wrong size.
    QByteArray datagram = Request(RequestFields{1, LOOK_UP, "alice"});
    if (form == Form::Old)
        datagram = EncodeOldRequest(RequestFromBytes(datagram));
    // With truncation on, this cuts a longer request and pads a shorter one with zeros: size 4096
    // means 84 real bytes and 4012 zeros. Size 0 still sends an empty datagram, which must not
    // stall the daemon.
    datagram = datagram.leftJustified(size, '\0', true);
    client->Send(datagram, endpoint.bindAddress,
                 form == Form::Old ? endpoint.oldFormPort : endpoint.newFormPort);
    // The fence goes to the same port after the bad datagram, so an empty list proves silence
    // without relying on a timeout.
    const auto before = RepliesBeforeFence(form);
    QVERIFY(before);
    QCOMPARE(before->size(), 0);
    // The daemon still answers the next good request.
    QVERIFY(Exchange(form, Request(RequestFields{1, LOOK_UP, "alice"})));
}

void DaemonTest::floodIsAnsweredInFull() {
    // More requests than the daemon handles in one go: every one is still answered.
    constexpr int count = 150; // within what the socket buffers hold
    const QByteArray request = Request(RequestFields{1, LOOK_UP, "alice"});
    for (int i = 0; i < count; ++i)
        client->Send(request, endpoint.bindAddress, endpoint.newFormPort);
    int answered = 0;
    // Ends at the first wait that runs out, so a shortfall shows up as the number that did arrive.
    while (answered < count && client->Receive(2000))
        ++answered;
    QCOMPARE(answered, count);
}

void DaemonTest::calledNameRules_data() {
    QTest::addColumn<bool>("anyName");
    QTest::addColumn<bool>("bothNames");
    QTest::addColumn<QString>("defaultUser");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("accepted");

    // With anyName on, neither the login name nor the set name matters.
    QTest::newRow("any name, stranger") << true << false << ""
                                        << "alice" << QByteArray("x") << true;
    QTest::newRow("login name") << false << true << "Ally"
                                << "alice" << QByteArray("alice") << true;
    // Names are compared with case: "Alice" is not "alice".
    QTest::newRow("login name, other case") << false << true << "Ally"
                                            << "alice" << QByteArray("Alice") << false;
    QTest::newRow("set name, both allowed") << false << true << "Ally"
                                            << "alice" << QByteArray("Ally") << true;
    // With a login name known, the set name counts only if bothNames is on.
    QTest::newRow("set name, both not allowed") << false << false << "Ally"
                                                << "alice" << QByteArray("Ally") << false;
    QTest::newRow("stranger") << false << true << "Ally"
                              << "alice" << QByteArray("bob") << false;
    // Without a login name the set name takes its place, even with bothNames off.
    QTest::newRow("no login: set name") << false << false << "Ally"
                                        << "" << QByteArray("Ally") << true;
    QTest::newRow("no login: stranger") << false << true << "Ally"
                                        << "" << QByteArray("alice") << false;
    // Both names are empty, so an empty called name equals the set name and is accepted, while
    // "bob" in the next row is not.
    QTest::newRow("no login, no set name: empty name") << false << true << ""
                                                       << "" << QByteArray() << true;
    QTest::newRow("no login, no set name: any name") << false << true << ""
                                                     << "" << QByteArray("bob") << false;
    // The empty called name matches the empty set name, which counts because bothNames is on; the
    // next row turns that off and the match is lost.
    QTest::newRow("empty name with a login") << false << true << ""
                                             << "alice" << QByteArray() << true;
    QTest::newRow("empty name with a login, both off") << false << false << ""
                                                       << "alice" << QByteArray() << false;
}

void DaemonTest::calledNameRules() {
    QFETCH(bool, anyName);
    QFETCH(bool, bothNames);
    QFETCH(QString, defaultUser);
    QFETCH(QString, login);
    QFETCH(QByteArray, name);
    QFETCH(bool, accepted);
    // The engine is already running, so these rows also show that changed settings and login name
    // take effect without a restart.
    settings.allow_any_username = anyName;
    settings.allow_both_username = bothNames;
    settings.defaultuser = defaultUser;
    identity.loginName = login;
    QCOMPARE(engine->NewFormDaemon()->IsCalledNameAccepted(name), accepted);

    // The same decision seen on the wire: an accepted ANNOUNCE rings (no reply).
    const auto reply = Exchange(Form::New, Request(RequestFields{1, ANNOUNCE, name}));
    QCOMPARE(!reply.has_value(), accepted);
    // A refused name is answered as absent, not as an error.
    if (reply)
        QCOMPARE(int(ResponseFromBytes(reply->data).answer), int(NOT_HERE));
}

void DaemonTest::answerModes_data() {
    QTest::addColumn<RequestMode>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("answer");
    QTest::newRow("refuse all: announce")
        << RequestMode::RefuseAll << int(ANNOUNCE) << QByteArray("alice") << 4;
    // The mode bears on ANNOUNCE; a LOOK_UP gets the same 1 as it does from an empty table in
    // replies_data().
    QTest::newRow("refuse all: look up still answered")
        << RequestMode::RefuseAll << int(LOOK_UP) << QByteArray("alice") << 1;
    // The name is judged before the mode: a stranger gets 1, not the 4 that reveals a refusal.
    QTest::newRow("refuse all: stranger")
        << RequestMode::RefuseAll << int(ANNOUNCE) << QByteArray("bob") << 1;
    // This name would normally ring and get no reply; here the caller is told 1.
    QTest::newRow("not here: announce")
        << RequestMode::NotHere << int(ANNOUNCE) << QByteArray("Ally") << 1;
    QTest::newRow("not here: leave invite")
        << RequestMode::NotHere << int(LEAVE_INVITE) << QByteArray("alice") << 0;
}

void DaemonTest::answerModes() {
    QFETCH(RequestMode, mode);
    QFETCH(int, type);
    QFETCH(QByteArray, name);
    QFETCH(int, answer);
    engine->SetRequestMode(mode);
    const auto reply = Exchange(Form::New, Request(RequestFields{1, uint8_t(type), name}));
    QVERIFY(reply);
    QCOMPARE(int(ResponseFromBytes(reply->data).answer), answer);
}

void DaemonTest::handOverFromLoopback() {
    QSignalSpy texts(engine->OldFormDaemon(), &CServerSocket::handOverText);
    UdpProbe sender; // 127.0.0.1
    sender.Send(BuildHandOverPacket(0), endpoint.bindAddress, endpoint.oldFormPort);
    QTRY_COMPARE(ui.newConversationShown, 1);
    // Taken hand-overs are acknowledged to their sender, from the port they went to.
    auto acknowledgement = sender.Receive();
    QVERIFY(acknowledgement);
    QCOMPARE(acknowledgement->data, BuildHandOverAcknowledgement(0));
    QCOMPARE(acknowledgement->senderPort, endpoint.oldFormPort);

    const QByteArray line = "bob@somehost /tty:ttyp1";
    sender.Send(BuildHandOverPacket(uint32_t(line.size())), endpoint.bindAddress,
                endpoint.oldFormPort);
    sender.Send(line, endpoint.bindAddress, endpoint.oldFormPort);
    QTRY_COMPARE(texts.count(), 1);
    QCOMPARE(texts.at(0).at(0).toByteArray(), line);
    acknowledgement = sender.Receive();
    QVERIFY(acknowledgement);
    QCOMPARE(acknowledgement->data, BuildHandOverAcknowledgement(uint32_t(line.size())));

    // A text whose size differs from the announced length is dropped, and not acknowledged.
    sender.Send(BuildHandOverPacket(5), endpoint.bindAddress, endpoint.oldFormPort);
    sender.Send("abcdef", endpoint.bindAddress, endpoint.oldFormPort);
    QVERIFY(RepliesBeforeFence(Form::Old));
    QVERIFY(!sender.socket.hasPendingDatagrams());
    QCOMPARE(texts.count(), 1);
    QCOMPARE(ui.newConversationShown, 1);
}

void DaemonTest::handOverTextArrivingLateIsKept() {
    QSignalSpy texts(engine->OldFormDaemon(), &CServerSocket::handOverText);
    const QByteArray line = "carol@elsewhere";
    const quint16 port = endpoint.oldFormPort;
    // Another thread plays the second instance, whose text follows a moment after the packet,
    // while the daemon is already handling the packet.
    std::thread sender([&] {
        // Plain socket calls are used because Qt socket objects belong to the thread that created
        // them.
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray packet = BuildHandOverPacket(uint32_t(line.size()));
        ::sendto(fd, packet.constData(), size_t(packet.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // The gap ensures that the text is usually not queued yet when the packet is read, so the
        // daemon has to wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ::sendto(fd, line.constData(), size_t(line.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::close(fd);
    });
    QTRY_COMPARE(texts.count(), 1);
    sender.join();
    QCOMPARE(texts.at(0).at(0).toByteArray(), line);
}

void DaemonTest::handOverPairsBySender_data() {
    // Steps: "<who>:packet:<length>", "<who>:text:<bytes>", "<who>:lookup" (answered before the
    // next step), "wait:<ms>". a and b are sockets on 127.0.0.1, r one on 127.0.0.2.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<QByteArray>>("taken");
    QTest::addColumn<QString>("acknowledged"); // one letter per acknowledgement received
    QTest::newRow("a stray packet, then a hand-over from another socket")
        << QStringList{"a:packet:5", "b:packet:3", "b:text:a@b"} << QList<QByteArray>{"a@b"} << "b";
    QTest::newRow("a stray packet, then a hand-over from the same socket")
        << QStringList{"a:packet:5", "a:packet:3", "a:text:a@b"} << QList<QByteArray>{"a@b"} << "a";
    QTest::newRow("a remote request between the two")
        << QStringList{"a:packet:3", "r:lookup", "a:text:a@b"} << QList<QByteArray>{"a@b"} << "a";
    QTest::newRow("a local request between the two")
        << QStringList{"a:packet:3", "b:lookup", "a:text:a@b"} << QList<QByteArray>{"a@b"} << "a";
    QTest::newRow("two hand-overs interleaved")
        << QStringList{"a:packet:3", "b:packet:4", "b:text:x@yz", "a:text:a@b"}
        << QList<QByteArray>{"x@yz", "a@b"} << "ba";
    QTest::newRow("a text from another socket is not taken")
        << QStringList{"a:packet:3", "b:text:x@y", "a:text:a@b"} << QList<QByteArray>{"a@b"} << "a";
    QTest::newRow("a text from another host is not taken")
        << QStringList{"a:packet:3", "r:text:x@y", "a:text:a@b"} << QList<QByteArray>{"a@b"} << "a";
    QTest::newRow("a text of another size ends the hand-over")
        << QStringList{"a:packet:3", "a:text:a@bc", "a:text:a@b"} << QList<QByteArray>{} << "";
    QTest::newRow("a text after the pairing time")
        << QStringList{"a:packet:3", "wait:2500", "a:text:a@b"} << QList<QByteArray>{} << "";
}

void DaemonTest::handOverPairsBySender() {
    QFETCH(QStringList, steps);
    QFETCH(QList<QByteArray>, taken);
    QFETCH(QString, acknowledged);
    QSignalSpy texts(engine->OldFormDaemon(), &CServerSocket::handOverText);
    UdpProbe a;
    UdpProbe b;
    UdpProbe r(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(a.IsBound() && b.IsBound() && r.IsBound());
    QHash<QChar, UdpProbe*> probes{{'a', &a}, {'b', &b}, {'r', &r}};
    QHash<QChar, int> acknowledgements;
    const auto collect = [&](QChar who, const UdpProbe::Datagram& datagram) {
        if (IsHandOverAcknowledgement(datagram.data, HandOverLength(datagram.data)))
            ++acknowledgements[who];
    };
    for (const QString& step : steps) {
        const QStringList parts = step.split(':');
        if (parts[0] == "wait") {
            QTest::qWait(parts[1].toInt());
            continue;
        }
        UdpProbe& from = *probes.value(parts[0][0]);
        if (parts[1] == "packet") {
            from.Send(BuildHandOverPacket(parts[2].toUInt()), endpoint.bindAddress,
                      endpoint.oldFormPort);
        } else if (parts[1] == "text") {
            from.Send(parts[2].toLatin1(), endpoint.bindAddress, endpoint.oldFormPort);
        } else {
            // Answered while a hand-over waits for its text: nothing waits for it.
            from.Send(OldLookUpFrom(from), endpoint.bindAddress, endpoint.oldFormPort);
            bool answered = false;
            while (const auto reply = from.Receive(5000)) {
                collect(parts[0][0], *reply);
                if ((answered = reply->data.size() == kOldCtlResponseSize))
                    break;
            }
            QVERIFY2(answered, qPrintable(step));
        }
    }
    QVERIFY(RepliesBeforeFence(Form::Old));
    QCOMPARE(texts.size(), taken.size());
    for (int i = 0; i < taken.size(); ++i)
        QCOMPARE(texts.at(i).at(0).toByteArray(), taken[i]);
    for (QChar who : {QChar('a'), QChar('b'), QChar('r')}) {
        for (const auto& datagram : probes.value(who)->ReceiveAll(100)) {
            QVERIFY2(datagram.senderPort == endpoint.oldFormPort && datagram.data.size() == 76,
                     "only acknowledgements come back");
            collect(who, datagram);
        }
        QCOMPARE(acknowledgements.value(who), int(acknowledged.count(who)));
    }
}

void DaemonTest::strayHandOverPacketsLoseNoRequests() {
    // A local process that sends only hand-over packets, each followed by an old-form request
    // from a remote host: every request is answered, none is taken for a text.
    QSignalSpy texts(engine->OldFormDaemon(), &CServerSocket::handOverText);
    UdpProbe stray;
    UdpProbe remote(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(stray.IsBound() && remote.IsBound());
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) {
        stray.Send(BuildHandOverPacket(kOldCtlMsgSize), endpoint.bindAddress, endpoint.oldFormPort);
        remote.Send(OldLookUpFrom(remote), endpoint.bindAddress, endpoint.oldFormPort);
    }
    int answered = 0;
    while (answered < kRounds && remote.Receive(5000))
        ++answered;
    QCOMPARE(answered, kRounds);
    // A genuine hand-over right after the flood goes through.
    UdpProbe second;
    const QByteArray line = "bob@somehost";
    second.Send(BuildHandOverPacket(uint32_t(line.size())), endpoint.bindAddress,
                endpoint.oldFormPort);
    second.Send(line, endpoint.bindAddress, endpoint.oldFormPort);
    QTRY_COMPARE(texts.size(), 1);
    QCOMPARE(texts.at(0).at(0).toByteArray(), line);
    const auto acknowledgement = second.Receive();
    QVERIFY(acknowledgement);
    QCOMPARE(acknowledgement->data, BuildHandOverAcknowledgement(uint32_t(line.size())));
    QVERIFY(stray.ReceiveAll(100).isEmpty());
}

void DaemonTest::handOverIsHonouredOnlyFromLoopback() {
    QSignalSpy texts(engine->OldFormDaemon(), &CServerSocket::handOverText);
    UdpProbe stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(stranger.IsBound());
    stranger.Send(BuildHandOverPacket(0), endpoint.bindAddress, endpoint.oldFormPort);
    // The length matches the three bytes of "a@b", so only the sender's address can be the reason
    // for the drop.
    stranger.Send(BuildHandOverPacket(3), endpoint.bindAddress, endpoint.oldFormPort);
    stranger.Send("a@b", endpoint.bindAddress, endpoint.oldFormPort);
    QVERIFY(RepliesBeforeFence(Form::Old));
    QVERIFY(!stranger.socket.hasPendingDatagrams());
    QCOMPARE(texts.count(), 0);

    // A genuine packet whose text comes from elsewhere is dropped too.
    UdpProbe local;
    local.Send(BuildHandOverPacket(3), endpoint.bindAddress, endpoint.oldFormPort);
    // The packet is acceptable this time, which shows that the sender of the text is checked
    // separately.
    stranger.Send("a@b", endpoint.bindAddress, endpoint.oldFormPort);
    QVERIFY(RepliesBeforeFence(Form::Old));
    QCOMPARE(texts.count(), 0);
    QCOMPARE(ui.newConversationShown, 0);
}

void DaemonTest::handOverWithOversizeLengthIsDroppedAlone() {
    QSignalSpy texts(engine->OldFormDaemon(), &CServerSocket::handOverText);
    UdpProbe local;
    // 4294967295 is more than a UDP datagram can hold, and would be -1 if taken as a signed
    // number.
    local.Send(BuildHandOverPacket(0xFFFFFFFFu), endpoint.bindAddress, endpoint.oldFormPort);
    // The next datagram is not swallowed as its text: it is answered as a request.
    const QByteArray request = EncodeOldRequest(RequestFromBytes(Request({1, LOOK_UP, "alice"})));
    client->Send(request, endpoint.bindAddress, endpoint.oldFormPort);
    const auto reply = client->Receive(1000);
    QVERIFY(reply);
    // The answer is at offset 1 in the old form. Had the request been taken for the text, no reply
    // would have come at all.
    QCOMPARE(int(uint8_t(reply->data[1])), int(NOT_HERE));
    QCOMPARE(texts.count(), 0);
}

void DaemonTest::outgoingRequestsInBothForms() {
    // A remote daemon pair on another loopback address, reached on the same port numbers.
    const QHostAddress remoteHost(QStringLiteral("127.0.0.2"));
    UdpProbe remoteNew(remoteHost, endpoint.newFormPort);
    UdpProbe remoteOld(remoteHost, endpoint.oldFormPort);
    QVERIFY(remoteNew.IsBound() && remoteOld.IsBound());

    QUdpSocket own;
    QVERIFY(own.bind(QHostAddress(QHostAddress::LocalHost), 0));
    RequestChannel channel{&own, engine->NewFormDaemon(), false};
    CTL_MSG request = RequestFromBytes(Request({1, LOOK_UP, "bob"}));
    // Port 9 must not survive: each daemon object puts in its own port number, so the probes
    // receive the request only if that happens.
    const TalkSockAddr destination = SockAddr(remoteHost, 9); // the port is replaced

    // The result is the number of bytes sent, 84 in the new form and 76 in the old.
    QCOMPARE(engine->NewFormDaemon()->SendRequest(channel, request, destination), qint64(84));
    auto got = remoteNew.Receive();
    QVERIFY(got);
    QCOMPARE(got->data, RequestBytes(request));

    // The channel still names the new-form object, yet the old form is sent: the object called
    // decides, not the channel.
    QCOMPARE(engine->OldFormDaemon()->SendRequest(channel, request, destination), qint64(76));
    got = remoteOld.Receive();
    QVERIFY(got);
    QCOMPARE(got->data, EncodeOldRequest(request));
    // The request leaves through the channel's own socket, so the answer comes back to the
    // conversation and not to the daemon's port.
    QCOMPARE(got->senderPort, own.localPort());
}

void DaemonTest::responseFixesTheForm_data() {
    QTest::addColumn<bool>("fromOldPort");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("startOld"); // the object the client asks first
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("fixedOld");
    QTest::addColumn<qint64>("result");
    QTest::newRow("new form answer") << false << 24 << false << true << false << qint64(24);
    // The client asked in the new form first, but the answer from the old port moves the channel
    // over to the old-form object.
    QTest::newRow("old form answer") << true << 24 << false << true << true << qint64(24);
    QTest::newRow("old form answer via old object")
        << true << 24 << true << true << true << qint64(24);
    QTest::newRow("short answer fixes nothing")
        << false << 23 << false << false << false << qint64(23);
    // The old-form object reports a short answer as 0, whereas the new-form one returns the 23
    // bytes it read.
    QTest::newRow("short answer, old object") << true << 23 << true << false << false << qint64(0);
    // The result of 25 for 30 bytes shows a read limited to one byte more than a full answer,
    // enough to tell an overlong datagram from an exact one.
    QTest::newRow("long answer fixes nothing")
        << false << 30 << false << false << false << qint64(25);
}

void DaemonTest::responseFixesTheForm() {
    QFETCH(bool, fromOldPort);
    QFETCH(int, size);
    QFETCH(bool, startOld);
    QFETCH(bool, fixed);
    QFETCH(bool, fixedOld);
    QFETCH(qint64, result);

    const QHostAddress remoteHost(QStringLiteral("127.0.0.2"));
    UdpProbe remote(remoteHost, fromOldPort ? endpoint.oldFormPort : endpoint.newFormPort);
    QVERIFY(remote.IsBound());
    QUdpSocket own;
    QVERIFY(own.bind(QHostAddress(QHostAddress::LocalHost), 0));
    CServerSocket* first = startOld ? engine->OldFormDaemon() : engine->NewFormDaemon();
    RequestChannel channel{&own, first, false};

    CTL_RESPONSE sent;
    sent.vers = 1;
    sent.type = LOOK_UP;
    sent.answer = SUCCESS;
    sent.id_num = 0x0badcafe;
    sent.addr = SockAddr(remoteHost, 5555);
    QByteArray wire = fromOldPort ? EncodeOldResponse(sent) : ResponseBytes(sent);
    wire = wire.leftJustified(size, '\0', true);
    remote.Send(wire, QHostAddress(QHostAddress::LocalHost), own.localPort());
    QTRY_VERIFY(own.hasPendingDatagrams());

    CTL_RESPONSE received;
    QCOMPARE(first->ReceiveResponse(channel, received), result);
    QCOMPARE(channel.formFixed, fixed);
    if (!fixed) {
        QCOMPARE(channel.daemonSocket, first);
        return;
    }
    QCOMPARE(channel.daemonSocket->IsOldForm(), fixedOld);
    QCOMPARE(int(received.vers), 1);
    QCOMPARE(int(received.type), int(LOOK_UP));
    QCOMPARE(received.id_num, sent.id_num);
    QCOMPARE(ResponseBytes(received).mid(8), ResponseBytes(sent).mid(8));
}

void DaemonTest::portInUseLeavesPortZero() {
    // Another engine on the same ports: neither can be bound, yet both objects exist.
    Settings otherSettings;
    LocalIdentity otherIdentity;
    CTalkEngine other(endpoint, otherSettings, otherIdentity, nullptr);
    QCOMPARE(other.Start(), 0);
    // Port 0 is how an object shows that it is not bound.
    QCOMPARE(other.NewFormDaemon()->port, 0u);
    QCOMPARE(other.OldFormDaemon()->port, 0u);
    // The form of an object does not depend on its port being bound, so it can still be used to
    // tell the forms apart.
    QVERIFY(other.OldFormDaemon()->IsOldForm());
    QCOMPARE(engine->NewFormDaemon()->port, quint32(endpoint.newFormPort));
}

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DaemonTest)
#include "tst_daemon.moc"
