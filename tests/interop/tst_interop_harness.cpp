// The harness against the real peers: netkit talkd behind the inetd stand-in, netkit talk and
// GNU talk in tmux panes. Calls between two real clients prove the harness; calls from a real
// client to a scripted daemon on 127.0.0.2 pin down what the engine's daemon will be sent.

#include "support/talkpeers.h"
#include "support/udpprobe.h"
#include "talk/talkmessages.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// The real daemons run on the first address. The second belongs to the engine's side, played here
// by a probe. Both are loopback addresses, so port 518 can be bound on each of them separately.
const QHostAddress kRealHost(QStringLiteral("127.0.0.1"));
const QHostAddress kOtherHost(QStringLiteral("127.0.0.2"));
constexpr int kWaitMs = 30000;
// netkit talk rings again after 30 s; allow for a loaded machine.
constexpr int kRingAgainWaitMs = 60000;

TalkSockAddr SockAddr(const QHostAddress& host, quint16 port) {
    TalkSockAddr a;
    a.family = AF_INET_FAMILY;
    a.port = port;
    a.address = host.toIPv4Address();
    return a;
}

QHostAddress Host(const TalkSockAddr& a) {
    return QHostAddress(a.address);
}
quint16 Port(const TalkSockAddr& a) {
    return a.port;
}
quint16 Family(const TalkSockAddr& a) {
    return a.family;
}

struct RequestFields {
    RequestFields(uint8_t type = LOOK_UP, QByteArray lName = {}, QByteArray rName = {},
                  QByteArray rTty = {}, quint32 idNum = 0, quint16 addrPort = 40000,
                  uint8_t vers = 1)
        : type(type), lName(lName), rName(rName), rTty(rTty), idNum(idNum), addrPort(addrPort),
          vers(vers) {}
    uint8_t type;
    QByteArray lName;
    QByteArray rName;
    QByteArray rTty;
    quint32 idNum;
    quint16 addrPort;
    uint8_t vers;
};

CTL_MSG Request(const RequestFields& fields, const UdpProbe& from) {
    CTL_MSG m;
    m.vers = fields.vers;
    m.type = fields.type;
    m.id_num = fields.idNum;
    m.addr = SockAddr(from.Address(), fields.addrPort);
    m.ctl_addr = SockAddr(from.Address(), from.Port());
    m.pid = quint32(getpid());
    SetField(m.l_name, fields.lName);
    SetField(m.r_name, fields.rName);
    SetField(m.r_tty, fields.rTty);
    return m;
}

QString Describe(const CTL_MSG& m) {
    return QString("vers=%1 type=%2 answer=%3 id_num=0x%4 addr=%5/%6:%7 ctl_addr=%8/%9:%10 "
                   "pid=%11 l_name=\"%12\" r_name=\"%13\" r_tty=\"%14\"")
        .arg(m.vers)
        .arg(m.type)
        .arg(m.answer)
        .arg(m.id_num, 8, 16, QChar('0'))
        .arg(Family(m.addr))
        .arg(Host(m.addr).toString())
        .arg(Port(m.addr))
        .arg(Family(m.ctl_addr))
        .arg(Host(m.ctl_addr).toString())
        .arg(Port(m.ctl_addr))
        .arg(m.pid)
        .arg(QString::fromLatin1(FieldText(m.l_name)), QString::fromLatin1(FieldText(m.r_name)),
             QString::fromLatin1(FieldText(m.r_tty)));
}

// Sends one request and returns the reply, which the log shows byte for byte.
std::optional<QByteArray> Ask(UdpProbe& probe, const QByteArray& datagram, quint16 port) {
    // The request is sent once and not repeated. The probe must have no answer outstanding,
    // because the next datagram to arrive is taken as the reply.
    probe.Send(datagram, kRealHost, port);
    const auto reply = probe.Receive(5000);
    if (!reply)
        return std::nullopt;
    qInfo().noquote() << "talkd" << port << "replied" << reply->data.toHex(' ');
    return reply->data;
}

