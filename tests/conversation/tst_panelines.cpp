// The pane's line store against a plain model (a byte string and a scan for line feeds): line
// starts, line ends, the line of every position and the text with CR LF breaks stay the same
// through appends, erases, kills and word erases of every shape of text, in particular where
// its index starts new blocks (many short lines, lines about the block size, one long line).
// And a view of such text, kept up to date change by change, moves its caret row by row and
// paints exactly as a view given the finished text at once.
#include "conversation/panelines.h"
#include "conversation/panetextview.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

namespace {

// What the store should hold: the text with LF breaks, and the editing rules spelled out.
struct Model {
    std::string text;

    void Append(QByteArrayView utf8) {
        for (char c : utf8)
            if (c != '\r')
                text.push_back(c);
    }
    void EraseLastCharacter() {
        if (text.empty())
            return;
        // The text is valid UTF-8 here: back over continuation bytes to the lead.
        size_t at = text.size() - 1;
        while (at > 0 && (uchar(text[at]) & 0xC0) == 0x80)
            --at;
        text.resize(at);
    }
    size_t LastLineStart() const {
        const size_t lf = text.rfind('\n');
        return lf == std::string::npos ? 0 : lf + 1;
    }
    void KillLine() { text.resize(LastLineStart()); }
    void EraseWord() {
        const size_t start = LastLineStart();
        size_t at = text.size();
        while (at > start && (text[at - 1] == ' ' || text[at - 1] == '\t'))
            --at;
        while (at > start && text[at - 1] != ' ' && text[at - 1] != '\t')
            --at;
        text.resize(at);
    }
    std::vector<qsizetype> Starts() const {
        std::vector<qsizetype> starts{0};
        for (size_t at = 0; at < text.size(); ++at)
            if (text[at] == '\n')
                starts.push_back(qsizetype(at + 1));
        return starts;
    }
    QByteArray CrLf() const { return QByteArray::fromStdString(text).replace("\n", "\r\n"); }
};

// Every line's start and end, the line of every position (or of a sample in a large text) and
// the CR LF text.
void Compare(const PaneLines& lines, const Model& model, bool everything) {
    QCOMPARE(lines.Size(), qsizetype(model.text.size()));
    QCOMPARE(QByteArray(lines.Data(), lines.Size()), QByteArray::fromStdString(model.text));
    const std::vector<qsizetype> starts = model.Starts();
    QCOMPARE(lines.LineCount(), qsizetype(starts.size()));
    const qsizetype count = qsizetype(starts.size());
    for (qsizetype line = everything ? 0 : std::max<qsizetype>(0, count - 3); line < count;
         ++line) {
        const qsizetype end = line + 1 < count ? starts[size_t(line + 1)] - 1 : lines.Size();
        QCOMPARE(lines.LineStart(line), starts[size_t(line)]);
        QCOMPARE(lines.LineEnd(line), end);
    }
    if (!everything)
        return;
    qsizetype line = 0;
    const qsizetype step = std::max<qsizetype>(1, lines.Size() / 5000);
    for (qsizetype at = 0; at <= lines.Size(); at += step) {
        while (line + 1 < count && starts[size_t(line + 1)] <= at)
            ++line;
        QCOMPARE(lines.LineOf(at), line);
    }
    QCOMPARE(lines.LineOf(lines.Size()), count - 1);
    QCOMPARE(lines.CrLfText(), model.CrLf());
}

// A run of words, each word's length drawn around the shape's line length, with line breaks
// (CR LF, and now and then a bare LF or a stray CR) about once a line.
QByteArray RandomRun(QRandomGenerator& random, int lineLength) {
    static const char* const words[] = {"a",  "talk", "\xc3\xa9", "\xe2\x82\xacuro",
                                        "\t", "  ",   "word",     "\xf0\x9f\x98\x80"};
    QByteArray run;
    const int pieces = 1 + int(random.bounded(6));
    for (int piece = 0; piece < pieces; ++piece) {
        run += words[random.bounded(8)];
        run += ' ';
        if (lineLength > 60 && random.bounded(3) == 0)
            run += QByteArray(qsizetype(random.bounded(lineLength / 2 + 1)), 'x');
        if (random.bounded(quint32(std::max(1, lineLength / 8))) == 0) {
            const quint32 kind = random.bounded(8);
            run += kind == 0 ? "\n" : kind == 1 ? "\r" : "\r\n";
        }
    }
    return run;
}

void ShowAt(PaneTextView& view) {
    // No caret: both views of a comparison paint the same.
    view.setFocusPolicy(Qt::NoFocus);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

} // namespace

class PaneLinesTest : public QObject {
    Q_OBJECT
private slots:
    void matchesThePlainModel_data();
    void matchesThePlainModel();
    void keepsEveryByteOfAFlood_data();
    void keepsEveryByteOfAFlood();
    void viewMatchesAFreshOne_data();
    void viewMatchesAFreshOne();
    void rowsAreFilledGreedily_data();
    void rowsAreFilledGreedily();
};

void PaneLinesTest::matchesThePlainModel_data() {
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("empty and two-byte lines") << 1 << 11u;
    QTest::newRow("talk lines") << 66 << 12u;
    QTest::newRow("lines about the block size") << int(PaneLines::kBlockBytes) << 13u;
    QTest::newRow("long lines") << 5 * int(PaneLines::kBlockBytes) << 14u;
}

void PaneLinesTest::matchesThePlainModel() {
    QFETCH(int, lineLength);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    PaneLines lines;
    Model model;
    for (int step = 0; step < 3000; ++step) {
        const quint32 op = random.bounded(20);
        if (op < 12) {
            QByteArray run = RandomRun(random, lineLength);
            if (lineLength <= 2)
                run = random.bounded(2) ? "x\r\n" : "\n";
            lines.Append(run);
            model.Append(run);
        } else if (op < 16) {
            lines.EraseLastCharacter();
            model.EraseLastCharacter();
        } else if (op < 18) {
            lines.EraseWord();
            model.EraseWord();
        } else if (random.bounded(3) == 0) {
            lines.KillLine();
            model.KillLine();
        }
        Compare(lines, model, step % 100 == 99);
        if (QTest::currentTestFailed()) {
            qWarning("after step %d", step);
            return;
        }
    }
    // Erased back to nothing, line by line, across every block.
    while (!model.text.empty()) {
        if (random.bounded(2)) {
            lines.KillLine();
            model.KillLine();
        }
        lines.EraseLastCharacter();
        model.EraseLastCharacter();
        Compare(lines, model, lines.LineCount() % 50 == 0);
        if (QTest::currentTestFailed())
            return;
    }
    Compare(lines, model, true);
    QVERIFY(lines.IsEmpty());
    QCOMPARE(lines.BlockCount(), qsizetype(1));
}

void PaneLinesTest::keepsEveryByteOfAFlood_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::newRow("two-byte lines") << QByteArray("x\r\n").repeated(1365);
    QTest::newRow("talk lines") << (QByteArray(64, 'w') + "\r\n").repeated(62);
    QTest::newRow("no line break") << QByteArray("many words without an end ").repeated(157);
}

