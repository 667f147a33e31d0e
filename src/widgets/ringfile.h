#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a sound file for playing. Only a regular file is read, and only up to a bound, so a
// FIFO, a device or a huge file never holds up the player: the file is opened without
// waiting, and anything else is refused before a byte is read.
class RingFile {
public:
    // Larger files are not played.
    static constexpr qint64 kMaxBytes = 50 * 1024 * 1024;

    // The file's bytes, or nothing when it cannot be read, is not a regular file or is larger
    // than maxBytes (that last case says so in one line on stderr).
    static std::optional<QByteArray> Read(const QString& path, qint64 maxBytes = kMaxBytes);
};