// Waits for the next request of the given type, skipping repeats of earlier ones.
std::optional<CTL_MSG> ReceiveRequest(UdpProbe& daemon, uint8_t type, UdpProbe::Datagram* raw,
                                      int timeoutMs = kWaitMs) {
    // One deadline covers the whole wait, so requests that are skipped use up the same time.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The deadline may pass between the loop condition and this call; the lower limit of 1 ms
        // keeps the timeout positive even then.
        const auto datagram = daemon.Receive(int(qMax<qint64>(1, deadline.remainingTime())));
        if (!datagram)
            break;
        // A datagram of another size cannot be decoded as a request and is passed over.
        if (datagram->data.size() != kCtlMsgSize)
            continue;
        const CTL_MSG m = RequestFromBytes(datagram->data);
        qInfo().noquote() << "from" << datagram->sender.toString() << datagram->senderPort << ":"
                          << Describe(m);
        if (m.type == type) {
            // The raw datagram is optional. Tests ask for it when they compare the sender with the
            // addresses inside the message.
            if (raw)
                *raw = *datagram;
            return m;
        }
    }
    return std::nullopt;
}

void Reply(UdpProbe& daemon, const CTL_MSG& request, uint8_t answer, quint32 idNum,
           const TalkSockAddr& addr = {}) {
    CTL_RESPONSE r;
    r.vers = 1;
    r.type = request.type;
    r.answer = answer;
    r.id_num = idNum;
    r.addr = addr;
    daemon.Send(ResponseBytes(r), Host(request.ctl_addr), Port(request.ctl_addr));
}

// Whether the daemon holds an invitation from `caller` to `callee` at the given TCP port; waits
// up to timeoutMs for it to appear.
bool InvitationAt(UdpProbe& probe, const QByteArray& caller, const QByteArray& callee, quint16 port,
                  int timeoutMs = kWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The deadline is tested after the look-up, so a timeout of 0 still asks once. The withdrawal
    // check uses that to look without waiting.
    for (;;) {
        // The look-up is made in the callee's place, so the callee is the local name and the
        // caller the remote one.
        const auto found = Ask(probe, RequestBytes(Request({LOOK_UP, callee, caller}, probe)),
                               RealTalkd::kNewFormPort);
        // Success alone is not enough. An invitation left by another call between the same two
        // users would be found as well, but with a different port.
        if (found && ResponseFromBytes(*found).answer == SUCCESS &&
            Port(ResponseFromBytes(*found).addr) == port)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
}

// Any name but "netkit" selects the inetutils client, so the data rows must keep to those two
// names.
QString ClientPath(const QString& name) {
    return name == "netkit" ? NetkitTalkPath() : InetutilsTalkPath();
}

bool Installed(const QString& path) {
    return QFileInfo(path).isExecutable();
}

} // namespace

// Needed to use the struct as a data column. Qt asks for a default constructor here, which the
// default arguments supply.
Q_DECLARE_METATYPE(RequestFields)

class InteropHarnessTest : public QObject {
    Q_OBJECT
private slots:
    // These three parse fixed text and run even where the real peers are not installed.
    void announcementParsing_data();
    void announcementParsing();
    void screenParsing();

    void daemonReplies_data();
    void daemonReplies();
    void invitationRoundTrip();
    void oldFormOnItsPort();
    void daemonComesBackAfterExit();
    void announceFromOtherAddress_data();
    void announceFromOtherAddress();
    void busyPortIsReported();

    void conversation_data();
    void conversation();
    void clientCallsOtherAddress_data();
    void clientCallsOtherAddress();
    void clientAnswersOtherAddress_data();
    void clientAnswersOtherAddress();

    void cleanupTestCase();

private:
    // Makes sure that the shared daemons run. A false result fails the test through the macro,
    // while peers that are not available lead to a skip.
    bool RequirePeers();

    // Kept from one test to the next, along with the invitations it holds. The tests that talk to
    // the daemon directly therefore use names of their own, so that leftovers of one cannot answer
    // another.
    std::unique_ptr<RealTalkd> talkd;
};

// QSKIPs when the peers cannot run here; starts the shared daemons once.
#define REQUIRE_PEERS()                                                                            \
    do {                                                                                           \
        if (const QString why = InteropUnavailable(); !why.isEmpty())                              \
            QSKIP(qPrintable(why));                                                                \
        QVERIFY(RequirePeers());                                                                   \
    } while (false)

