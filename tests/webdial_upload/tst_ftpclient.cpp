#include "fakeftpserver.h"

#include "platform/localidentity.h"
#include "support/recordingmessagebox.h"
#include "webdial/ftpcontrolsocket.h"
#include "webdial/ftpdatasocket.h"
#include "webdial/ftpowner.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kLineBreakRefusal =
    QStringLiteral("The FTP login name, password, path and file name cannot contain line "
                   "breaks. Please correct them by going to Options, Web Dialing.");

constexpr int kWait = 20000;

class RecordingOwner final : public FtpOwner {
public:
    void SetFtpStatus(const QString& text) override { statuses.append(text); }
    QString Last() const { return statuses.isEmpty() ? QString() : statuses.last(); }
    QStringList statuses;
};

// The local user "bob" on a machine whose address look-up gives address.
LocalIdentity Identity(const QByteArray& address = QByteArray("\x7f\0\0\x05", 4)) {
    LocalIdentity identity;
    identity.loginName = QStringLiteral("bob");
    identity.readHostName = [] { return QByteArray("testhost"); };
    identity.lookUpHost = [address](const QByteArray&) { return address; };
    return identity;
}

// A server that logs anyone in: 331 to user, 230 to pass.
void AnswerLogin(FakeFtpServer& server, QByteArray loggedIn = "230 in\r\n") {
    server.onLine = [&server, loggedIn](const QByteArray& line) {
        if (line.startsWith("user"))
            server.Send("331 send pass\r\n");
        else if (line.startsWith("pass"))
            server.Send(loggedIn);
    };
}

QString Report(int code, const QString& text, const QByteArray& reply) {
    return CFtpControlSocket::ErrorReportText(code, text, reply);
}

struct Client {
    RecordingOwner owner;
    LocalIdentity identity;
    std::unique_ptr<CFtpControlSocket> socket;
    std::unique_ptr<QSignalSpy> events;

    Client(quint16 port, const QString& user = QString(), const QString& password = QString(),
           LocalIdentity id = Identity(), const QString& defaultUser = QString())
        : identity(std::move(id)) {
        socket =
            std::make_unique<CFtpControlSocket>(&owner, QStringLiteral("127.0.0.1"), user, password,
                                                QString(), identity, defaultUser, false, port);
        events = std::make_unique<QSignalSpy>(socket.get(), &CFtpControlSocket::ftpEvent);
    }
    QList<int> Events() const {
        QList<int> codes;
        for (const QList<QVariant>& args : *events)
            codes.append(args.at(0).toInt());
        return codes;
    }
};

// Bounds "nothing more was sent": the server's 226 is handled after every reply before it,
// and the client's noop then goes out after every command those replies led to.
bool SentNothingMore(FakeFtpServer& server, Client& client) {
    const qsizetype lines = server.lines.size();
    server.Send("226 fence\r\n");
    if (!QTest::qWaitFor(
            [&] { return client.Events().endsWith(CFtpControlSocket::TransferComplete); }, kWait) ||
        !client.socket->SendCommand("noop", QString()))
        return false;
    return QTest::qWaitFor([&] { return server.lines.size() > lines; }, kWait) &&
           server.lines.last() == "noop " && server.lines.size() == lines + 1;
}

} // namespace

class FtpClientTest : public QObject {
    Q_OBJECT
private slots:
    void logsIn_data();
    void logsIn();
    void multiLineRepliesAreOneReply();
    void repliesSplitIntoSingleBytes();
    void errorReplies_data();
    void errorReplies();
    void afterAnErrorNothingMoreHappens();
    void overlongErrorReplyIsCut();
    void passiveGoesToTheControlPeer();
    void activeWhenPassiveIsRefused();
    void dataReplies_data();
    void dataReplies();
    void refusedConnection();
    void serverClosesMidway_data();
    void serverClosesMidway();
    void closeDuringTheTransferFails_data();
    void closeDuringTheTransferFails();
    void lineBreakInAnArgumentIsRefused_data();
    void lineBreakInAnArgumentIsRefused();
    void releasedOwnerHearsNothing();
    void junkFloodStaysBounded();
    void endlessRepliesEndTheSession_data();
    void endlessRepliesEndTheSession();
};

