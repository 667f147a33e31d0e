#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

constexpr int kPeerParamsSize = 64;
constexpr uint16_t kKestrovaPeerVersion = 3;
constexpr uint16_t kKestrovaPeerMarker = 123;

// The 64-byte parameter block that multi-party peers exchange after the editing characters.
// The 16-bit values at offsets 4, 6, 8 and 10 are held in host order; everything else is kept
// exactly as received.
struct PeerParams {
    std::array<uint8_t, 4> head{};     // offsets 0..3
    uint16_t version = 0;              // offset 4
    uint16_t marker = 0;               // offset 6
    uint16_t unused8 = 0;              // offset 8
    uint16_t unused10 = 0;             // offset 10
    std::array<uint8_t, 4> sizes{};    // offsets 12..15, two big-endian values, not used
    std::array<uint8_t, 4> identity{}; // offset 16: carried unchanged in version 3 party packets
    std::array<uint8_t, 44> rest{};    // offsets 20..63
};

// The block this program sends: version 3, marker 123, identity 0.
QByteArray LocalPeerParamsBytes();

// Decodes a received block. Expects 64 bytes; bytes beyond them are ignored and missing ones
// read as zero, so a short view never reads past its end.
PeerParams DecodePeerParams(QByteArrayView bytes64);

// The peer is another instance of this program.
bool IsKestrovaPeer(const PeerParams& params);
