// The page address and the reply parser, fed bytes directly.
#include "webdial/httppageaddress.h"
#include "webdial/httpreplyparser.h"

#include <QTest>

using Outcome = HttpReplyParser::Outcome;
// Lets reply_data store Outcome cells in QTest's data table and QFETCH read them back, since the
// table handles its values by meta type.
Q_DECLARE_METATYPE(Outcome)

namespace {

// The page has a directory on purpose: a relative Location must land in /dir/ and a path-absolute
// one must drop it, so the two kinds of redirect give different results.
const QByteArray kPage = "http://127.0.0.1/dir/page.txt";
// Expected when the first line does not start with HTTP in capitals, and also when a status or
// header line outgrows kMaxLine, even after a good status line.
const QString kNotHttp = QStringLiteral("The server does not appear to be using a standard http "
                                        "protocol because it did not return a valid header");
const QString kNoLocation = QStringLiteral("The Server reported that the given page has moved, "
                                           "but it did not report the new location.");
// Only the beginning of the message. The rows append the status line they sent, without its line
// end.
const QString kNotUnderstood =
    QStringLiteral("Unable to understand the following information:\r\n");
// Ends with the empty line that closes the header, so whatever a row appends to it is body.
const QByteArray kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// Builds the text expected for a refused redirect. Callers pass the location without the blank and
// line end around it, because the message shows it trimmed.
QString NotFollowed(const QByteArray& location) {
    return QStringLiteral("The Server reported that the given page has moved to ") +
           QString::fromLatin1(location) +
           QStringLiteral(", which is not an http:// address; it was not followed.");
}

// What a parser reports after its last call, copied out so that it outlives the parser in
// FeedInPieces.
struct Fed {
    Outcome outcome;
    QByteArray result;
    QString message;
};

// Feeds the reply in pieces cut at the given positions, then the close when asked.
Fed FeedInPieces(const QByteArray& reply, const QList<qsizetype>& cuts, bool closes) {
    // The braces matter: with parentheses this line would declare a function taking a parameter
    // named kPage.
    HttpReplyParser parser{HttpPageAddress(kPage)};
    Outcome outcome = Outcome::More;
    qsizetype from = 0;
    QList<qsizetype> ends = cuts;
    ends.append(reply.size());
    for (qsizetype end : ends) {
        outcome = parser.Feed(QByteArrayView(reply).sliced(from, end - from));
        from = end;
    }
    // The outcome of the close replaces that of the last Feed: an unfinished body line is More
    // while the connection is open and Done once it closes.
    if (closes)
        outcome = parser.Closed();
    // Read only after Closed(), which can change the result: "bob@somehost" without a line end is
    // held while open, and gone after the close.
    return {outcome, parser.Result(), parser.Message()};
}

} // namespace

// QTest runs the private slots as tests and calls the slot with the _data suffix first, to fill
// the table whose rows the test then fetches one by one.
class FetchParserTest : public QObject {
    Q_OBJECT
private slots:
    void pageAddress_data();
    void pageAddress();
    void requestIsRefused_data();
    void requestIsRefused();
    void resolve_data();
    void resolve();
    void reply_data();
    void reply();
    // Shares the table of reply(), so a row added there is also tried with its bytes cut at many
    // places.
    void splitReadsGiveTheSameResult_data() { reply_data(); }
    void splitReadsGiveTheSameResult();
    void bodyBeginningWithAnEmptyLineDiscardsItsPiece();
    void statusTextsFollowTheReply();
    void nothingCountsAfterTheEnd();
    void linesAreBoundedWhateverTheServerSends_data();
    void linesAreBoundedWhateverTheServerSends();
};

