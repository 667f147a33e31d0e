// The HTTP client of the address page fetch against scripted servers on loopback, and against
// nginx serving several sites from one address.
#include "nginxserver.h"
#include "recordingfetchdialog.h"
#include "scriptedhttpserver.h"
#include "support/recordingmessagebox.h"
#include "webdial/httpfetchsocket.h"

#include <QTcpServer>
#include <QTest>

#include <memory>

// Lets QVariant hold the server's Ending enum, which the "ending" column of the scripted replies
// needs: addColumn and QFETCH both pass each cell through the meta-type system.
Q_DECLARE_METATYPE(ScriptedHttpServer::Ending)

namespace {

// Expected text when the reply has no header line that ends. It is compared in full, so a change
// of wording in the client must be made here as well.
const QString kNotHttp = QStringLiteral("The server does not appear to be using a standard http "
                                        "protocol because it did not return a valid header");
const QString kNoLocation = QStringLiteral("The Server reported that the given page has moved, "
                                           "but it did not report the new location.");

// A message box that runs the event loop while it is up, as a real one does.
class LoopingMessageBox final : public MessageBoxService {
public:
    LoopingMessageBox() { InstallMessageBoxService(this); }
    ~LoopingMessageBox() override { InstallMessageBoxService(nullptr); }
    void Show(MessageKind, const QString& text) override {
        shown.append(text);
        QTest::qWait(500);
    }
    QStringList shown;
};

// One fetch with all it refers to. The order of the members matters: they are destroyed in
// reverse, so the socket goes first, while the dialog and the buffer it was built with still
// exist.
struct Fetch {
    RecordingFetchDialog dialog;
    QByteArray buffer;
    std::unique_ptr<CHttpFetchSocket> socket;

    // Building the fetch does not start it: a test calls Connect on the socket itself, and so can
    // look at the state before that or prepare the server first.
    Fetch(const QByteArray& address, quint16 port) : buffer(address) {
        socket = std::make_unique<CHttpFetchSocket>(dialog, buffer, port);
    }
};

// Listens on a port the system picks, reads its number and gives the port up when probe is
// destroyed on return. A connection to that number is then refused, unless another process takes
// the port in between.
quint16 ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost));
    return probe.serverPort();
}

} // namespace

class FetchSocketTest : public QObject {
    Q_OBJECT
private slots:
    void takesThePageAddressFromTheBuffer();
    // Qt Test runs a slot once for each row that the slot of the same name with _data added, so
    // the table and its test must keep matching names.
    void scriptedReplies_data();
    void scriptedReplies();
    void statusTextsFollowTheFetch();
    void requestThatWouldAddLinesIsNeverSent_data();
    void requestThatWouldAddLinesIsNeverSent();
    void refusedConnection();
    void hostWithAPortDoesNotResolve();
    void failureIsToldOnceWhileItsMessageIsUp();
    void forgettingTheDialogEndsTheFetch();
    void portComesFromTheEnvironment();
    void nameBasedVirtualHosts_data();
    void nameBasedVirtualHosts();
};

void FetchSocketTest::takesThePageAddressFromTheBuffer() {
    Fetch fetch("http://example.com/p.txt", 80);
    // The constructor takes the address out of the caller's buffer and leaves it empty, so a
    // caller that still needs the address must keep a copy.
    QCOMPARE(fetch.buffer, QByteArray());
    QCOMPARE(fetch.socket->Page().Address(), QByteArray("http://example.com/p.txt"));
    QCOMPARE(fetch.socket->Page().Host(), QByteArray("example.com"));
    // The first status is set by the constructor. Connect is not called here, so the test makes no
    // connection to the host it names.
    QCOMPARE(fetch.dialog.statuses,
             QStringList{QStringLiteral("Trying to connect to example.com")});
    QCOMPARE(fetch.socket->State(), HttpReplyParser::kStatusLine);
    QVERIFY(!fetch.socket->Failed());
}

