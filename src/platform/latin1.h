#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The program's texts are 8-bit characters. Every byte maps to one character through Latin-1,
// so any byte round-trips through panes, the clipboard, the settings file and the log.
inline QString BytesToText(QByteArrayView bytes) {
    return QString::fromLatin1(bytes.data(), bytes.size());
}

// Characters above U+00FF have no byte; they become '?'.
inline QByteArray TextToBytes(const QString& text) {
    return text.toLatin1();
}