// The host runs up to the first slash after the scheme and the path is the rest, slash included.
// Case is kept in both; a missing path becomes "/".
void FetchParserTest::pageAddress_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("host and path") << QByteArray("http://www.example.com/~bob/talk.txt")
                                   << QByteArray("www.example.com") << QByteArray("/~bob/talk.txt");
    QTest::newRow("no path asks for /")
        << QByteArray("http://example.com") << QByteArray("example.com") << QByteArray("/");
    QTest::newRow("root") << QByteArray("http://example.com/") << QByteArray("example.com")
                          << QByteArray("/");
    QTest::newRow("scheme in capitals") << QByteArray("HTTP://Example.COM/A.txt")
                                        << QByteArray("Example.COM") << QByteArray("/A.txt");
    // The port is not split off, so Host() returns it as part of the name and the Host line of
    // Request() carries it unchanged.
    QTest::newRow("port stays in the host name")
        << QByteArray("http://example.com:8080/p") << QByteArray("example.com:8080")
        << QByteArray("/p");
    // Only a slash ends the host. With none in the address, "?x=1" stays with the host and the
    // path is "/".
    QTest::newRow("query without path stays in the host name")
        << QByteArray("http://example.com?x=1") << QByteArray("example.com?x=1") << QByteArray("/");
    QTest::newRow("query and fragment are sent")
        << QByteArray("http://h/p?q=1#f") << QByteArray("h") << QByteArray("/p?q=1#f");
    QTest::newRow("dotted address")
        << QByteArray("http://127.0.0.1/a/b/c") << QByteArray("127.0.0.1") << QByteArray("/a/b/c");
    // An empty host is no error at this point: the path is still found and a request is still
    // built.
    QTest::newRow("empty host") << QByteArray("http:///p") << QByteArray() << QByteArray("/p");
    QTest::newRow("no // at all") << QByteArray("example.com/p") << QByteArray("example.com")
                                  << QByteArray("/p");
}

void FetchParserTest::pageAddress() {
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, path);
    const HttpPageAddress page(address);
    QCOMPARE(page.Host(), host);
    QCOMPARE(page.Path(), path);
    // The Host line names the site on a server of many; the port only when it is not 80.
    QCOMPARE(page.Request(), std::optional<QByteArray>(
                                 "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n\n"));
    // A port handed to Request() is appended to the host as ":8080". The request line stays the
    // same.
    QCOMPARE(page.Request(8080), std::optional<QByteArray>("GET " + path + " HTTP/1.0\r\nHost: " +
                                                           host + ":8080\r\n\r\n\n"));
}

// Two things refuse a request: a CR or LF anywhere in the address, and a total length above 2048
// bytes. The length rows sit on both sides of that limit.
void FetchParserTest::requestIsRefused_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("refused");
    QTest::newRow("CR LF adds a header line")
        << QByteArray("http://h/p HTTP/1.0\r\nX-Injected: 1\r\n\r\nGET /other") << true;
    QTest::newRow("LF alone") << QByteArray("http://h/p\nHost: evil") << true;
    QTest::newRow("CR alone") << QByteArray("http://h/p\rX") << true;
    // A line end at the very end is refused too, not trimmed. Resolve() differs here: it strips
    // blanks and line ends from a location.
    QTest::newRow("line end at the end") << QByteArray("http://h/p\r\n") << true;
    // Here the first slash comes after the line end, so the CR LF falls into the host and would
    // reach the Host line instead of the request line.
    QTest::newRow("CR LF in the host adds a header line")
        << QByteArray("http://h\r\nX-Injected: 1/p") << true;
    QTest::newRow("LF alone in the host") << QByteArray("http://h\nX/p") << true;
    // "GET " + path + " HTTP/1.0\r\nHost: h\r\n\r\n\n" is 27 bytes more than the path.
    QTest::newRow("request of 2048 bytes")
        << QByteArray("http://h/" + QByteArray(2048 - 27 - 1, 'a')) << false;
    // The path is the slash and 2021 letters, 2022 bytes; with the other 27 that makes 2049, one
    // over the limit. The row before has one letter less and just fits.
    QTest::newRow("request of 2049 bytes")
        << QByteArray("http://h/" + QByteArray(2048 - 27, 'a')) << true;
    QTest::newRow("a host too long for the buffer")
        << QByteArray("http://" + QByteArray(5000, 'h') + "/p") << true;
}

void FetchParserTest::requestIsRefused() {
    QFETCH(QByteArray, address);
    QFETCH(bool, refused);
    // Building the address does not report a refusal; it shows only in the empty optional that
    // Request() returns.
    const std::optional<QByteArray> request = HttpPageAddress(address).Request();
    QCOMPARE(!request.has_value(), refused);
    if (request) {
        QVERIFY(request->size() <= HttpPageAddress::kMaxRequest);
        // The request line, the Host line and the empty line, nothing else.
        QCOMPARE(request->count('\n'), 4);
    }
}