// The assignment destroys an instance that has stopped before Start() is called on the new one, so
// the old one no longer holds the ports. After a failed start the next test tries again.
bool InteropHarnessTest::RequirePeers() {
    if (talkd && talkd->IsRunning())
        return true;
    talkd = std::make_unique<RealTalkd>(kRealHost);
    if (!talkd->Start()) {
        qWarning().noquote() << "real talkd:" << talkd->Error();
        return false;
    }
    return true;
}

void InteropHarnessTest::cleanupTestCase() {
    talkd.reset();
}

void InteropHarnessTest::announcementParsing_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("respondWith");

    // Has a prompt and blank lines in front, because an announcement lands on a terminal that
    // already shows something.
    const QString one = "$\n\nMessage from Talk_Daemon@vm at 11:45 ...\n"
                        "talk: connection requested by root@127.0.0.1.\n"
                        "talk: respond with:  talk root@127.0.0.1\n";
    QTest::newRow("as talkd writes it") << one << true << "root@127.0.0.1"
                                        << "root@127.0.0.1";
    // When someone rings twice, the screen holds both texts, and the later one tells whom to
    // answer.
    QTest::newRow("the last of two") << one + "\nMessage from Talk_Daemon@vm at 11:46 ...\n"
                                              "talk: connection requested by alice@127.0.0.2.\n"
                                              "talk: respond with:  talk alice@127.0.0.2\n"
                                     << true << "alice@127.0.0.2"
                                     << "alice@127.0.0.2";
    // Without the "respond with" line the text does not count as found. The conversation tests
    // poll with Find(), and a half-written announcement must keep them waiting.
    QTest::newRow("cut short") << "Message from Talk_Daemon@vm at 11:45 ...\n"
                                  "talk: connection requested by root@127.0.0.1.\n"
                               << false << QString() << QString();
    QTest::newRow("empty screen") << "\n\n" << false << QString() << QString();
}

void InteropHarnessTest::announcementParsing() {
    QFETCH(QString, screen);
    QFETCH(bool, found);
    const auto announcement = TalkAnnouncement::Find(screen);
    QCOMPARE(announcement.has_value(), found);
    // The remaining columns are empty in rows without an announcement, and there is nothing to
    // compare.
    if (!found)
        return;
    QFETCH(QString, caller);
    QFETCH(QString, respondWith);
    QCOMPARE(announcement->Caller(), caller);
    QCOMPARE(announcement->respondWith, respondWith);
    QCOMPARE(announcement->daemonHost, QString("vm"));
}

void InteropHarnessTest::screenParsing() {
    // Screens as tmux showed them: netkit talk writes from the bottom of a window, GNU talk
    // from the top and draws the rule with corners.
    const QString rule(80, 'q');
    // Nine blank lines separate the status from the local text, and ten separate the rule from the
    // remote text. The expected texts start at the first written line, so leading blank lines must
    // be dropped.
    const QString netkit = "[Connection established]\n" + QString("\n").repeated(9) +
                           "hello from A\nsecond\n" + rule + "\n" + QString("\n").repeated(10) +
                           "hi from B more\n";
    const TalkScreen a = TalkScreen::Parse(netkit);
    QVERIFY(a.IsSplit());
    QCOMPARE(a.status, QString("[Connection established]"));
    QCOMPARE(a.LocalText(), QString("hello from A\nsecond"));
    QCOMPARE(a.RemoteText(), QString("hi from B more"));

    // Here the text starts right below the status line. The blanks after "gnu side" and the empty
    // lines before the rule must not appear in the result. The rule is again 80 wide: a corner, 78
    // dashes and a corner.
    const QString gnu = "[Connection established]\ngnu side   \ntwo\n" + QString("\n").repeated(9) +
                        "m" + QString(78, '-') + "j\nfrom netkit\n";
    const TalkScreen b = TalkScreen::Parse(gnu);
    QVERIFY(b.IsSplit());
    QCOMPARE(b.LocalText(), QString("gnu side\ntwo"));
    QCOMPARE(b.RemoteText(), QString("from netkit"));

    // A plain shell screen has no rule, so it must not pass for a conversation.
    QVERIFY(!TalkScreen::Parse("$ ls\n$\n").IsSplit());
}

