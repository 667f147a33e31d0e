// The input editor: what typing, pasting and the editing commands send to the parties and show.
#include "conversationfixture.h"

#include "conversation/inputedit.h"
#include "conversation/panebutton.h"
#include "support/keytyping.h"
#include "talk/editingcharacters.h"
#include "talk/textencoder.h"
#include "widgets/fontconversion.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>

namespace {

// Bytes as written in the table: Latin-1 of the text.
QByteArray L1(const QString& text) {
    return text.toLatin1();
}

void SetClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

// Waits until the peer has the marker typed last, then gives everything before it.
QByteArray TypedBefore(TestPeer& peer, char marker) {
    // QTRY_VERIFY leaves the enclosing function with a bare return on failure, which a function
    // returning QByteArray can't have, so the wait sits in a lambda. After a timeout the caller
    // goes on and compares whatever has arrived.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(peer.Typed().endsWith(marker), 20000); }();
    return peer.Typed().chopped(1);
}

// A negative height asks for a character height in pixels, so -19 means 19 pixels. At most 31
// characters of the face are copied, and for a face that long strncpy adds no zero: the name then
// ends at the zero the fresh LOGFONT already holds.
LOGFONT MakeLogFont(const char* face, int height, int weight, bool italic) {
    LOGFONT font;
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfItalic = italic ? 1 : 0;
    std::strncpy(font.lfFaceName, face, 31);
    return font;
}

} // namespace

// Needed for the code page column of the data tables, whose values are stored as QVariant.
Q_DECLARE_METATYPE(TextCodePage)

class InputEditTest : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this after each test function and each data row. The clipboard belongs to the
    // whole application, so text left in it would reach the next test.
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    void typedKeysAreSentAndShown_data();
    void typedKeysAreSentAndShown();
    void codePages_data();
    void codePages();
    void westernCharactersGoAsSingleBytes();
    void composedTextIsTyped();
    void typedTextGoesToTheEnd_data();
    void typedTextGoesToTheEnd();
    void everyConnectedPartyGetsEachKey();
    void nobodyConnected();
    void remotePaneCanBeCopiedButNotChanged();
    void cutClearAndUndoChangeNothing_data();
    void cutClearAndUndoChangeNothing();
    void clearWord_data();
    void clearWord();
    void clearLine_data();
    void clearLine();
    void paste_data();
    void paste();
    void pasteWithNobodyConnected();
    void pasteWithoutClipboardTextDoesNothing();
    void pasteKeys_data();
    void pasteKeys();
    void nothingBeforeTheTextIsReachable();
    void focusBookkeeping();
    void clipboardStateIsTakenWhenFocusArrives();
    void setPaneFont();
    void initialFont_data();
    void initialFont();
    void fontConversion_data();
    void fontConversion();
    void fontInPointsBecomesPixels();
    void preeditShowsAtTheCaret_data();
    void preeditShowsAtTheCaret();
    void inputMethodQueries_data();
    void inputMethodQueries();
    void inputMethodTakesBackCharacters();
};

void InputEditTest::typedKeysAreSentAndShown_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("h i Enter") << "hi\n" << QByteArray("\x68\x69\x0a") << QByteArray("hi\r\n");
    QTest::newRow("Backspace in an empty editor") << "\b" << QByteArray("\xfe") << QByteArray();
    QTest::newRow("Backspace after text") << "ab\b" << QByteArray("ab\xfe") << QByteArray("a");
    QTest::newRow("Backspace takes a line break")
        << "a\n\b" << QByteArray("a\n\xfe") << QByteArray("a");
    QTest::newRow("Tab") << "\t" << QByteArray("\t") << QByteArray("\t");
    QTest::newRow("space and punctuation") << "a, b." << QByteArray("a, b.") << QByteArray("a, b.");
    QTest::newRow("Delete and Insert do nothing")
        << QStringLiteral("ab\x7f").append(kInsertKey) << QByteArray("ab") << QByteArray("ab");
    QTest::newRow("beyond Latin-1")
        << QStringLiteral("\u20ac") << QByteArray("\xe2\x82\xac") << QByteArray("\xe2\x82\xac");
}

void InputEditTest::typedKeysAreSentAndShown() {
    QFETCH(QString, script);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, shown);
    ConversationFixture fixture;
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    QVERIFY(local);

    TypeInto(local->Text(), script);
    TypeInto(local->Text(), QStringLiteral("#"));

    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), sent);
    QCOMPARE(local->TextBytes(), shown + '#');
    QVERIFY(fixture.host.statuses.isEmpty());
    QCOMPARE(fixture.host.beeps, 0);
}

