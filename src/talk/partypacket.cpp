/*
 * Builds and reads the two party packet layouts and judges whether their contents can be used for
 * a call. The encoders start from a zeroed packet and fill in fields, so padding, terminators and
 * absent values need no code of their own. The decoders check the size alone: the code byte is
 * passed on unchecked, and names, hosts and addresses must go through the predicates at the end
 * before a call is placed from them.
 */
#include "talk/partypacket.h"

#include "talk/talkmessages.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kNameField = kPartyNameLength + 1;
constexpr int kHostField = kPartyHostLength + 1;

// Copies at most fieldSize - 1 bytes, so the zeroed packet keeps a NUL at the field's end: a
// 15-byte name in the 12-byte field is cut to 11.
void PutText(QByteArray& packet, int offset, int fieldSize, QByteArrayView text) {
    const qsizetype length = std::min<qsizetype>(text.size(), fieldSize - 1);
    if (length > 0)
        std::memcpy(packet.data() + offset, text.data(), size_t(length));
}

QByteArray TakeText(QByteArrayView packet, int offset, int fieldSize) {
    // A field without a NUL would give all its bytes; the cut brings 12 down to the 11 that
    // PutText can write.
    return FieldText(packet.data() + offset, fieldSize).left(fieldSize - 1);
}

} // namespace

QByteArray EncodeV3PartyPacket(uint8_t code, QByteArrayView name, QByteArrayView address4,
                               const PartyIdentity& identity, QByteArrayView host) {
    QByteArray packet(kV3PartyPacketSize, '\0');
    packet[0] = char(code);
    if (address4.size() == 4)
        std::memcpy(packet.data() + 4, address4.data(), 4);
    std::memcpy(packet.data() + 8, identity.data(), identity.size());
    // The name fills bytes 12 to 23, bytes 24 to 27 stay zero, and the host runs from 28 to 91,
    // the packet's last byte.
    PutText(packet, 12, kNameField, name);
    PutText(packet, 28, kHostField, host);
    return packet;
}

QByteArray EncodeV2PartyPacket(uint8_t code, QByteArrayView name, QByteArrayView host) {
    QByteArray packet(kV2PartyPacketSize, '\0');
    packet[0] = char(code);
    PutText(packet, 2, kNameField, name);
    PutText(packet, 14, kHostField, host);
    return packet;
}

std::optional<PartyPacket> DecodeV3PartyPacket(QByteArrayView packet) {
    if (packet.size() != kV3PartyPacketSize)
        return std::nullopt;
    PartyPacket decoded;
    decoded.code = uint8_t(packet[0]);
    decoded.address = packet.sliced(4, 4).toByteArray();
    std::memcpy(decoded.identity.data(), packet.data() + 8, decoded.identity.size());
    decoded.name = TakeText(packet, 12, kNameField);
    decoded.host = TakeText(packet, 28, kHostField);
    return decoded;
}

std::optional<PartyPacket> DecodeV2PartyPacket(QByteArrayView packet) {
    if (packet.size() != kV2PartyPacketSize)
        return std::nullopt;
    PartyPacket decoded;
    decoded.code = uint8_t(packet[0]);
    // The address and identity keep their defaults, as this layout has neither.
    decoded.name = TakeText(packet, 2, kNameField);
    decoded.host = TakeText(packet, 14, kHostField);
    return decoded;
}

bool IsCallableName(QByteArrayView name) {
    if (name.isEmpty() || name.size() > kPartyNameLength)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Compared unsigned, because with a signed char bytes from 0x80 up would be negative and
        // be refused as control characters.
        const auto byte = uint8_t(c);
        return byte <= 0x20 || byte == 0x7F || c == '@' || c == '/';
    });
}

bool IsHostText(QByteArrayView host) {
    if (host.isEmpty() || host.size() > kPartyHostLength)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_';
    });
}

bool IsCallableAddress(QByteArrayView address4) {
    if (address4.size() != 4)
        return false;
    const auto first = uint8_t(address4[0]);
    const bool zero = std::all_of(address4.begin(), address4.end(), [](char c) { return c == 0; });
    const bool broadcast =
        std::all_of(address4.begin(), address4.end(), [](char c) { return uint8_t(c) == 0xFF; });
    const bool multicast = first >= 224 && first <= 239;
    return !zero && !broadcast && !multicast;
}