void InteropHarnessTest::daemonReplies_data() {
    QTest::addColumn<RequestFields>("request");
    QTest::addColumn<int>("answer");

    QTest::newRow("look-up without invitation")
        << RequestFields{LOOK_UP, "h-caller", "h-nobody", {}, 0} << int(NOT_HERE);
    QTest::newRow("announce to a user not logged in")
        << RequestFields{ANNOUNCE, "h-caller", "h-nobody", {}, 0} << int(NOT_HERE);
    QTest::newRow("delete of nothing")
        << RequestFields{DELETE, "h-caller", "h-nobody", {}, 12345} << int(NOT_HERE);
    QTest::newRow("version 2") << RequestFields{LOOK_UP, "h-caller", "h-nobody", {}, 0, 40000, 2}
                               << int(BADVERSION);
    QTest::newRow("type 7") << RequestFields{7, "h-caller", "h-nobody", {}, 0}
                            << int(UNKNOWN_REQUEST);
}

void InteropHarnessTest::daemonReplies() {
    REQUIRE_PEERS();
    QFETCH(RequestFields, request);
    QFETCH(int, answer);
    UdpProbe probe(kRealHost);
    const auto reply = Ask(probe, RequestBytes(Request(request, probe)), RealTalkd::kNewFormPort);
    QVERIFY(reply);
    QCOMPARE(reply->size(), kCtlResponseSize);
    const CTL_RESPONSE r = ResponseFromBytes(*reply);
    QCOMPARE(int(r.vers), 1); // even in answer to version 2
    // The type comes back as it was sent, even the 7 that the daemon does not know.
    QCOMPARE(int(r.type), int(request.type));
    QCOMPARE(int(r.answer), answer);
}

void InteropHarnessTest::invitationRoundTrip() {
    REQUIRE_PEERS();
    UdpProbe probe(kRealHost);
    const quint16 port = RealTalkd::kNewFormPort;
    const RequestFields invite{LEAVE_INVITE, "h-alice", "h-bob", {}, 0xFFFFFFFF, 40001};
    const auto left = Ask(probe, RequestBytes(Request(invite, probe)), port);
    QVERIFY(left);
    const quint32 id = ResponseFromBytes(*left).id_num;
    QVERIFY(id != 0xFFFFFFFF);

    // The callee looks up with the names the other way round and gets the caller's address.
    const auto found =
        Ask(probe, RequestBytes(Request({LOOK_UP, "h-bob", "h-alice"}, probe)), port);
    QVERIFY(found);
    const CTL_RESPONSE r = ResponseFromBytes(*found);
    QCOMPARE(int(r.answer), int(SUCCESS));
    QCOMPARE(r.id_num, id);
    QCOMPARE(Family(r.addr), quint16(2));
    QCOMPARE(Host(r.addr), kRealHost);
    QCOMPARE(Port(r.addr), quint16(40001));

    const auto deleted =
        Ask(probe, RequestBytes(Request({DELETE, "h-alice", "h-bob", {}, id}, probe)), port);
    QVERIFY(deleted);
    QCOMPARE(int(ResponseFromBytes(*deleted).answer), int(SUCCESS));
    const auto gone = Ask(probe, RequestBytes(Request({LOOK_UP, "h-bob", "h-alice"}, probe)), port);
    QVERIFY(gone);
    QCOMPARE(int(ResponseFromBytes(*gone).answer), int(NOT_HERE));
}