void InputEditTest::codePages_data() {
    QTest::addColumn<TextCodePage>("page");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("shown"); // UTF-8
    QTest::addColumn<int>("beeps");
    const TextCodePage utf8 = TextCodePage::Utf8;
    const TextCodePage western = TextCodePage::Western;
    QTest::newRow("UTF-8: two bytes") << utf8 << QStringLiteral("h\u00e9")
                                      << QByteArray("h\xc3\xa9") << QByteArray("h\xc3\xa9") << 0;
    QTest::newRow("UTF-8: beyond Windows-1252")
        << utf8 << QStringLiteral("\u0142\u4e2d") << QByteArray("\xc5\x82\xe4\xb8\xad")
        << QByteArray("\xc5\x82\xe4\xb8\xad") << 0;
    QTest::newRow("UTF-8: beyond U+FFFF")
        << utf8 << QStringLiteral("\U0001F600") << QByteArray("\xf0\x9f\x98\x80")
        << QByteArray("\xf0\x9f\x98\x80") << 0;
    // One erase stands for one character, not one byte: the accented letter went out as C3 A9, yet
    // a single FE follows and the a remains.
    QTest::newRow("UTF-8: one erase after a two-byte character")
        << utf8 << QStringLiteral("a\u00e9\b") << QByteArray("a\xc3\xa9\xfe") << QByteArray("a")
        << 0;
    QTest::newRow("UTF-8: one erase after a three-byte character")
        << utf8 << QStringLiteral("a\u20ac\b") << QByteArray("a\xe2\x82\xac\xfe") << QByteArray("a")
        << 0;
    // The character fills two positions in the text control, and both must go at once; removing
    // one would leave half a pair that can't be encoded.
    QTest::newRow("UTF-8: one erase after a surrogate pair")
        << utf8 << QStringLiteral("a\U0001F600\b") << QByteArray("a\xf0\x9f\x98\x80\xfe")
        << QByteArray("a") << 0;
    // Only the sent column follows the code page. The euro sign goes out as the single byte 80
    // while the pane still reports its three UTF-8 bytes.
    QTest::newRow("Western: one byte each")
        << western << QStringLiteral("h\u00e9\u20ac") << QByteArray("h\xe9\x80")
        << QByteArray("h\xc3\xa9\xe2\x82\xac") << 0;
    // A character without a Western byte is neither sent nor shown, so both sides keep the same
    // text. Two of the five typed here are refused, with one beep apiece.
    QTest::newRow("Western: what it cannot hold beeps")
        << western << QStringLiteral("a\u0142b\U0001F600c") << QByteArray("abc")
        << QByteArray("abc") << 2;
    QTest::newRow("Western: one erase after a character")
        << western << QStringLiteral("a\u00e9\b") << QByteArray("a\xe9\xfe") << QByteArray("a")
        << 0;
}

void InputEditTest::codePages() {
    QFETCH(TextCodePage, page);
    QFETCH(QString, script);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, shown);
    QFETCH(int, beeps);
    ConversationFixture fixture;
    fixture.settings.text_codepage = page;
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();

    TypeInto(local->Text(), script);
    TypeInto(local->Text(), QStringLiteral("#"));

    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), sent);
    QCOMPARE(local->TextBytes(), shown + '#');
    QCOMPARE(fixture.host.beeps, beeps);
    // Each beep is said in the status bar too, and nothing else is.
    QCOMPARE(fixture.host.statuses.size(), beeps);
    for (const QString& status : fixture.host.statuses)
        QVERIFY2(status.endsWith(QStringLiteral(" cannot be sent as Western (Windows-1252)")),
                 qPrintable(status));
}

void InputEditTest::westernCharactersGoAsSingleBytes() {
    ConversationFixture fixture;
    fixture.settings.text_codepage = TextCodePage::Western;
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    QByteArray expected;
    QString characters;
    for (int code = 128; code <= 255; ++code) {
        expected.append(char(code));
        const char32_t character = TextEncoder::FromWindows1252(uint8_t(code));
        characters.append(QChar(char16_t(character)));
        QTest::sendKeyEvent(QTest::Click, local->Text(), Qt::Key_unknown,
                            QString(QChar(char16_t(character))), Qt::NoModifier);
    }
    TypeInto(local->Text(), QStringLiteral("#"));

    const QByteArray received = TypedBefore(fixture.Peer(0), '#');
    QCOMPARE(received.size(), 128);
    QCOMPARE(received, expected);
    QCOMPARE(local->TextBytes(), (characters + '#').toUtf8());
    QCOMPARE(fixture.host.beeps, 0);
}

