// The accessibility interface of the panes' text as Qt hands it to the AT-SPI bridge: text by
// offset in UTF-16 units over UTF-8 storage, characters, words and lines at an offset, the
// selection and caret, places on screen, the name, and the events each change at the end
// raises.
#include "conversation/conversationfixture.h"

#include "conversation/inputedit.h"
#include "conversation/panetextview.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

struct Heard {
    QAccessible::Event type;
    int position;
    QString text;
};
QList<Heard> heard;

void Record(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        heard.append({event->type(), inserted->changePosition(), inserted->textInserted()});
        break;
    }
    case QAccessible::TextRemoved: {
        auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        heard.append({event->type(), removed->changePosition(), removed->textRemoved()});
        break;
    }
    case QAccessible::TextCaretMoved:
        heard.append(
            {event->type(), static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(), {}});
        break;
    case QAccessible::NameChanged:
        heard.append({event->type(), -1, {}});
        break;
    default:
        break;
    }
}

void Show(QWidget& widget, int width = 400) {
    widget.resize(width, 200);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}

QAccessibleTextInterface* TextOf(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->textInterface() : nullptr;
}

// "one héllo", a line break, "second  line 😀 end": 29 UTF-16 units in 32 bytes.
const QByteArray kText = "one h\xc3\xa9llo\r\nsecond  line \xf0\x9f\x98\x80 end";

} // namespace

Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)

class PaneAccessibleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { heard.clear(); }
    void textAtOffset_data();
    void textAtOffset();
    void wrappedRowsAreLines();
    void changesAtTheEndAreTold_data();
    void changesAtTheEndAreTold();
    void selectionAndCaret();
    void placesOnScreen();
    void namedForTheParty();
};

void PaneAccessibleTest::initTestCase() {
    // As the AT-SPI bridge does when a screen reader is about; the events come here instead.
    QAccessible::installUpdateHandler(&Record);
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
}

void PaneAccessibleTest::textAtOffset_data() {
    QTest::addColumn<QString>("where"); // at, before or after
    QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    const auto chars = QAccessible::CharBoundary;
    const auto words = QAccessible::WordBoundary;
    const auto lines = QAccessible::LineBoundary;
    const QString smiley = QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("a two-byte letter") << "at" << chars << 5 << QString::fromUtf8("é") << 5 << 6;
    QTest::newRow("a surrogate pair") << "at" << chars << 23 << smiley << 23 << 25;
    QTest::newRow("inside the pair") << "at" << chars << 24 << smiley << 23 << 25;
    QTest::newRow("the line break") << "at" << chars << 9 << "\n" << 9 << 10;
    QTest::newRow("after the pair") << "after" << chars << 23 << " " << 25 << 26;
    QTest::newRow("before a letter") << "before" << chars << 5 << "h" << 4 << 5;
    QTest::newRow("at the end") << "at" << chars << 29 << "" << 29 << 29;
    QTest::newRow("a word") << "at" << words << 5 << QString::fromUtf8("héllo") << 4 << 9;
    QTest::newRow("a word's start") << "at" << words << 10 << "second" << 10 << 16;
    QTest::newRow("blanks") << "at" << words << 16 << "  " << 16 << 18;
    QTest::newRow("the last word") << "at" << words << 27 << "end" << 26 << 29;
    QTest::newRow("a line") << "at" << lines << 3 << QString::fromUtf8("one héllo\n") << 0 << 10;
    QTest::newRow("the last line")
        << "at" << lines << 20 << QString::fromUtf8("second  line ") + smiley + " end" << 10 << 29;
    QTest::newRow("the line after")
        << "after" << lines << 0 << QString::fromUtf8("second  line ") + smiley + " end" << 10
        << 29;
    QTest::newRow("the line before")
        << "before" << lines << 20 << QString::fromUtf8("one héllo\n") << 0 << 10;
    QTest::newRow("nothing after the last line") << "after" << lines << 20 << "" << -1 << -1;
    QTest::newRow("a paragraph") << "at" << QAccessible::ParagraphBoundary << 9
                                 << QString::fromUtf8("one héllo\n") << 0 << 10;
}