// Runs the same exchange in the old message layout on the port that serves it. The size of the
// replies shows that the daemon answers in the old layout too.
void InteropHarnessTest::oldFormOnItsPort() {
    REQUIRE_PEERS();
    UdpProbe probe(kRealHost);
    const quint16 port = RealTalkd::kOldFormPort;
    const auto left = Ask(
        probe, EncodeOldRequest(Request({LEAVE_INVITE, "h-carol", "h-dave", {}, 0, 40002}, probe)),
        port);
    QVERIFY(left);
    QCOMPARE(left->size(), kOldCtlResponseSize);
    const auto found =
        Ask(probe, EncodeOldRequest(Request({LOOK_UP, "h-dave", "h-carol"}, probe)), port);
    QVERIFY(found);
    QCOMPARE(found->size(), kOldCtlResponseSize);
    // Old layout: type at 0, answer at 1; the new layout would put the answer at 2.
    const CTL_RESPONSE r = DecodeOldResponse(*found);
    QCOMPARE(int(r.type), int(LOOK_UP));
    QCOMPARE(int(r.answer), int(SUCCESS));
    // Again not the default port, so the number must have come from the stored invitation.
    QCOMPARE(Port(r.addr), quint16(40002));
    // The daemons on the two ports keep separate tables.
    UdpProbe other(kRealHost);
    const auto elsewhere = Ask(other, RequestBytes(Request({LOOK_UP, "h-dave", "h-carol"}, other)),
                               RealTalkd::kNewFormPort);
    QVERIFY(elsewhere);
    QCOMPARE(int(ResponseFromBytes(*elsewhere).answer), int(NOT_HERE));
}

void InteropHarnessTest::daemonComesBackAfterExit() {
    REQUIRE_PEERS();
    // talkd leaves after a while without requests, as under inetd; make it leave now.
    UdpProbe probe(kRealHost);
    // A daemon that has gone idle is started again only by a request, so this one makes sure that
    // there is a process to stop.
    QVERIFY(Ask(probe, RequestBytes(Request({LOOK_UP, "h-x", "h-y"}, probe)), 518));
    const QList<qint64> daemons = talkd->DaemonProcessIds();
    QVERIFY(!daemons.isEmpty());
    // The signal goes to the daemon processes and not to the wrapper around them, which must
    // survive and keep the port.
    for (const qint64 pid : daemons)
        kill(pid_t(pid), SIGTERM);
    // The list stays empty once they are gone, because the wrapper waits for a datagram before it
    // starts another daemon.
    QTRY_VERIFY_WITH_TIMEOUT(talkd->DaemonProcessIds().isEmpty(), kWaitMs);
    QVERIFY(talkd->IsRunning());

    // No daemon is running when this request arrives. It waits in the wrapper's socket, causes a
    // fresh start and is then read by the new process.
    const auto reply = Ask(probe, RequestBytes(Request({LOOK_UP, "h-x", "h-y"}, probe)), 518);
    QVERIFY(reply);
    QCOMPARE(int(ResponseFromBytes(*reply).answer), int(NOT_HERE));
    QVERIFY(!talkd->DaemonProcessIds().isEmpty());
}

void InteropHarnessTest::announceFromOtherAddress_data() {
    QTest::addColumn<bool>("messagesAllowed");
    QTest::addColumn<bool>("rightTty");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("caller");
    // A caller name per row: talkd takes a second ANNOUNCE with the same names, pid and an
    // id_num not above the stored one for a duplicate, and answers SUCCESS without ringing.
    QTest::newRow("messages allowed") << true << true << int(SUCCESS) << QByteArray("kestrova");
    // "mesg n" closes the terminal to messages, and the daemon must say so to the caller.
    QTest::newRow("mesg n") << false << true << int(PERMISSION_DENIED) << QByteArray("k-mesg-n");
    // A terminal the user is not on: talkd rings the user wherever else they are.
    QTest::newRow("unknown tty") << true << false << int(SUCCESS) << QByteArray("k-no-tty");
    QTest::newRow("unknown tty, mesg n")
        << false << false << int(PERMISSION_DENIED) << QByteArray("k-no-tty-n");
}

void InteropHarnessTest::announceFromOtherAddress() {
    REQUIRE_PEERS();
    QFETCH(bool, messagesAllowed);
    QFETCH(bool, rightTty);
    QFETCH(int, answer);
    QFETCH(QByteArray, caller);
    TalkTerminal b;
    QVERIFY2(b.Start(), qPrintable(b.Error()));
    QVERIFY(b.SetMessagesAllowed(messagesAllowed));

    // As the engine announces from its own address to the real daemon.
    UdpProbe engine(kOtherHost);
    QVERIFY(engine.IsBound());
    const RequestFields announce{ANNOUNCE,
                                 caller,
                                 LocalUserName().toLatin1(),
                                 rightTty ? b.TtyName().toLatin1() : QByteArray("pts/999"),
                                 0,
                                 40003};
    const auto reply = Ask(engine, RequestBytes(Request(announce, engine)), 518);
    QVERIFY(reply);
    QCOMPARE(int(ResponseFromBytes(*reply).answer), answer);
    if (answer != SUCCESS) {
        QVERIFY(!TalkAnnouncement::Find(b.Screen()));
        return;
    }
    QVERIFY2(
        b.WaitForScreen([](const QString& s) { return TalkAnnouncement::Find(s).has_value(); }),
        qPrintable(b.Screen()));
    const auto seen = TalkAnnouncement::Find(b.Screen());
    qInfo().noquote() << "announcement:" << seen->Caller() << "respond with" << seen->respondWith;
    QCOMPARE(seen->callerUser, QString::fromLatin1(caller));
    QCOMPARE(seen->callerHost, kOtherHost.toString());
}

