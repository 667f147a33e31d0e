#pragma once

#include <cstdint>

// The 60-byte logical-font record, kept as such wherever a font is stored or sent.
// A height of 0 means that no font is set.
struct LOGFONT {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
static_assert(sizeof(LOGFONT) == 60, "LOGFONT must stay the 60-byte record");

// 0x00BBGGRR, as stored and sent.
using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
    return COLORREF(red) | (COLORREF(green) << 8) | (COLORREF(blue) << 16);
}
constexpr uint8_t GetRValue(COLORREF color) { return uint8_t(color); }
constexpr uint8_t GetGValue(COLORREF color) { return uint8_t(color >> 8); }
constexpr uint8_t GetBValue(COLORREF color) { return uint8_t(color >> 16); }