// Some megabytes in chunks as the stream hands them over: every byte is kept and the index
// stays small beside the text.
void PaneLinesTest::keepsEveryByteOfAFlood() {
    QFETCH(QByteArray, chunk);
    PaneLines lines;
    QByteArray expected;
    for (int round = 0; round < 1000; ++round) {
        lines.Append(chunk);
        expected += chunk;
    }
    QCOMPARE(lines.CrLfText(), expected);
    const qsizetype breaks = expected.count("\r\n");
    QCOMPARE(lines.LineCount(), breaks + 1);
    // At most one block per kBlockLines lines or per kBlockBytes bytes, give or take one.
    QVERIFY(lines.BlockCount() <=
            breaks / PaneLines::kBlockLines + lines.Size() / PaneLines::kBlockBytes + 2);
    // Lines found through the index where its blocks meet, and in between.
    Model model;
    model.Append(expected);
    const std::vector<qsizetype> starts = model.Starts();
    for (qsizetype block = 0; block < lines.BlockCount(); block += 97) {
        const qsizetype first = lines.BlockAt(block).firstLine;
        for (qsizetype line = std::max<qsizetype>(0, first - 1);
             line < std::min(first + 2, lines.LineCount()); ++line) {
            QCOMPARE(lines.LineStart(line), starts[size_t(line)]);
            QCOMPARE(lines.LineOf(starts[size_t(line)]), line);
        }
    }
}

void PaneLinesTest::viewMatchesAFreshOne_data() {
    QTest::addColumn<int>("lineLength");
    QTest::newRow("short lines") << 8;
    QTest::newRow("talk lines") << 66;
    QTest::newRow("lines about the block size") << int(PaneLines::kBlockBytes);
}

