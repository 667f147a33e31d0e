#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// One complete server reply: its code (0 when the line did not start with three digits) and
// its text, every line of a multi-line reply included, cut to the reply buffer's size.
struct FtpReply {
    int code = 0;
    QByteArray text;
    bool truncated = false; // the reply was longer than the text kept
    // The reply went on past kMaxReplyLength without ending: it ends there, and the bytes
    // after it start the next reply. code is then positive, the first line's.
    bool tooLong = false;
};

// Splits the control connection's bytes into replies, one byte at a time, so that replies may
// arrive split across reads or several in one read. A multi-line reply ("220-" ... "220 ")
// is one reply, complete after its last line. Memory is bounded: a reply longer than the
// buffer keeps its first kReplyBufferSize bytes and is still recognised by its end, up to
// kMaxReplyLength: a server that sends continuation lines without end ends its reply there.
class CFtpReplyParser {
public:
    static constexpr int kReplyBufferSize = 512;
    static constexpr qint64 kMaxReplyLength = 64 * 1024;

    // Takes one byte; true when it completed a reply, which Reply() then holds until the
    // next byte is fed.
    bool Feed(char byte);
    const FtpReply& Reply() const { return reply; }

    // Feeds all bytes and returns the replies they completed (tests and the fuzzer).
    QList<FtpReply> FeedAll(QByteArrayView bytes);

    // The code of the reply being read: 0 while unknown, negative inside a multi-line reply.
    int PendingCode() const { return complete ? 0 : reply.code; }
    // Bytes of the reply being read so far (not bounded by the buffer).
    qint64 PendingLength() const { return complete ? 0 : length; }

private:
    void Restart();

    FtpReply reply;
    qint64 length = 0;
    char tail[5] = {}; // the last five bytes, for the end of a multi-line reply
    bool complete = false;
};

// The data address of a passive reply (227): the six numbers h1,h2,h3,h4,p1,p2 after the
// first "(" up to the next ")", or, without a parenthesis, the first six comma-separated
// numbers after the code. Each must be 0 to 255 and the port not 0.
struct FtpPassiveAddress {
    QByteArray host; // four bytes, network order
    quint16 port = 0;
};
std::optional<FtpPassiveAddress> ParsePassiveReply(QByteArrayView text);
