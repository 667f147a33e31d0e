#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

// The party packets of the multi-party extension, by which the members of a conversation tell
// each other about newcomers: export, import and accept, in the layout of version 3 peers
// (92 bytes, with the party's identity number) and of version 2 peers (78 bytes, the party's
// host as text).

constexpr uint8_t kExportCode = 101;
constexpr uint8_t kImportCode = 102;
constexpr uint8_t kAcceptCode = 103;
constexpr uint8_t kExportV2Code = 130;
constexpr uint8_t kImportV2Code = 131;
constexpr uint8_t kAcceptV2Code = 132;
// A version 2 peer's code is the version 3 code plus this.
constexpr uint8_t kV2CodeOffset = kExportV2Code - kExportCode;

constexpr int kV3PartyPacketSize = 92;
constexpr int kV2PartyPacketSize = 78;
constexpr int kPartyNameLength = 11;
constexpr int kPartyHostLength = 63;

using PartyIdentity = std::array<uint8_t, 4>;

// A received party packet. Texts end at their first NUL and are cut to their longest length,
// so a field that is not terminated never yields more than the layout allows.
struct PartyPacket {
    uint8_t code = 0;
    QByteArray address;       // version 3: 4 bytes, network order; version 2: empty
    PartyIdentity identity{}; // version 3: as the party sent it in its parameter block
    QByteArray name;          // at most 11 bytes
    QByteArray host;          // at most 63 bytes
};

// code, 3 zero bytes, address (4 bytes, network order), identity, the name in 12 bytes, 4 zero
// bytes, the host in 64 bytes. Longer texts are cut; a missing address is sent as zero.
QByteArray EncodeV3PartyPacket(uint8_t code, QByteArrayView name, QByteArrayView address4,
                               const PartyIdentity& identity, QByteArrayView host);
// code, a zero byte, the name in 12 bytes, the host in 64 bytes.
QByteArray EncodeV2PartyPacket(uint8_t code, QByteArrayView name, QByteArrayView host);

// Nullopt unless the packet has exactly its layout's size.
std::optional<PartyPacket> DecodeV3PartyPacket(QByteArrayView packet);
std::optional<PartyPacket> DecodeV2PartyPacket(QByteArrayView packet);

// A packet's name can be called: a login name of printable characters without the "@" that
// would let it choose another host, nor the "/" of an address-page URL.
bool IsCallableName(QByteArrayView name);
// A version 2 packet's host text is a host name or a dotted address.
bool IsHostText(QByteArrayView host);
// 4 address bytes of a single host: not 0.0.0.0, not the broadcast address, not multicast.
bool IsCallableAddress(QByteArrayView address4);
