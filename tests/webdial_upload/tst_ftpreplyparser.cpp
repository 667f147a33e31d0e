#include "webdial/ftpreplyparser.h"
#include "webdial/ftpcontrolsocket.h"

#include <QTest>

#include <optional>

using Chunks = QList<QByteArray>;
using Codes = QList<int>;
using Texts = QList<QByteArray>;

class FtpReplyParserTest : public QObject {
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void everySplitGivesTheSameReplies_data();
    void everySplitGivesTheSameReplies();
    void overlongRepliesStayBounded();
    void endlessReplyEndsAtItsBound_data();
    void endlessReplyEndsAtItsBound();
    void passiveReply_data();
    void passiveReply();
    void commandLine_data();
    void commandLine();
};

namespace {

QByteArray Lines(const QByteArray& prefix, int count, int width) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += prefix + QByteArray(width, char('a' + i % 26)) + "\r\n";
    return out;
}

} // namespace

void FtpReplyParserTest::replies_data() {
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<Codes>("codes");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<int>("pendingCode");

    QTest::newRow("single line") << Chunks{"220 ready\r\n"} << Codes{220} << Texts{"220 ready\r\n"}
                                 << 0;
    QTest::newRow("two in one read") << Chunks{"331 send pass\r\n230 in\r\n"} << Codes{331, 230}
                                     << Texts{"331 send pass\r\n", "230 in\r\n"} << 0;
    QTest::newRow("bare line feed")
        << Chunks{"226 done\n"} << Codes{226} << Texts{"226 done\n"} << 0;
    QTest::newRow("code only") << Chunks{"200\r\n"} << Codes{200} << Texts{"200\r\n"} << 0;
    QTest::newRow("multi-line, same code")
        << Chunks{"220-Welcome\r\n220-to the\r\n220 server\r\n"} << Codes{220}
        << Texts{"220-Welcome\r\n220-to the\r\n220 server\r\n"} << 0;
    QTest::newRow("multi-line, other lines do not end it")
        << Chunks{"230-hi\r\n 230 indented\r\n200 other code\r\n230x\r\n\r\n230 end\r\n"}
        << Codes{230}
        << Texts{"230-hi\r\n 230 indented\r\n200 other code\r\n230x\r\n\r\n230 end\r\n"} << 0;
    QTest::newRow("multi-line, minimal")
        << Chunks{"220-\r\n220 \r\n"} << Codes{220} << Texts{"220-\r\n220 \r\n"} << 0;
    QTest::newRow("multi-line then single")
        << Chunks{"230-a\r\n230 b\r\n227 (1,2,3,4,5,6)\r\n"} << Codes{230, 227}
        << Texts{"230-a\r\n230 b\r\n", "227 (1,2,3,4,5,6)\r\n"} << 0;
    QTest::newRow("split inside the line")
        << Chunks{"220 rea", "dy\r", "\n"} << Codes{220} << Texts{"220 ready\r\n"} << 0;
    QTest::newRow("split inside the code")
        << Chunks{"2", "2", "0", " x\r\n"} << Codes{220} << Texts{"220 x\r\n"} << 0;
    QTest::newRow("split at the end marker")
        << Chunks{"220-a\r\n22", "0", " b\r\n"} << Codes{220} << Texts{"220-a\r\n220 b\r\n"} << 0;
    QTest::newRow("multi-line unfinished")
        << Chunks{"220-start\r\nmore"} << Codes{} << Texts{} << -220;
    QTest::newRow("unfinished last line") << Chunks{"220-a\r\n220 b"} << Codes{} << Texts{} << 220;
    QTest::newRow("garbage line, then a reply")
        << Chunks{"hello world\r\n220 ok\r\n"} << Codes{0, 220}
        << Texts{"hello world\r\n", "220 ok\r\n"} << 0;
    QTest::newRow("empty line") << Chunks{"\r\n220 ok\r\n"} << Codes{0, 220}
                                << Texts{"\r\n", "220 ok\r\n"} << 0;
    QTest::newRow("too short for a code") << Chunks{"22\n"} << Codes{0} << Texts{"22\n"} << 0;
    QTest::newRow("letters in the code")
        << Chunks{"2x0 bad\r\n"} << Codes{0} << Texts{"2x0 bad\r\n"} << 0;
    QTest::newRow("code 000") << Chunks{"000-zero\r\n"} << Codes{0} << Texts{"000-zero\r\n"} << 0;
    QTest::newRow("8-bit and NUL bytes")
        << Chunks{QByteArray("220 caf\xe9 \0x\r\n", 13)} << Codes{220}
        << Texts{QByteArray("220 caf\xe9 \0x\r\n", 13)} << 0;
}

