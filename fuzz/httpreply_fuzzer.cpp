// Feeds arbitrary bytes to the address page fetch as a server's reply, cut into pieces of
// varying size, and checks that what it keeps stays bounded (the header block included), that
// it ends at most once with a message exactly when it fails, and that nothing after the end
// changes it. The same bytes are also read as a page address and as a Location value.
#include "webdial/httppageaddress.h"
#include "webdial/httpreplyparser.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckAddress(QByteArrayView bytes) {
    const HttpPageAddress page(bytes.toByteArray());
    if (const std::optional<QByteArray> request = page.Request()) {
        Check(request->size() <= HttpPageAddress::kMaxRequest);
        // The request line, the Host line, the empty line and the extra line feed.
        Check(request->count('\n') == 4 && request->count('\r') == 3);
        Check(request->startsWith("GET /") && request->contains(" HTTP/1.0\r\nHost: ") &&
              request->endsWith("\r\n\r\n\n"));
    }
    if (const std::optional<QByteArray> resolved = page.Resolve(bytes))
        Check(HttpPageAddress::IsHttpAddress(*resolved));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const bool closes = data[0] & 1;
    const qsizetype pieceBase = 1 + (data[0] >> 1);
    const uint8_t stride = data[1];
    const QByteArrayView reply(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    CheckAddress(reply.first(std::min<qsizetype>(reply.size(), 4096)));

    HttpReplyParser parser{HttpPageAddress(QByteArray("http://127.0.0.1/dir/page.txt"))};
    using Outcome = HttpReplyParser::Outcome;
    Outcome outcome = Outcome::More;
    QByteArray endResult;
    Outcome endOutcome = Outcome::More;
    qsizetype at = 0;
    int round = 0;
    while (at < reply.size()) {
        const qsizetype piece =
            std::min<qsizetype>(reply.size() - at, pieceBase + (stride * ++round) % 97);
        outcome = parser.Feed(reply.sliced(at, piece));
        at += piece;
        Check(parser.Held() <= HttpReplyParser::kMaxLine + HttpReplyParser::kBodyPiece);
        // No header block goes on beyond its bound.
        const HttpReplyParser::State state = parser.state();
        if (outcome == Outcome::More && state != HttpReplyParser::kBody)
            Check(at <= HttpReplyParser::kMaxHeader);
        if (endOutcome != Outcome::More) {
            Check(outcome == endOutcome && parser.Result() == endResult);
        } else if (outcome != Outcome::More) {
            endOutcome = outcome;
            endResult = parser.Result();
        }
    }
    if (closes) {
        outcome = parser.Closed();
        Check(outcome != Outcome::More);
        if (endOutcome != Outcome::More)
            Check(outcome == endOutcome && parser.Result() == endResult);
    }
    Check((outcome == Outcome::Failed) == !parser.Message().isEmpty());
    Check((outcome == Outcome::Failed) == (parser.state() == HttpReplyParser::kFailed));
    if (outcome == Outcome::Failed)
        Check(parser.Result().isEmpty());
    if (outcome == Outcome::Done)
        Check(parser.Result().size() <= HttpReplyParser::kMaxLine + 64);
    return 0;
}