void FtpClientTest::logsIn_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<QString>("defaultUser");
    QTest::addColumn<QByteArray>("userLine");
    QTest::addColumn<QByteArray>("passLine");

    QTest::newRow("anonymous") << QString() << QString() << "bob" << QString()
                               << QByteArray("user ftp") << QByteArray("pass bob@127.0.0.5");
    QTest::newRow("anonymous, login name before defaultuser")
        << QString() << QString() << "bob"
        << "carol" << QByteArray("user ftp") << QByteArray("pass bob@127.0.0.5");
    QTest::newRow("anonymous, no login name")
        << QString() << QString() << QString() << "carol" << QByteArray("user ftp")
        << QByteArray("pass carol@127.0.0.5");
    QTest::newRow("user and password")
        << "alice"
        << "secret"
        << "bob" << QString() << QByteArray("user alice") << QByteArray("pass secret");
    QTest::newRow("password without a name")
        << QString() << "secret"
        << "bob" << QString() << QByteArray("user ") << QByteArray("pass secret");
    QTest::newRow("name without a password") << "alice" << QString() << "bob" << QString()
                                             << QByteArray("user alice") << QByteArray("pass ");
}

void FtpClientTest::logsIn() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, loginName);
    QFETCH(QString, defaultUser);
    QFETCH(QByteArray, userLine);
    QFETCH(QByteArray, passLine);

    FakeFtpServer server;
    AnswerLogin(server);
    LocalIdentity identity = Identity();
    identity.loginName = loginName;
    Client client(server.Port(), user, password, identity, defaultUser);
    QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), 3, kWait);
    QCOMPARE(server.lines, (QList<QByteArray>{userLine, passLine, "pasv"}));
    // The address was determined again for the upload.
    QCOMPARE(client.identity.dottedAddress, QStringLiteral("127.0.0.5"));
    QCOMPARE(client.owner.statuses,
             (QStringList{"Attempting to connect with server...", "Connected to Server...",
                          "Verifying Username...", "Verifying Password...",
                          "Logged in... Requesting a data connection"}));
    QCOMPARE(client.socket->Mode(), CFtpControlSocket::DataMode::PassiveRequested);
    QVERIFY(client.Events().isEmpty());
}

void FtpClientTest::multiLineRepliesAreOneReply() {
    FakeFtpServer server("220-Welcome\r\n220-to the test\r\n220 server\r\n");
    AnswerLogin(server, "230-Hello\r\n230-there\r\n230 logged in\r\n");
    Client client(server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), 3, kWait);
    QVERIFY(SentNothingMore(server, client));
    QCOMPARE(server.lines, (QList<QByteArray>{"user ftp", "pass bob@127.0.0.5", "pasv", "noop "}));
    QCOMPARE(client.owner.statuses.count("Verifying Username..."), 1);
}