void FtpReplyParserTest::replies() {
    QFETCH(Chunks, chunks);
    QFETCH(Codes, codes);
    QFETCH(Texts, texts);
    QFETCH(int, pendingCode);

    CFtpReplyParser parser;
    Codes gotCodes;
    Texts gotTexts;
    for (const QByteArray& chunk : chunks) {
        for (const FtpReply& reply : parser.FeedAll(chunk)) {
            gotCodes.append(reply.code);
            gotTexts.append(reply.text);
            QVERIFY(!reply.truncated);
        }
    }
    QCOMPARE(gotCodes, codes);
    QCOMPARE(gotTexts, texts);
    QCOMPARE(parser.PendingCode(), pendingCode);
}

void FtpReplyParserTest::everySplitGivesTheSameReplies_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("login dialogue")
        << QByteArray("220-Welcome\r\n220-\r\n220 ready\r\n331 pass\r\n230-a\r\n230 b\r\n227 "
                      "(127,0,0,1,4,1)\r\n");
    QTest::newRow("garbage between") << QByteArray("x\r\n150 go\r\n\n\n226 ok\r\n");
}

void FtpReplyParserTest::everySplitGivesTheSameReplies() {
    QFETCH(QByteArray, bytes);
    CFtpReplyParser whole;
    const QList<FtpReply> expected = whole.FeedAll(bytes);
    QVERIFY(!expected.isEmpty());
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        CFtpReplyParser parser;
        QList<FtpReply> got = parser.FeedAll(bytes.left(cut));
        got += parser.FeedAll(bytes.mid(cut));
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].code, expected[i].code);
            QCOMPARE(got[i].text, expected[i].text);
        }
    }
}

void FtpReplyParserTest::overlongRepliesStayBounded() {
    // A long multi-line welcome and a long single line: both are recognised whole, keep their
    // first 512 bytes, and the reply after them is read normally.
    const QByteArray multi = "230-" + Lines("230-", 40, 60) + "230 end\r\n";
    const QByteArray single = "550 " + QByteArray(3000, 'z') + "\r\n";
    CFtpReplyParser parser;
    const QList<FtpReply> replies = parser.FeedAll(multi + single + "226 ok\r\n");
    QCOMPARE(replies.size(), 3);
    QCOMPARE(replies[0].code, 230);
    QCOMPARE(replies[0].text, multi.left(512));
    QVERIFY(replies[0].truncated);
    QCOMPARE(replies[1].code, 550);
    QCOMPARE(replies[1].text.size(), 512);
    QVERIFY(replies[1].truncated);
    QCOMPARE(replies[2].code, 226);
    QCOMPARE(replies[2].text, QByteArray("226 ok\r\n"));
    QVERIFY(!replies[2].truncated);
}

void FtpReplyParserTest::endlessReplyEndsAtItsBound_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("tooLong");
    QTest::addColumn<int>("code");
    constexpr qsizetype kMax = CFtpReplyParser::kMaxReplyLength;
    // Continuation lines of 16 bytes: as many as fill the bound.
    const QByteArray lines = Lines("220-", int(kMax / 16), 10);
    QCOMPARE(lines.size(), kMax);
    QTest::newRow("continuation lines up to the bound") << lines + "220 end\r\n" << true << 220;
    QTest::newRow("multi-line reply of exactly the bound")
        << lines.left(kMax - 16) + "220 " + QByteArray(10, 'e') + "\r\n"
        << false << 220;
    QTest::newRow("line without a line feed") << "550 " + QByteArray(kMax, '\r') << true << 550;
    QTest::newRow("no code, no line feed") << QByteArray(kMax + 10, 'x') << true << 0;
}

