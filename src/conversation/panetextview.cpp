#include "conversation/panetextview.h"

#include "conversation/pairadvances.h"
#include "conversation/paneaccessible.h"
#include "conversation/panetextoffsets.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <tuple>

namespace {

// Space around the text, as the text controls have it.
constexpr int kMargin = 4;
// Tab stops every eight average characters.
constexpr int kTabStopCharacters = 8;
// One display frame.
constexpr int kFrameMs = 16;
// The most wrapping one turn of the event loop does for a frame; the rest follows in the next
// turns, so that sockets and timers get their turn however much text has piled up.
constexpr qint64 kLayoutBudgetNs = 3000000;
constexpr int kLinesPerClockRead = 32;
// How often a selection dragged beyond the view scrolls on.
constexpr int kAutoScrollMs = 50;

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

// The code point of the UTF-8 sequence [at, next); U+FFFD for what is no sequence.
char32_t CodePoint(const char* data, qsizetype at, qsizetype next) {
    const auto lead = uchar(data[at]);
    const qsizetype length = next - at;
    if (length == 1)
        return lead < 0x80 ? char32_t(lead) : char32_t(0xFFFD);
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then 3 * 64 + 0x29 = U+00E9.
    char32_t value = lead & (0xFF >> (length + 1));
    for (qsizetype i = at + 1; i < next; ++i)
        value = (value << 6) | (uchar(data[i]) & 0x3F);
    return value;
}

bool IsPrintable(uchar byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

#if defined(__SSE2__)
// Whether the 16 bytes at data are all printable ASCII.
bool SixteenPrintable(const uchar* data) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    // Signed: bytes from 0x80 up are negative and fall below 0x20.
    const __m128i outside = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                         _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x7E)));
    return _mm_movemask_epi8(outside) == 0;
}
#endif

// Whether every byte of [at, end) is printable ASCII (a blank, a letter, no tab or control).
bool AllPrintable(const uchar* data, qsizetype at, qsizetype end) {
#if defined(__SSE2__)
    for (; at + 16 <= end; at += 16) {
        if (!SixteenPrintable(data + at))
            return false;
    }
#endif
    for (; at < end; ++at) {
        if (!IsPrintable(data[at]))
            return false;
    }
    return true;
}

// The advances of sixteen ASCII bytes, in four sums that do not wait for each other.
qint64 SixteenAdvances(const uchar* data, const qint32* advance) {
    qint64 sums[4] = {};
    for (int k = 0; k < 16; k += 4) {
        sums[0] += advance[data[k]];
        sums[1] += advance[data[k + 1]];
        sums[2] += advance[data[k + 2]];
        sums[3] += advance[data[k + 3]];
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// The advances of sixteen printable ASCII bytes.
qint64 SixteenPrintableAdvances(const uchar* data, const PairAdvances* pairs,
                                const qint32* advance) {
    return pairs ? pairs->Sixteen(data) : SixteenAdvances(data, advance);
}

// The advances of [at, end) added up when every byte is printable ASCII, else -1.
qint64 PrintableAdvances(const uchar* data, qsizetype at, qsizetype end, const PairAdvances* pairs,
                         const qint32* advance) {
    qint64 sum = 0;
#if defined(__SSE2__)
    for (; at + 16 <= end; at += 16) {
        if (!SixteenPrintable(data + at))
            return -1;
        sum += SixteenPrintableAdvances(data + at, pairs, advance);
    }
#endif
    for (; at < end; ++at) {
        if (!IsPrintable(data[at]))
            return -1;
        sum += advance[data[at]];
    }
    return sum;
}

} // namespace

PaneTextView::PaneTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    frameTimer.setSingleShot(true);
    connect(&frameTimer, &QTimer::timeout, this, &PaneTextView::Frame);
    connect(&caretTimer, &QTimer::timeout, this, &PaneTextView::Blink);
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
            &PaneTextView::RestartBlink);
    autoScrollTimer.setInterval(kAutoScrollMs);
    connect(&autoScrollTimer, &QTimer::timeout, this, &PaneTextView::AutoScroll);
    PaneAccessible::Install();
}

PaneTextView::~PaneTextView() = default;

void PaneTextView::AppendUtf8(QByteArrayView utf8) {
    if (utf8.isEmpty())
        return;
    const qsizetype at = lines.Size();
    lines.Append(utf8);
    Changed(at);
    TellInserted(at);
}

