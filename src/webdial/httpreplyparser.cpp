#include "webdial/httpreplyparser.h"

#include "platform/latin1.h"

namespace {

const char kNotHttp[] = "The server does not appear to be using a standard http protocol because "
                        "it did not return a valid header";
const char kNotUnderstood[] = "Unable to understand the following information:\r\n";
const char kNoLocation[] = "The Server reported that the given page has moved, but it did not "
                           "report the new location.";

// A line as shown in a message: without its line end.
QByteArray WithoutLineEnd(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

HttpReplyParser::HttpReplyParser(HttpPageAddress page) : page(std::move(page)) {}

HttpReplyParser::Outcome HttpReplyParser::Feed(QByteArrayView data) {
    qsizetype at = 0;
    while (ended == Outcome::More && at < data.size()) {
        if (current == kBody) {
            const qsizetype size = std::min(kBodyPiece, data.size() - at);
            Body(data.sliced(at, size));
            at += size;
            continue;
        }
        // The header is read one byte at a time, so that the body starts where it ends.
        const char byte = data[at++];
        buffer.append(byte);
        if (++headerBytes > kMaxHeader)
            Fail(QString::fromLatin1(kNotHttp));
        else if (byte == '\n')
            Line();
        else if (buffer.size() >= kMaxLine)
            Fail(QString::fromLatin1(kNotHttp));
    }
    return ended;
}

HttpReplyParser::Outcome HttpReplyParser::Closed() {
    if (ended != Outcome::More)
        return ended;
    // A first body line cut off is no line: the result is empty, as for a body without one.
    if (current == kBody)
        buffer.clear();
    ended = Outcome::Done;
    return ended;
}

HttpReplyParser::Outcome HttpReplyParser::Line() {
    if (current == kStatusLine)
        return StatusLine();
    if (buffer.contains(':')) {
        if (current == kMovedHeader && buffer.startsWith("Location:"))
            return Location();
        buffer.clear();
        status = QStringLiteral("Getting document information from server...");
        return Outcome::More;
    }
    if (current == kMovedHeader)
        return Fail(QString::fromLatin1(kNoLocation));
    buffer.clear();
    current = kBody;
    return Outcome::More;
}

HttpReplyParser::Outcome HttpReplyParser::StatusLine() {
    if (!buffer.startsWith("HTTP"))
        return Fail(QString::fromLatin1(kNotHttp));
    const qsizetype blank = buffer.indexOf(' ');
    const QByteArray code = blank < 0 ? QByteArray() : buffer.mid(blank + 1, 3);
    if (code == "200") {
        buffer.clear();
        status = QStringLiteral("Parsing document information from server...");
        current = kHeader;
        return Outcome::More;
    }
    if (code == "301" || code == "302") {
        buffer.clear();
        status = QStringLiteral("Obtaining new document location from server...");
        current = kMovedHeader;
        return Outcome::More;
    }
    return Fail(QString::fromLatin1(kNotUnderstood) + BytesToText(WithoutLineEnd(buffer)));
}

HttpReplyParser::Outcome HttpReplyParser::Location() {
    // The value keeps its leading blank and line end; address resolution trims them.
    const QByteArray value = buffer.mid(buffer.indexOf(':') + 1);
    const QByteArray location = value.trimmed();
    if (location.isEmpty())
        return Fail(QString::fromLatin1(kNoLocation));
    if (HttpPageAddress::IsHttpAddress(location))
        return Succeed(value);
    const std::optional<QByteArray> resolved = page.Resolve(location);
    if (!resolved) {
        return Fail(QStringLiteral("The Server reported that the given page has moved to ") +
                    BytesToText(location) +
                    QStringLiteral(", which is not an http:// address; it was not followed."));
    }
    return Succeed(*resolved);
}

HttpReplyParser::Outcome HttpReplyParser::Body(QByteArrayView piece) {
    if (bodyTooLong)
        return Outcome::More;
    buffer.append(piece);
    const qsizetype lineFeed = buffer.indexOf('\n');
    if (lineFeed > 0 && lineFeed <= kMaxLine)
        return Succeed(buffer.left(lineFeed));
    if (lineFeed == 0) {
        // A body that begins with an empty line: the piece that holds it is discarded.
        buffer.clear();
    } else if (lineFeed > kMaxLine || buffer.size() > kMaxLine) {
        // No address is that long; the rest of the body is ignored.
        buffer.clear();
        bodyTooLong = true;
    }
    return Outcome::More;
}

HttpReplyParser::Outcome HttpReplyParser::Fail(const QString& why) {
    current = kFailed;
    message = why;
    buffer.clear();
    ended = Outcome::Failed;
    return ended;
}

HttpReplyParser::Outcome HttpReplyParser::Succeed(QByteArray result) {
    buffer = std::move(result);
    ended = Outcome::Done;
    return ended;
}
