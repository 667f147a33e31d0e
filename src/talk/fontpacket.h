#pragma once

#include "platform/logfont.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The font packet by which two instances of this program give each other the user's font and
// text colours: code 211, 3 zero bytes, the 60-byte font record (its five 32-bit values
// big-endian, then the eight byte fields and the 32-byte face name as they are), then the text
// and the background colour, least significant byte first (red, green, blue, 0).

constexpr uint8_t kFontCode = 211;
constexpr int kFontPacketSize = 72;
// Heights beyond this many pixels are no one's text font; a pane is never asked to make one.
constexpr int32_t kMaxShownFontHeight = 1000;

struct FontPacket {
    LOGFONT font;
    COLORREF textColor = 0;
    COLORREF backColor = 0;
};

QByteArray EncodeFontPacket(const LOGFONT& font, COLORREF textColor, COLORREF backColor);
// Nullopt unless the packet is 72 bytes of code 211.
std::optional<FontPacket> DecodeFontPacket(QByteArrayView packet);
// The font can be shown in a pane: its height is within kMaxShownFontHeight either way.
bool IsShowableFont(const LOGFONT& font);