void PaneAccessibleTest::textAtOffset() {
    QFETCH(QString, where);
    QFETCH(QAccessible::TextBoundaryType, boundary);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    PaneTextView view;
    Show(view);
    view.AppendUtf8(kText);
    QAccessibleTextInterface* accessible = TextOf(&view);
    QVERIFY(accessible);
    QCOMPARE(accessible->characterCount(), 29);
    QCOMPARE(accessible->text(0, 29), QString::fromUtf8(kText).remove(QLatin1Char('\r')));
    QCOMPARE(accessible->text(23, 25), QString::fromUtf8("\xf0\x9f\x98\x80"));
    int gotStart = -2;
    int gotEnd = -2;
    QString got;
    if (where == QLatin1String("at"))
        got = accessible->textAtOffset(offset, boundary, &gotStart, &gotEnd);
    else if (where == QLatin1String("before"))
        got = accessible->textBeforeOffset(offset, boundary, &gotStart, &gotEnd);
    else
        got = accessible->textAfterOffset(offset, boundary, &gotStart, &gotEnd);
    QCOMPARE(got, text);
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
}

void PaneAccessibleTest::wrappedRowsAreLines() {
    // A line wrapped into rows: each row is a line for a screen reader, one after the other
    // the whole text, each lower on the screen than the one before.
    PaneTextView view;
    Show(view, 160);
    QByteArray text;
    for (int word = 0; word < 40; ++word)
        text += "w\xc3\xb6rd" + QByteArray::number(word) + ' ';
    text += "\r\nlast";
    view.AppendUtf8(text);
    view.FlushLayout();
    QAccessibleTextInterface* accessible = TextOf(&view);
    QVERIFY(accessible);
    QString walked;
    int rows = 0;
    int start = -1;
    int end = -1;
    int lastTop = -1;
    QString row = accessible->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    while (!row.isEmpty()) {
        QCOMPARE(start, int(walked.size()));
        walked += row;
        ++rows;
        const QRect place = accessible->characterRect(start);
        if (!place.isNull()) {
            QVERIFY(place.top() > lastTop);
            lastTop = place.top();
        }
        row = accessible->textAfterOffset(start, QAccessible::LineBoundary, &start, &end);
    }
    QCOMPARE(walked, QString::fromUtf8(text).remove(QLatin1Char('\r')));
    QCOMPARE(qsizetype(rows), view.RowCount());
    QVERIFY(rows > 5);
}

void PaneAccessibleTest::changesAtTheEndAreTold_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    const int insert = QAccessible::TextInserted;
    const int remove = QAccessible::TextRemoved;
    const QByteArray longWord = "x " + QByteArray(3000, 'w');
    QTest::newRow("a run") << QByteArray("h\xc3\xa9llo") << "append" << QByteArray("abc") << insert
                           << 5 << "abc";
    QTest::newRow("a line break") << QByteArray("a") << "append" << QByteArray("x\r\ny") << insert
                                  << 1 << "x\ny";
    QTest::newRow("a pair erased") << QByteArray("h\xf0\x9f\x98\x80") << "erase" << QByteArray()
                                   << remove << 1 << QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("a break erased")
        << QByteArray("ab\r\n") << "erase" << QByteArray() << remove << 2 << "\n";
    QTest::newRow("a line killed") << QByteArray("ab\r\ncd \xc3\xa9") << "kill" << QByteArray()
                                   << remove << 3 << QString::fromUtf8("cd é");
    QTest::newRow("a word erased")
        << QByteArray("ab\r\ncd ef  ") << "word" << QByteArray() << remove << 6 << "ef  ";
    QTest::newRow("a long word erased")
        << longWord << "word" << QByteArray() << remove << 2 << QString(3000, QLatin1Char('w'));
    QTest::newRow("nothing to erase") << QByteArray() << "erase" << QByteArray() << -1 << -1 << "";
}

void PaneAccessibleTest::changesAtTheEndAreTold() {
    QFETCH(QByteArray, before);
    QFETCH(QString, change);
    QFETCH(QByteArray, run);
    QFETCH(int, type);
    QFETCH(int, position);
    QFETCH(QString, text);
    PaneTextView view;
    Show(view);
    view.AppendUtf8(before);
    QAccessibleTextInterface* accessible = TextOf(&view);
    QVERIFY(accessible);
    const int count = accessible->characterCount();
    heard.clear();
    if (change == QLatin1String("append"))
        view.AppendUtf8(run);
    else if (change == QLatin1String("erase"))
        view.EraseLastCharacter();
    else if (change == QLatin1String("kill"))
        view.KillLine();
    else
        view.EraseWord();
    QList<Heard> changes;
    for (const Heard& event : heard) {
        if (event.type == QAccessible::TextInserted || event.type == QAccessible::TextRemoved)
            changes.append(event);
    }
    if (type < 0) {
        QVERIFY(changes.isEmpty());
        return;
    }
    QCOMPARE(changes.size(), 1);
    QCOMPARE(int(changes[0].type), type);
    QCOMPARE(changes[0].position, position);
    QCOMPARE(changes[0].text, text);
    // The count the events keep is the count of the text.
    const int expected =
        type == QAccessible::TextInserted ? count + int(text.size()) : count - int(text.size());
    QCOMPARE(accessible->characterCount(), expected);
    QCOMPARE(QString::fromUtf8(view.Lines().Slice(0, view.Lines().Size())).size(),
             qsizetype(expected));
}