void FtpClientTest::repliesSplitIntoSingleBytes() {
    FakeFtpServer server{QByteArray()};
    // Only the log-in is answered: an answer to the passive request would start the client
    // on its next steps.
    server.onLine = [&server](const QByteArray& line) {
        QByteArray reply;
        if (line.startsWith("user"))
            reply = "331-a\r\n331 b\r\n";
        else if (line.startsWith("pass"))
            reply = "230 in\r\n";
        for (char byte : reply) {
            server.Send(QByteArray(1, byte));
            server.client->flush();
        }
    };
    Client client(server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(server.client, kWait);
    for (char byte : QByteArray("220-x\r\n220 y\r\n")) {
        server.Send(QByteArray(1, byte));
        server.client->flush();
        QTest::qWait(1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), 3, kWait);
    QVERIFY(SentNothingMore(server, client));
    QCOMPARE(server.lines, (QList<QByteArray>{"user ftp", "pass bob@127.0.0.5", "pasv", "noop "}));
}

void FtpClientTest::errorReplies_data() {
    QTest::addColumn<QByteArray>("afterUser");
    QTest::addColumn<QByteArray>("afterPasv");
    QTest::addColumn<QString>("status");

    const QByteArray none;
    QTest::newRow("530") << QByteArray("530 Login incorrect.\r\n") << none
                         << Report(530, "Cannot log in because of invalid username or password",
                                   "530 Login incorrect.\r\n");
    QTest::newRow("120") << QByteArray("120 later\r\n") << none
                         << Report(120, "Server not ready yet!", "120 later\r\n");
    QTest::newRow("332 without an account")
        << QByteArray("332 need account\r\n") << none
        << Report(332, "Unable to log in without an account name!", "332 need account\r\n");
    QTest::newRow("202") << QByteArray("202 superfluous\r\n") << none
                         << Report(202, "Server was not able to process a standard FTP command!",
                                   "202 superfluous\r\n");
    QTest::newRow("425 before the passive request")
        << QByteArray("425 no\r\n") << none
        << Report(425, "Unable to create an Active Data Connection to Server...", "425 no\r\n");
    QTest::newRow("550") << QByteArray("550 no such\r\n") << none
                         << Report(550, "The given file or directory is unavailable.",
                                   "550 no such\r\n");
    QTest::newRow("421 time-out") << QByteArray("421 Timeout.\r\n") << none
                                  << Report(421, "Unknown or unexpected FTP error!",
                                            "421 Timeout.\r\n");
    QTest::newRow("multi-line error keeps all its lines")
        << QByteArray("530-No\r\n530 way\r\n") << none
        << Report(530, "Cannot log in because of invalid username or password",
                  "530-No\r\n530 way\r\n");
    QTest::newRow("garbage line") << QByteArray("hello\r\n") << none
                                  << Report(0, "Unknown or unexpected FTP error!", "hello\r\n");
    QTest::newRow("pasv: 502") << none << QByteArray("502 not implemented\r\n")
                               << Report(502,
                                         "Server was not able to process a standard FTP command!",
                                         "502 not implemented\r\n");
    QTest::newRow("pasv: 504") << none << QByteArray("504 no\r\n")
                               << Report(504,
                                         "Server was not able to process a standard FTP command!",
                                         "504 no\r\n");
    QTest::newRow("pasv: 500") << none << QByteArray("500 what?\r\n")
                               << Report(500, "Unknown or unexpected FTP error!", "500 what?\r\n");
    QTest::newRow("pasv: unreadable 227")
        << none << QByteArray("227 Entering Passive Mode\r\n")
        << Report(227, "Unknown or unexpected FTP error!", "227 Entering Passive Mode\r\n");
}

void FtpClientTest::errorReplies() {
    QFETCH(QByteArray, afterUser);
    QFETCH(QByteArray, afterPasv);
    QFETCH(QString, status);

    FakeFtpServer server;
    server.onLine = [&](const QByteArray& line) {
        if (line.startsWith("user"))
            server.Send(afterUser.isEmpty() ? QByteArray("331 pass\r\n") : afterUser);
        else if (line.startsWith("pass"))
            server.Send("230 in\r\n");
        else if (line == "pasv")
            server.Send(afterPasv);
    };
    Client client(server.Port(), QStringLiteral("alice"), QStringLiteral("secret"));
    QTRY_VERIFY_WITH_TIMEOUT(client.socket->ErrorReported(), kWait);
    QCOMPARE(client.owner.Last(), status);
    // The client closes the control connection and sends nothing more.
    QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone(), kWait);
    QVERIFY(!server.lines.contains("quit"));
    QVERIFY(client.Events().isEmpty());
}

