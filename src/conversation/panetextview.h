#pragma once

#include "conversation/panelines.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <utility>

class QMenu;
class QTextLayout;
class PairAdvances;

// The text area of a pane: shows a PaneLines, wrapped at the view's width, with a caret, a
// selection for copying and a vertical scroll bar. Nothing can change the text but the calls
// below, all of which act at the end.
//
// Changes go into the store at once; wrapping, scrolling and painting catch up once per display
// frame, however many changes arrive in between. Wrapping is kept only as the first row of each
// block of the store's index, plus the row starts of the last line, which is where the changes
// are; the rows of a block's other lines are wrapped again when asked for (a few kilobytes), and
// the lines on screen are laid out as they are painted. So a change costs in proportion to what
// it touches, whether the last line holds ten bytes or a megabyte, and a pane holds little
// beyond its UTF-8 text. Only a new width or font wraps the whole text again.
class PaneTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PaneTextView(QWidget* parent = nullptr);
    ~PaneTextView() override;

    // At the end; each puts the caret at the end (dropping any selection) and shows it.
    void AppendUtf8(QByteArrayView utf8);
    void EraseLastCharacter();
    void KillLine();
    void EraseWord();

    bool IsEmpty() const { return lines.IsEmpty(); }
    // The whole text as UTF-8 with CR LF line breaks.
    QByteArray TextBytes() const { return lines.CrLfText(); }
    const PaneLines& Lines() const { return lines; }
    // Nothing is typed into the view itself.
    bool isReadOnly() const { return true; }

    // The caret and the selection, as byte positions in the text.
    qsizetype CaretPosition() const { return caret; }
    qsizetype AnchorPosition() const { return anchor; }
    bool CaretAtEnd() const { return caret == lines.Size() && anchor == caret; }
    bool HasSelection() const { return anchor != caret; }
    // Line breaks as LF.
    QString SelectedText() const;
    void SetSelection(qsizetype anchorAt, qsizetype caretAt);
    void MoveCaretToEnd();
    void SelectAll();
    void Copy();

    // Brings wrapping and the scroll bar up to date now rather than at the next frame.
    void FlushLayout();
    // The wrapped rows of the whole text, and the height of one.
    qsizetype RowCount();
    int RowHeight() const { return rowHeight; }

    // For screen readers and input methods. The wrapped row holding position at, as [start,
    // end), the end before any line break.
    std::pair<qsizetype, qsizetype> RowBounds(qsizetype at);
    // The caret's place in front of position at, one row high, in viewport coordinates; empty
    // when that row is not on screen.
    QRect CursorRect(qsizetype at);
    // The position under a point of the viewport.
    qsizetype PositionAtPoint(const QPoint& point) { return PositionAt(point); }
    // The text's length in UTF-16 units, which screen readers count in.
    qsizetype Utf16Length() const;
    // What a screen reader names the text by; nothing here, the pane knows its party.
    virtual QString AccessibleName() const { return QString(); }
    // Whether the user types into this text (the text is changed only at its end all the same).
    virtual bool TakesTyping() const { return false; }
    // Whether the caret is drawn now: the view has the focus and the caret is in the lit half
    // of its blink.
    bool CaretShown() const { return hasFocus() && caretLit; }

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // Copy and Select All; a subclass adds its own entries.
    QMenu* CreateContextMenu();
    // While set (an input method composes at the end) the view draws no caret of its own.
    void SetCaretHidden(bool hidden);

