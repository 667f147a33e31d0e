#include "talk/textencoder.h"

#include <algorithm>
#include <array>

namespace {

// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Calls f(character, units) for every character of text; a lone surrogate is passed as it is.
template <typename F> void ForEachCharacter(QStringView text, F f) {
    for (qsizetype at = 0; at < text.size();) {
        const QChar unit = text[at];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end falls to the other branch.
        if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            f(QChar::surrogateToUcs4(unit, text[at + 1]), text.sliced(at, 2));
            at += 2;
        } else {
            f(char32_t(unit.unicode()), text.sliced(at, 1));
            ++at;
        }
    }
}

bool IsSurrogate(char32_t character) {
    return character >= 0xD800 && character <= 0xDFFF;
}

} // namespace

char32_t TextEncoder::FromWindows1252(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kWindows1252High[byte - 0x80];
    return byte;
}

// Searches the table backwards: U+20AC is entry 0 and gives 0x80, U+2122 is entry 25 and gives
// 0x99. U+0080 has no entry, so it yields nullopt although it is below 0x100.
std::optional<uint8_t> TextEncoder::ToWindows1252(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return uint8_t(character);
    for (size_t at = 0; at < kWindows1252High.size(); ++at) {
        if (kWindows1252High[at] == character)
            return uint8_t(0x80 + at);
    }
    return std::nullopt;
}

// Does not check for surrogates; Encode filters them out first. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void TextEncoder::AppendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

TextEncoder::Encoded TextEncoder::Encode(QStringView text, TextCodePage page, bool keepText) {
    Encoded encoded;
    // Without surrogates every character has its UTF-8 bytes: converted in one pass, as a large
    // paste wants.
    if (page != TextCodePage::Western &&
        std::none_of(text.begin(), text.end(), [](QChar unit) { return unit.isSurrogate(); })) {
        encoded.bytes = text.toUtf8();
        if (keepText)
            encoded.kept = text.toString();
        return encoded;
    }
    // Sized once: a large paste that outgrew its buffer would be held twice while it moves.
    qsizetype size = text.size();
    if (page != TextCodePage::Western) {
        size = 0;
        for (const QChar unit : text)
            size += unit.unicode() < 0x80    ? 1
                    : unit.unicode() < 0x800 ? 2
                    : unit.isSurrogate()     ? 2
                                             : 3;
    }
    encoded.bytes.reserve(size);
    ForEachCharacter(text, [&](char32_t character, QStringView units) {
        if (IsSurrogate(character)) {
            encoded.dropped = true;
            return;
        }
        if (page == TextCodePage::Western) {
            const std::optional<uint8_t> byte = ToWindows1252(character);
            if (!byte) {
                encoded.dropped = true;
                return;
            }
            encoded.bytes.append(char(*byte));
        } else {
            AppendUtf8(encoded.bytes, character);
        }
        if (keepText)
            encoded.kept.append(units);
    });
    return encoded;
}

QByteArray TextEncoder::ToUtf8(const QByteArray& bytes, TextCodePage page) {
    if (page != TextCodePage::Western)
        return bytes;
    QByteArray utf8;
    utf8.reserve(bytes.size());
    for (const char byte : bytes)
        AppendUtf8(utf8, FromWindows1252(uint8_t(byte)));
    return utf8;
}

QByteArray TextEncoder::FromUtf8(QByteArrayView utf8, TextCodePage page) {
    if (page != TextCodePage::Western)
        return utf8.toByteArray();
    QByteArray bytes;
    // Enough for the whole result, as a character takes at least one byte in UTF-8 and exactly one
    // here.
    bytes.reserve(utf8.size());
    ForEachCharacter(QString::fromUtf8(utf8), [&](char32_t character, QStringView) {
        const std::optional<uint8_t> byte = ToWindows1252(character);
        bytes.append(byte ? char(*byte) : '?');
    });
    return bytes;
}