// The shared daemon already holds the port, so a second one on the same address must fail to start
// and say why.
void InteropHarnessTest::busyPortIsReported() {
    REQUIRE_PEERS();
    RealTalkd second(kRealHost);
    QVERIFY(!second.Start(RealTalkd::kNewFormPort, std::nullopt));
    QVERIFY2(second.Error().contains("not free"), qPrintable(second.Error()));
    QVERIFY(!second.IsRunning());
    // The failed attempt must leave the shared daemon untouched, as later tests still need it.
    QVERIFY(talkd->IsRunning());
}

void InteropHarnessTest::conversation_data() {
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("answerer");
    // Gives four rows, with each client once as caller and once as answerer for both kinds.
    for (const char* caller : {"netkit", "inetutils"})
        for (const char* answerer : {"netkit", "inetutils"})
            QTest::addRow("%s calls %s", caller, answerer) << caller << answerer;
}

// Two real clients through the real daemon: announcement, answer, text both ways, erasing.
void InteropHarnessTest::conversation() {
    REQUIRE_PEERS();
    QFETCH(QString, caller);
    QFETCH(QString, answerer);
    // Both clients are looked for before a terminal is opened, so a skipped row starts nothing.
    for (const QString& path : {ClientPath(caller), ClientPath(answerer)})
        if (!Installed(path))
            QSKIP(qPrintable(path + " is missing"));
    const QString user = LocalUserName();

    // The answering terminal comes first because its name is an argument of the call.
    TalkTerminal b;
    QVERIFY2(b.Start(), qPrintable(b.Error()));
    TalkTerminal a;
    // Both terminals belong to the same user, so the terminal name is what directs the call to
    // this one.
    QVERIFY2(a.Start({ClientPath(caller), user + "@localhost", b.TtyName()}),
             qPrintable(a.Error()));

    QVERIFY2(
        b.WaitForScreen([](const QString& s) { return TalkAnnouncement::Find(s).has_value(); }),
        qPrintable(b.Screen()));
    const auto announcement = TalkAnnouncement::Find(b.Screen());
    QCOMPARE(announcement->callerUser, user);
    // Answers with the address just as the announcement printed it. The caller's terminal is named
    // for the same reason as before.
    QVERIFY2(b.Exec({ClientPath(answerer), announcement->respondWith, a.TtyName()}),
             qPrintable(b.Error()));

    const auto established = [](const QString& s) {
        return TalkScreen::Parse(s).status == "[Connection established]";
    };
    QVERIFY2(a.WaitForScreen(established), qPrintable(a.Screen()));
    QVERIFY2(b.WaitForScreen(established), qPrintable(b.Screen()));

    // Returns a condition for WaitForScreen() that compares the entire remote half, so characters
    // left behind by an erase would fail it. The text is captured by value because the condition
    // outlives this call.
    const auto remoteIs = [](const QString& text) {
        return [text](const QString& s) { return TalkScreen::Parse(s).RemoteText() == text; };
    };
    QVERIFY(a.SendText("hello from A"));
    QVERIFY2(b.WaitForScreen(remoteIs("hello from A")), qPrintable(b.Screen()));

    QVERIFY(b.SendText("from Bx"));
    QVERIFY(b.SendBytes("\x7f")); // erase, as both clients announced it
    QVERIFY2(a.WaitForScreen(remoteIs("from B")), qPrintable(a.Screen()));
    // The erase has to take effect on the sender's own half too, not just on the other screen.
    QCOMPARE(TalkScreen::Parse(b.Screen()).LocalText(), QString("from B"));

    // Starts a second line, which shows that the word erase and the line kill below leave the
    // first one alone.
    QVERIFY(a.SendEnter());
    QVERIFY(a.SendText("two words"));
    QVERIFY(a.SendBytes("\x17")); // word erase
    QVERIFY2(b.WaitForScreen(remoteIs("hello from A\ntwo")), qPrintable(b.Screen()));
    // Removes the "two" that is left, so "three" stands alone on the second line.
    QVERIFY(a.SendBytes("\x15")); // line kill
    QVERIFY(a.SendText("three"));
    QVERIFY2(b.WaitForScreen(remoteIs("hello from A\nthree")), qPrintable(b.Screen()));

    QVERIFY(b.SendKeys({"C-c"}));
    QVERIFY2(b.WaitForExit(), qPrintable(b.Screen()));
    // Whether the caller stays or leaves after this is logged but not checked.
    qInfo().noquote() << caller << "after the other side left:"
                      << (a.IsRunning() ? "still running," : "exited,")
                      << TalkScreen::Parse(a.Screen()).status;
}

