#pragma once

#include "settings/settings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Characters to the bytes of a code page, for what the user sends and for the log, and the
// Windows-1252 table both ways. Only the text goes through here: the editing characters, the
// command packets and the parameter block stay bytes.
class TextEncoder {
public:
    struct Encoded {
        QByteArray bytes;     // the text in the code page
        QString kept;         // the characters that have bytes there, in order
        bool dropped = false; // some character had none and was left out
    };

    // Every character (a surrogate pair is one) in the code page. Windows-1252 leaves out what
    // it cannot hold; so does UTF-8 for a lone surrogate. Without keepText, kept stays empty
    // (a large paste need not be held a second time: ToUtf8 of the bytes gives what was kept).
    static Encoded Encode(QStringView text, TextCodePage page, bool keepText = true);
    // Bytes of the code page as UTF-8.
    static QByteArray ToUtf8(const QByteArray& bytes, TextCodePage page);

    // For the log: UTF-8 text in the code page; a character it cannot hold becomes '?'.
    static QByteArray FromUtf8(QByteArrayView utf8, TextCodePage page);

    // The character a Windows-1252 byte stands for. The five bytes the code page leaves
    // undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same number, as
    // Windows maps them, so that every byte round-trips.
    static char32_t FromWindows1252(uint8_t byte);
    static std::optional<uint8_t> ToWindows1252(char32_t character);

    // Appends a character as UTF-8.
    static void AppendUtf8(QByteArray& out, char32_t character);
};