void InputEditTest::composedTextIsTyped() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    CPartyView* remote = fixture.GivePane(party);
    QVERIFY(local->Text()->inputMethodQuery(Qt::ImEnabled).toBool());
    QVERIFY(!remote->Text()->inputMethodQuery(Qt::ImEnabled).toBool());

    QInputMethodEvent composing(QStringLiteral("e"), {});
    QCoreApplication::sendEvent(local->Text(), &composing);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("\u00e9\u00e8"));
    QCoreApplication::sendEvent(local->Text(), &committed);
    QCoreApplication::sendEvent(remote->Text(), &committed);
    TypeInto(local->Text(), QStringLiteral("#"));

    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), QByteArray("\xc3\xa9\xc3\xa8"));
    QCOMPARE(local->TextBytes(), QByteArray("\xc3\xa9\xc3\xa8#"));
    QVERIFY(remote->IsEmpty());
}

// Typing goes to the end of the text wherever the caret is and never replaces a selection, because
// the parties receive a stream that can only grow or be erased at its end.
void InputEditTest::typedTextGoesToTheEnd_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("letter") << "x" << QByteArray("hello\r\nworldx");
    QTest::newRow("punctuation") << "," << QByteArray("hello\r\nworld,");
    QTest::newRow("Enter") << "\n" << QByteArray("hello\r\nworld\r\n");
    QTest::newRow("Backspace") << "\b" << QByteArray("hello\r\nworl");
    // Delete changes no text, yet the test also expects it to leave the caret at the end with
    // nothing selected.
    QTest::newRow("Delete") << "\x7f" << QByteArray("hello\r\nworld");
}

void InputEditTest::typedTextGoesToTheEnd() {
    QFETCH(QString, script);
    QFETCH(QByteArray, shown);
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    TypeInto(local->Text(), QStringLiteral("hello\nworld"));
    // The caret at the start with the first word selected.
    local->Text()->SetSelection(0, 5);

    TypeInto(local->Text(), script);

    QCOMPARE(local->TextBytes(), shown);
    QVERIFY(local->Text()->CaretAtEnd());
    QVERIFY(!local->Text()->HasSelection());
}

void InputEditTest::everyConnectedPartyGetsEachKey() {
    ConversationFixture fixture;
    fixture.AddParty(true, "one");
    fixture.AddParty(false, "two");
    fixture.AddParty(true, "three");
    CPartyView* local = fixture.MakeLocalPane();

    TypeInto(local->Text(), QStringLiteral("ok\n"));
    local->Text()->SendToParties(kBell);
    TypeInto(local->Text(), QStringLiteral("#"));

    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), QByteArray("ok\n\x07"));
    QCOMPARE(TypedBefore(fixture.Peer(2), '#'), QByteArray("ok\n\x07"));
    QVERIFY(fixture.host.statuses.isEmpty());
    QCOMPARE(fixture.host.beeps, 0);
}

void InputEditTest::nobodyConnected() {
    ConversationFixture fixture;
    fixture.AddParty(false);
    CPartyView* local = fixture.MakeLocalPane();

    TypeInto(local->Text(), QStringLiteral("ab\n\b"));

    const QString message = QStringLiteral("No connected parties to send your text to");
    QCOMPARE(fixture.host.statuses, QStringList({message, message, message, message}));
    QCOMPARE(fixture.host.beeps, 4);
    QCOMPARE(local->TextBytes(), QByteArray("ab"));
}