private:
    struct Row {
        qsizetype line = 0;
        qsizetype start = 0;
        qsizetype end = 0; // not counting the line break
    };

    // A change at or after position at: caret to the end, layout and painting at the next frame.
    void Changed(qsizetype at);
    void ScheduleFrame();
    void Frame();
    // Wrapping and scrolling as far as one turn's budget goes; the rest is scheduled.
    void CatchUp();
    void UpdateMetrics();
    // Wraps what changed; with a budget it may stop early and return false, to go on later.
    bool EnsureLayout(qint64 budgetNs = -1);
    qsizetype KnownRows() const;
    void UpdateScrollBar();
    void ScrollToCaret();
    qreal WrapWidth() const;
    // Where the row starting at from ends (the next row's start), or the line's end.
    qsizetype RowEnd(qsizetype from, qsizetype lineEnd) const;
    // How many rows the line [start, end) wraps into.
    qsizetype RowsOf(qsizetype start, qsizetype end) const;
    // The first row of a line wrapped already.
    qsizetype FirstRowOfLine(qsizetype line);
    // The line holding a row before the last wrapped line, and that line's first row.
    std::pair<qsizetype, qsizetype> LineOfRow(qsizetype row);
    qint32 Advance(const char* data, qsizetype at, qsizetype next, qint64 x) const;
    // Row starts of a line: the last line's from the kept list, any other wrapped on demand.
    const GrowingArray<qsizetype>& BreaksOf(qsizetype line);
    // Row starts of a line from the row before the one holding from on; false when the clock
    // ran past the budget first (the rows found so far are kept).
    bool WrapInto(GrowingArray<qsizetype>& breaks, qsizetype start, qsizetype end, qsizetype from,
                  const QElapsedTimer* clock = nullptr, qint64 budgetNs = 0);
    qsizetype RowOfPosition(qsizetype at);
    Row RowAt(qsizetype row);
    QString RowString(const Row& row) const;
    void PrepareLayout(QTextLayout& layout, const QString& text) const;
    // The byte position under a point of the viewport.
    qsizetype PositionAt(const QPoint& point);
    qreal XOfPosition(const Row& row, qsizetype at);
    qsizetype PositionInRow(const Row& row, qreal x);
    int VisibleRows() const;
    void MoveCaret(qsizetype to, bool keepAnchor);

    // Screen readers: each change at the end is told as text inserted or removed, counted in
    // UTF-16 units. Nothing is counted while no screen reader listens.
    void TellInserted(qsizetype at);
    QByteArray TailForAccessibility(qsizetype from) const;
    void TellRemoved(const QByteArray& tail, qsizetype sizeBefore);
    void TellCaret(bool selectionChanged);
    // Where erasing the last word will stop, or before it.
    qsizetype WordEraseStart() const;

    // The caret blinks at the desktop's cursor-flash time and stays lit while it moves.
    void RestartBlink();
    void Blink();
    // A press soon after a double click at the same place selects its line.
    bool IsTripleClick(const QPoint& point) const;
    // While a selection is dragged beyond the view it scrolls on, also when the mouse rests.
    void AutoScroll();

    PaneLines lines;
    mutable qsizetype utf16Length = -1; // -1 when not counted
    qsizetype caret = 0;
    qsizetype anchor = 0;

    // Wrapping: every line before laidLine is wrapped and laidLine starts at row laidRow; the
    // first row of every block of the index whose first line is at most laidLine; the row
    // starts of one line (laidLine, normally); and the lowest position changed since the
    // last layout.
    qsizetype laidLine = 0;
    qsizetype laidRow = 0;
    GrowingArray<qsizetype> blockRow;
    GrowingArray<qsizetype> breaks;
    qsizetype breaksLine = -1;
    bool breaksComplete = true;
    GrowingArray<qsizetype> otherBreaks;
    qsizetype otherBreaksLine = -1;
    static constexpr qsizetype kClean = -1;
    qsizetype dirtyFrom = 0;
    qreal layoutWidth = -1;
    // The line found last by LineOfRow (a line before laidLine): its block, number, first row
    // and start, so that rows asked for in order cost no walk from the block's start.
    struct Found {
        qsizetype block = -1;
        qsizetype line = 0;
        qsizetype row = 0;
        qsizetype start = 0;
    } found;

    // Font measures, in 64ths of a pixel for wrapping, which adds one per byte: the advance of
    // every ASCII byte but the blanks, -1 for those and for every byte of a longer sequence.
    std::array<qint32, 256> byteAdvance{};
    qint32 spaceAdvance = 0;
    // The advance of every ASCII byte, blanks included, and of every pair of printable ones.
    std::array<qint32, 128> plainAdvance{};
    std::shared_ptr<const PairAdvances> pairAdvances;
    // The widest and the narrowest of the printable ASCII letters, blank included.
    qint32 widestPrintable = 0;
    qint32 narrowestPrintable = 1;
    mutable QHash<char32_t, qint32> otherAdvance;
    qint32 tabStop = 8 * 64;
    qreal tabStopPixels = 8;
    qint64 layoutWidthFixed = 64;
    int rowHeight = 1;
    int ascent = 0;
    bool metricsValid = false;

    bool followCaret = true;
    bool selecting = false;
    QTimer caretTimer;
    bool caretLit = true;
    bool caretHidden = false;
    QRect caretRect; // where the caret was last drawn
    QElapsedTimer sinceDoubleClick;
    QPoint doubleClickPoint;
    QTimer autoScrollTimer;
    QPoint dragPoint;
    QTimer frameTimer;
    QElapsedTimer sinceFrame;
};