void FetchSocketTest::scriptedReplies_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<ScriptedHttpServer::Ending>("ending");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QStringList>("messages");
    using S = ScriptedHttpServer;
    const QByteArray ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

    QTest::newRow("page in one piece") << QList<QByteArray>{ok + "bob@127.0.0.3\r\n"} << S::Close
                                       << true << QByteArray("bob@127.0.0.3\r") << QStringList();
    QTest::newRow("line split across pieces")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\n", "Content-Type: text/plain\r\n\r\nbob@127",
                             ".0.0.3 /tty:pts/2", "\r\nnext line\r\n"}
        << S::Close << true << QByteArray("bob@127.0.0.3 /tty:pts/2\r") << QStringList();
    QTest::newRow("answer kept open after the line")
        << QList<QByteArray>{ok + "bob@h\n"} << S::KeepOpen << true << QByteArray("bob@h")
        << QStringList();
    QTest::newRow("body without line end")
        << QList<QByteArray>{ok, "bob@h"} << S::Close << true << QByteArray() << QStringList();
    QTest::newRow("closed without a reply")
        << QList<QByteArray>{} << S::Close << true << QByteArray() << QStringList();
    QTest::newRow("reset without a reply")
        << QList<QByteArray>{} << S::Reset << true << QByteArray() << QStringList();
    QTest::newRow("header cut off")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Ty"} << S::Close << true
        << QByteArray("Content-Ty") << QStringList();
    QTest::newRow("404") << QList<QByteArray>{"HTTP/1.0 404 Not Found\r\n", "\r\n<html>\r\n"}
                         << S::Close << false << QByteArray()
                         << QStringList{QStringLiteral(
                                "Unable to understand the following information:\r\nHTTP/1.0 "
                                "404 Not Found")};
    QTest::newRow("moved without location, body of lines")
        << QList<QByteArray>{"HTTP/1.0 302 Found\r\nServer: x\r\n\r\n", "one\r\ntwo\r\n",
                             "three\r\n"}
        << S::Close << false << QByteArray() << QStringList{kNoLocation};
    QTest::newRow("moved, relative location")
        << QList<QByteArray>{"HTTP/1.0 301 Moved\r\nLocation: ", "../moved.txt\r\n\r\n"} << S::Close
        << true << QByteArray("http://127.0.0.1/moved.txt") << QStringList();
    QTest::newRow("megabyte without a line feed")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\nX: " + QByteArray(1 << 20, 'x')} << S::Close
        << false << QByteArray() << QStringList{kNotHttp};
    QTest::newRow("megabyte body without a line feed")
        << QList<QByteArray>{ok, QByteArray(1 << 20, 'x')} << S::Close << true << QByteArray()
        << QStringList();
    // A header block of exactly 64 KB: the status line, filler lines, one line that makes up
    // the rest, and the empty line.
    const QByteArray filler = "X-Filler: 0123456789\r\n";
    const QByteArray status = "HTTP/1.0 200 OK\r\n";
    QByteArray fullHeader = status + filler.repeated(2970);
    fullHeader +=
        "X: " + QByteArray(HttpReplyParser::kMaxHeader - fullHeader.size() - 7, 'y') + "\r\n\r\n";
    QTest::newRow("header block of 64 KB") << QList<QByteArray>{fullHeader, "bob@h\r\n"} << S::Close
                                           << true << QByteArray("bob@h\r") << QStringList();
    QTest::newRow("header block a byte beyond 64 KB")
        << QList<QByteArray>{fullHeader.left(fullHeader.size() - 2) + " \r\n\r\n", "bob@h\r\n"}
        << S::Close << false << QByteArray() << QStringList{kNotHttp};
    QTest::newRow("megabyte of header lines")
        << QList<QByteArray>{status + filler.repeated(50000), "\r\nbob@h\r\n"} << S::Close << false
        << QByteArray() << QStringList{kNotHttp};
    QTest::newRow("header lines without end, the connection kept open")
        << QList<QByteArray>{status} + QList<QByteArray>(40, filler.repeated(2000)) << S::KeepOpen
        << false << QByteArray() << QStringList{kNotHttp};
    QList<QByteArray> drip;
    for (char byte : ok + "bob@127.0.0.3\r\n")
        drip.append(QByteArray(1, byte));
    QTest::newRow("slow drip of a small page")
        << drip << S::KeepOpen << true << QByteArray("bob@127.0.0.3\r") << QStringList();
    QTest::newRow("Content-Length lies")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n",
                             "bob@h\n"}
        << S::Close << true << QByteArray("bob@h") << QStringList();
}