void InputEditTest::remotePaneCanBeCopiedButNotChanged() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    CPartyView* remote = fixture.GivePane(party);
    QVERIFY(remote);
    party.Pane()->AppendRun("first line\r\nsecond");

    QTest::keyClick(remote->Text(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(remote->Text(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first line\nsecond"));

    SetClipboardText(QStringLiteral("pasted"));
    TypeInto(remote->Text(), QStringLiteral("typed\n\b\t\x7f"));
    QTest::keyClick(remote->Text(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(remote->Text(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(remote->Text(), Qt::Key_Delete, Qt::ShiftModifier);
    remote->Text()->Paste();
    QVERIFY(remote->Text()->isReadOnly());

    QCOMPARE(remote->TextBytes(), QByteArray("first line\r\nsecond"));
    // Typing there sent nothing: the local key is the first thing the peer sees.
    TypeInto(local->Text(), QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), QByteArray());
    QVERIFY(fixture.host.statuses.isEmpty());
    QCOMPARE(fixture.host.beeps, 0);
}

// Keys and modifiers are stored as plain int, so the columns need no metatype declared here.
void InputEditTest::cutClearAndUndoChangeNothing_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier);
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
}

void InputEditTest::cutClearAndUndoChangeNothing() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    ConversationFixture fixture;
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    TypeInto(local->Text(), QStringLiteral("hello world"));
    QTest::keyClick(local->Text(), Qt::Key_A, Qt::ControlModifier);
    SetClipboardText(QStringLiteral("keep"));

    QTest::keyClick(local->Text(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(local->TextBytes(), QByteArray("hello world"));
    QVERIFY(local->Text()->HasSelection());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
    TypeInto(local->Text(), QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), QByteArray("hello world"));
}

void InputEditTest::clearWord_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("shown");
    // As netkit talk, GNU talk and ytalk erase a word: the blank before it stays.
    QTest::newRow("the blank before the word stays") << "hello world" << QByteArray("hello ");
    // Works back from the end in two steps: first the two trailing blanks, then three, stopping at
    // the blank after two.
    QTest::newRow("trailing blanks go with the word")
        << "one two three  " << QByteArray("one two ");
    QTest::newRow("a tab is a blank") << "one\ttwo" << QByteArray("one\t");
    // With no word in front of them the blanks are still removed, back to the start of the text.
    QTest::newRow("only blanks") << "   " << QByteArray();
    QTest::newRow("one word") << "hello" << QByteArray();
    QTest::newRow("back to the blank") << "one\ntwo three" << QByteArray("one\r\ntwo ");
    QTest::newRow("first word of a line") << "one\ntwo" << QByteArray("one\r\n");
    // A line break is a boundary that erasing a word doesn't cross, so with an empty last line
    // nothing is removed.
    QTest::newRow("right after Enter") << "one\n" << QByteArray("one\r\n");
    QTest::newRow("empty") << "" << QByteArray();
}

void InputEditTest::clearWord() {
    QFETCH(QString, script);
    QFETCH(QByteArray, shown);
    ConversationFixture fixture;
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    TypeInto(local->Text(), script);
    // The caret elsewhere does not matter.
    local->Text()->SetSelection(0, 0);

    local->Text()->EraseWord();

    QCOMPARE(local->TextBytes(), shown);
    TypeInto(local->Text(), QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), L1(script) + '\x02');
}

// Only the text after the last line break goes. The break itself stays, so hello and its CR LF
// remain when world wide is erased.
void InputEditTest::clearLine_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("the last line") << "hello\nworld wide" << QByteArray("hello\r\n");
    // The last line is already empty, and the command doesn't reach back into the line above.
    QTest::newRow("right after Enter removes nothing") << "abc\n" << QByteArray("abc\r\n");
    QTest::newRow("the only line") << "abc def" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void InputEditTest::clearLine() {
    QFETCH(QString, script);
    QFETCH(QByteArray, shown);
    ConversationFixture fixture;
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    TypeInto(local->Text(), script);
    local->Text()->SetSelection(0, 0);

    local->Text()->KillLine();

    QCOMPARE(local->TextBytes(), shown);
    QVERIFY(local->Text()->CaretAtEnd());
    TypeInto(local->Text(), QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), L1(script) + '\x01');
}

// The text is sent with the line breaks the clipboard holds, but the pane stores CR LF in either
// case, so the two columns may differ.
void InputEditTest::paste_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<TextCodePage>("page");
    QTest::addColumn<int>("beeps");
    const TextCodePage utf8 = TextCodePage::Utf8;
    const TextCodePage western = TextCodePage::Western;
    QTest::newRow("two lines with CR LF")
        << "one\r\ntwo\r\n"
        << QByteArray("one\r\ntwo\r\n") << QByteArray("one\r\ntwo\r\n") << utf8 << 0;
    // The lone line feed goes out unchanged and is turned into CR LF only for the pane.
    QTest::newRow("line feeds as the clipboard holds them")
        << "one\ntwo" << QByteArray("one\ntwo") << QByteArray("one\r\ntwo") << utf8 << 0;
    QTest::newRow("UTF-8") << QStringLiteral("caf\u00e9 \u20ac\u0142\U0001F600")
                           << QByteArray("caf\xc3\xa9 \xe2\x82\xac\xc5\x82\xf0\x9f\x98\x80")
                           << QByteArray("caf\xc3\xa9 \xe2\x82\xac\xc5\x82\xf0\x9f\x98\x80") << utf8
                           << 0;
    QTest::newRow("Western") << QStringLiteral("caf\u00e9 \u20ac") << QByteArray("caf\xe9 \x80")
                             << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << western << 0;
    // Three characters can't be held, yet there is a single beep for the whole paste; typed one by
    // one they would beep three times.
    QTest::newRow("Western leaves out what it cannot hold, with one beep")
        << QStringLiteral("\u0142a\u4e2d\r\nb\U0001F600") << QByteArray("a\r\nb")
        << QByteArray("a\r\nb") << western << 1;
    // The length of 5 is given because the string would otherwise end at the NUL. Only the text
    // before it is sent and shown.
    QTest::newRow("up to a NUL") << QString::fromUtf8("ab\0cd", 5) << QByteArray("ab")
                                 << QByteArray("ab") << utf8 << 0;
}