// Locations are resolved against a base with directories and a query, so each row shows which
// parts of the base survive.
void FetchParserTest::resolve_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("resolved"); // empty: not followed
    const QByteArray base = "http://example.com/a/b/page.txt?x=1";
    QTest::newRow("absolute") << base << QByteArray("http://other/p")
                              << QByteArray("http://other/p");
    QTest::newRow("absolute in capitals")
        << base << QByteArray("HTTP://Other/P") << QByteArray("HTTP://Other/P");
    QTest::newRow("blanks and line end go")
        << base << QByteArray(" http://other/p\r\n") << QByteArray("http://other/p");
    QTest::newRow("path-absolute")
        << base << QByteArray("/moved.txt") << QByteArray("http://example.com/moved.txt");
    QTest::newRow("relative path")
        << base << QByteArray("other.txt") << QByteArray("http://example.com/a/b/other.txt");
    // The base directory is /a/b/, so the path is first /a/b/../c/./d.txt; ".." removes b and "."
    // vanishes, which leaves /a/c/d.txt.
    QTest::newRow("dot segments") << base << QByteArray("../c/./d.txt")
                                  << QByteArray("http://example.com/a/c/d.txt");
    // Two of the four ".." use up a and b; the surplus ones are dropped at the root instead of
    // failing.
    QTest::newRow("dot segments above the root")
        << base << QByteArray("../../../../x") << QByteArray("http://example.com/x");
    QTest::newRow("directory") << QByteArray("http://example.com/dir") << QByteArray("/dir/")
                               << QByteArray("http://example.com/dir/");
    // Two leading slashes name a new host, and only the scheme is taken from the base.
    QTest::newRow("network-path") << base << QByteArray("//mirror.example.net/p")
                                  << QByteArray("http://mirror.example.net/p");
    // The page's own path stays and the new query replaces ?x=1.
    QTest::newRow("query only") << base << QByteArray("?y=2")
                                << QByteArray("http://example.com/a/b/page.txt?y=2");
    QTest::newRow("relative with query")
        << base << QByteArray("q.txt?z") << QByteArray("http://example.com/a/b/q.txt?z");
    // A base without a path counts as "/", so the slash between host and name is supplied.
    QTest::newRow("from a page without path")
        << QByteArray("http://example.com") << QByteArray("p.txt")
        << QByteArray("http://example.com/p.txt");
    // Without a colon there is no scheme, so the @ is an ordinary character of a file name.
    QTest::newRow("a talk address is a relative reference")
        << base << QByteArray("bob@host") << QByteArray("http://example.com/a/b/bob@host");
    // From here on the location has a scheme other than http. It gives no address at all, whatever
    // the case of its letters.
    QTest::newRow("https") << base << QByteArray("https://example.com/p") << QByteArray();
    QTest::newRow("ftp") << base << QByteArray("ftp://example.com/p") << QByteArray();
    QTest::newRow("mailto") << base << QByteArray("mailto:bob@evil.example") << QByteArray();
    QTest::newRow("file") << base << QByteArray("file:///etc/passwd") << QByteArray();
    QTest::newRow("javascript in capitals")
        << base << QByteArray("JavaScript:alert(1)") << QByteArray();
}

void FetchParserTest::resolve() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, resolved);
    const std::optional<QByteArray> result = HttpPageAddress(base).Resolve(location);
    // An optional holding an empty array is not equal to nullopt, so the rows that are not
    // followed need a comparison of their own.
    if (resolved.isEmpty())
        QCOMPARE(result, std::nullopt);
    else
        QCOMPARE(result, std::optional<QByteArray>(resolved));
}

