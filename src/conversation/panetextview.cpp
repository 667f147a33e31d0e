#include "conversation/panetextview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Space around the text, as the text controls have it.
constexpr int kMargin = 4;
// Tab stops every eight average characters.
constexpr int kTabStopCharacters = 8;
// One display frame.
constexpr int kFrameMs = 16;

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

// The code point of the UTF-8 sequence [at, next); U+FFFD for what is no sequence.
char32_t CodePoint(const char* data, qsizetype at, qsizetype next) {
    const auto lead = uchar(data[at]);
    const qsizetype length = next - at;
    if (length == 1)
        return lead < 0x80 ? char32_t(lead) : char32_t(0xFFFD);
    char32_t value = lead & (0xFF >> (length + 1));
    for (qsizetype i = at + 1; i < next; ++i)
        value = (value << 6) | (uchar(data[i]) & 0x3F);
    return value;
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
    frameTimer.setInterval(kFrameMs);
    connect(&frameTimer, &QTimer::timeout, this, &PaneTextView::Frame);
}

PaneTextView::~PaneTextView() = default;

void PaneTextView::AppendUtf8(QByteArrayView utf8) {
    if (utf8.isEmpty())
        return;
    const qsizetype at = lines.Size();
    lines.Append(utf8);
    Changed(at);
}

void PaneTextView::EraseLastCharacter() {
    lines.EraseLastCharacter();
    Changed(lines.Size());
}

void PaneTextView::KillLine() {
    lines.KillLine();
    Changed(lines.Size());
}

void PaneTextView::EraseWord() {
    lines.EraseWord();
    Changed(lines.Size());
}

void PaneTextView::Changed(qsizetype at) {
    dirtyFrom = dirtyFrom == kClean ? at : std::min(dirtyFrom, at);
    const bool hadSelection = HasSelection();
    caret = anchor = lines.Size();
    followCaret = true;
    ScheduleFrame();
    if (hadSelection)
        emit selectionChanged();
}

void PaneTextView::ScheduleFrame() {
    if (!frameTimer.isActive())
        frameTimer.start();
}

void PaneTextView::Frame() {
    EnsureLayout();
    UpdateScrollBar();
    if (followCaret)
        ScrollToCaret();
    viewport()->update();
}

void PaneTextView::FlushLayout() {
    frameTimer.stop();
    Frame();
}

qsizetype PaneTextView::RowCount() {
    EnsureLayout();
    return rowStart.back() + qsizetype(breaks.size());
}

void PaneTextView::UpdateMetrics() {
    const QFontMetricsF metrics(font());
    for (int c = 0; c < 128; ++c)
        asciiAdvance[size_t(c)] = c < 32 ? 0.0 : metrics.horizontalAdvance(QChar(c));
    otherAdvance.clear();
    tabStop = std::max<qreal>(1.0, metrics.averageCharWidth() * kTabStopCharacters);
    rowHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    ascent = int(std::ceil(metrics.ascent()));
    metricsValid = true;
    layoutWidth = -1;
}

qreal PaneTextView::WrapWidth() const {
    return std::max<qreal>(1.0, viewport()->width() - 2 * kMargin - 1);
}

qreal PaneTextView::Advance(const char* data, qsizetype at, qsizetype next, qreal x) const {
    const auto byte = uchar(data[at]);
    if (byte == '\t')
        return (std::floor(x / tabStop) + 1) * tabStop - x;
    if (byte < 0x80)
        return asciiAdvance[byte];
    const char32_t code = CodePoint(data, at, next);
    const auto found = otherAdvance.constFind(code);
    if (found != otherAdvance.constEnd())
        return *found;
    const qreal width = QFontMetricsF(font()).horizontalAdvance(QString::fromUcs4(&code, 1));
    otherAdvance.insert(code, width);
    return width;
}

qsizetype PaneTextView::RowEnd(qsizetype from, qsizetype lineEnd) const {
    const char* data = lines.Data();
    const qreal width = layoutWidth;
    qreal x = 0;
    qsizetype breakAt = -1;
    qsizetype at = from;
    while (at < lineEnd) {
        const auto byte = uchar(data[at]);
        const qsizetype next = byte < 0x80 ? at + 1 : lines.NextCharacter(at);
        const qreal advance = Advance(data, at, next, x);
        if (IsBlank(char(byte))) {
            // Blanks hang past the edge; a row may end after them.
            x += advance;
            at = next;
            breakAt = at;
            continue;
        }
        if (x + advance > width && at > from)
            return breakAt > from ? breakAt : at;
        x += advance;
        at = next;
    }
    return lineEnd;
}

void PaneTextView::WrapInto(std::vector<qsizetype>& rows, qsizetype line, qsizetype from) {
    const qsizetype start = lines.LineStart(line);
    const qsizetype end = lines.LineEnd(line);
    if (rows.empty() || rows.front() != start) {
        rows.assign(1, start);
    } else {
        // The row holding the change and the one before it may wrap differently now.
        auto it = std::upper_bound(rows.begin(), rows.end(), from);
        qsizetype keep = qsizetype(it - rows.begin()) - 1;
        keep = std::max<qsizetype>(keep - 1, 0);
        rows.resize(size_t(keep + 1));
    }
    qsizetype at = rows.back();
    while (true) {
        const qsizetype next = RowEnd(at, end);
        if (next >= end)
            break;
        rows.push_back(next);
        at = next;
    }
}

