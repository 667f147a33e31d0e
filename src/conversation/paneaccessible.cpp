#include "conversation/paneaccessible.h"

#include "conversation/panetextoffsets.h"
#include "conversation/panetextview.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// A word is looked for this far on either side of the offset, so that a megabyte on one line
// costs no more than a short line.
constexpr qsizetype kWordWindow = 2048;

bool IsContinuation(char byte) {
    return (uchar(byte) & 0xC0) == 0x80;
}

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("PaneTextView") && object && object->isWidgetType())
        return new PaneAccessible(static_cast<PaneTextView*>(object));
    return nullptr;
}

} // namespace

PaneAccessible::PaneAccessible(PaneTextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

void PaneAccessible::Install() {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

PaneTextView* PaneAccessible::View() const {
    return static_cast<PaneTextView*>(widget());
}

void* PaneAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State PaneAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.selectableText = true;
    state.editable = View()->TakesTyping();
    state.readOnly = !View()->TakesTyping();
    return state;
}

QString PaneAccessible::text(QAccessible::Text type) const {
    if (type == QAccessible::Name) {
        const QString given = widget()->accessibleName();
        return given.isEmpty() ? View()->AccessibleName() : given;
    }
    return QAccessibleWidget::text(type);
}

qsizetype PaneAccessible::ByteAt(int offset) const {
    return PaneTextOffsets::BytePosition(View()->Lines(), offset, View()->Utf16Length());
}

int PaneAccessible::OffsetOf(qsizetype at) const {
    return int(PaneTextOffsets::Utf16Offset(View()->Lines(), at, View()->Utf16Length()));
}

void PaneAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const PaneTextView* view = View();
    if (selectionIndex != 0 || !view->HasSelection())
        return;
    *startOffset = OffsetOf(std::min(view->AnchorPosition(), view->CaretPosition()));
    *endOffset = OffsetOf(std::max(view->AnchorPosition(), view->CaretPosition()));
}

int PaneAccessible::selectionCount() const {
    return View()->HasSelection() ? 1 : 0;
}

void PaneAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void PaneAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        View()->SetSelection(View()->CaretPosition(), View()->CaretPosition());
}

void PaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        View()->SetSelection(ByteAt(startOffset), ByteAt(endOffset));
}

int PaneAccessible::cursorPosition() const {
    return OffsetOf(View()->CaretPosition());
}

void PaneAccessible::setCursorPosition(int position) {
    const qsizetype at = ByteAt(position);
    View()->SetSelection(at, at);
}

QString PaneAccessible::text(int startOffset, int endOffset) const {
    const qsizetype from = ByteAt(startOffset);
    const qsizetype to = ByteAt(endOffset);
    if (to <= from)
        return QString();
    return QString::fromUtf8(View()->Lines().Slice(from, to));
}

int PaneAccessible::characterCount() const {
    return int(View()->Utf16Length());
}

std::pair<qsizetype, qsizetype> PaneAccessible::UnitAt(qsizetype at,
                                                       QAccessible::TextBoundaryType type) const {
    PaneTextView* view = View();
    const PaneLines& lines = view->Lines();
    const qsizetype size = lines.Size();
    const qsizetype line = lines.LineOf(at);
    const qsizetype lineStart = lines.LineStart(line);
    const qsizetype lineEnd = lines.LineEnd(line);
    // A line's break belongs to it, as it does in the text controls.
    const qsizetype withBreak = line + 1 < lines.LineCount() ? lineEnd + 1 : lineEnd;
    switch (type) {
    case QAccessible::CharBoundary:
        return {at, lines.NextCharacter(at)};
    case QAccessible::LineBoundary: {
        const auto [start, end] = view->RowBounds(at);
        return {start, end == lineEnd ? withBreak : end};
    }
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary:
        return {lineStart, withBreak};
    case QAccessible::NoBoundary:
        return {0, size};
    case QAccessible::WordBoundary:
        break;
    }
    if (at >= lineEnd)
        return {at, withBreak};
    // Words as Qt's text controls find them, within a window of the line.
    qsizetype from = std::max(lineStart, at - kWordWindow);
    qsizetype to = std::min(lineEnd, at + kWordWindow);
    const QByteArray window = lines.Slice(from, to);
    qsizetype skip = 0;
    while (skip < window.size() && IsContinuation(window[skip]))
        ++skip;
    qsizetype keep = window.size();
    while (to < lineEnd && keep > skip &&
           IsContinuation(lines.Slice(from + keep, from + keep + 1)[0]))
        --keep;
    const QString text = QString::fromUtf8(window.mid(skip, keep - skip));
    from += skip;
    const int index = int(QString::fromUtf8(lines.Slice(from, at)).size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    const auto itemEdge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    finder.setPosition(index);
    while (finder.position() > 0 && !(finder.boundaryReasons() & itemEdge))
        finder.toPreviousBoundary();
    const int start = int(std::max<qsizetype>(0, finder.position()));
    int end = int(text.size());
    if (start < text.size()) {
        while (finder.toNextBoundary() >= 0 && finder.position() < text.size()) {
            if (finder.boundaryReasons() & itemEdge)
                break;
        }
        end = finder.position() < 0 ? int(text.size()) : int(finder.position());
    }
    return {from + text.left(start).toUtf8().size(), from + text.left(end).toUtf8().size()};
}

QString PaneAccessible::Unit(std::pair<qsizetype, qsizetype> unit, int* startOffset,
                             int* endOffset) const {
    const QString text = QString::fromUtf8(View()->Lines().Slice(unit.first, unit.second));
    *startOffset = OffsetOf(unit.first);
    *endOffset = *startOffset + int(text.size());
    return text;
}

QString PaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                     int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return QString();
    return Unit(UnitAt(ByteAt(offset), boundaryType), startOffset, endOffset);
}

QString PaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return QString();
    const qsizetype at = ByteAt(offset);
    const qsizetype first =
        boundaryType == QAccessible::CharBoundary ? at : UnitAt(at, boundaryType).first;
    if (first <= 0)
        return QString();
    return Unit(UnitAt(View()->Lines().PreviousCharacter(first), boundaryType), startOffset,
                endOffset);
}

QString PaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return QString();
    const qsizetype end = UnitAt(ByteAt(offset), boundaryType).second;
    if (end >= View()->Lines().Size())
        return QString();
    return Unit(UnitAt(end, boundaryType), startOffset, endOffset);
}

QRect PaneAccessible::characterRect(int offset) const {
    PaneTextView* view = View();
    const qsizetype at = ByteAt(offset);
    QRect rect = view->CursorRect(at);
    if (rect.isNull())
        return QRect();
    const QRect next = view->CursorRect(view->Lines().NextCharacter(at));
    rect.setWidth(next.top() == rect.top() && next.left() > rect.left()
                      ? next.left() - rect.left()
                      : view->fontMetrics().averageCharWidth());
    return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int PaneAccessible::offsetAtPoint(const QPoint& point) const {
    PaneTextView* view = View();
    const QPoint local = view->viewport()->mapFromGlobal(point);
    if (!view->viewport()->rect().contains(local))
        return -1;
    return OffsetOf(view->PositionAtPoint(local));
}

void PaneAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // Shown by selecting it, which scrolls the view to it.
    setSelection(0, startIndex, endIndex);
}

QString PaneAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // One font and one colour for the whole text.
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}