void FtpClientTest::afterAnErrorNothingMoreHappens() {
    // The rest of the read after the error is not handled: no pass, no event.
    FakeFtpServer server("220 hi\r\n530 no\r\n331 pass\r\n226 done\r\n");
    Client client(server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(client.socket->ErrorReported(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone(), kWait);
    const int statuses = client.owner.statuses.size();
    // The connection is gone: only what is already queued could still arrive.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(server.lines, QList<QByteArray>{"user ftp"});
    QCOMPARE(client.owner.statuses.size(), statuses);
    QVERIFY(client.Events().isEmpty());
}

void FtpClientTest::overlongErrorReplyIsCut() {
    const QByteArray reply = "530 " + QByteArray(5000, 'x') + "\r\n";
    FakeFtpServer server("220 hi\r\n" + reply);
    Client client(server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(client.socket->ErrorReported(), kWait);
    QCOMPARE(client.owner.Last(),
             Report(530, "Cannot log in because of invalid username or password", reply.left(512)));
}

void FtpClientTest::passiveGoesToTheControlPeer() {
    // The reply names another host; the data connection still goes to the server.
    FakeDataListener data;
    FakeFtpServer server;
    AnswerLogin(server);
    const quint16 port = data.Port();
    server.onLine = [&server, port, login = server.onLine](const QByteArray& line) {
        if (line == "pasv")
            server.Send(QStringLiteral("227 Entering Passive Mode (10,1,2,3,%1,%2).\r\n")
                            .arg(port >> 8)
                            .arg(port & 0xFF)
                            .toLatin1());
        else
            login(line);
    };
    Client client(server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(client.Events(), QList<int>{CFtpControlSocket::DataConnected}, kWait);
    QVERIFY(data.socket);
    QCOMPARE(client.socket->Mode(), CFtpControlSocket::DataMode::None);
    QVERIFY(client.owner.statuses.contains("Creating Data Connection to Server..."));

    // A second 227 makes no second data connection: the one there stays, and the 226 after it
    // is the only event more.
    CFtpDataSocket* first = client.socket->DataSocket();
    server.Send("227 (127,0,0,1,1,1)\r\n226 fence\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(
        client.Events(),
        (QList<int>{CFtpControlSocket::DataConnected, CFtpControlSocket::TransferComplete}), kWait);
    QCOMPARE(client.socket->DataSocket(), first);

    // The page goes out whole when the data socket is deleted.
    QVERIFY(client.socket->DataSocket());
    QCOMPARE(client.socket->DataSocket()->Send("bob@127.0.0.5\r\n"), 15);
    client.socket->DeleteDataSocket();
    QVERIFY(!client.socket->DataSocket());
    QTRY_VERIFY_WITH_TIMEOUT(data.closed, kWait);
    QCOMPARE(data.received, QByteArray("bob@127.0.0.5\r\n"));
}

void FtpClientTest::activeWhenPassiveIsRefused() {
    FakeFtpServer server;
    AnswerLogin(server);
    QByteArray portLine;
    server.onLine = [&, login = server.onLine](const QByteArray& line) {
        if (line == "pasv") {
            server.Send("425 Can't open passive connection.\r\n");
        } else if (line.startsWith("PORT ")) {
            portLine = line;
            server.Send("200 PORT ok\r\n");
        } else {
            login(line);
        }
    };
    Client client(server.Port(), QString(), QString(), Identity(QByteArray("\x7f\0\0\x01", 4)));
    QTRY_VERIFY_WITH_TIMEOUT(!portLine.isEmpty(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(client.Events(), QList<int>{CFtpControlSocket::PortAccepted}, kWait);
    QVERIFY(client.owner.statuses.contains("Initiating Active Data Connection with Server..."));

    // PORT names the identity's address and the listening port.
    const QList<QByteArray> numbers = portLine.mid(5).split(',');
    QCOMPARE(numbers.size(), 6);
    QCOMPARE(numbers.mid(0, 4), (QList<QByteArray>{"127", "0", "0", "1"}));
    const quint16 port = quint16(numbers[4].toInt() * 256 + numbers[5].toInt());

    QTcpSocket data;
    data.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(
        client.Events(),
        (QList<int>{CFtpControlSocket::PortAccepted, CFtpControlSocket::DataReady}), kWait);
    QCOMPARE(client.socket->Mode(), CFtpControlSocket::DataMode::None);
    QVERIFY(!client.socket->DataSocket()->connected);
    // The listener is gone once the connection is accepted.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QAbstractSocket::UnconnectedState, kWait);

    client.socket->DataSocket()->Send("page\r\n");
    client.socket->DeleteDataSocket();
    QTRY_VERIFY_WITH_TIMEOUT(
        data.state() == QAbstractSocket::UnconnectedState || data.bytesAvailable() == 6, kWait);
    QCOMPARE(data.readAll(), QByteArray("page\r\n"));
}

void FtpClientTest::dataReplies_data() {
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<QString>("status");

    QTest::newRow("125") << QByteArray("125 go\r\n") << QList<int>{CFtpControlSocket::DataReady}
                         << "Logged in... Requesting a data connection";
    QTest::newRow("150 without a data connection")
        << QByteArray("150 go\r\n") << QList<int>{} << "Logged in... Requesting a data connection";
    QTest::newRow("200 while not active")
        << QByteArray("200 ok\r\n") << QList<int>{} << "Logged in... Requesting a data connection";
    QTest::newRow("250") << QByteArray("250 cwd ok\r\n")
                         << QList<int>{CFtpControlSocket::FileActionDone}
                         << "File Action successful...";
    QTest::newRow("226") << QByteArray("226 done\r\n")
                         << QList<int>{CFtpControlSocket::TransferComplete}
                         << "Logged in... Requesting a data connection";
    QTest::newRow("several in one read")
        << QByteArray("250 a\r\n125 b\r\n226 c\r\n")
        << QList<int>{CFtpControlSocket::FileActionDone, CFtpControlSocket::DataReady,
                      CFtpControlSocket::TransferComplete}
        << "File Action successful...";
}

void FtpClientTest::dataReplies() {
    QFETCH(QByteArray, replies);
    QFETCH(QList<int>, events);
    QFETCH(QString, status);

    FakeFtpServer server;
    AnswerLogin(server);
    Client client(server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), 3, kWait);
    // The 226 after them bounds what they led to: its event is the only one more.
    server.Send(replies + "226 fence\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(client.Events(),
                              events + QList<int>{CFtpControlSocket::TransferComplete}, kWait);
    QCOMPARE(client.owner.Last(), status);
    QVERIFY(!client.socket->ErrorReported());
}

void FtpClientTest::refusedConnection() {
    quint16 port;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Client client(port);
    QTRY_COMPARE_WITH_TIMEOUT(client.owner.Last(), QStringLiteral("Unable to connect with server."),
                              kWait);
    QCOMPARE(client.owner.statuses, (QStringList{"Attempting to connect with server...",
                                                 "Unable to connect with server."}));
    QCoreApplication::sendPostedEvents(); // no connection: only what is queued could come
    QVERIFY(client.Events().isEmpty());
    QVERIFY(!client.socket->ErrorReported());
}

void FtpClientTest::serverClosesMidway_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("orderly close") << false;
    // Qt reports a reset as the same end of the connection as an orderly close.
    QTest::newRow("reset") << true;
}

void FtpClientTest::serverClosesMidway() {
    QFETCH(bool, reset);
    FakeFtpServer server;
    server.onLine = [&](const QByteArray& line) {
        if (line.startsWith("user")) {
            if (reset)
                server.Reset();
            else
                server.Close();
        }
    };
    Client client(server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(client.Events(), QList<int>{CFtpControlSocket::ControlClosed}, kWait);
    QVERIFY(!client.socket->ErrorReported());
    QCOMPARE(client.owner.Last(), QStringLiteral("Verifying Username..."));
}

void FtpClientTest::closeDuringTheTransferFails_data() {
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QList<int>>("events");      // what the replies posted, before the close
    QTest::addColumn<QList<QByteArray>>("sent"); // commands they led to, after "user ftp"
    QTest::addColumn<bool>("failed");            // the close is a failed transfer
    using C = CFtpControlSocket;
    QTest::newRow("no transfer") << QByteArray("250 cwd ok\r\n") << QList<int>{C::FileActionDone}
                                 << QList<QByteArray>{} << false;
    QTest::newRow("transfer open")
        << QByteArray("125 go\r\n") << QList<int>{C::DataReady} << QList<QByteArray>{} << true;
    QTest::newRow("ended by 226") << QByteArray("125 go\r\n226 stored\r\n")
                                  << QList<int>{C::DataReady, C::TransferComplete}
                                  << QList<QByteArray>{} << false;
    QTest::newRow("ended by 250") << QByteArray("125 go\r\n250 stored\r\n")
                                  << QList<int>{C::DataReady, C::FileActionDone}
                                  << QList<QByteArray>{} << false;
    // The reply table still answers them, but only 226 or 250 ends the transfer.
    QTest::newRow("login replies leave it open")
        << QByteArray("125 go\r\n331 again\r\n230 again\r\n") << QList<int>{C::DataReady}
        << QList<QByteArray>{"pass bob@127.0.0.5", "pasv"} << true;
    QTest::newRow("opened again") << QByteArray("125 a\r\n226 b\r\n125 c\r\n")
                                  << QList<int>{C::DataReady, C::TransferComplete, C::DataReady}
                                  << QList<QByteArray>{} << true;
}

void FtpClientTest::closeDuringTheTransferFails() {
    QFETCH(QByteArray, replies);
    QFETCH(QList<int>, events);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(bool, failed);
    const QString failure =
        QStringLiteral("Transfer failed because the FTP session was closed unexpectedly!");

    FakeFtpServer server;
    Client client(server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), 1, kWait);
    server.Send(replies);
    QTRY_COMPARE_WITH_TIMEOUT(client.Events(), events, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(server.lines, QList<QByteArray>{"user ftp"} + sent, kWait);
    server.Close();
    if (failed) {
        QTRY_COMPARE_WITH_TIMEOUT(client.owner.Last(), failure, kWait);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(client.Events(), events);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(client.Events(),
                                  events + QList<int>{CFtpControlSocket::ControlClosed}, kWait);
        QVERIFY(!client.owner.statuses.contains(failure));
    }
    QVERIFY(!client.socket->ErrorReported());
}

void FtpClientTest::lineBreakInAnArgumentIsRefused_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("stored");
    QTest::newRow("in the user name") << "alice\r\nDELE index.html"
                                      << "x" << QString();
    QTest::newRow("in the password") << "alice"
                                     << "x\r\nDELE index.html" << QString();
    QTest::newRow("in the file name") << "alice"
                                      << "x"
                                      << "page\r\nDELE index.html";
}

void FtpClientTest::lineBreakInAnArgumentIsRefused() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, stored);

    FakeFtpServer server;
    AnswerLogin(server);
    Client client(server.Port(), user, password);
    if (!stored.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), 3, kWait);
        QVERIFY(!client.socket->SendCommand("stor", stored));
    }
    QTRY_VERIFY_WITH_TIMEOUT(client.socket->ErrorReported(), kWait);
    QCOMPARE(client.owner.Last(), Report(0, kLineBreakRefusal, QByteArray()));
    QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone(), kWait);
    for (const QByteArray& line : server.lines)
        QVERIFY2(!line.contains("DELE"), line.constData());
}

