/*
 * Cuts a captured terminal screen at the first divider row and cleans up the rows of either half.
 * Parse keeps the window rows as they are; Text does the trimming when a caller asks for a
 * window's content.
 */
#include "support/talkscreen.h"

namespace {

// A row drawn as the rule between the windows: one repeated character over most of the row.
bool IsRule(const QString& row) {
    const QString trimmed = row.trimmed();
    if (trimmed.size() < 40)
        return false;
    const QChar middle = trimmed.at(trimmed.size() / 2);
    if (middle != 'q' && middle != '-' && middle != QChar(0x2500))
        return false;
    // The two spare characters allow for corners: an 80-column row of "m", 78 times "q" and "j"
    // counts 78 and passes.
    return trimmed.count(middle) >= trimmed.size() - 2;
}

} // namespace

TalkScreen TalkScreen::Parse(const QString& screen) {
    TalkScreen parsed;
    QStringList rows = screen.split('\n');
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    for (int i = 1; i < rows.size() && parsed.divider < 0; ++i)
        if (IsRule(rows[i]))
            parsed.divider = i;
    parsed.status = rows.value(0).trimmed();
    if (parsed.divider < 0)
        return parsed;
    // With the divider at row 12, rows 1 to 11 are local and row 13 onwards is remote.
    parsed.local = rows.mid(1, parsed.divider - 1);
    parsed.remote = rows.mid(parsed.divider + 1);
    return parsed;
}

QString TalkScreen::Text(const QStringList& rows) {
    QStringList kept;
    for (const QString& row : rows) {
        QString trimmed = row;
        while (!trimmed.isEmpty() && trimmed.back().isSpace())
            trimmed.chop(1);
        kept += trimmed;
    }
    while (!kept.isEmpty() && kept.first().isEmpty())
        kept.removeFirst();
    while (!kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    return kept.join('\n');
}