void PaneTextView::EraseLastCharacter() {
    const qsizetype before = lines.Size();
    const QByteArray tail = TailForAccessibility(lines.PreviousCharacter(before));
    lines.EraseLastCharacter();
    Changed(lines.Size());
    TellRemoved(tail, before);
}

void PaneTextView::KillLine() {
    const qsizetype before = lines.Size();
    const QByteArray tail = TailForAccessibility(lines.LineStart(lines.LineCount() - 1));
    lines.KillLine();
    Changed(lines.Size());
    TellRemoved(tail, before);
}

void PaneTextView::EraseWord() {
    const qsizetype before = lines.Size();
    const QByteArray tail = TailForAccessibility(WordEraseStart());
    lines.EraseWord();
    Changed(lines.Size());
    TellRemoved(tail, before);
}

qsizetype PaneTextView::Utf16Length() const {
    if (utf16Length < 0)
        utf16Length = PaneTextOffsets::Units(lines, 0, lines.Size());
    return utf16Length;
}

void PaneTextView::TellInserted(qsizetype at) {
    if (!QAccessible::isActive()) {
        utf16Length = -1;
        return;
    }
    const QString added = QString::fromUtf8(lines.Slice(at, lines.Size()));
    qsizetype offset;
    if (utf16Length < 0) {
        offset = Utf16Length() - added.size();
    } else {
        offset = utf16Length;
        utf16Length += added.size();
    }
    if (added.isEmpty())
        return;
    QAccessibleTextInsertEvent event(this, int(offset), added);
    QAccessible::updateAccessibility(&event);
}

QByteArray PaneTextView::TailForAccessibility(qsizetype from) const {
    return QAccessible::isActive() ? lines.Slice(from, lines.Size()) : QByteArray();
}

void PaneTextView::TellRemoved(const QByteArray& tail, qsizetype sizeBefore) {
    const qsizetype removedBytes = sizeBefore - lines.Size();
    if (!QAccessible::isActive() || removedBytes > tail.size()) {
        utf16Length = -1;
        return;
    }
    if (removedBytes <= 0)
        return;
    const QString removed = QString::fromUtf8(tail.right(removedBytes));
    if (utf16Length < 0)
        Utf16Length();
    else
        utf16Length -= removed.size();
    QAccessibleTextRemoveEvent event(this, int(utf16Length), removed);
    QAccessible::updateAccessibility(&event);
}

void PaneTextView::TellCaret(bool selectionMoved) {
    if (!QAccessible::isActive())
        return;
    const qsizetype total = Utf16Length();
    const int caretOffset = int(PaneTextOffsets::Utf16Offset(lines, caret, total));
    if (selectionMoved) {
        const int anchorOffset =
            anchor == caret ? caretOffset : int(PaneTextOffsets::Utf16Offset(lines, anchor, total));
        QAccessibleTextSelectionEvent event(this, std::min(anchorOffset, caretOffset),
                                            std::max(anchorOffset, caretOffset));
        event.setCursorPosition(caretOffset);
        QAccessible::updateAccessibility(&event);
    }
    QAccessibleTextCursorEvent event(this, caretOffset);
    QAccessible::updateAccessibility(&event);
}

qsizetype PaneTextView::WordEraseStart() const {
    // The rule of PaneLines::EraseWord: blanks, then the word before them, within the line.
    const qsizetype start = lines.LineStart(lines.LineCount() - 1);
    bool inWord = false;
    qsizetype window = 256;
    for (qsizetype at = lines.Size(); at > start; window *= 2) {
        const qsizetype from = std::max(start, at - window);
        const QByteArray chunk = lines.Slice(from, at);
        for (qsizetype i = chunk.size(); i > 0; --i) {
            const bool blank = IsBlank(chunk[i - 1]);
            if (!inWord && !blank)
                inWord = true;
            else if (inWord && blank)
                return from + i;
        }
        at = from;
    }
    return start;
}

void PaneTextView::Changed(qsizetype at) {
    dirtyFrom = dirtyFrom == kClean ? at : std::min(dirtyFrom, at);
    const bool hadSelection = HasSelection();
    caret = anchor = lines.Size();
    followCaret = true;
    // The caret stays lit while the text changes.
    if (caretTimer.isActive())
        RestartBlink();
    ScheduleFrame();
    if (hadSelection)
        emit selectionChanged();
}

