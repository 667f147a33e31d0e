#pragma once

#include "platform/logfont.h"

#include <QColor>

// Stored colours are 0x00BBGGRR; QColor exists only in the widgets.
inline QColor ColorFromColorRef(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

inline COLORREF ColorRefFromColor(const QColor& color) {
    return RGB(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}
