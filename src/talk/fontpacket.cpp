/*
 * Turns a font and two colours into one fixed-size packet and back. Both directions use the same
 * offsets, so a field can't move for one alone. Byte order depends on the field: the font's
 * numbers are big-endian, the colours little-endian, and the single bytes and face name are copied
 * as they lie. Decoding checks just size and code, so a caller still has to ask IsShowableFont
 * before giving the font to a pane.
 */
#include "talk/fontpacket.h"

#include <QtEndian>

#include <cstring>

namespace {

// Each offset follows from the field before it: 4 + 5 * 4 = 24, then 24 + 8 = 32, and the 32-byte
// face ends at 64, where the colours begin.
constexpr int kFontOffset = 4;
constexpr int kBytesOffset = kFontOffset + 20;
constexpr int kFaceOffset = kBytesOffset + 8;
constexpr int kTextColorOffset = 64;
constexpr int kBackColorOffset = 68;

// The order here must match the one in which DecodeFontPacket reads bytes[0] to bytes[7].
void PutBytes(QByteArray& packet, int offset, const LOGFONT& font) {
    const uint8_t bytes[8] = {font.lfItalic,  font.lfUnderline,     font.lfStrikeOut,
                              font.lfCharSet, font.lfOutPrecision,  font.lfClipPrecision,
                              font.lfQuality, font.lfPitchAndFamily};
    std::memcpy(packet.data() + offset, bytes, sizeof bytes);
}

} // namespace

QByteArray EncodeFontPacket(const LOGFONT& font, COLORREF textColor, COLORREF backColor) {
    QByteArray packet(kFontPacketSize, '\0');
    packet[0] = char(kFontCode);
    const int32_t values[5] = {font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation,
                               font.lfWeight};
    for (int i = 0; i < 5; ++i)
        qToBigEndian(values[i], packet.data() + kFontOffset + 4 * i);
    PutBytes(packet, kBytesOffset, font);
    std::memcpy(packet.data() + kFaceOffset, font.lfFaceName, sizeof font.lfFaceName);
    qToLittleEndian(textColor, packet.data() + kTextColorOffset);
    qToLittleEndian(backColor, packet.data() + kBackColorOffset);
    return packet;
}

std::optional<FontPacket> DecodeFontPacket(QByteArrayView packet) {
    // The size is tested first, which keeps packet[0] and the fixed offsets below inside the
    // packet.
    if (packet.size() != kFontPacketSize || uint8_t(packet[0]) != kFontCode)
        return std::nullopt;
    const auto* data = reinterpret_cast<const uint8_t*>(packet.data());
    FontPacket decoded;
    LOGFONT& font = decoded.font;
    font.lfHeight = qFromBigEndian<int32_t>(data + kFontOffset);
    font.lfWidth = qFromBigEndian<int32_t>(data + kFontOffset + 4);
    font.lfEscapement = qFromBigEndian<int32_t>(data + kFontOffset + 8);
    font.lfOrientation = qFromBigEndian<int32_t>(data + kFontOffset + 12);
    font.lfWeight = qFromBigEndian<int32_t>(data + kFontOffset + 16);
    const uint8_t* bytes = data + kBytesOffset;
    font.lfItalic = bytes[0];
    font.lfUnderline = bytes[1];
    font.lfStrikeOut = bytes[2];
    font.lfCharSet = bytes[3];
    font.lfOutPrecision = bytes[4];
    font.lfClipPrecision = bytes[5];
    font.lfQuality = bytes[6];
    font.lfPitchAndFamily = bytes[7];
    std::memcpy(font.lfFaceName, data + kFaceOffset, sizeof font.lfFaceName);
    decoded.textColor = qFromLittleEndian<uint32_t>(data + kTextColorOffset);
    decoded.backColor = qFromLittleEndian<uint32_t>(data + kBackColorOffset);
    return decoded;
}

bool IsShowableFont(const LOGFONT& font) {
    // Compared without negating: -INT32_MIN does not exist.
    return font.lfHeight >= -kMaxShownFontHeight && font.lfHeight <= kMaxShownFontHeight;
}
