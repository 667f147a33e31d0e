// The pane's text view: wrapping kept up to date change by change gives what wrapping the whole
// text afresh gives, on short lines and on a long one; selection and copying; and a flooded
// pane leaves the event loop free for another party's text.
#include "conversationfixture.h"

#include "conversation/inputedit.h"
#include "conversation/panetextview.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScrollBar>

#include <atomic>
#include <sys/socket.h>
#include <thread>

namespace {

void Show(PaneTextView& view) {
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

} // namespace

class PaneTextViewTest : public QObject {
    Q_OBJECT
private slots:
    void wrappingFollowsEveryChange_data();
    void wrappingFollowsEveryChange();
    void selectAndCopy();
    void floodedPaneLeavesTheLoopFree();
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

QTEST_MAIN(PaneTextViewTest)
#include "tst_panetextview.moc"