void PaneTextView::ScheduleFrame() {
    // The frame already waiting will take up this change too.
    if (frameTimer.isActive())
        return;
    // A frame at most every kFrameMs: a pane that was quiet shows its change at once.
    const qint64 since = sinceFrame.isValid() ? sinceFrame.elapsed() : kFrameMs;
    // A frame 5 ms ago gives a delay of 11 ms; one 16 ms ago or more gives 0.
    frameTimer.start(int(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
}

void PaneTextView::Frame() {
    // Started before the wrapping, so the time spent on it counts towards the interval to the next
    // frame.
    sinceFrame.start();
    CatchUp();
    viewport()->update();
}

// The range must be set before scrolling, since the scroll bar cuts a value to its range. While
// the layout is incomplete followCaret stays set, so that a later turn still reaches the caret.
void PaneTextView::CatchUp() {
    const bool complete = EnsureLayout(kLayoutBudgetNs);
    UpdateScrollBar();
    if (followCaret) {
        if (complete) {
            ScrollToCaret();
        } else {
            // The end so far; the caret's row is not known yet.
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        }
    }
    // Started directly, as ScheduleFrame would wait out the frame interval before going on.
    if (!complete)
        frameTimer.start(0);
}

void PaneTextView::FlushLayout() {
    // The waiting frame is dropped because Frame is called here at once; with the layout done it
    // finds nothing left to wrap.
    frameTimer.stop();
    EnsureLayout();
    Frame();
}

qsizetype PaneTextView::RowCount() {
    EnsureLayout();
    return KnownRows();
}

qsizetype PaneTextView::KnownRows() const {
    return laidRow + qsizetype(breaks.size());
}

namespace {

qint32 Fixed(qreal pixels) {
    return qint32(std::lround(pixels * 64));
}

} // namespace

void PaneTextView::UpdateMetrics() {
    const QFontMetricsF metrics(font());
    for (int c = 0; c < 256; ++c)
        byteAdvance[size_t(c)] = c >= 0x80 ? -1
                                 : c < 32  ? 0
                                           : Fixed(metrics.horizontalAdvance(QChar(c)));
    spaceAdvance = byteAdvance[' '];
    std::copy_n(byteAdvance.begin(), plainAdvance.size(), plainAdvance.begin());
    pairAdvances = PairAdvances::For(plainAdvance);
    widestPrintable = *std::max_element(plainAdvance.begin() + 0x20, plainAdvance.begin() + 0x7F);
    narrowestPrintable =
        std::max(1, *std::min_element(plainAdvance.begin() + 0x20, plainAdvance.begin() + 0x7F));
    byteAdvance[' '] = -1;
    byteAdvance['\t'] = -1;
    otherAdvance.clear();
    tabStopPixels = std::max<qreal>(1.0, metrics.averageCharWidth() * kTabStopCharacters);
    tabStop = std::max<qint32>(1, Fixed(tabStopPixels));
    rowHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    ascent = int(std::ceil(metrics.ascent()));
    metricsValid = true;
    layoutWidth = -1;
}

qreal PaneTextView::WrapWidth() const {
    return std::max<qreal>(1.0, viewport()->width() - 2 * kMargin - 1);
}

qint32 PaneTextView::Advance(const char* data, qsizetype at, qsizetype next, qint64 x) const {
    const auto byte = uchar(data[at]);
    if (byte == '\t')
        return qint32((x / tabStop + 1) * tabStop - x);
    if (byte == ' ')
        return spaceAdvance;
    if (byte < 0x80)
        return byteAdvance[byte];
    const char32_t code = CodePoint(data, at, next);
    const auto found = otherAdvance.constFind(code);
    if (found != otherAdvance.constEnd())
        return *found;
    const qint32 width =
        Fixed(QFontMetricsF(font()).horizontalAdvance(QString::fromUcs4(&code, 1)));
    otherAdvance.insert(code, width);
    return width;
}

qsizetype PaneTextView::RowEnd(qsizetype from, qsizetype lineEnd) const {
    const auto* data = reinterpret_cast<const uchar*>(lines.Data());
    const qint64 width = layoutWidthFixed;
    const qint32* table = byteAdvance.data();
    // The rest of a short line of printable ASCII fits whole when it fits even at its widest
    // letter, or when its advances add up to no more than the width: either costs less than
    // looking for where the row could end.
    const qint64 length = lineEnd - from;
    if (length * widestPrintable <= width) {
        if (AllPrintable(data, from, lineEnd))
            return lineEnd;
    } else if (length * narrowestPrintable <= width) {
        const qint64 sum =
            PrintableAdvances(data, from, lineEnd, pairAdvances.get(), plainAdvance.data());
        if (sum >= 0 && sum <= width)
            return lineEnd;
    }
    qint64 x = 0;
    qsizetype breakAt = -1;
    qsizetype at = from;
    while (at < lineEnd) {
#if defined(__SSE2__)
        // Sixteen printable ASCII bytes at a time, while they fit whole: their advances add up
        // as they would one by one, and the last blank among them is where the row may end.
        if (at + 16 <= lineEnd) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            if (SixteenPrintable(data + at)) {
                const qint64 sum =
                    SixteenPrintableAdvances(data + at, pairAdvances.get(), plainAdvance.data());
                if (x + sum <= width) {
                    const int blanks = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
                    if (blanks != 0)
                        breakAt = at + 32 - __builtin_clz(unsigned(blanks));
                    x += sum;
                    at += 16;
                    continue;
                }
            }
        }
#endif
        const uchar byte = data[at];
        const qint32 advance = table[byte];
        if (advance >= 0) {
            // The common case: a printable ASCII letter.
            x += advance;
            if (x > width && at > from)
                return breakAt > from ? breakAt : at;
            ++at;
            continue;
        }
        if (byte == ' ' || byte == '\t') {
            // Blanks hang past the edge; a row may end after them.
            x += byte == ' ' ? spaceAdvance : (x / tabStop + 1) * tabStop - x;
            breakAt = ++at;
            continue;
        }
        const qsizetype next = lines.NextCharacter(at);
        const qint32 wide = Advance(lines.Data(), at, next, x);
        if (x + wide > width && at > from)
            return breakAt > from ? breakAt : at;
        x += wide;
        at = next;
    }
    return lineEnd;
}

qsizetype PaneTextView::RowsOf(qsizetype start, qsizetype end) const {
    qsizetype count = 1;
    for (qsizetype at = RowEnd(start, end); at < end; at = RowEnd(at, end))
        ++count;
    return count;
}

bool PaneTextView::WrapInto(GrowingArray<qsizetype>& rows, qsizetype start, qsizetype end,
                            qsizetype from, const QElapsedTimer* clock, qint64 budgetNs) {
    if (rows.empty() || rows.front() != start) {
        rows.assign(1, start);
    } else {
        // The row holding the change and the one before it may wrap differently now.
        auto it = std::upper_bound(rows.begin(), rows.end(), from);
        qsizetype keep = qsizetype(it - rows.begin()) - 1;
        keep = std::max<qsizetype>(keep - 1, 0);
        rows.resize(keep + 1);
    }
    qsizetype at = rows.back();
    for (int count = 1;; ++count) {
        const qsizetype next = RowEnd(at, end);
        if (next >= end)
            return true;
        rows.push_back(next);
        at = next;
        if (clock && count % 64 == 0 && clock->nsecsElapsed() > budgetNs)
            return false;
    }
}

bool PaneTextView::EnsureLayout(qint64 budgetNs) {
    if (!metricsValid)
        UpdateMetrics();
    const qreal width = WrapWidth();
    if (width != layoutWidth) {
        layoutWidth = width;
        layoutWidthFixed = qint64(std::floor(width * 64));
        laidLine = 0;
        laidRow = 0;
        blockRow.clear();
        breaks.clear();
        breaksLine = -1;
        breaksComplete = true;
        otherBreaksLine = -1;
        dirtyFrom = 0;
    }
    if (dirtyFrom == kClean)
        return true;
    found.block = -1;
    QElapsedTimer clock;
    clock.start();
    const QElapsedTimer* bounded = budgetNs >= 0 ? &clock : nullptr;
    const qsizetype last = lines.LineCount() - 1;
    const qsizetype from = std::min(dirtyFrom, lines.Size());
    const qsizetype first = lines.LineOf(from);
    if (first < laidLine) {
        // Back to an earlier line (a line break was erased): it is wrapped afresh.
        laidRow = FirstRowOfLine(first);
        laidLine = first;
        breaksLine = -1;
    } else if (first > laidLine && breaksLine == laidLine && breaksComplete) {
        // The last wrapped line is done; wrapping goes on with the next.
        laidRow += qsizetype(breaks.size());
        ++laidLine;
    }
    if (otherBreaksLine >= laidLine)
        otherBreaksLine = -1;
    // Only the rows of blocks that begin before laidLine are known for sure.
    const qsizetype laidBlock = lines.BlockOfLine(laidLine);
    blockRow.resize(lines.BlockAt(laidBlock).firstLine < laidLine ? laidBlock + 1 : laidBlock);
    qsizetype line = laidLine;
    qsizetype start = lines.LineStart(line);
    int sinceClock = 0;
    for (;;) {
        const qsizetype nextBlock = blockRow.size();
        if (nextBlock < lines.BlockCount() && lines.BlockAt(nextBlock).firstLine == line)
            blockRow.push_back(laidRow);
        const qsizetype end = line == last ? lines.Size() : lines.EndOfLineAt(start);
        if (line != breaksLine) {
            breaks.clear();
            breaksLine = line;
        }
        breaksComplete = WrapInto(breaks, start, end, std::max(from, start), bounded, budgetNs);
        if (!breaksComplete) {
            // Wrapping goes on from the last row found.
            dirtyFrom = breaks.back();
            return false;
        }
        if (line == last)
            break;
        // The clock is read every few lines: a read costs as much as wrapping a short one.
        if (bounded && ++sinceClock >= kLinesPerClockRead) {
            sinceClock = 0;
            if (clock.nsecsElapsed() > budgetNs) {
                // The lines after this one follow later; this one stays the one kept.
                dirtyFrom = end + 1;
                return false;
            }
        }
        laidRow += qsizetype(breaks.size());
        laidLine = ++line;
        start = end + 1;
    }
    dirtyFrom = kClean;
    return true;
}

qsizetype PaneTextView::FirstRowOfLine(qsizetype line) {
    if (line >= laidLine)
        return laidRow;
    const qsizetype block = lines.BlockOfLine(line);
    qsizetype row = blockRow[block];
    qsizetype at = lines.BlockAt(block).start;
    // The lines before it in its block: short ones, a few kilobytes in all.
    for (qsizetype before = lines.BlockAt(block).firstLine; before < line; ++before) {
        const qsizetype end = lines.EndOfLineAt(at);
        row += RowsOf(at, end);
        at = end + 1;
    }
    return row;
}

std::pair<qsizetype, qsizetype> PaneTextView::LineOfRow(qsizetype row) {
    const auto it = std::upper_bound(blockRow.begin(), blockRow.end(), row);
    const qsizetype block = qsizetype(it - blockRow.begin()) - 1;
    const PaneLines::Block& entry = lines.BlockAt(block);
    const qsizetype endLine = std::min(lines.BlockEndLine(block), laidLine);
    if (endLine - entry.firstLine <= 1)
        return {entry.firstLine, blockRow[block]};
    Found at{block, entry.firstLine, blockRow[block], entry.start};
    if (found.block == block && found.row <= row)
        at = found;
    while (at.line + 1 < endLine) {
        const qsizetype end = lines.EndOfLineAt(at.start);
        const qsizetype count = RowsOf(at.start, end);
        if (row < at.row + count)
            break;
        at.row += count;
        ++at.line;
        at.start = end + 1;
    }
    found = at;
    return {at.line, at.row};
}

const GrowingArray<qsizetype>& PaneTextView::BreaksOf(qsizetype line) {
    if (line == breaksLine)
        return breaks;
    if (line != otherBreaksLine) {
        otherBreaks.clear();
        const qsizetype start = lines.LineStart(line);
        WrapInto(otherBreaks, start, lines.LineEnd(line), start);
        otherBreaksLine = line;
    }
    return otherBreaks;
}

PaneTextView::Row PaneTextView::RowAt(qsizetype row) {
    qsizetype line = std::min(laidLine, lines.LineCount() - 1);
    qsizetype lineRow = laidRow;
    if (row < laidRow)
        std::tie(line, lineRow) = LineOfRow(row);
    const GrowingArray<qsizetype>& rows = BreaksOf(line);
    const qsizetype index = std::clamp<qsizetype>(row - lineRow, 0, qsizetype(rows.size()) - 1);
    Row result;
    result.line = line;
    result.start = rows[index];
    if (index + 1 < qsizetype(rows.size()))
        result.end = rows[index + 1];
    else if (line == breaksLine && !breaksComplete)
        result.end = RowEnd(result.start, lines.LineEnd(line)); // wrapped no further yet
    else
        result.end = lines.LineEnd(line);
    return result;
}

qsizetype PaneTextView::RowOfPosition(qsizetype at) {
    EnsureLayout();
    const qsizetype line = lines.LineOf(at);
    const GrowingArray<qsizetype>& rows = BreaksOf(line);
    const auto it = std::upper_bound(rows.begin(), rows.end(), at);
    return FirstRowOfLine(line) + qsizetype(it - rows.begin()) - 1;
}

QString PaneTextView::RowString(const Row& row) const {
    return QString::fromUtf8(lines.Data() + row.start, row.end - row.start);
}

void PaneTextView::PrepareLayout(QTextLayout& layout, const QString& text) const {
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabStopPixels);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();
}