void PaneTextView::EnsureLayout() {
    if (!metricsValid)
        UpdateMetrics();
    const qreal width = WrapWidth();
    if (width != layoutWidth) {
        layoutWidth = width;
        rowStart.assign(1, 0);
        breaks.clear();
        breaksLine = -1;
        otherBreaksLine = -1;
        dirtyFrom = 0;
    }
    if (dirtyFrom == kClean)
        return;
    const qsizetype last = lines.LineCount() - 1;
    const qsizetype from = std::min(dirtyFrom, lines.Size());
    const qsizetype first = lines.LineOf(from);
    if (qsizetype(rowStart.size()) > first + 1)
        rowStart.resize(size_t(first + 1));
    if (otherBreaksLine >= first)
        otherBreaksLine = -1;
    for (qsizetype line = qsizetype(rowStart.size()) - 1; line <= last; ++line) {
        if (line != breaksLine) {
            breaks.clear();
            breaksLine = line;
        }
        WrapInto(breaks, line, std::max(from, lines.LineStart(line)));
        if (line < last)
            rowStart.push_back(rowStart.back() + qsizetype(breaks.size()));
    }
    dirtyFrom = kClean;
}

const std::vector<qsizetype>& PaneTextView::BreaksOf(qsizetype line) {
    if (line == breaksLine)
        return breaks;
    if (line != otherBreaksLine) {
        otherBreaks.clear();
        WrapInto(otherBreaks, line, lines.LineStart(line));
        otherBreaksLine = line;
    }
    return otherBreaks;
}

PaneTextView::Row PaneTextView::RowAt(qsizetype row) {
    EnsureLayout();
    const qsizetype last = lines.LineCount() - 1;
    qsizetype line = last;
    if (row < rowStart.back()) {
        const auto it = std::upper_bound(rowStart.begin(), rowStart.end(), row);
        line = qsizetype(it - rowStart.begin()) - 1;
    }
    const std::vector<qsizetype>& rows = BreaksOf(line);
    const qsizetype index =
        std::clamp<qsizetype>(row - rowStart[size_t(line)], 0, qsizetype(rows.size()) - 1);
    Row result;
    result.line = line;
    result.start = rows[size_t(index)];
    result.end = index + 1 < qsizetype(rows.size()) ? rows[size_t(index + 1)] : lines.LineEnd(line);
    return result;
}

qsizetype PaneTextView::RowOfPosition(qsizetype at) {
    EnsureLayout();
    const qsizetype line = lines.LineOf(at);
    const std::vector<qsizetype>& rows = BreaksOf(line);
    const auto it = std::upper_bound(rows.begin(), rows.end(), at);
    return rowStart[size_t(line)] + qsizetype(it - rows.begin()) - 1;
}

QString PaneTextView::RowString(const Row& row) const {
    return QString::fromUtf8(lines.Data() + row.start, row.end - row.start);
}

void PaneTextView::PrepareLayout(QTextLayout& layout, const QString& text) const {
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabStop);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();
}

int PaneTextView::VisibleRows() const {
    return std::max(1, (viewport()->height() - kMargin) / rowHeight);
}

void PaneTextView::UpdateScrollBar() {
    const qsizetype total = rowStart.back() + qsizetype(breaks.size());
    const int visible = VisibleRows();
    QScrollBar* bar = verticalScrollBar();
    const qsizetype maximum = std::max<qsizetype>(0, total - visible);
    bar->setRange(0, int(std::min<qsizetype>(maximum, INT_MAX)));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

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
    if (frameTimer.isActive()) {
        frameTimer.stop();
        EnsureLayout();
        UpdateScrollBar();
        if (followCaret)
            ScrollToCaret();
    }
    EnsureLayout();
    QPainter painter(viewport());
    const QPalette& colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const qsizetype total = RowCount();
    const qsizetype firstRow = verticalScrollBar()->value();
    const int visible = VisibleRows() + 1;
    const qsizetype selStart = std::min(anchor, caret);
    const qsizetype selEnd = std::max(anchor, caret);
    const bool showCaret = hasFocus();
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
            range.format.setBackground(colours.brush(QPalette::Highlight));
            range.format.setForeground(colours.brush(QPalette::HighlightedText));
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
            painter.fillRect(QRectF(origin.x() + x, origin.y(), 1, rowHeight),
                             colours.color(QPalette::Text));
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
    qsizetype at = row.start + text.left(index).toUtf8().size();
    // A soft break's position belongs to the next row.
    if (at == row.end && row.end < lines.LineEnd(row.line) && at > row.start)
        at = lines.PreviousCharacter(at);
    return at;
}

qsizetype PaneTextView::PositionAt(const QPoint& point) {
    const qsizetype total = RowCount();
    const qsizetype row = std::clamp<qsizetype>(
        verticalScrollBar()->value() + (point.y() - kMargin) / rowHeight, 0, total - 1);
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
    viewport()->update();
    if (oldCaret != caret || oldAnchor != anchor || before != HasSelection())
        emit selectionChanged();
}

void PaneTextView::SetSelection(qsizetype anchorAt, qsizetype caretAt) {
    anchor = std::clamp<qsizetype>(anchorAt, 0, lines.Size());
    MoveCaret(caretAt, true);
}

void PaneTextView::MoveCaretToEnd() {
    if (!CaretAtEnd())
        MoveCaret(lines.Size(), false);
    else {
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
    selecting = true;
    MoveCaret(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    event->accept();
}

void PaneTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    MoveCaret(PositionAt(event->position().toPoint()), true);
    event->accept();
}

void PaneTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        selecting = false;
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
    event->accept();
}

void PaneTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void PaneTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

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
    followCaret = followCaret || CaretAtEnd();
    ScheduleFrame();
}

void PaneTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        metricsValid = false;
        followCaret = true;
        ScheduleFrame();
        viewport()->update();
    }
}
