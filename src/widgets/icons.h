#pragma once

#include <QIcon>

// Icon 128, the program's own picture: a speech bubble with a kestrel's pointed wing.
QIcon ApplicationIcon();