// Each row must give the same outcome, result and message however its bytes are cut, because
// splitReadsGiveTheSameResult runs this table too. A reply that depends on the cuts needs its own
// test, as the body beginning with a bare LF has.
void FetchParserTest::reply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("message");

    const QString none;
    // 200 and the body's first line.
    QTest::newRow("line ended by LF")
        << kOk + "bob@somehost\nsecond\n"
        << false << Outcome::Done << QByteArray("bob@somehost") << none;
    // Only the LF is taken off. The CR stays in the result, and whoever uses the line has to deal
    // with it.
    QTest::newRow("line ended by CR LF keeps its CR")
        << kOk + "bob@somehost\r\n"
        << false << Outcome::Done << QByteArray("bob@somehost\r") << none;
    QTest::newRow("line with directives")
        << kOk + "bob@somehost /tty:pts/1 /old\r\nmore\r\n"
        << false << Outcome::Done << QByteArray("bob@somehost /tty:pts/1 /old\r") << none;
    // A body line counts only once its LF has come; the close ends the fetch as Done with an empty
    // result.
    QTest::newRow("line without line end, then close")
        << kOk + "bob@somehost" << true << Outcome::Done << QByteArray() << none;
    // Same bytes, but open: the outcome is More and Result() shows the unfinished line held so
    // far.
    QTest::newRow("line without line end, still open")
        << kOk + "bob@somehost" << false << Outcome::More << QByteArray("bob@somehost") << none;
    QTest::newRow("empty body, close") << kOk << true << Outcome::Done << QByteArray() << none;
    // The line before the LF is "\r", one byte long, so it is not empty and is accepted as the
    // first line.
    QTest::newRow("body begins with CR LF") << kOk + "\r\nbob@somehost\r\n"
                                            << false << Outcome::Done << QByteArray("\r") << none;
    QTest::newRow("header lines ended by LF alone")
        << QByteArray("HTTP/1.0 200 OK\nServer: x\n\nbob@h\n") << false << Outcome::Done
        << QByteArray("bob@h") << none;
    QTest::newRow("no header lines") << QByteArray("HTTP/1.1 200 OK\r\n\r\nbob@h\n") << false
                                     << Outcome::Done << QByteArray("bob@h") << none;
    // The line without a colon is used up as the end of the header. It does not become body, so
    // the result is the line after it.
    QTest::newRow("a line without colon ends the header")
        << QByteArray("HTTP/1.0 200 OK\r\nnot a header\r\nbob@h\n") << false << Outcome::Done
        << QByteArray("bob@h") << none;
    QTest::newRow("huge Content-Length is only a header line")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nbob@h\n")
        << false << Outcome::Done << QByteArray("bob@h") << none;
    // The lengths are given because a plain literal would end at the NUL: seven bytes with the LF,
    // six in the result.
    QTest::newRow("NUL and high bytes travel")
        << kOk + QByteArray("b\0b@h\xe9\n", 7) << false << Outcome::Done
        << QByteArray("b\0b@h\xe9", 6) << none;
    QTest::newRow("first line of the longest kept")
        << kOk + QByteArray(HttpReplyParser::kMaxLine, 'a') + "\n"
        << false << Outcome::Done << QByteArray(HttpReplyParser::kMaxLine, 'a') << none;
    // One byte over the limit and the line is dropped. The line after it is not taken in its
    // place, so the result stays empty.
    QTest::newRow("first line too long is no line")
        << kOk + QByteArray(HttpReplyParser::kMaxLine + 1, 'a') + "\nbob@h\n"
        << true << Outcome::Done << QByteArray() << none;

    // Status lines.
    QTest::newRow("404") << QByteArray("HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\ngone\n") << false
                         << Outcome::Failed << QByteArray()
                         << kNotUnderstood + QStringLiteral("HTTP/1.0 404 Not Found");
    QTest::newRow("500 ended by LF")
        << QByteArray("HTTP/1.1 500 Oops\n") << false << Outcome::Failed << QByteArray()
        << kNotUnderstood + QStringLiteral("HTTP/1.1 500 Oops");
    // 303 gets the same treatment as 404 or 500. The Location line after it plays no part.
    QTest::newRow("303 is not followed")
        << QByteArray("HTTP/1.0 303 See Other\r\nLocation: /x\r\n") << false << Outcome::Failed
        << QByteArray() << kNotUnderstood + QStringLiteral("HTTP/1.0 303 See Other");
    // The line starts with HTTP, so it passes as a status line, but without a blank there is no
    // code to read. Hence this message and not the one for a non-HTTP server.
    QTest::newRow("no blank") << QByteArray("HTTP/1.0\r\n") << false << Outcome::Failed
                              << QByteArray() << kNotUnderstood + QStringLiteral("HTTP/1.0");
    // Only the first three digits are compared, so 2000 passes as 200.
    QTest::newRow("code of more digits starts with 200")
        << QByteArray("HTTP/1.0 2000 Odd\r\n\r\nbob@h\n") << false << Outcome::Done
        << QByteArray("bob@h") << none;
    QTest::newRow("not HTTP") << QByteArray("<html><body>bob@h</body></html>\n") << false
                              << Outcome::Failed << QByteArray() << kNotHttp;
    QTest::newRow("http in lower case") << QByteArray("http/1.0 200 OK\r\n") << false
                                        << Outcome::Failed << QByteArray() << kNotHttp;
    QTest::newRow("empty status line")
        << QByteArray("\r\n") << false << Outcome::Failed << QByteArray() << kNotHttp;
    // No line end is ever sent: the parser gives up as soon as the line is over the limit instead
    // of waiting for the LF.
    QTest::newRow("status line too long")
        << QByteArray("HTTP/1.0 200 " + QByteArray(HttpReplyParser::kMaxLine, 'x')) << false
        << Outcome::Failed << QByteArray() << kNotHttp;
    QTest::newRow("header line too long")
        << QByteArray("HTTP/1.0 200 OK\r\nX: " + QByteArray(HttpReplyParser::kMaxLine, 'x'))
        << false << Outcome::Failed << QByteArray() << kNotHttp;

    // Moved pages.
    QTest::newRow("302 absolute Location keeps blank and line end")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: http://other/page.txt\r\n\r\n") << false
        << Outcome::Done << QByteArray(" http://other/page.txt\r\n") << none;
    // Done is reached on the Location line itself, without waiting for the empty line that ends
    // the header. Header lines before it are skipped.
    QTest::newRow("301 Location without blank")
        << QByteArray("HTTP/1.0 301 Moved\r\nServer: x\r\nLocation:HTTP://Other/\n") << false
        << Outcome::Done << QByteArray("HTTP://Other/\n") << none;
    // A location without a scheme is resolved against kPage, and the result is then a full address
    // without blank or line end.
    QTest::newRow("302 path-absolute Location")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: /moved/page.txt\r\n\r\n") << false
        << Outcome::Done << QByteArray("http://127.0.0.1/moved/page.txt") << none;
    QTest::newRow("302 relative Location")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: other.txt\r\n\r\n") << false << Outcome::Done
        << QByteArray("http://127.0.0.1/dir/other.txt") << none;
    QTest::newRow("302 to https is not followed")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: https://secure/p\r\n\r\n") << false
        << Outcome::Failed << QByteArray() << NotFollowed("https://secure/p");
    QTest::newRow("302 to mailto is not followed")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: mailto:bob@evil.example\r\n\r\n") << false
        << Outcome::Failed << QByteArray() << NotFollowed("mailto:bob@evil.example");
    // A location of nothing but blanks counts as missing, not as a reference to the page itself.
    QTest::newRow("302 empty Location") << QByteArray("HTTP/1.0 302 Found\r\nLocation: \r\n\r\n")
                                        << false << Outcome::Failed << QByteArray() << kNoLocation;
    // The header name is compared with its exact case; any other spelling is skipped like an
    // unrelated header line, and the redirect then ends without a location.
    QTest::newRow("302 location in lower case is not recognised")
        << QByteArray("HTTP/1.0 302 Found\r\nlocation: http://other/\r\n\r\n") << false
        << Outcome::Failed << QByteArray() << kNoLocation;
    QTest::newRow("302 LOCATION in capitals is not recognised")
        << QByteArray("HTTP/1.0 302 Found\r\nLOCATION: http://other/\r\n\r\n") << false
        << Outcome::Failed << QByteArray() << kNoLocation;
    // The empty line ends the search for a location, so the parser fails there and the body is not
    // looked at.
    QTest::newRow("302 without Location and a body")
        << QByteArray("HTTP/1.0 302 Found\r\nServer: x\r\n\r\nline one\r\nline two\r\n") << false
        << Outcome::Failed << QByteArray() << kNoLocation;
    // Cutting the last two bytes removes the CR LF of the empty line, which puts the Location line
    // inside the header.
    QTest::newRow("Location in a 200 is only a header")
        << kOk.left(kOk.size() - 2) + "Location: http://other/\r\n\r\nbob@h\n"
        << false << Outcome::Done << QByteArray("bob@h") << none;

    // Closed early: whatever the buffer holds.
    QTest::newRow("nothing, close")
        << QByteArray() << true << Outcome::Done << QByteArray() << none;
    // A close before the first line end gives Done with the raw bytes as result, so Done alone
    // does not tell that a page was read.
    QTest::newRow("status line cut off")
        << QByteArray("HTT") << true << Outcome::Done << QByteArray("HTT") << none;
    // Finished lines have left the buffer. Only the unfinished one is held at the close.
    QTest::newRow("header line cut off") << QByteArray("HTTP/1.0 200 OK\r\nContent-Ty") << true
                                         << Outcome::Done << QByteArray("Content-Ty") << none;
    // A Location line is examined only when its LF arrives, so the cut-off line comes back raw,
    // with the header name still in front.
    QTest::newRow("moved header cut off")
        << QByteArray("HTTP/1.0 302 Found\r\nLocation: http://ot") << true << Outcome::Done
        << QByteArray("Location: http://ot") << none;
    // Failed is final: the close does not turn it into Done as it does for the unfinished replies
    // above.
    QTest::newRow("close after failure stays failed")
        << QByteArray("HTTP/1.0 404 Not Found\r\n") << true << Outcome::Failed << QByteArray()
        << kNotUnderstood + QStringLiteral("HTTP/1.0 404 Not Found");
}

