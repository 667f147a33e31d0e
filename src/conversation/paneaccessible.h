#pragma once

#include <QAccessibleWidget>

class PaneTextView;

// What a screen reader gets of a pane's text (the party panes and the input editor), as it gets
// a platform text control: the text, the caret, the selection, characters, words and lines at
// an offset, and a name. Offsets count UTF-16 units, as Qt's own text controls do; the view
// tells the changes as they happen (PaneTextView::TellInserted and its kin).
//
// The text is read from the view's line store a piece at a time, never copied whole except
// when the whole is asked for.
class PaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PaneAccessible(PaneTextView* view);

    // Makes Qt build this interface for every PaneTextView; once per process.
    static void Install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    PaneTextView* View() const;
    qsizetype ByteAt(int offset) const;
    int OffsetOf(qsizetype at) const;
    // The unit of the boundary type holding byte position at, as bytes [first, second).
    std::pair<qsizetype, qsizetype> UnitAt(qsizetype at, QAccessible::TextBoundaryType type) const;
    QString Unit(std::pair<qsizetype, qsizetype> unit, int* startOffset, int* endOffset) const;
};