void InteropHarnessTest::clientCallsOtherAddress_data() {
    QTest::addColumn<QString>("client");
    QTest::newRow("netkit") << "netkit";
    QTest::newRow("inetutils") << "inetutils";
}

// A real client calls user@127.0.0.2, where the engine's daemon would sit; a scripted daemon
// answers as the engine's would, and the test then connects as the callee.
void InteropHarnessTest::clientCallsOtherAddress() {
    REQUIRE_PEERS();
    QFETCH(QString, client);
    if (!Installed(ClientPath(client)))
        QSKIP(qPrintable(ClientPath(client) + " is missing"));
    const QByteArray user = LocalUserName().toLatin1();
    UdpProbe daemon(kOtherHost, RealTalkd::kNewFormPort);
    QVERIFY2(daemon.IsBound(), "127.0.0.2:518 is busy");

    TalkTerminal a;
    QVERIFY2(a.Start({ClientPath(client), user + "@" + kOtherHost.toString()}),
             qPrintable(a.Error()));

    UdpProbe::Datagram raw;
    const auto lookUp = ReceiveRequest(daemon, LOOK_UP, &raw);
    QVERIFY(lookUp);
    QCOMPARE(int(lookUp->vers), 1);
    QCOMPARE(FieldText(lookUp->l_name), user);
    QCOMPARE(FieldText(lookUp->r_name), user);
    QCOMPARE(FieldText(lookUp->r_tty), QByteArray());
    QCOMPARE(Family(lookUp->ctl_addr), quint16(2));
    QCOMPARE(Host(lookUp->ctl_addr), raw.sender);
    QCOMPARE(Port(lookUp->ctl_addr), raw.senderPort);
    QCOMPARE(raw.sender, kRealHost);
    Reply(daemon, *lookUp, NOT_HERE, 0);

    const auto announce = ReceiveRequest(daemon, ANNOUNCE, &raw);
    QVERIFY(announce);
    const quint16 listening = a.WaitForListeningPort();
    QVERIFY(listening != 0);
    QCOMPARE(announce->id_num, 0xFFFFFFFFu);
    QCOMPARE(Host(announce->addr), kRealHost);
    QCOMPARE(Port(announce->addr), listening);
    constexpr quint32 kAnnounceId = 7;
    Reply(daemon, *announce, SUCCESS, kAnnounceId);

    // Its invitation went to its own daemon, the real one: a callee finds it there.
    UdpProbe callee(kRealHost);
    QVERIFY(InvitationAt(callee, user, user, listening));

    // Ringing again carries the id of the last reply plus one.
    const auto again = ReceiveRequest(daemon, ANNOUNCE, &raw, kRingAgainWaitMs);
    QVERIFY(again);
    QCOMPARE(again->id_num, kAnnounceId + 1);
    Reply(daemon, *again, SUCCESS, kAnnounceId + 1);

    QTcpSocket stream;
    stream.connectToHost(kRealHost, listening);
    QVERIFY(stream.waitForConnected(5000));
    // Connected, it withdraws its invitation and the announcement, with the id the daemon gave
    // last, and waits for the answers before it sends a byte.
    const auto withdrawn = ReceiveRequest(daemon, DELETE, &raw);
    QVERIFY(withdrawn);
    QCOMPARE(withdrawn->id_num, kAnnounceId + 1);
    Reply(daemon, *withdrawn, SUCCESS, 0);
    QVERIFY(!InvitationAt(callee, user, user, listening, 0));

    stream.write("\x7f\x15\x17", 3);
    QTRY_VERIFY_WITH_TIMEOUT(stream.bytesAvailable() >= 3, kWaitMs);
    const QByteArray editing = stream.read(3);
    qInfo().noquote() << client << "editing characters:" << editing.toHex(' ');
    QCOMPARE(editing, QByteArray("\x7f\x15\x17", 3));

    stream.write("engine says hi");
    QVERIFY2(a.WaitForScreen([](const QString& s) {
        return TalkScreen::Parse(s).RemoteText() == "engine says hi";
    }),
             qPrintable(a.Screen()));
    QVERIFY(a.SendText("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(stream.bytesAvailable() >= 2, kWaitMs);
    QCOMPARE(stream.readAll(), QByteArray("ok"));
}

void InteropHarnessTest::clientAnswersOtherAddress_data() {
    QTest::addColumn<QString>("client");
    QTest::newRow("netkit") << "netkit";
    QTest::newRow("inetutils") << "inetutils";
}

// The engine has invited a real user; the user's client looks the invitation up at the engine's
// daemon on 127.0.0.2 and connects to the address it gets.
void InteropHarnessTest::clientAnswersOtherAddress() {
    REQUIRE_PEERS();
    QFETCH(QString, client);
    if (!Installed(ClientPath(client)))
        QSKIP(qPrintable(ClientPath(client) + " is missing"));
    const QByteArray user = LocalUserName().toLatin1();
    UdpProbe daemon(kOtherHost, RealTalkd::kNewFormPort);
    QVERIFY2(daemon.IsBound(), "127.0.0.2:518 is busy");
    // Stands for the engine's listening socket. Its address goes into the answer to the look-up
    // and is how the client finds it.
    QTcpServer engine;
    QVERIFY(engine.listen(kOtherHost));

    TalkTerminal b;
    // The terminal name need not exist. It is there to show that the client passes it on in its
    // look-up.
    QVERIFY2(b.Start({ClientPath(client), "kestrova@" + kOtherHost.toString(), "pts/77"}),
             qPrintable(b.Error()));
    const auto lookUp = ReceiveRequest(daemon, LOOK_UP, nullptr);
    QVERIFY(lookUp);
    QCOMPARE(FieldText(lookUp->l_name), user);
    QCOMPARE(FieldText(lookUp->r_name), QByteArray("kestrova"));
    QCOMPARE(FieldText(lookUp->r_tty), QByteArray("pts/77"));
    // With a successful answer the client connects to the address at once and does not announce
    // anything.
    Reply(daemon, *lookUp, SUCCESS, 0, SockAddr(kOtherHost, engine.serverPort()));

    QVERIFY(engine.waitForNewConnection(kWaitMs));
    // The unique_ptr is declared after the server, so the socket is destroyed before the server
    // that is its parent.
    std::unique_ptr<QTcpSocket> stream(engine.nextPendingConnection());
    // The length is 3 editing characters plus 11 of text. The literal is split because the "f" of
    // "from" would otherwise be read as part of the hex escape.
    stream->write("\x7f\x15\x17"
                  "from engine",
                  14);
    QVERIFY2(b.WaitForScreen([](const QString& s) {
        return TalkScreen::Parse(s).RemoteText() == "from engine";
    }),
             qPrintable(b.Screen()));
    // The callee leaves the invitation to its caller: nothing more reaches the daemon.
    const QList<UdpProbe::Datagram> after = daemon.ReceiveAll(1500);
    // Logs stray requests before the comparison fails, so that the log shows what they were.
    for (const auto& d : after)
        qInfo().noquote() << "afterwards:" << Describe(RequestFromBytes(d.data));
    QCOMPARE(after.size(), 0);
}

QTEST_GUILESS_MAIN(InteropHarnessTest)
#include "tst_interop_harness.moc"
