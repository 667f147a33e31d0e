/*
 * Turns lists of texts into one string and back, and keeps the address history in that form.
 * Escaping each ';' inside an entry is what lets a bare ";;" mark its end, so splitting has to
 * find the terminators before it decodes the pieces.
 */
#include "settings/entrylist.h"

#include "settings/settings.h"

namespace {

const QString kTerminator = QStringLiteral(";;");

// Only the letters A to Z fold; every other character compares as it is.
bool EqualIgnoringAsciiCase(QStringView a, QStringView b) {
    // Folding never changes the length, so different lengths settle it.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

QString EncodeEntry(const QString& text) {
    QString encoded;
    encoded.reserve(text.size() + 8);
    for (const QChar c : text) {
        // The text a;b\c becomes a\;b\\c.
        if (c == u';' || c == u'\\')
            encoded += u'\\';
        encoded += c;
    }
    return encoded;
}

QString DecodeEntry(const QString& text) {
    QString decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Stepping over the backslash leaves the escaped character to be appended below. In \x the
        // test fails, and both characters are copied in turn.
        if (text[i] == u'\\' && i + 1 < text.size() &&
            (text[i + 1] == u';' || text[i + 1] == u'\\'))
            ++i;
        decoded += text[i];
    }
    return decoded;
}

QStringList SplitEntries(const QString& list) {
    QStringList entries;
    qsizetype start = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i] == u'\\') {
            ++i; // the escaped character is never part of a terminator
        } else if (list[i] == u';' && i + 1 < list.size() && list[i + 1] == u';') {
            // For the entry "a;" the list is a\;;; and the backslash skips the first ';', so the
            // terminator is found at index 3 and a\; is decoded to "a;".
            entries.append(DecodeEntry(list.sliced(start, i - start)));
            start = i + 2;
            ++i;
        }
    }
    return entries;
}

QString JoinEntries(const QStringList& entries) {
    QString list;
    for (const QString& entry : entries)
        list += EncodeEntry(entry) + kTerminator;
    return list;
}

void AddHistoryEntry(QString& history, const QString& address) {
    // The comparison is made on decoded entries, as the address comes in plain form.
    for (const QString& entry : SplitEntries(history)) {
        if (EqualIgnoringAsciiCase(entry, address))
            return;
    }
    // Prepending leaves the stored text behind it untouched, so older entries are not encoded
    // anew.
    history.prepend(EncodeEntry(address) + kTerminator);
}

void AddHistoryEntry(Settings& settings, const QString& address) {
    AddHistoryEntry(settings.SessionList, address);
}