void InputEditTest::paste() {
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, shown);
    QFETCH(TextCodePage, page);
    QFETCH(int, beeps);
    ConversationFixture fixture;
    fixture.settings.text_codepage = page;
    fixture.AddParty(true);
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    TypeInto(local->Text(), QStringLiteral("x"));
    SetClipboardText(clipboard);

    local->Text()->Paste();

    QCOMPARE(local->TextBytes(), "x" + shown);
    QVERIFY(local->Text()->CaretAtEnd());
    QStringList statuses{QStringLiteral("Pasted text was successfully sent to connected parties")};
    // What was left out is said after it: the first character that could not go.
    if (beeps)
        statuses.append(QStringLiteral("\u0142 cannot be sent as Western (Windows-1252)"));
    QCOMPARE(fixture.host.statuses, statuses);
    QCOMPARE(fixture.host.beeps, beeps);
    TypeInto(local->Text(), QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), "x" + sent);
    QCOMPARE(TypedBefore(fixture.Peer(1), '#'), "x" + sent);
}

// The text still appears in the local pane when it can't be sent, with one message and one beep
// for the paste as a whole, where typing complains for each key.
void InputEditTest::pasteWithNobodyConnected() {
    ConversationFixture fixture;
    fixture.AddParty(false);
    CPartyView* local = fixture.MakeLocalPane();
    SetClipboardText(QStringLiteral("one\r\ntwo"));

    local->Text()->Paste();

    QCOMPARE(local->TextBytes(), QByteArray("one\r\ntwo"));
    QCOMPARE(fixture.host.statuses,
             QStringList{QStringLiteral("No connected parties to send your text to")});
    QCOMPARE(fixture.host.beeps, 1);
}

void InputEditTest::pasteWithoutClipboardTextDoesNothing() {
    ConversationFixture fixture;
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    TypeInto(local->Text(), QStringLiteral("ab"));
    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
    QGuiApplication::clipboard()->setMimeData(image);

    local->Text()->Paste();

    QCOMPARE(local->TextBytes(), QByteArray("ab"));
    QVERIFY(fixture.host.statuses.isEmpty());
    QCOMPARE(fixture.host.beeps, 0);
    TypeInto(local->Text(), QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), QByteArray("ab"));
}

void InputEditTest::pasteKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier);
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
}

void InputEditTest::pasteKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    ConversationFixture fixture;
    fixture.AddParty(true);
    CPartyView* local = fixture.MakeLocalPane();
    SetClipboardText(QStringLiteral("pasted"));

    QTest::keyClick(local->Text(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(local->TextBytes(), QByteArray("pasted"));
    TypeInto(local->Text(), QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), QByteArray("pasted"));
}

void InputEditTest::nothingBeforeTheTextIsReachable() {
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    local->setGeometry(-1, -1, 300, 200);
    fixture.host.clientView.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.host.clientView));
    CInputEdit* edit = local->Text();
    QVERIFY(edit->IsEmpty());
    QCOMPARE(edit->TextBytes(), QByteArray());
    edit->EraseLastCharacter();
    edit->KillLine();
    edit->EraseWord();
    QVERIFY(edit->IsEmpty());

    TypeInto(edit, QStringLiteral("first\nsecond") + QString(200, QLatin1Char(' ')));
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("first\nsecond") + QString(200, QLatin1Char(' ')));
    edit->SelectAll();
    QCOMPARE(edit->SelectedText(),
             QStringLiteral("first\nsecond") + QString(200, QLatin1Char(' ')));
    // Lines wrap at the control's width: there is nothing to scroll to sideways.
    QCOMPARE(edit->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(edit->horizontalScrollBar()->value(), 0);
    QCOMPARE(local->TextBytes(), QByteArray("first\r\nsecond") + QByteArray(200, ' '));
}

void InputEditTest::focusBookkeeping() {
    ConversationFixture fixture;
    CParty& party = fixture.AddParty(false);
    CPartyView* local = fixture.MakeLocalPane();
    CPartyView* remote = fixture.GivePane(party);
    local->setGeometry(0, 0, 400, 150);
    remote->setGeometry(0, 150, 400, 150);
    fixture.host.clientView.show();
    fixture.host.clientView.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.host.clientView));
    SetClipboardText(QStringLiteral("something"));
    party.Pane()->AppendRun("remote text");
    const PaneHost::EditFocus& focus = fixture.host.focus;

    local->Text()->setFocus();
    QTRY_VERIFY(local->Text()->hasFocus());
    QCOMPARE(focus.currentEdit.data(), local->Text());
    QVERIFY(focus.localEditFocused);
    QVERIFY(focus.clipboardHasText);
    QVERIFY(!focus.hasSelection);

    remote->Text()->setFocus();
    QTRY_VERIFY(remote->Text()->hasFocus());
    QCOMPARE(focus.currentEdit.data(), remote->Text());
    QVERIFY(!focus.localEditFocused);
    QVERIFY(!focus.clipboardHasText);
    QVERIFY(!focus.hasSelection);

    // Selecting by keyboard and by command is seen at once.
    QTest::keyClick(remote->Text(), Qt::Key_Left, Qt::ShiftModifier);
    QVERIFY(focus.hasSelection);
    QTest::keyClick(remote->Text(), Qt::Key_Right);
    QVERIFY(!focus.hasSelection);
    remote->Text()->SelectAllText();
    QVERIFY(focus.hasSelection);

    // A button took the focus: no text control has it.
    remote->CloseButton()->setFocus();
    QTRY_VERIFY(remote->CloseButton()->hasFocus());
    QVERIFY(focus.currentEdit.isNull());
    QVERIFY(!focus.hasSelection);
    QVERIFY(!focus.localEditFocused);
    QVERIFY(fixture.host.focusChanges >= 4);

    // The bookkeeping does not outlive the control.
    local->Text()->setFocus();
    QTRY_VERIFY(local->Text()->hasFocus());
    delete local;
    QVERIFY(focus.currentEdit.isNull());
}

