#pragma once

#include <QIcon>
#include <QImage>

// Icon 128, the program's own picture: a speech bubble with a kestrel's pointed wing. The
// tray, every window and the installed hicolor icons all show this one painting.
QIcon ApplicationIcon();

// The picture at size x size pixels.
QImage ApplicationIconImage(int size);

// The sizes drawn into ApplicationIcon() and installed into the hicolor theme.
inline constexpr int kApplicationIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