void FtpClientTest::releasedOwnerHearsNothing() {
    FakeFtpServer server;
    AnswerLogin(server);
    Client client(server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), 3, kWait);
    server.Send("226 done\r\n"); // its event is still under way when the owner lets go
    client.socket->ReleaseOwner();
    const int statuses = client.owner.statuses.size();
    QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone(), kWait);
    QCoreApplication::sendPostedEvents(); // the event under way
    QCOMPARE(client.owner.statuses.size(), statuses);
    QVERIFY(client.Events().isEmpty());
}

void FtpClientTest::junkFloodStaysBounded() {
    // A server that sends a megabyte of bytes that never end a reply, then closes: the reply
    // ends at its bound as an error, and the client never holds more than one reply's 512
    // bytes of it.
    FakeFtpServer server{QByteArray()};
    Client client(server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(server.client, kWait);
    QByteArray junk(1 << 20, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = i % 256 == '\n' ? 'x' : char(i % 256); // no line feed anywhere
    server.Send("123-" + junk);
    qint64 mostHeld = 0;
    QTRY_VERIFY_WITH_TIMEOUT((mostHeld = std::max(mostHeld, client.socket->BufferedBytes()),
                              client.socket->ErrorReported()),
                             kWait);
    QCOMPARE(client.owner.Last(),
             Report(123, "Unknown or unexpected FTP error!", ("123-" + junk).left(512)));
    QVERIFY2(mostHeld <= 512 + CFtpControlSocket::kReadChunk,
             qPrintable(QString::number(mostHeld)));
    QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone(), kWait);
    QCoreApplication::sendPostedEvents();
    QVERIFY(client.Events().isEmpty());
}

void FtpClientTest::endlessRepliesEndTheSession_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("afterUser");
    QTest::addColumn<QByteArray>("afterPass");
    QTest::addColumn<QString>("status");      // empty: no error
    QTest::addColumn<QByteArray>("lastLine"); // the last command the server saw

    const QByteArray wait = "125 keep waiting\r\n";
    const QByteArray hold = "150 hold on\r\n";
    QTest::newRow("101 preliminary replies to one command")
        << QByteArray("220 hi\r\n") << wait.repeated(101) + "331 pass\r\n"
        << QByteArray() << Report(125, "Unknown or unexpected FTP error!", wait)
        << QByteArray("user ftp");
    QTest::newRow("a megabyte of them")
        << QByteArray("220 hi\r\n") << wait.repeated(60000) << QByteArray()
        << Report(125, "Unknown or unexpected FTP error!", wait) << QByteArray("user ftp");
    QTest::newRow("100 preliminary replies are waited through")
        << QByteArray("220 hi\r\n") << hold.repeated(100) + "331 pass\r\n"
        << QByteArray("230 in\r\n") << QString() << QByteArray("pasv");
    QTest::newRow("counted for each command")
        << QByteArray("220 hi\r\n") << hold.repeated(60) + "331 pass\r\n"
        << hold.repeated(60) + "230 in\r\n"
        << QString() << QByteArray("pasv");
    // Not preliminary: each is handled, and the status shows the latest of each read.
    QTest::newRow("a megabyte of 250 replies")
        << QByteArray("220 hi\r\n") << QByteArray("250 ok\r\n").repeated(130000) + "331 pass\r\n"
        << QByteArray("230 in\r\n") << QString() << QByteArray("pasv");
    const QByteArray lines = "220-hi\r\n" + QByteArray("220-more of the same\r\n").repeated(4000);
    QTest::newRow("greeting of continuation lines beyond 64 KB")
        << lines << QByteArray() << QByteArray()
        << Report(220, "Unknown or unexpected FTP error!", lines.left(512)) << QByteArray();
    const QByteArray line = "220 " + QByteArray(70000, 'x');
    QTest::newRow("greeting line beyond 64 KB")
        << line << QByteArray() << QByteArray()
        << Report(220, "Unknown or unexpected FTP error!", line.left(512)) << QByteArray();
}