int PaneTextView::VisibleRows() const {
    // Whole rows only: a height of 200 with rows of 16 gives 12. At least one, so that paging
    // moves even in a tiny pane.
    return std::max(1, (viewport()->height() - kMargin) / rowHeight);
}

void PaneTextView::UpdateScrollBar() {
    const qsizetype total = KnownRows();
    const int visible = VisibleRows();
    QScrollBar* bar = verticalScrollBar();
    // The bar counts in rows and its value is the first row shown: 30 rows with 12 visible give a
    // maximum of 18.
    const qsizetype maximum = std::max<qsizetype>(0, total - visible);
    bar->setRange(0, int(std::min<qsizetype>(maximum, INT_MAX)));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

// Scrolls no further than needed. For row 40 below a view of 12 rows the value becomes 29, which
// makes it the last one. The range must be up to date.
void PaneTextView::ScrollToCaret() {
    followCaret = false;
    const qsizetype row = RowOfPosition(caret);
    QScrollBar* bar = verticalScrollBar();
    const int visible = VisibleRows();
    if (row < bar->value())
        bar->setValue(int(row));
    else if (row >= bar->value() + visible)
        bar->setValue(int(row - visible + 1));
}

void PaneTextView::scrollContentsBy(int, int) {
    viewport()->update();
}

void PaneTextView::paintEvent(QPaintEvent*) {
    // The rows must match the text as it is now; scrolling waits for the frame, since it would
    // ask for another paint.
    if (!EnsureLayout(kLayoutBudgetNs) && !frameTimer.isActive())
        frameTimer.start(0);
    QPainter painter(viewport());
    const QPalette& colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const qsizetype total = KnownRows();
    const qsizetype firstRow = verticalScrollBar()->value();
    const int visible = VisibleRows() + 1;
    const qsizetype selStart = std::min(anchor, caret);
    const qsizetype selEnd = std::max(anchor, caret);
    // The caret's place is kept in the dark half of a blink too, so that each half repaints
    // only those pixels.
    const bool showCaret = hasFocus() && !caretHidden;
    caretRect = QRect();
    for (qsizetype row = firstRow; row < total && row < firstRow + visible; ++row) {
        const Row shown = RowAt(row);
        const QString text = RowString(shown);
        QTextLayout layout;
        PrepareLayout(layout, text);
        QList<QTextLayout::FormatRange> selections;
        if (selEnd > shown.start && selStart < shown.end) {
            const qsizetype from = std::max(selStart, shown.start);
            const qsizetype to = std::min(selEnd, shown.end);
            QTextLayout::FormatRange range;
            range.start =
                int(QString::fromUtf8(lines.Data() + shown.start, from - shown.start).size());
            range.length = int(QString::fromUtf8(lines.Data() + from, to - from).size());
            // Without the focus, the inactive colours, as platform text controls show it.
            const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
            range.format.setBackground(colours.brush(group, QPalette::Highlight));
            range.format.setForeground(colours.brush(group, QPalette::HighlightedText));
            selections.append(range);
        }
        const QPointF origin(kMargin, kMargin + (row - firstRow) * rowHeight);
        layout.draw(&painter, origin, selections);
        const bool lastRowOfLine = shown.end == lines.LineEnd(shown.line);
        if (showCaret && caret >= shown.start &&
            (caret < shown.end || (caret == shown.end && lastRowOfLine))) {
            const int index =
                int(QString::fromUtf8(lines.Data() + shown.start, caret - shown.start).size());
            const qreal x = layout.lineAt(0).cursorToX(index);
            const QRect drawn(qRound(origin.x() + x), int(origin.y()), 1, rowHeight);
            if (caretLit)
                painter.fillRect(drawn, colours.color(QPalette::Text));
            caretRect = drawn;
        }
    }
}

qreal PaneTextView::XOfPosition(const Row& row, qsizetype at) {
    QTextLayout layout;
    PrepareLayout(layout, RowString(row));
    const int index = int(QString::fromUtf8(lines.Data() + row.start, at - row.start).size());
    return layout.lineAt(0).cursorToX(index);
}

qsizetype PaneTextView::PositionInRow(const Row& row, qreal x) {
    const QString text = RowString(row);
    QTextLayout layout;
    PrepareLayout(layout, text);
    const int index = layout.lineAt(0).xToCursor(x);
    // The cursor index counts UTF-16 units; encoding the text left of it gives the byte offset.
    qsizetype at = row.start + text.left(index).toUtf8().size();
    // A soft break's position belongs to the next row.
    if (at == row.end && row.end < lines.LineEnd(row.line) && at > row.start)
        at = lines.PreviousCharacter(at);
    return at;
}

qsizetype PaneTextView::PositionAt(const QPoint& point) {
    const qsizetype total = RowCount();
    // Rounded down, so that a point just above the view is in the row above it.
    const auto rowsDown = qsizetype(std::floor(qreal(point.y() - kMargin) / rowHeight));
    const qsizetype row =
        std::clamp<qsizetype>(verticalScrollBar()->value() + rowsDown, 0, total - 1);
    if (point.y() < 0 && row == 0)
        return 0;
    return PositionInRow(RowAt(row), point.x() - kMargin);
}

void PaneTextView::MoveCaret(qsizetype to, bool keepAnchor) {
    to = std::clamp<qsizetype>(to, 0, lines.Size());
    const bool before = HasSelection();
    const qsizetype oldCaret = caret;
    const qsizetype oldAnchor = anchor;
    caret = to;
    if (!keepAnchor)
        anchor = to;
    followCaret = true;
    EnsureLayout();
    UpdateScrollBar();
    ScrollToCaret();
    RestartBlink();
    viewport()->update();
    if (oldCaret != caret || oldAnchor != anchor || before != HasSelection()) {
        TellCaret(anchor != oldAnchor || before || HasSelection());
        emit selectionChanged();
    }
}

std::pair<qsizetype, qsizetype> PaneTextView::RowBounds(qsizetype at) {
    const Row row = RowAt(RowOfPosition(std::clamp<qsizetype>(at, 0, lines.Size())));
    return {row.start, row.end};
}

QRect PaneTextView::CursorRect(qsizetype at) {
    at = std::clamp<qsizetype>(at, 0, lines.Size());
    const qsizetype row = RowOfPosition(at);
    const qsizetype firstRow = verticalScrollBar()->value();
    if (row < firstRow || row > firstRow + VisibleRows())
        return QRect();
    const qreal x = XOfPosition(RowAt(row), at);
    // Where the caret is drawn: whole pixels.
    return QRect(qRound(kMargin + x), int(kMargin + (row - firstRow) * rowHeight), 1, rowHeight);
}

void PaneTextView::SetCaretHidden(bool hidden) {
    if (caretHidden == hidden)
        return;
    caretHidden = hidden;
    viewport()->update();
}

void PaneTextView::RestartBlink() {
    caretLit = true;
    if (!caretRect.isNull())
        viewport()->update(caretRect);
    // Half the flash time lit, half dark; no blinking at 0.
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flashTime > 0)
        caretTimer.start(flashTime / 2);
    else
        caretTimer.stop();
}

