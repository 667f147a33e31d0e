// The pane's text view: wrapping kept up to date change by change gives what wrapping the whole
// text afresh gives, on short lines and on a long one; selection and copying; and a flooded
// pane leaves the event loop free for another party's text.
#include "conversationfixture.h"

#include "conversation/inputedit.h"
#include "conversation/panetextview.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyleHints>

#include <atomic>
#include <sys/socket.h>
#include <thread>

namespace {

void Show(PaneTextView& view) {
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

// Shown, active and focused, as the window the user works in.
void ShowFocused(PaneTextView& view) {
    Show(view);
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());
}

// Whether the caret's place in front of position at is painted in the text colour.
bool CaretPainted(PaneTextView& view, qsizetype at) {
    const QRect place = view.CursorRect(at);
    const QImage image = view.viewport()->grab().toImage();
    const QPoint middle(place.left(), place.center().y());
    return image.pixelColor(middle * image.devicePixelRatio()) ==
           view.palette().color(QPalette::Text);
}

// A press, a move to a point and no further move, as a mouse that rests there.
void DragTo(PaneTextView& view, const QPoint& from, const QPoint& to) {
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view.viewport()->mapToGlobal(QPointF(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
}

} // namespace

class PaneTextViewTest : public QObject {
    Q_OBJECT
private slots:
    void wrappingFollowsEveryChange_data();
    void wrappingFollowsEveryChange();
    void lineWrapsOnlyWhereItMeetsTheEdge_data();
    void lineWrapsOnlyWhereItMeetsTheEdge();
    void selectAndCopy();
    void floodedPaneLeavesTheLoopFree();
    void caretBlinks_data();
    void caretBlinks();
    void tripleClickSelectsTheLine_data();
    void tripleClickSelectsTheLine();
    void dragBeyondTheViewScrolls_data();
    void dragBeyondTheViewScrolls();
};

void PaneTextViewTest::wrappingFollowsEveryChange_data() {
    QTest::addColumn<int>("lineLength");
    QTest::newRow("short lines") << 40;
    QTest::newRow("one long line") << 200000;
}

void PaneTextViewTest::wrappingFollowsEveryChange() {
    QFETCH(int, lineLength);
    PaneTextView view;
    Show(view);
    // A word pushed to the next row comes back as it is erased to fit.
    view.AppendUtf8(QByteArray(qsizetype(lineLength - 40), 'x') + ' ');
    while (view.RowCount() < 2)
        view.AppendUtf8("ab ");
    view.AppendUtf8("longerword");
    for (int erase = 0; erase < 14; ++erase) {
        view.EraseLastCharacter();
        view.FlushLayout();
        PaneTextView fresh;
        Show(fresh);
        fresh.AppendUtf8(view.TextBytes());
        QCOMPARE(view.RowCount(), fresh.RowCount());
    }
    view.KillLine();
    QRandomGenerator random(7);
    static const char* const words[] = {"a", "talk", "é", "€uro", "\t", "  ", "word"};
    for (int step = 0; step < 400; ++step) {
        const quint32 op = random.bounded(10);
        if (op < 6) {
            QByteArray run;
            for (int w = 0; w < 5; ++w)
                run += QByteArray(words[random.bounded(7)]) + ' ';
            if (random.bounded(lineLength / 30 + 1) == 0)
                run += "\r\n";
            view.AppendUtf8(run);
        } else if (op < 8) {
            view.EraseLastCharacter();
        } else if (op == 8) {
            view.EraseWord();
        } else if (random.bounded(4) == 0) {
            view.KillLine();
        }
        if (step % 7 == 0) {
            // Laid out now and then, as frames come between the changes.
            view.FlushLayout();
            PaneTextView fresh;
            Show(fresh);
            fresh.AppendUtf8(view.TextBytes());
            QCOMPARE(view.RowCount(), fresh.RowCount());
        }
    }
    view.FlushLayout();
    QVERIFY(view.RowCount() > 1);
    // The end is shown.
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    QVERIFY(view.CaretAtEnd());
}

void PaneTextViewTest::lineWrapsOnlyWhereItMeetsTheEdge_data() {
    QTest::addColumn<QByteArray>("letters");
    QTest::addColumn<qreal>("fill"); // of the row's width
    QTest::addColumn<int>("rows");
    QTest::newRow("narrow letters, most of a row") << QByteArray("il") << 0.9 << 1;
    QTest::newRow("narrow letters, beyond the row") << QByteArray("il") << 1.1 << 2;
    QTest::newRow("wide letters, most of a row") << QByteArray("WM") << 0.9 << 1;
    QTest::newRow("wide letters, beyond the row") << QByteArray("WM") << 1.1 << 2;
    QTest::newRow("words, most of a row") << QByteArray("Wide words ") << 0.9 << 1;
    QTest::newRow("words, beyond the row") << QByteArray("Wide words ") << 1.1 << 2;
    QTest::newRow("mixed, twice the row") << QByteArray("WiMl") << 2.1 << 3;
}

void PaneTextViewTest::lineWrapsOnlyWhereItMeetsTheEdge() {
    QFETCH(QByteArray, letters);
    QFETCH(qreal, fill);
    QFETCH(int, rows);
    PaneTextView view;
    Show(view);
    // The row's width as the text's margins leave it, measured here by the font itself.
    const qreal width = view.viewport()->width() - 9;
    const QFontMetricsF metrics(view.font());
    QByteArray line;
    while (metrics.horizontalAdvance(QString::fromLatin1(line + letters.at(0))) <= width * fill)
        line += letters.at(line.size() % letters.size());
    // A blank at the end hangs past the edge: the row ends with a letter.
    while (line.endsWith(' '))
        line.chop(1);
    view.AppendUtf8(line + "\r\nx");
    QCOMPARE(view.RowCount(), qsizetype(rows + 1));
}

void PaneTextViewTest::selectAndCopy() {
    PaneTextView view;
    Show(view);
    view.AppendUtf8("one h\xc3\xa9llo\r\ntwo");
    view.FlushLayout();
    // A drag from the start to the far end of the second line.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(1, 1));
    QMouseEvent move(QEvent::MouseMove, QPointF(290, 4 + view.RowHeight() * 1.5),
                     view.viewport()->mapToGlobal(QPointF(290, 4 + view.RowHeight() * 1.5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {},
                        QPoint(290, int(4 + view.RowHeight() * 1.5)));
    QVERIFY(view.HasSelection());
    view.Copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("one h\xc3\xa9llo\ntwo"));
    // Shift+Left takes back one whole character.
    view.SetSelection(0, 8);
    QCOMPARE(view.SelectedText(), QString::fromUtf8("one h\xc3\xa9l"));
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(view.SelectedText(), QString::fromUtf8("one h"));
    // Text arriving puts the caret back at the end.
    view.AppendUtf8("!");
    QVERIFY(view.CaretAtEnd());
    QVERIFY(!view.HasSelection());
}

void PaneTextViewTest::floodedPaneLeavesTheLoopFree() {
    ConversationFixture fixture;
    CParty& busy = fixture.AddParty(true, "busy");
    CParty& quiet = fixture.AddParty(true, "quiet");
    CPartyView* busyView = fixture.GivePane(busy);
    CPartyView* quietView = fixture.GivePane(quiet);
    busyView->setGeometry(-1, -1, 402, 150);
    quietView->setGeometry(-1, 149, 402, 152);
    fixture.host.clientView.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.host.clientView));
    fixture.Peer(0).socket->write("\x7f\x15\x17");
    fixture.Peer(1).socket->write("\x7f\x15\x17");
    QVERIFY(fixture.Peer(0).socket->waitForBytesWritten(20000));
    QVERIFY(fixture.Peer(1).socket->waitForBytesWritten(20000));

    // Text without a line break, as fast as the connection takes it, from a thread.
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0};
    const int descriptor = int(fixture.Peer(0).socket->socketDescriptor());
    std::thread flood([&] {
        const QByteArray words = QByteArray("many words without an end ").repeated(400);
        while (!stop) {
            const ssize_t n = ::send(descriptor, words.constData(), size_t(words.size()),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(busyView->TextBytes().size() > 1000000, 20000);

    // Another party's words show while the flood goes on, each within a generous bound.
    QElapsedTimer worst;
    qint64 slowest = 0;
    QByteArray expected;
    for (int word = 0; word < 5; ++word) {
        const QByteArray typed = "w" + QByteArray::number(word) + ' ';
        expected += typed;
        worst.start();
        fixture.Peer(1).socket->write(typed);
        QTRY_COMPARE_WITH_TIMEOUT(quietView->TextBytes(), expected, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(quietView->Text()->RowCount() >= 1, 20000);
        slowest = std::max(slowest, worst.elapsed());
    }
    stop = true;
    flood.join();
    QVERIFY2(slowest < 1000, qPrintable(QString::number(slowest) + " ms"));
    // Nothing of the flood is lost.
    QTRY_COMPARE_WITH_TIMEOUT(busyView->TextBytes().size(), qsizetype(sent), 60000);
}

void PaneTextViewTest::caretBlinks_data() {
    QTest::addColumn<int>("flashTime");
    QTest::newRow("the desktop's flash time") << 1000;
    QTest::newRow("no blinking at 0") << 0;
}

void PaneTextViewTest::caretBlinks() {
    QFETCH(int, flashTime);
    const int previous = QGuiApplication::styleHints()->cursorFlashTime();
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime);
    PaneTextView view;
    ShowFocused(view);
    view.AppendUtf8("abc");
    view.FlushLayout();
    const qsizetype end = view.Lines().Size();
    QVERIFY(CaretPainted(view, end));
    if (flashTime == 0) {
        // Lit all the time.
        for (int look = 0; look < 6; ++look) {
            QTest::qWait(150);
            QVERIFY(view.CaretShown());
            QVERIFY(CaretPainted(view, end));
        }
    } else {
        // Dark and lit again, by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!CaretPainted(view, end), 10000);
        QVERIFY(!view.CaretShown());
        QTRY_VERIFY_WITH_TIMEOUT(CaretPainted(view, end), 10000);
        // Text arriving lights it at once.
        QTRY_VERIFY_WITH_TIMEOUT(!view.CaretShown(), 10000);
        view.AppendUtf8("d");
        QVERIFY(view.CaretShown());
        // The desktop turning blinking off leaves it lit.
        QTRY_VERIFY_WITH_TIMEOUT(!view.CaretShown(), 10000);
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        QVERIFY(view.CaretShown());
        QTest::qWait(flashTime);
        QVERIFY(view.CaretShown());
    }
    // Without the focus there is no caret.
    view.clearFocus();
    QVERIFY(!view.CaretShown());
    QVERIFY(!CaretPainted(view, view.Lines().Size()));
    QGuiApplication::styleHints()->setCursorFlashTime(previous);
}

void PaneTextViewTest::tripleClickSelectsTheLine_data() {
    QTest::addColumn<int>("pauseMs"); // after the double click, beyond the double-click time
    QTest::addColumn<int>("moveBy");  // pixels to the right
    QTest::addColumn<QString>("selected");
    QTest::newRow("a triple click") << 0 << 0
                                    << QString::fromUtf8("s\xc3\xa9"
                                                         "cond line here");
    QTest::newRow("too late") << 300 << 0 << QString();
    QTest::newRow("elsewhere") << 0 << 60 << QString();
}

void PaneTextViewTest::tripleClickSelectsTheLine() {
    QFETCH(int, pauseMs);
    QFETCH(int, moveBy);
    QFETCH(QString, selected);
    PaneTextView view;
    Show(view);
    view.AppendUtf8("first line\r\ns\xc3\xa9"
                    "cond line here\r\nthird");
    view.FlushLayout();
    // On "line" in the second row.
    const QRect word = view.CursorRect(view.Lines().LineStart(1) + 9);
    const QPoint at(word.left() + 2, word.center().y());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(view.SelectedText(), QStringLiteral("line"));
    if (pauseMs > 0)
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + pauseMs);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at + QPoint(moveBy, 0));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at + QPoint(moveBy, 0));
    QCOMPARE(view.SelectedText(), selected);
}

void PaneTextViewTest::dragBeyondTheViewScrolls_data() {
    QTest::addColumn<bool>("down");
    QTest::newRow("below the view") << true;
    QTest::newRow("above the view") << false;
}

void PaneTextViewTest::dragBeyondTheViewScrolls() {
    QFETCH(bool, down);
    PaneTextView view;
    Show(view);
    for (int line = 0; line < 200; ++line)
        view.AppendUtf8("line " + QByteArray::number(line) + "\r\n");
    view.AppendUtf8("end");
    view.FlushLayout();
    QScrollBar* bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 100);
    if (down)
        view.SetSelection(0, 0);
    QCOMPARE(bar->value(), down ? 0 : bar->maximum());
    const int height = view.viewport()->height();
    const QPoint inside(20, height / 2);
    const QPoint beyond(20, down ? height + 40 : -40);
    DragTo(view, inside, beyond);
    // The mouse rests beyond the view; the selection scrolls on to the end of the text.
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), down ? bar->maximum() : 0, 20000);
    QVERIFY(view.HasSelection());
    QCOMPARE(view.Lines().LineOf(view.CaretPosition()), down ? qsizetype(200) : qsizetype(0));
    // Released, it stops.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, beyond);
    view.SetSelection(view.AnchorPosition(), view.Lines().LineStart(100));
    const int stopped = bar->value();
    QTest::qWait(200);
    QCOMPARE(bar->value(), stopped);
}

QTEST_MAIN(PaneTextViewTest)
#include "tst_panetextview.moc"
