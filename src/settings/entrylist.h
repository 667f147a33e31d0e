#pragma once

#include <QString>
#include <QStringList>

struct Settings;

// The entry-list format of the history and of the speed-dial members: every entry encoded
// with EncodeEntry and followed by ";;", the last one included; the empty text holds none.

// A backslash before every ';' and every '\'.
QString EncodeEntry(const QString& text);
// Undoes EncodeEntry. A backslash that EncodeEntry cannot have produced (one before any other
// character, or one at the end) is kept as it stands, together with what follows it.
QString DecodeEntry(const QString& text);

// The entries of a stored list, in order, decoded. A terminator is a ";;" that is not part of
// an escape, so every list made by JoinEntries gives back its entries exactly, even one that
// ends in ';'. Text after the last terminator is no entry.
QStringList SplitEntries(const QString& list);
// The stored form of a list of entries.
QString JoinEntries(const QStringList& entries);

// Puts an address at the front of the history unless an entry equal to it (letters A-Z
// compared without case) is there already; then the history, and the old entry's place and
// case, stay as they are.
void AddHistoryEntry(Settings& settings, const QString& address);
void AddHistoryEntry(QString& history, const QString& address);
