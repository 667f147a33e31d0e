/*
 * Converts between LOGFONT and QFont in both directions, sharing one limit on the length of the
 * face name.
 */
#include "widgets/fontconversion.h"

#include "platform/latin1.h"

#include <QFontInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFaceName = 31;

} // namespace

QFont FontFromLogFont(const LOGFONT& logFont) {
    QFont font;
    if (logFont.lfHeight == 0)
        return font;
    const char* face = logFont.lfFaceName;
    // Bounded, so a name that fills the field without a terminator is not read past 31 bytes.
    const size_t faceLength = strnlen(face, kMaxFaceName);
    if (faceLength > 0)
        font.setFamily(BytesToText(QByteArrayView(face, qsizetype(faceLength))));
    font.setPixelSize(std::abs(logFont.lfHeight));
    if (logFont.lfWeight > 0)
        font.setWeight(QFont::Weight(std::clamp(logFont.lfWeight, 1, 1000)));
    else
        font.setWeight(QFont::Normal);
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    return font;
}

LOGFONT LogFontFromFont(const QFont& font) {
    LOGFONT logFont;
    int pixels = font.pixelSize();
    // A font set in points reports -1 here, so QFontInfo supplies the resolved size.
    if (pixels <= 0)
        pixels = QFontInfo(font).pixelSize();
    // At least 1, since a height of 0 would read back as no font set.
    logFont.lfHeight = -std::max(pixels, 1);
    logFont.lfWeight = font.weight();
    logFont.lfItalic = font.italic() ? 1 : 0;
    logFont.lfUnderline = font.underline() ? 1 : 0;
    logFont.lfStrikeOut = font.strikeOut() ? 1 : 0;
    const QByteArray face = TextToBytes(font.family()).left(kMaxFaceName);
    // No terminator is copied; the bytes after the name stay as LOGFONT initialises them.
    std::memcpy(logFont.lfFaceName, face.constData(), size_t(face.size()));
    return logFont;
}