void FetchParserTest::reply() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);
    QFETCH(Outcome, outcome);
    QFETCH(QByteArray, result);
    QFETCH(QString, message);
    // The whole reply in a single Feed is the plain case; splitReadsGiveTheSameResult repeats the
    // rows with cuts.
    const Fed fed = FeedInPieces(reply, {}, closes);
    QCOMPARE(fed.outcome, outcome);
    QCOMPARE(fed.result, result);
    QCOMPARE(fed.message, message);
}

void FetchParserTest::splitReadsGiveTheSameResult() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);
    QFETCH(Outcome, outcome);
    QFETCH(QByteArray, result);
    QFETCH(QString, message);
    // Every cut into two pieces (a sample of them for the long replies), and one byte at a time.
    const qsizetype step = reply.size() > 200 ? 97 : 1;
    // The range includes 0 and the full size, so an empty piece comes once before and once after
    // the reply. For a reply of 250 bytes the cuts are 0, 97 and 194, which keeps the long rows
    // from being parsed thousands of times.
    for (qsizetype cut = 0; cut <= reply.size(); cut += step) {
        const Fed fed = FeedInPieces(reply, {cut}, closes);
        // One combined check with a message, because a failing comparison by itself would not say
        // at which cut it happened.
        QVERIFY2(fed.outcome == outcome && fed.result == result && fed.message == message,
                 qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    // Cuts from 1 to size - 1 give pieces of one byte each: for three bytes the cuts are 1 and 2,
    // and FeedInPieces adds the end, 3. An empty reply gets no cuts and is fed as one empty piece.
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < reply.size(); ++i)
        everyByte.append(i);
    const Fed fed = FeedInPieces(reply, everyByte, closes);
    QCOMPARE(fed.outcome, outcome);
    QCOMPARE(fed.result, result);
    QCOMPARE(fed.message, message);
}