void PaneAccessibleTest::selectionAndCaret() {
    PaneTextView view;
    Show(view);
    view.AppendUtf8(kText);
    QAccessibleTextInterface* accessible = TextOf(&view);
    QVERIFY(accessible);
    QCOMPARE(accessible->cursorPosition(), 29);
    QCOMPARE(accessible->selectionCount(), 0);
    // A screen reader's selection is the view's.
    accessible->setSelection(0, 4, 25);
    QCOMPARE(view.SelectedText(), QString::fromUtf8("h\xc3\xa9llo\nsecond  line \xf0\x9f\x98\x80"));
    int start = -1;
    int end = -1;
    accessible->selection(0, &start, &end);
    QCOMPARE(start, 4);
    QCOMPARE(end, 25);
    QCOMPARE(accessible->selectionCount(), 1);
    QCOMPARE(accessible->cursorPosition(), 25);
    // The view's caret moving is heard.
    heard.clear();
    QTest::keyClick(&view, Qt::Key_Left);
    QVERIFY(!heard.isEmpty());
    QCOMPARE(heard.back().type, QAccessible::TextCaretMoved);
    QCOMPARE(heard.back().position, 23);
    QCOMPARE(accessible->cursorPosition(), 23);
    accessible->setCursorPosition(10);
    QCOMPARE(view.CaretPosition(), qsizetype(11)); // bytes: "é" is two
    QCOMPARE(accessible->selectionCount(), 0);
}

void PaneAccessibleTest::placesOnScreen() {
    PaneTextView view;
    Show(view);
    view.AppendUtf8(kText);
    view.FlushLayout();
    QAccessibleTextInterface* accessible = TextOf(&view);
    QVERIFY(accessible);
    int lastLeft = -1;
    for (int offset : {0, 1, 4, 5, 6, 10, 12, 23, 25, 28}) {
        const QRect place = accessible->characterRect(offset);
        QVERIFY2(!place.isEmpty(), qPrintable(QString::number(offset)));
        // Each character's middle is that character.
        QCOMPARE(accessible->offsetAtPoint(place.center()), offset);
        if (offset == 10)
            lastLeft = -1; // a new line
        QVERIFY(place.left() > lastLeft);
        lastLeft = place.left();
    }
    QCOMPARE(accessible->offsetAtPoint(view.viewport()->mapToGlobal(QPoint(-20, -20))), -1);
}

void PaneAccessibleTest::namedForTheParty() {
    ConversationFixture fixture;
    CParty& carl = fixture.AddParty(false, "carl");
    CPartyView* remote = fixture.GivePane(carl);
    CPartyView* local = fixture.MakeLocalPane();
    QVERIFY(remote && local);
    remote->SetHeaderText(QStringLiteral("Talking to carl@127.0.0.3"));
    QAccessibleInterface* remoteText = QAccessible::queryAccessibleInterface(remote->Text());
    QAccessibleInterface* localText = QAccessible::queryAccessibleInterface(local->Text());
    QVERIFY(remoteText && localText);
    QCOMPARE(remoteText->role(), QAccessible::EditableText);
    QCOMPARE(remoteText->text(QAccessible::Name), QStringLiteral("Talking to carl@127.0.0.3"));
    QVERIFY(remoteText->state().readOnly);
    QVERIFY(!remoteText->state().editable);
    QVERIFY(remoteText->state().multiLine);
    QCOMPARE(localText->text(QAccessible::Name), QStringLiteral("You are alice@10.0.0.5"));
    QVERIFY(localText->state().editable);
    QVERIFY(!localText->state().readOnly);
    // A new header is a new name, and a screen reader hears of it.
    heard.clear();
    remote->SetHeaderText(QStringLiteral("Session with carl@127.0.0.3 ended."));
    QCOMPARE(remoteText->text(QAccessible::Name),
             QStringLiteral("Session with carl@127.0.0.3 ended."));
    QVERIFY(std::any_of(heard.begin(), heard.end(),
                        [](const Heard& event) { return event.type == QAccessible::NameChanged; }));
}

QTEST_MAIN(PaneAccessibleTest)
#include "tst_paneaccessible.moc"
