// Feeds arbitrary bytes, as an FTP server's control connection would send them, through the
// reply decoder: cut into chunks, compared with a line-based model of the reply rules (a
// reply ends at its line end, or at its length bound) on an unbounded buffer, and each reply
// through the passive-reply reader.
//
// Input: a chunking seed (0: one byte at a time), then the bytes.
#include "webdial/ftpreplyparser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

struct ModelReply {
    int code;
    std::string text;
    bool tooLong = false;
};

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The reply rules, reply by reply on the whole input. A reply that has not ended within
// kMaxReplyLength bytes ends there, too long, with its first line's code.
std::vector<ModelReply> Model(const std::string& bytes) {
    constexpr size_t kMax = size_t(CFtpReplyParser::kMaxReplyLength);
    std::vector<ModelReply> replies;
    size_t start = 0;
    while (start < bytes.size()) {
        const bool coded = bytes.size() >= start + 4 && Digit(bytes[start]) &&
                           Digit(bytes[start + 1]) && Digit(bytes[start + 2]);
        const int firstCode = coded ? (bytes[start] - '0') * 100 + (bytes[start + 1] - '0') * 10 +
                                          (bytes[start + 2] - '0')
                                    : 0;
        size_t end = std::string::npos;
        const size_t firstEnd = bytes.find('\n', start);
        if (firstEnd != std::string::npos) {
            int code = 0;
            end = firstEnd;
            if (firstEnd >= start + 3 && coded) {
                code = firstCode;
                if (code > 0 && firstEnd > start + 3 && bytes[start + 3] == '-') {
                    const std::string marker = "\n" + bytes.substr(start, 3) + " ";
                    const size_t last = bytes.find(marker, start);
                    end = last == std::string::npos ? last : bytes.find('\n', last + 5);
                }
            }
            if (end != std::string::npos && end + 1 - start <= kMax) {
                replies.push_back({code, bytes.substr(start, end + 1 - start)});
                start = end + 1;
                continue;
            }
        }
        if (bytes.size() - start < kMax)
            break; // not ended yet
        replies.push_back({firstCode, bytes.substr(start, kMax), true});
        start += kMax;
    }
    return replies;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    CFtpReplyParser parser;
    QList<FtpReply> got;
    size_t at = 0;
    unsigned step = seed;
    while (at < bytes.size()) {
        const size_t length = seed == 0 ? 1 : 1 + step % 97;
        step = step * 1103515245u + 12345u;
        got += parser.FeedAll(QByteArrayView(bytes.data() + at, qMin(length, bytes.size() - at)));
        at += length;
    }
    Check(parser.Reply().text.size() <= CFtpReplyParser::kReplyBufferSize);
    Check(parser.PendingLength() < CFtpReplyParser::kMaxReplyLength);

    const std::vector<ModelReply> expected = Model(bytes);
    Check(size_t(got.size()) == expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const FtpReply& reply = got[qsizetype(i)];
        const std::string& text = expected[i].text;
        Check(reply.code == expected[i].code);
        Check(reply.tooLong == expected[i].tooLong);
        Check(reply.truncated == (text.size() > size_t(CFtpReplyParser::kReplyBufferSize)));
        Check(reply.text ==
              QByteArray::fromStdString(text.substr(0, CFtpReplyParser::kReplyBufferSize)));
        if (const auto passive = ParsePassiveReply(reply.text)) {
            Check(passive->host.size() == 4);
            Check(passive->port != 0);
        }
    }
    return 0;
}