// Here the result does depend on how the bytes arrive, so these cases stay out of reply_data,
// whose rows must survive any cut.
void FetchParserTest::bodyBeginningWithAnEmptyLineDiscardsItsPiece() {
    // Arriving with the header, the whole piece goes: the page yields nothing.
    QCOMPARE(FeedInPieces(kOk + "\nbob@h\n", {}, true).result, QByteArray());
    // While the connection is open the parser still waits for a first line, although a complete
    // one was in the discarded piece.
    QCOMPARE(FeedInPieces(kOk + "\nbob@h\n", {}, false).outcome, Outcome::More);
    // Arriving on its own, only the empty line goes, and the next piece is read afresh.
    const Fed apart = FeedInPieces(kOk + "\nbob@h\n", {kOk.size() + 1}, false);
    // The cut lies just behind the bare LF: the first piece is the header and that LF, the second
    // is "bob@h\n", which is then taken as the first line.
    QCOMPARE(apart.outcome, Outcome::Done);
    QCOMPARE(apart.result, QByteArray("bob@h"));
}

// Feeds one line at a time, so that the status text and the state can be checked after every step.
void FetchParserTest::statusTextsFollowTheReply() {
    HttpReplyParser ok{HttpPageAddress(kPage)};
    QCOMPARE(ok.Status(), QString());
    QCOMPARE(ok.state(), HttpReplyParser::kStatusLine);
    ok.Feed("HTTP/1.0 200 OK\r\n");
    QCOMPARE(ok.Status(), QStringLiteral("Parsing document information from server..."));
    QCOMPARE(ok.state(), HttpReplyParser::kHeader);
    // A header line changes the text but not the state; the empty line fed next is what moves the
    // parser on to the body.
    ok.Feed("Server: x\r\n");
    QCOMPARE(ok.Status(), QStringLiteral("Getting document information from server..."));
    ok.Feed("\r\n");
    QCOMPARE(ok.state(), HttpReplyParser::kBody);

    // A 301 takes a different branch: its header is searched for a location, and the empty line
    // leads to kFailed instead of kBody when none was found.
    HttpReplyParser moved{HttpPageAddress(kPage)};
    moved.Feed("HTTP/1.0 301 Moved\r\n");
    QCOMPARE(moved.Status(), QStringLiteral("Obtaining new document location from server..."));
    QCOMPARE(moved.state(), HttpReplyParser::kMovedHeader);
    moved.Feed("Date: today\r\n");
    QCOMPARE(moved.Status(), QStringLiteral("Getting document information from server..."));
    moved.Feed("\r\n");
    QCOMPARE(moved.state(), HttpReplyParser::kFailed);
}