void InputEditTest::clipboardStateIsTakenWhenFocusArrives() {
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    local->setGeometry(0, 0, 400, 150);
    // The header serves as a second place for the focus that isn't the text control.
    QLineEdit* elsewhere = local->Header();
    fixture.host.clientView.show();
    fixture.host.clientView.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.host.clientView));
    QGuiApplication::clipboard()->clear();

    local->Text()->setFocus();
    QTRY_VERIFY(local->Text()->hasFocus());
    QVERIFY(!fixture.host.focus.clipboardHasText);
    SetClipboardText(QStringLiteral("later"));
    // The flag is a snapshot from the moment the focus arrived, so a change of the clipboard while
    // the focus stays is not seen.
    QVERIFY(!fixture.host.focus.clipboardHasText);

    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    local->Text()->setFocus();
    QTRY_VERIFY(local->Text()->hasFocus());
    // Leaving and coming back takes a new snapshot, which now finds the text.
    QVERIFY(fixture.host.focus.clipboardHasText);
}

void InputEditTest::setPaneFont() {
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    CInputEdit* edit = local->Text();
    const QFont before = edit->font();

    // No font and a font without a height are both refused, and the refusal leaves the current
    // font untouched.
    QVERIFY(!edit->SetPaneFont(nullptr));
    LOGFONT none;
    QVERIFY(!edit->SetPaneFont(&none));
    QCOMPARE(edit->font(), before);

    const LOGFONT bold = MakeLogFont("DejaVu Sans Mono", -19, 700, true);
    QVERIFY(edit->SetPaneFont(&bold));
    // The negative height gives the size in pixels: -19 becomes 19.
    QCOMPARE(edit->font().pixelSize(), 19);
    QCOMPARE(edit->font().weight(), QFont::Bold);
    QVERIFY(edit->font().italic());
    QCOMPARE(edit->font().family(), QStringLiteral("DejaVu Sans Mono"));
}

// The heights differ, 21 for UserFont, 17 for ServerFont and 23 for the party's own, so the pixel
// size alone tells which font was picked.
void InputEditTest::initialFont_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("partyFont");
    QTest::addColumn<bool>("useRemote");
    QTest::addColumn<int>("userHeight");
    QTest::addColumn<int>("expectedPixels"); // 0: the default font stays
    QTest::newRow("local: UserFont") << false << false << true << -21 << 21;
    // A height of 0 means that no font is set, so the application's default stays.
    QTest::newRow("local: no UserFont") << false << false << true << 0 << 0;
    QTest::newRow("remote: the party's own") << true << true << true << -21 << 23;
    // The party has a font of its own, but with sound_use_remote off ServerFont is taken: 17
    // instead of 23.
    QTest::newRow("remote: own font not used") << true << true << false << -21 << 17;
    QTest::newRow("remote: no own font") << true << false << true << -21 << 17;
}

void InputEditTest::initialFont() {
    QFETCH(bool, remote);
    QFETCH(bool, partyFont);
    QFETCH(bool, useRemote);
    QFETCH(int, userHeight);
    QFETCH(int, expectedPixels);
    ConversationFixture fixture;
    fixture.settings.UserFont = MakeLogFont("DejaVu Sans", userHeight, 400, false);
    fixture.settings.ServerFont = MakeLogFont("DejaVu Serif", -17, 400, false);
    fixture.settings.sound_use_remote = useRemote;
    CParty& party = fixture.AddParty(false);
    if (partyFont)
        party.SetRemoteFont(MakeLogFont("DejaVu Sans Mono", -23, 400, false), 0, 0);

    CPartyView* pane = remote ? fixture.GivePane(party) : fixture.MakeLocalPane();

    if (expectedPixels == 0)
        QCOMPARE(pane->Text()->font(), QApplication::font(pane->Text()));
    else
        QCOMPARE(pane->Text()->font().pixelSize(), expectedPixels);
}