void FetchSocketTest::scriptedReplies() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(ScriptedHttpServer::Ending, ending);
    QFETCH(bool, ok);
    QFETCH(QByteArray, result);
    QFETCH(QStringList, messages);
    RecordingMessageBox shown;
    ScriptedHttpServer server;
    // The script is set before Connect, so the server has its answer ready when the client
    // arrives.
    server.Script(pieces, ending);
    Fetch fetch("http://127.0.0.1/dir/page.txt", server.Port());
    fetch.socket->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(fetch.dialog.ends, 1, 30000);
    // The whole request is compared byte for byte. Host carries the port although the address
    // names none, and one more line feed follows the empty line that ends the headers.
    QCOMPARE(server.request, "GET /dir/page.txt HTTP/1.0\r\nHost: 127.0.0.1:" +
                                 QByteArray::number(server.Port()) + "\r\n\r\n\n");
    QCOMPARE(fetch.dialog.ok, ok);
    QCOMPARE(fetch.dialog.result, result);
    QCOMPARE(fetch.socket->Failed(), !messages.isEmpty());
    // Whatever else arrives changes nothing.
    QTest::qWait(200);
    QCOMPARE(fetch.dialog.ends, 1);
    QCOMPARE(shown.shown, messages);
    QCOMPARE(server.connections, 1);
}