// Done and Failed are both final. Later bytes and the close change neither the outcome nor the
// result, so a caller may go on feeding what is still arriving.
void FetchParserTest::nothingCountsAfterTheEnd() {
    HttpReplyParser done{HttpPageAddress(kPage)};
    QCOMPARE(done.Feed(kOk + "bob@h\n"), Outcome::Done);
    QCOMPARE(done.Feed("HTTP/1.0 404 Not Found\r\n"), Outcome::Done);
    QCOMPARE(done.Closed(), Outcome::Done);
    QCOMPARE(done.Result(), QByteArray("bob@h"));

    HttpReplyParser failed{HttpPageAddress(kPage)};
    QCOMPARE(failed.Feed("HTTP/1.0 404 Not Found\r\n"), Outcome::Failed);
    // Even a complete good reply cannot revive a parser that has failed, and its result stays
    // empty.
    QCOMPARE(failed.Feed(kOk + "bob@h\n"), Outcome::Failed);
    QCOMPARE(failed.Closed(), Outcome::Failed);
    QCOMPARE(failed.Result(), QByteArray());
    QCOMPARE(failed.state(), HttpReplyParser::kFailed);
}

// Each row brings the parser into one state and then floods it there. The start bytes choose the
// state, the filler is the byte repeated.
void FetchParserTest::linesAreBoundedWhateverTheServerSends_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<char>("filler");
    QTest::newRow("status line") << QByteArray("HTTP/1.0 200 ") << 'x';
    QTest::newRow("header line") << QByteArray("HTTP/1.0 200 OK\r\nX-Long: ") << 'x';
    QTest::newRow("moved header line") << QByteArray("HTTP/1.0 302 Found\r\nLocation: /") << 'x';
    QTest::newRow("body") << kOk << 'x';
    // Every piece begins with an empty line and is discarded, so the parser never gets a first
    // line and has to cope without piling up the bytes.
    QTest::newRow("body of empty lines") << kOk << '\n';
    // The colon is a mark, not a filler: the test sends whole short header lines instead when it
    // sees it.
    QTest::newRow("endless header lines") << QByteArray("HTTP/1.0 200 OK\r\n") << ':';
}

void FetchParserTest::linesAreBoundedWhateverTheServerSends() {
    QFETCH(QByteArray, start);
    QFETCH(char, filler);
    HttpReplyParser parser{HttpPageAddress(kPage)};
    parser.Feed(start);
    const QByteArray chunk(4096, filler);
    QByteArray headerLines;
    for (int i = 0; i < 1000; ++i)
        headerLines += "X: y\r\n";
    // 4 MB in all.
    for (int i = 0; i < 1024; ++i) {
        // Only the first 4096 of the 6000 bytes are sent: 682 lines of 6 bytes make 4092, and the
        // last 4 are "X: y" without a line end. The next chunk joins on as "X: yX: y\r\n", which
        // still has a colon, so the header does not end.
        parser.Feed(filler == ':' ? QByteArrayView(headerLines).first(4096)
                                  : QByteArrayView(chunk));
        // Checked after every chunk, not just at the end, so a buffer that grows and is emptied
        // later would still be noticed. The bound is one line of full length plus one body piece.
        QVERIFY(parser.Held() <= HttpReplyParser::kMaxLine + HttpReplyParser::kBodyPiece);
    }
    // A close must settle the matter in every state, either as Done or as Failed; More would leave
    // a caller waiting for bytes that cannot come.
    QVERIFY(parser.Closed() != Outcome::More);
    QVERIFY(parser.Result().size() <= HttpReplyParser::kMaxLine);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(FetchParserTest)
#include "tst_fetchparser.moc"