void InputEditTest::fontConversion_data() {
    QTest::addColumn<QByteArray>("face");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strikeOut");
    QTest::newRow("plain") << QByteArray("DejaVu Sans") << -13 << 400 << false << false << false;
    QTest::newRow("bold italic") << QByteArray("DejaVu Serif") << -20 << 700 << true << false
                                 << false;
    QTest::newRow("underline strike-out thin")
        << QByteArray("Liberation Mono") << -9 << 100 << false << true << true;
    // The longest face MakeLogFont can pass on, to show that its last character survives both
    // directions.
    QTest::newRow("31-character face")
        << QByteArray(31, 'F') << -12 << 900 << false << false << false;
    // The literal is split because a hex escape goes on for as long as hex digits follow, and the
    // next letter, d, is one.
    QTest::newRow("Latin-1 face") << QByteArray("Fr\xe9"
                                                "d\xe9ric")
                                  << -15 << 400 << false << false << false;
}

// Converts to a QFont and back and expects the same values. Checking the QFont in between keeps
// two errors that cancel out from going unnoticed.
void InputEditTest::fontConversion() {
    QFETCH(QByteArray, face);
    QFETCH(int, height);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(bool, strikeOut);
    LOGFONT original = MakeLogFont(face.constData(), height, weight, italic);
    original.lfUnderline = underline;
    original.lfStrikeOut = strikeOut;

    const QFont font = FontFromLogFont(original);
    QCOMPARE(font.pixelSize(), -height);
    QCOMPARE(font.family(), QString::fromLatin1(face));
    QCOMPARE(font.weight(), QFont::Weight(weight));

    const LOGFONT back = LogFontFromFont(font);
    // The way back always yields the negative form of the height.
    QCOMPARE(back.lfHeight, height);
    QCOMPARE(back.lfWeight, weight);
    QCOMPARE(back.lfItalic, uint8_t(italic));
    QCOMPARE(back.lfUnderline, uint8_t(underline));
    QCOMPARE(back.lfStrikeOut, uint8_t(strikeOut));
    QCOMPARE(QByteArray(back.lfFaceName), face);
    // A positive height (cell height) reads the same size.
    original.lfHeight = -height;
    // Only the sign changes: 13 and -13 both give 13 pixels.
    QCOMPARE(FontFromLogFont(original).pixelSize(), -height);
}

// A font set in points has no pixel size of its own, so the conversion has to use the size it
// resolves to on this screen; QFontInfo supplies the number to compare with.
void InputEditTest::fontInPointsBecomesPixels() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    const LOGFONT converted = LogFontFromFont(font);
    QVERIFY(converted.lfHeight < 0);
    QCOMPARE(-converted.lfHeight, QFontInfo(font).pixelSize());
    // A height of 0 is "no font".
    QCOMPARE(FontFromLogFont(LOGFONT()), QFont());
}

namespace {

// The local pane shown with its editor focused, as the user types into it.
CInputEdit* ShowLocalEditor(ConversationFixture& fixture) {
    CPartyView* local = fixture.MakeLocalPane();
    local->setGeometry(-1, -1, 400, 150);
    fixture.host.clientView.show();
    fixture.host.clientView.activateWindow();
    [&] { QVERIFY(QTest::qWaitForWindowActive(&fixture.host.clientView)); }();
    local->FocusEditor();
    return local->Text();
}

QRect InWidget(CInputEdit* edit, const QRect& viewportRect) {
    return viewportRect.translated(edit->viewport()->geometry().topLeft());
}

QInputMethodEvent Composing(const QString& text, int cursor, bool underline) {
    QList<QInputMethodEvent::Attribute> attributes;
    if (underline) {
        QTextCharFormat format;
        format.setFontUnderline(true);
        attributes.append({QInputMethodEvent::TextFormat, 0, int(text.size()), format});
    }
    attributes.append({QInputMethodEvent::Cursor, cursor, 1, QVariant()});
    return QInputMethodEvent(text, attributes);
}

} // namespace

void InputEditTest::preeditShowsAtTheCaret_data() {
    QTest::addColumn<int>("cursor"); // within the pre-edit
    QTest::addColumn<bool>("underline");
    QTest::newRow("cursor at its start, underlined") << 0 << true;
    QTest::newRow("cursor inside, underlined") << 1 << true;
    QTest::newRow("cursor at its end, plain") << 2 << false;
}

