/*
 * Converts the 64-byte block between wire bytes and fields, using the same fixed offsets in both
 * directions. LocalPeerParamsBytes fills an outgoing block and DecodePeerParams splits a received
 * one, both through the big-endian helpers; IsKestrovaPeer then judges the decoded version and
 * marker.
 */
#include "talk/peerparams.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

void PutBigEndian16(QByteArray& bytes, int offset, uint16_t value) {
    qToBigEndian(value, bytes.data() + offset);
}

uint16_t BigEndian16(const uint8_t* block, int offset) {
    return qFromBigEndian<uint16_t>(block + offset);
}

} // namespace

QByteArray LocalPeerParamsBytes() {
    QByteArray bytes(kPeerParamsSize, '\0');
    bytes[0] = char(25);
    bytes[1] = char(80);
    bytes[2] = char(27);
    bytes[3] = char(0);
    PutBigEndian16(bytes, 4, kKestrovaPeerVersion);
    PutBigEndian16(bytes, 6, kKestrovaPeerMarker);
    PutBigEndian16(bytes, 8, 0);
    PutBigEndian16(bytes, 10, 0);
    PutBigEndian16(bytes, 12, 25);
    PutBigEndian16(bytes, 14, 80);
    // Offsets 16..63 stay zero: our identity is 0.
    return bytes;
}

PeerParams DecodePeerParams(QByteArrayView bytes64) {
    uint8_t block[kPeerParamsSize] = {};
    // The copy into a zeroed local block keeps the fixed offsets below in range for any input
    // length: a view of 6 bytes still gives its version, and the marker reads as 0.
    std::memcpy(block, bytes64.data(),
                size_t(std::min<qsizetype>(bytes64.size(), kPeerParamsSize)));

    PeerParams params;
    std::memcpy(params.head.data(), block + 0, params.head.size());
    params.version = BigEndian16(block, 4);
    params.marker = BigEndian16(block, 6);
    params.unused8 = BigEndian16(block, 8);
    params.unused10 = BigEndian16(block, 10);
    std::memcpy(params.sizes.data(), block + 12, params.sizes.size());
    std::memcpy(params.identity.data(), block + 16, params.identity.size());
    std::memcpy(params.rest.data(), block + 20, params.rest.size());
    return params;
}

bool IsKestrovaPeer(const PeerParams& params) {
    // A later version still counts but the marker must match exactly: version 4 with marker 123
    // passes, version 3 with marker 0 does not.
    return params.version >= kKestrovaPeerVersion && params.marker == kKestrovaPeerMarker;
}
