#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

// The Insert key in a script: a private-use character no typed text holds.
inline constexpr QChar kInsertKey{u'\uF727'};

// Types a script into a widget key by key, as a user's keyboard does:
//   '\n' Return, '\b' Backspace, '\t' Tab, '\x7f' the Delete key, kInsertKey the Insert key;
//   any other control character Ctrl and its letter ('\x15' Ctrl+U, '\x17' Ctrl+W);
//   a surrogate pair one key event with both halves as its text;
//   every other character a key event with the character as its text, on the key of its
//   upper case within Latin-1 and on no known key beyond.
inline void TypeInto(QWidget* widget, const QString& script) {
    for (qsizetype at = 0; at < script.size(); ++at) {
        const QChar character = script[at];
        const char16_t code = character.unicode();
        if (character.isHighSurrogate() && at + 1 < script.size()) {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, script.mid(at, 2),
                                Qt::NoModifier);
            ++at;
        } else if (code == u'\n') {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (code == u'\b') {
            QTest::keyClick(widget, Qt::Key_Backspace);
        } else if (code == u'\t') {
            QTest::keyClick(widget, Qt::Key_Tab);
        } else if (code == 0x7f) {
            QTest::keyClick(widget, Qt::Key_Delete);
        } else if (character == kInsertKey) {
            QTest::keyClick(widget, Qt::Key_Insert);
        } else if (code >= 0x01 && code <= 0x1a) {
            QTest::keyClick(widget, Qt::Key(Qt::Key_A + (code - 0x01)), Qt::ControlModifier);
        } else {
            const char16_t upper = character.toUpper().unicode();
            const Qt::Key key = upper < 0x100 ? Qt::Key(upper) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, widget, key, QString(character), Qt::NoModifier);
        }
    }
}