void InputEditTest::preeditShowsAtTheCaret() {
    QFETCH(int, cursor);
    QFETCH(bool, underline);
    ConversationFixture fixture;
    fixture.AddParty(true);
    CInputEdit* edit = ShowLocalEditor(fixture);
    TypeInto(edit, QStringLiteral("ab"));
    edit->FlushLayout();
    const QRect end = InWidget(edit, edit->CursorRect(edit->Lines().Size()));
    QVERIFY(!end.isNull());
    // Without a pre-edit the input method's window goes to the caret.
    QCOMPARE(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(), end);
    const QImage before = edit->viewport()->grab().toImage();

    const QString preedit = QString::fromUtf8("\xe3\x81\xab\xe3\x81\xbb"); // にほ
    QInputMethodEvent composing = Composing(preedit, cursor, underline);
    QCoreApplication::sendEvent(edit, &composing);
    QCOMPARE(edit->PreeditText(), preedit);
    // Shown, not sent: the text is still what was typed.
    QCOMPARE(edit->TextBytes(), QByteArray("ab"));
    const QRect caret = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int expectedX =
        end.x() + qRound(QFontMetricsF(edit->font()).horizontalAdvance(preedit.left(cursor)));
    QVERIFY2(qAbs(caret.x() - expectedX) <= 2,
             qPrintable(QStringLiteral("%1 %2").arg(caret.x()).arg(expectedX)));
    QCOMPARE(caret.top(), end.top());
    QCOMPARE(caret.height(), edit->RowHeight());

    // Drawn after the text, in the input method's format.
    const QImage shown = edit->viewport()->grab().toImage();
    QVERIFY(shown != before);
    QInputMethodEvent otherFormat = Composing(preedit, cursor, !underline);
    QCoreApplication::sendEvent(edit, &otherFormat);
    QVERIFY(edit->viewport()->grab().toImage() != shown);

    // What the input method commits is typed: sent and shown; the pre-edit goes.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac")); // 日本
    QCoreApplication::sendEvent(edit, &commit);
    QVERIFY(edit->PreeditText().isEmpty());
    TypeInto(edit, QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), QByteArray("ab\xe6\x97\xa5\xe6\x9c\xac"));
    QCOMPARE(edit->TextBytes(), QByteArray("ab\xe6\x97\xa5\xe6\x9c\xac#"));
}

void InputEditTest::inputMethodQueries_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("anchor"); // byte positions; -1: the caret at the end
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("surrounding");
    QTest::addColumn<int>("cursorPosition");
    QTest::addColumn<int>("anchorPosition");
    const QString japan = QString::fromUtf8("ab\xe6\x97\xa5\xe6\x9c\xac");
    QTest::newRow("one line") << japan << -1 << -1 << japan << 4 << 4;
    QTest::newRow("the caret's line") << japan + "\nxy" << -1 << -1 << "xy" << 2 << 2;
    QTest::newRow("a selection on the first line") << japan + "\nxy" << 0 << 5 << japan << 3 << 0;
    QTest::newRow("a long line") << QString(3000, QLatin1Char('w')) << -1 << -1
                                 << QString(1024, QLatin1Char('w')) << 1024 << 1024;
}

void InputEditTest::inputMethodQueries() {
    QFETCH(QString, typed);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, surrounding);
    QFETCH(int, cursorPosition);
    QFETCH(int, anchorPosition);
    ConversationFixture fixture;
    fixture.AddParty(true);
    CInputEdit* edit = ShowLocalEditor(fixture);
    TypeInto(edit, typed);
    if (anchor >= 0)
        edit->SetSelection(anchor, caret);
    edit->FlushLayout();
    QVERIFY(!edit->CursorRect(edit->CaretPosition()).isNull());
    QVERIFY(edit->inputMethodQuery(Qt::ImEnabled).toBool());
    QCOMPARE(edit->inputMethodQuery(Qt::ImSurroundingText).toString(), surrounding);
    QCOMPARE(edit->inputMethodQuery(Qt::ImCursorPosition).toInt(), cursorPosition);
    QCOMPARE(edit->inputMethodQuery(Qt::ImAnchorPosition).toInt(), anchorPosition);
    QCOMPARE(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(),
             InWidget(edit, edit->CursorRect(edit->CaretPosition())));
    QVERIFY(!edit->inputMethodQuery(Qt::ImReadOnly).toBool());
    QVERIFY(edit->inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
}

void InputEditTest::inputMethodTakesBackCharacters() {
    // An input method replacing the characters before the caret: they go as backspaces would.
    ConversationFixture fixture;
    fixture.AddParty(true);
    CInputEdit* edit = ShowLocalEditor(fixture);
    TypeInto(edit, QString::fromUtf8("ab\xc3\xa9"));
    QInputMethodEvent replace;
    replace.setCommitString(QStringLiteral("E"), -1, 1);
    QCoreApplication::sendEvent(edit, &replace);
    TypeInto(edit, QStringLiteral("#"));
    QCOMPARE(TypedBefore(fixture.Peer(0), '#'), QByteArray("ab\xc3\xa9\xfe"
                                                           "E"));
    QCOMPARE(edit->TextBytes(), QByteArray("abE#"));
}

QTEST_MAIN(InputEditTest)
#include "tst_inputedit.moc"