void PaneTextView::Blink() {
    caretLit = !caretLit;
    // Only the caret's few pixels; where it is not drawn yet, the next paint draws it.
    if (!caretRect.isNull())
        viewport()->update(caretRect);
    else
        viewport()->update();
}

void PaneTextView::SetSelection(qsizetype anchorAt, qsizetype caretAt) {
    anchor = std::clamp<qsizetype>(anchorAt, 0, lines.Size());
    MoveCaret(caretAt, true);
}

void PaneTextView::MoveCaretToEnd() {
    if (!CaretAtEnd())
        MoveCaret(lines.Size(), false);
    else {
        // The caret is there already, so it is enough that the next frame scrolls to it; the whole
        // layout need not be finished now.
        followCaret = true;
        ScheduleFrame();
    }
}

void PaneTextView::SelectAll() {
    SetSelection(0, lines.Size());
}

QString PaneTextView::SelectedText() const {
    const qsizetype from = std::min(anchor, caret);
    const qsizetype to = std::max(anchor, caret);
    return QString::fromUtf8(lines.Data() + from, to - from);
}

void PaneTextView::Copy() {
    // Without a selection the clipboard keeps what it has.
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

void PaneTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        event->accept();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        MoveCaret(lines.PreviousCharacter(caret), shift);
        break;
    case Qt::Key_Right:
        MoveCaret(lines.NextCharacter(caret), shift);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const qsizetype row = RowOfPosition(caret);
        // Moving by rows aims at the caret's present x, measured anew for each key press. A target
        // before the first row or after the last goes to the start or end of the text.
        const qreal x = XOfPosition(RowAt(row), caret);
        const qsizetype step =
            (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) ? 1 : VisibleRows();
        const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
        const qsizetype target = up ? row - step : row + step;
        if (target < 0)
            MoveCaret(0, shift);
        else if (target >= RowCount())
            MoveCaret(lines.Size(), shift);
        else
            MoveCaret(PositionInRow(RowAt(target), x), shift);
        break;
    }
    case Qt::Key_Home:
        MoveCaret(control ? 0 : RowAt(RowOfPosition(caret)).start, shift);
        break;
    case Qt::Key_End:
        MoveCaret(control ? lines.Size() : RowAt(RowOfPosition(caret)).end, shift);
        break;
    default:
        // Left unaccepted, so the key can go on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
}

void PaneTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    if (IsTripleClick(point)) {
        // The whole line under the pointer, as the text controls select it.
        sinceDoubleClick.invalidate();
        const qsizetype line = lines.LineOf(PositionAt(point));
        SetSelection(lines.LineStart(line), lines.LineEnd(line));
        event->accept();
        return;
    }
    selecting = true;
    dragPoint = point;
    MoveCaret(PositionAt(point), event->modifiers() & Qt::ShiftModifier);
    event->accept();
}

bool PaneTextView::IsTripleClick(const QPoint& point) const {
    return sinceDoubleClick.isValid() &&
           sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
           (point - doubleClickPoint).manhattanLength() <
               QGuiApplication::styleHints()->startDragDistance();
}

void PaneTextView::AutoScroll() {
    if (!selecting || viewport()->rect().contains(dragPoint)) {
        autoScrollTimer.stop();
        return;
    }
    // The point stays where the mouse rests; the rows under it change as the view scrolls.
    MoveCaret(PositionAt(dragPoint), true);
}

void PaneTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    dragPoint = event->position().toPoint();
    MoveCaret(PositionAt(dragPoint), true);
    if (!viewport()->rect().contains(dragPoint) && !autoScrollTimer.isActive())
        autoScrollTimer.start();
    event->accept();
}

void PaneTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        selecting = false;
        autoScrollTimer.stop();
    }
    event->accept();
}

void PaneTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The word under the pointer, within its line.
    const qsizetype at = PositionAt(event->position().toPoint());
    const qsizetype line = lines.LineOf(at);
    const char* data = lines.Data();
    qsizetype from = at;
    qsizetype to = at;
    while (from > lines.LineStart(line) && !IsBlank(data[from - 1]))
        --from;
    while (to < lines.LineEnd(line) && !IsBlank(data[to]))
        ++to;
    SetSelection(from, to);
    sinceDoubleClick.start();
    doubleClickPoint = event->position().toPoint();
    event->accept();
}

void PaneTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
    viewport()->update();
}

void PaneTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    caretTimer.stop();
    selecting = false;
    autoScrollTimer.stop();
    viewport()->update();
}

// The caller deletes the menu. Its entries are enabled for the selection and text at this moment,
// so it has to be made anew for each use.
QMenu* PaneTextView::CreateContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(tr("&Copy"), this, &PaneTextView::Copy);
    copy->setEnabled(HasSelection());
    menu->addSeparator();
    menu->addAction(tr("Select All"), this, &PaneTextView::SelectAll)->setEnabled(!IsEmpty());
    return menu;
}

void PaneTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
    menu->exec(event->globalPos());
    delete menu;
}

void PaneTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A pane that stood at the end stays there when a new width changes the number of rows.
    // EnsureLayout notices the width itself.
    followCaret = followCaret || CaretAtEnd();
    ScheduleFrame();
}

void PaneTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The next EnsureLayout then measures the new font and wraps the whole text again.
        metricsValid = false;
        followCaret = true;
        ScheduleFrame();
        viewport()->update();
    }
}
