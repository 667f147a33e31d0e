#pragma once

#include "platform/logfont.h"

#include <QFont>

// The one conversion between the stored 60-byte font record and Qt's font. The face name is
// Latin-1 and at most 31 characters; the absolute value of lfHeight is the pixel size; lfWeight
// maps 1:1 to Qt's weights (0, "don't care", is normal); italic, underline and strike-out.
// Width, escapement, orientation, character set, precisions, quality and pitch have no Qt
// counterpart that would survive the round trip and are left at 0.

// A record of height 0 ("no font set") gives the application's default font.
QFont FontFromLogFont(const LOGFONT& logFont);

// lfHeight is the negative pixel size (character height), as a font dialog hands it back; a
// font given in points is converted at the screen's resolution.
LOGFONT LogFontFromFont(const QFont& font);