void FtpReplyParserTest::endlessReplyEndsAtItsBound() {
    // A reply may hold at most the bound; one that goes on ends there, as too long, and what
    // follows starts a reply of its own.
    QFETCH(QByteArray, bytes);
    QFETCH(bool, tooLong);
    QFETCH(int, code);
    CFtpReplyParser parser;
    const QList<FtpReply> replies = parser.FeedAll(bytes + "\n226 done\r\n");
    QVERIFY(!replies.isEmpty());
    QCOMPARE(replies[0].tooLong, tooLong);
    QCOMPARE(replies[0].code, code);
    QCOMPARE(replies[0].text, bytes.left(512));
    QVERIFY(replies[0].truncated);
    QVERIFY(parser.PendingLength() <= CFtpReplyParser::kMaxReplyLength);
    QCOMPARE(replies.last().text, QByteArray("226 done\r\n"));
    QCOMPARE(replies.last().code, 226);
    QVERIFY(!replies.last().tooLong);
    if (!tooLong)
        QCOMPARE(replies.size(), 3); // the reply, the empty line, 226
}

void FtpReplyParserTest::passiveReply_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("usual") << QByteArray("227 Entering Passive Mode (127,0,0,1,4,1).\r\n") << true
                           << QByteArray("\x7f\0\0\x01", 4) << 1025;
    QTest::newRow("blanks") << QByteArray("227 ok ( 10, 1 ,2,3 , 200,10 )\r\n") << true
                            << QByteArray("\x0a\x01\x02\x03", 4) << 200 * 256 + 10;
    QTest::newRow("no parenthesis") << QByteArray("227 Entering Passive Mode 1,2,3,4,0,21\r\n")
                                    << true << QByteArray("\x01\x02\x03\x04", 4) << 21;
    QTest::newRow("highest port") << QByteArray("227 (0,0,0,0,255,255)\r\n") << true
                                  << QByteArray(4, '\0') << 65535;
    QTest::newRow("no closing parenthesis")
        << QByteArray("227 (127,0,0,1,4,1\r\n") << false << QByteArray() << 0;
    QTest::newRow("five numbers") << QByteArray("227 (127,0,0,1,4)\r\n") << false << QByteArray()
                                  << 0;
    QTest::newRow("number above 255")
        << QByteArray("227 (127,0,0,1,256,1)\r\n") << false << QByteArray() << 0;
    QTest::newRow("long digit run")
        << QByteArray("227 (127,0,0,1,0000000004,1)\r\n") << false << QByteArray() << 0;
    QTest::newRow("negative") << QByteArray("227 (127,0,0,1,-4,1)\r\n") << false << QByteArray()
                              << 0;
    QTest::newRow("port 0") << QByteArray("227 (127,0,0,1,0,0)\r\n") << false << QByteArray() << 0;
    QTest::newRow("empty parentheses") << QByteArray("227 ()\r\n") << false << QByteArray() << 0;
    QTest::newRow("no numbers") << QByteArray("227 passive\r\n") << false << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << 0;
}

void FtpReplyParserTest::passiveReply() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const std::optional<FtpPassiveAddress> address = ParsePassiveReply(text);
    QCOMPARE(address.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    QCOMPARE(address->host, host);
    QCOMPARE(int(address->port), port);
}

void FtpReplyParserTest::commandLine_data() {
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("store") << QByteArray("stor") << QStringLiteral("index.html") << true
                           << QByteArray("stor index.html\r\n");
    QTest::newRow("empty name") << QByteArray("user") << QString() << true
                                << QByteArray("user \r\n");
    QTest::newRow("blanks kept") << QByteArray("cwd") << QStringLiteral("my pages") << true
                                 << QByteArray("cwd my pages\r\n");
    QTest::newRow("latin-1") << QByteArray("stor") << QStringLiteral("caf\u00e9") << true
                             << QByteArray("stor caf\xe9\r\n");
    QTest::newRow("CR LF and a command")
        << QByteArray("stor") << QStringLiteral("a\r\nDELE b") << false << QByteArray();
    QTest::newRow("LF alone") << QByteArray("cwd") << QStringLiteral("a\nb") << false
                              << QByteArray();
    QTest::newRow("CR alone") << QByteArray("pass") << QStringLiteral("a\rb") << false
                              << QByteArray();
    QTest::newRow("NUL") << QByteArray("user") << QString(QChar(0)) << false << QByteArray();
}

void FtpReplyParserTest::commandLine() {
    QFETCH(QByteArray, verb);
    QFETCH(QString, argument);
    QFETCH(bool, valid);
    QFETCH(QByteArray, line);
    const std::optional<QByteArray> built = CFtpControlSocket::CommandLine(verb, argument);
    QCOMPARE(built.has_value(), valid);
    if (valid)
        QCOMPARE(*built, line);
}

QTEST_GUILESS_MAIN(FtpReplyParserTest)
#include "tst_ftpreplyparser.moc"
