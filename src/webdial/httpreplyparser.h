#pragma once

#include "webdial/httppageaddress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

// Reads the server's reply to an address page request, fed the bytes as they arrive. The
// result is the first line of the body, or, when the page has moved (301, 302), the address
// of its "Location:" line. Every line kept is bounded, whatever the server sends.
class HttpReplyParser {
public:
    enum State : int32_t {
        kStatusLine = 0,
        kHeader = 2,
        kBody = 3,
        kFailed = 4,
        kMovedHeader = 5,
    };
    enum class Outcome { More, Done, Failed };

    // Body data is examined in pieces of this size, as the socket reads it.
    static constexpr qsizetype kBodyPiece = 512;
    // Longest header line, and longest first body line, that is kept.
    static constexpr qsizetype kMaxLine = 8192;
    // Longest header block (status line, header lines and the empty line that ends them): a
    // server that sends header lines without end fails there.
    static constexpr qsizetype kMaxHeader = 64 * 1024;

    explicit HttpReplyParser(HttpPageAddress page);

    // Takes the next bytes. Done: Result() holds the line. Failed: Message() tells why. After
    // either, further data is discarded and the same outcome returned.
    Outcome Feed(QByteArrayView data);
    // The server closed the connection (cleanly or by reset). Unless the reply had failed, the
    // fetch ends with what has been read: nothing after a body without a line end, the part
    // received of a header line cut off.
    Outcome Closed();

    State state() const { return current; }
    // The progress text for the status control.
    const QString& Status() const { return status; }
    const QByteArray& Result() const { return buffer; }
    const QString& Message() const { return message; }
    // Bytes held for the line being read; never more than kMaxLine plus one piece.
    qsizetype Held() const { return buffer.size(); }

private:
    Outcome Line();
    Outcome StatusLine();
    Outcome Location();
    Outcome Body(QByteArrayView piece);
    Outcome Fail(const QString& why);
    Outcome Succeed(QByteArray result);

    HttpPageAddress page;
    State current = kStatusLine;
    Outcome ended = Outcome::More;
    QByteArray buffer;
    QString status;
    QString message;
    bool bodyTooLong = false;
    qsizetype headerBytes = 0;
};