void FtpClientTest::endlessRepliesEndTheSession() {
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, afterUser);
    QFETCH(QByteArray, afterPass);
    QFETCH(QString, status);
    QFETCH(QByteArray, lastLine);

    FakeFtpServer server(greeting);
    server.onLine = [&](const QByteArray& line) {
        if (line.startsWith("user"))
            server.Send(afterUser);
        else if (line.startsWith("pass"))
            server.Send(afterPass);
    };
    Client client(server.Port());
    if (status.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!server.lines.isEmpty() && server.lines.last() == lastLine, kWait);
        QVERIFY(SentNothingMore(server, client));
        QVERIFY(!client.socket->ErrorReported());
        // One status a read at most, not one a reply.
        QVERIFY2(client.owner.statuses.size() < 200,
                 qPrintable(QString::number(client.owner.statuses.size())));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(client.socket->ErrorReported(), kWait);
    QCOMPARE(client.owner.Last(), status);
    QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone(), kWait);
    QCOMPARE(server.lines.isEmpty() ? QByteArray() : server.lines.last(), lastLine);
    // Not one of the replies before the error reaches the owner as an event.
    QCoreApplication::sendPostedEvents();
    QVERIFY(client.Events().isEmpty());
    // Only the latest status was shown of each read: far fewer than one per reply.
    QVERIFY2(client.owner.statuses.size() < 10, qPrintable(client.owner.statuses.join('|')));
}

QTEST_GUILESS_MAIN(FtpClientTest)
#include "tst_ftpclient.moc"