// Rows are asked for one after another (the caret moved down row by row) and painted at many
// scroll positions; both must be what a view wrapping the finished text at once gives.
void PaneLinesTest::viewMatchesAFreshOne() {
    QFETCH(int, lineLength);
    QRandomGenerator random{quint32(lineLength)};
    PaneTextView view;
    ShowAt(view);
    Model model;
    for (int step = 0; step < 1500; ++step) {
        const quint32 op = random.bounded(10);
        if (op < 7) {
            const QByteArray run = RandomRun(random, lineLength);
            view.AppendUtf8(run);
            model.Append(run);
        } else if (op < 9) {
            view.EraseLastCharacter();
            model.EraseLastCharacter();
        } else {
            view.EraseWord();
            model.EraseWord();
        }
        if (step % 50 == 0)
            view.FlushLayout();
    }
    view.FlushLayout();
    PaneTextView fresh;
    ShowAt(fresh);
    fresh.AppendUtf8(QByteArray::fromStdString(model.text));
    fresh.FlushLayout();
    QCOMPARE(view.TextBytes(), model.CrLf());
    QCOMPARE(view.RowCount(), fresh.RowCount());
    QVERIFY(view.RowCount() > 40);

    // The caret down from the start, row by row, to the end.
    view.SetSelection(0, 0);
    fresh.SetSelection(0, 0);
    for (qsizetype row = 0; row < fresh.RowCount(); ++row) {
        QCOMPARE(view.CaretPosition(), fresh.CaretPosition());
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&fresh, Qt::Key_Down);
    }
    QCOMPARE(view.CaretPosition(), qsizetype(model.text.size()));
    // And back up to the start.
    for (qsizetype row = 0; row < fresh.RowCount(); ++row) {
        QTest::keyClick(&view, Qt::Key_Up);
        QTest::keyClick(&fresh, Qt::Key_Up);
        QCOMPARE(view.CaretPosition(), fresh.CaretPosition());
    }
    QCOMPARE(view.CaretPosition(), qsizetype(0));

    // Painted alike from the bottom to the top.
    const int maximum = fresh.verticalScrollBar()->maximum();
    QCOMPARE(view.verticalScrollBar()->maximum(), maximum);
    for (int value = maximum; value >= 0; value -= std::max(1, maximum / 25)) {
        view.verticalScrollBar()->setValue(value);
        fresh.verticalScrollBar()->setValue(value);
        const QImage shown = view.viewport()->grab().toImage();
        const QImage expected = fresh.viewport()->grab().toImage();
        QVERIFY2(shown == expected, qPrintable(QStringLiteral("at row %1").arg(value)));
    }
}

void PaneLinesTest::rowsAreFilledGreedily_data() {
    QTest::addColumn<QByteArray>("words");
    QTest::newRow("ascii words") << QByteArray("talk to me about the weather today ");
    QTest::newRow("accented words") << QByteArray("caf\xc3\xa9 \xe2\x82\xac5 na\xc3\xafve talk ");
    QTest::newRow("one long word") << QByteArray("abcdefghijklmnopqrstuvwxyz0123456789");
    QTest::newRow("wide blanks") << QByteArray("a    bb      ccc ");
    QTest::newRow("long words") << QByteArray("internationalization communications ");
}

// Every row holds what fits of its line and no more: its text without the blanks it ends with
// fits the width, and with the next word (or, inside a word too long for a row, the next
// letter) it would not. Measured with the font's own metrics, not with the view's sums.
void PaneLinesTest::rowsAreFilledGreedily() {
    QFETCH(QByteArray, words);
    PaneTextView view;
    ShowAt(view);
    QByteArray text;
    for (int repeat = 0; repeat < 60; ++repeat)
        text += words;
    view.AppendUtf8(text + "\r\n" + text);
    const QFontMetricsF metrics(view.font());
    const QString all = QString::fromUtf8(text + "\n" + text);
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // Byte positions to character positions: the text is UTF-8.
    auto index = [&](qsizetype bytes) {
        return qsizetype(QString::fromUtf8(QByteArray(text + "\n" + text).left(bytes)).size());
    };
    int rows = 0;
    // Widths that put the row ends at every offset from the view's blocks of bytes.
    for (int outer = 120; outer < 420; outer += 23) {
        view.resize(outer, 200);
        view.FlushLayout();
        const qreal width = view.viewport()->width() - 2 * 4 - 1;
        view.SetSelection(0, 0);
        for (;;) {
            QTest::keyClick(&view, Qt::Key_Home);
            const qsizetype start = index(view.CaretPosition());
            QTest::keyClick(&view, Qt::Key_End);
            const qsizetype end = index(view.CaretPosition());
            QString row = all.mid(start, end - start);
            qsizetype trimmed = row.size();
            while (trimmed > 0 && isBlank(row[trimmed - 1]))
                --trimmed;
            QVERIFY2(metrics.horizontalAdvance(row.left(trimmed)) <= width + 0.5, qPrintable(row));
            if (end < all.size() && all[end] != u'\n') {
                // The row ends inside the line: the next piece would have overflowed it.
                qsizetype next = end;
                while (next < all.size() && !isBlank(all[next]) && all[next] != u'\n')
                    ++next;
                if (trimmed == row.size())
                    next = end + 1; // inside a word: its next letter
                QVERIFY2(metrics.horizontalAdvance(all.mid(start, next - start)) > width - 0.5,
                         qPrintable(row));
            }
            ++rows;
            QTest::keyClick(&view, Qt::Key_Home);
            const qsizetype before = view.CaretPosition();
            QTest::keyClick(&view, Qt::Key_Down);
            if (view.CaretPosition() == before || view.CaretPosition() == view.Lines().Size())
                break;
        }
    }
    QVERIFY(rows > 100);
}

QTEST_MAIN(PaneLinesTest)
#include "tst_panelines.moc"
