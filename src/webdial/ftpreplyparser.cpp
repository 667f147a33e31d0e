#include "webdial/ftpreplyparser.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Three decimal digits as a number, or -1.
int ThreeDigits(const char* p) {
    if (!IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2]))
        return -1;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

} // namespace

void CFtpReplyParser::Restart() {
    reply.code = 0;
    reply.text.clear();
    reply.truncated = false;
    reply.tooLong = false;
    length = 0;
    std::memset(tail, 0, sizeof tail);
    complete = false;
}

bool CFtpReplyParser::Feed(char byte) {
    if (complete)
        Restart();
    if (reply.text.capacity() < kReplyBufferSize)
        reply.text.reserve(kReplyBufferSize);

    if (reply.text.size() < kReplyBufferSize)
        reply.text.append(byte);
    else
        reply.truncated = true;
    std::memmove(tail, tail + 1, sizeof tail - 1);
    tail[sizeof tail - 1] = byte;
    ++length;

    if (length == 4) {
        // The text holds at least these four bytes: the buffer is larger.
        const int code = ThreeDigits(reply.text.constData());
        if (code > 0)
            reply.code = byte == '-' ? -code : code;
    } else if (reply.code < 0 && byte == ' ' && tail[0] == '\n' &&
               ThreeDigits(tail + 1) == -reply.code) {
        // The last line of the multi-line reply has begun.
        reply.code = -reply.code;
    }

    // A line that cannot start a reply (no three digits, or too short for a code) ends at
    // its line feed as a reply of code 0, so that garbage is reported instead of piling up
    // in front of the next reply.
    if (byte == '\n' && reply.code >= 0) {
        complete = true;
        return true;
    }
    if (length >= kMaxReplyLength) {
        reply.tooLong = true;
        reply.code = std::abs(reply.code);
        complete = true;
        return true;
    }
    return false;
}

QList<FtpReply> CFtpReplyParser::FeedAll(QByteArrayView bytes) {
    QList<FtpReply> replies;
    for (char byte : bytes) {
        if (Feed(byte))
            replies.append(reply);
    }
    return replies;
}

std::optional<FtpPassiveAddress> ParsePassiveReply(QByteArrayView text) {
    qsizetype at = text.indexOf('(');
    qsizetype end = text.size();
    if (at >= 0) {
        ++at;
        const qsizetype close = text.sliced(at).indexOf(')');
        if (close < 0)
            return std::nullopt;
        end = at + close;
    } else {
        at = text.size() > 4 ? 4 : text.size();
        while (at < end && !IsDigit(text[at]))
            ++at;
    }

    int numbers[6];
    for (int i = 0; i < 6; ++i) {
        while (at < end && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        int value = 0;
        int digits = 0;
        while (at < end && IsDigit(text[at]) && digits < 4) {
            value = value * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0 || value > 255)
            return std::nullopt;
        numbers[i] = value;
        if (i < 5) {
            while (at < end && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            if (at >= end || text[at] != ',')
                return std::nullopt;
            ++at;
        }
    }
    FtpPassiveAddress address;
    for (int i = 0; i < 4; ++i)
        address.host.append(char(numbers[i]));
    address.port = quint16(numbers[4] * 256 + numbers[5]);
    if (address.port == 0)
        return std::nullopt;
    return address;
}