void FetchSocketTest::statusTextsFollowTheFetch() {
    ScriptedHttpServer server;
    Fetch fetch("http://127.0.0.1/page.txt", server.Port());
    fetch.socket->Connect();
    QTRY_VERIFY_WITH_TIMEOUT(server.request.contains("\r\n\r\n"), 30000);
    // The second status appears once the connection is up. This server has no script, so each
    // reply below is sent by hand and its status can be seen on its own.
    QCOMPARE(fetch.dialog.statuses,
             (QStringList{QStringLiteral("Trying to connect to 127.0.0.1"),
                          QStringLiteral("Requesting page from 127.0.0.1")}));
    server.Send("HTTP/1.0 200 OK\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(fetch.dialog.statuses.size(), 3, 30000);
    QCOMPARE(fetch.dialog.statuses.last(),
             QStringLiteral("Parsing document information from server..."));
    // A status line alone brings the third text, and the first header line the fourth. The body
    // line at the end adds none, so the count is still 4 when the fetch ends.
    server.Send("Server: scripted\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(fetch.dialog.statuses.size(), 4, 30000);
    QCOMPARE(fetch.dialog.statuses.last(),
             QStringLiteral("Getting document information from server..."));
    server.Send("\r\nbob@h\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(fetch.dialog.ends, 1, 30000);
    QVERIFY(fetch.dialog.ok);
    QCOMPARE(fetch.dialog.result, QByteArray("bob@h\r"));
    QCOMPARE(fetch.dialog.statuses.size(), 4);
}

void FetchSocketTest::requestThatWouldAddLinesIsNeverSent_data() {
    // The path is put behind the host unescaped. In the first two rows a line feed would start a
    // new request line; the last path, of 2041 bytes, has no line break and is refused for its
    // length.
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("CR LF and a header") << QByteArray("/p HTTP/1.0\r\nX-Injected: 1");
    QTest::newRow("LF alone") << QByteArray("/p\nHost: elsewhere");
    QTest::newRow("longer than the request buffer") << QByteArray("/" + QByteArray(2040, 'a'));
}

void FetchSocketTest::requestThatWouldAddLinesIsNeverSent() {
    QFETCH(QByteArray, path);
    RecordingMessageBox shown;
    ScriptedHttpServer server;
    server.Script({"HTTP/1.0 200 OK\r\n\r\nbob@h\n"}, ScriptedHttpServer::Close);
    const QByteArray address = "http://127.0.0.1" + path;
    Fetch fetch(address, server.Port());
    fetch.socket->Connect();
    // Compared at once, without a wait: the refusal happens inside Connect, before the event loop
    // runs again.
    QCOMPARE(fetch.dialog.ends, 1);
    QVERIFY(!fetch.dialog.ok);
    QCOMPARE(shown.shown, QStringList{QStringLiteral("Unable to send a request for ") +
                                      QString::fromLatin1(address)});
    QVERIFY(fetch.socket->Failed());
    // A good fetch after it is the server's first connection and request.
    Fetch good("http://127.0.0.1/ok.txt", server.Port());
    good.socket->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(good.dialog.ends, 1, 30000);
    QVERIFY(good.dialog.ok);
    // The server would have counted a connection from the refused fetch as well, so 1 here shows
    // that the refusal came before any connection was made.
    QCOMPARE(server.connections, 1);
    QVERIFY(server.request.startsWith("GET /ok.txt HTTP/1.0\r\n"));
}

void FetchSocketTest::refusedConnection() {
    RecordingMessageBox shown;
    Fetch fetch("http://127.0.0.1/page.txt", ClosedPort());
    fetch.socket->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(fetch.dialog.ends, 1, 30000);
    QVERIFY(!fetch.dialog.ok);
    QCOMPARE(shown.shown,
             QStringList{QStringLiteral("An error occurred while connecting to 127.0.0.1")});
    // After a failure the socket has let go of its dialog, so later socket signals have nothing to
    // report to.
    QVERIFY(!fetch.socket->KnowsDialog());
}

void FetchSocketTest::hostWithAPortDoesNotResolve() {
    RecordingMessageBox shown;
    ScriptedHttpServer server;
    const QByteArray address = "http://127.0.0.1:" + QByteArray::number(server.Port()) + "/p";
    Fetch fetch(address, server.Port());
    fetch.socket->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(fetch.dialog.ends, 1, 60000);
    QCOMPARE(shown.shown, QStringList{QStringLiteral("An error occurred while connecting to "
                                                     "127.0.0.1:") +
                                      QString::number(server.Port())});
    QCOMPARE(server.connections, 0);
}

void FetchSocketTest::failureIsToldOnceWhileItsMessageIsUp() {
    // More data and the close arrive while the first message box runs its loop.
    LoopingMessageBox shown;
    ScriptedHttpServer server;
    // Each of the three lines would be an error of its own. Only the 500 may be told, although the
    // other two and the close can arrive while its message is still up.
    server.Script({"HTTP/1.0 500 Broken\r\n", "HTTP/1.0 404 Not Found\r\n", "junk\r\n"},
                  ScriptedHttpServer::Close);
    Fetch fetch("http://127.0.0.1/page.txt", server.Port());
    fetch.socket->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(fetch.dialog.ends, 1, 30000);
    // Waits until the connection has ended on the server's side too, so that anything late has had
    // its chance before the messages are counted.
    QTRY_VERIFY_WITH_TIMEOUT(server.clientClosed || !server.client, 30000);
    QCOMPARE(shown.shown, QStringList{QStringLiteral("Unable to understand the following "
                                                     "information:\r\nHTTP/1.0 500 Broken")});
    QCOMPARE(fetch.dialog.ends, 1);
    QVERIFY(!fetch.dialog.ok);
}

void FetchSocketTest::forgettingTheDialogEndsTheFetch() {
    // A server that accepts and never answers keeps the fetch going until the dialog goes.
    RecordingMessageBox shown;
    ScriptedHttpServer server;
    server.Script({}, ScriptedHttpServer::KeepOpen);
    auto fetch = std::make_unique<Fetch>("http://127.0.0.1/page.txt", server.Port());
    fetch->socket->Connect();
    QTRY_VERIFY_WITH_TIMEOUT(server.request.contains("\r\n\r\n"), 30000);
    QTest::qWait(100);
    QCOMPARE(fetch->dialog.ends, 0);
    // From here on the socket must not touch the dialog: the complete answer sent next would
    // otherwise end the fetch and raise ends to 1.
    fetch->socket->ForgetDialog();
    server.Send("HTTP/1.0 200 OK\r\n\r\nbob@h\n");
    QTest::qWait(100);
    QCOMPARE(fetch->dialog.ends, 0);
    // Only the socket is destroyed. The dialog stays alive in the Fetch, so its count can still be
    // read after the server has seen the connection close.
    fetch->socket.reset();
    QTRY_VERIFY_WITH_TIMEOUT(server.clientClosed, 30000);
    QCOMPARE(fetch->dialog.ends, 0);
    QVERIFY(shown.shown.isEmpty());
}

void FetchSocketTest::portComesFromTheEnvironment() {
    // The variable belongs to the whole process, so it is cleared first, whatever the caller's
    // environment holds, and again at the end.
    qunsetenv("KESTROVA_HTTP_PORT");
    QCOMPARE(CHttpFetchSocket::PortFromEnvironment(), quint16(80));
    qputenv("KESTROVA_HTTP_PORT", "8080");
    QCOMPARE(CHttpFetchSocket::PortFromEnvironment(), quint16(8080));
    // 70000 is above 65535 and must fall back to 80. Cut to 16 bits it would have become port
    // 4464.
    qputenv("KESTROVA_HTTP_PORT", "70000");
    QCOMPARE(CHttpFetchSocket::PortFromEnvironment(), quint16(80));
    qputenv("KESTROVA_HTTP_PORT", "web");
    QCOMPARE(CHttpFetchSocket::PortFromEnvironment(), quint16(80));
    qunsetenv("KESTROVA_HTTP_PORT");
}

void FetchSocketTest::nameBasedVirtualHosts_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("result");
    // One address, one port, two sites: the Host header picks the page.
    QTest::newRow("localhost") << QByteArray("http://localhost/~bob/talk.txt")
                               << QByteArray("bob@10.0.0.1\r");
    QTest::newRow("127.0.0.1") << QByteArray("http://127.0.0.1/~bob/talk.txt")
                               << QByteArray("carol@10.0.0.2\r");
}

void FetchSocketTest::nameBasedVirtualHosts() {
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, result);
    NginxServer server;
    // Both sites serve the same path with different content, so a wrong or missing Host header
    // shows up as the other site's line. The pages are added before Start, which returns an empty
    // string on success.
    server.AddPage(QStringLiteral("localhost"), QStringLiteral("~bob/talk.txt"),
                   "bob@10.0.0.1\r\n");
    server.AddPage(QStringLiteral("127.0.0.1"), QStringLiteral("~bob/talk.txt"),
                   "carol@10.0.0.2\r\n");
    const QString failure = server.Start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    RecordingMessageBox shown;
    Fetch fetch(address, server.Port());
    fetch.socket->Connect();
    QTRY_COMPARE_WITH_TIMEOUT(fetch.dialog.ends, 1, 30000);
    QCOMPARE(shown.shown, QStringList());
    QVERIFY(fetch.dialog.ok);
    QCOMPARE(fetch.dialog.result, result);
}

QTEST_GUILESS_MAIN(FetchSocketTest)
#include "tst_fetchsocket.moc"
