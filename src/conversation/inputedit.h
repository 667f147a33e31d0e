#pragma once

#include "conversation/panetextview.h"
#include "platform/logfont.h"

#include <QBrush>
#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QList>
#include <QTextLayout>

#include <cstdint>
#include <functional>
#include <utility>

class CParty;
class CSession;
class PaneHost;
struct Settings;

// The text control of a party pane: the whole text of the pane lives here, as UTF-8 in the
// view's line store. In the local pane (no party) every key the user types is sent, as the talk
// stream expects it, to every connected party of the session and shown at the same time; a
// remote pane's control only displays what its party connection puts into it.
//
// Every change is made here, at the end of the text, so that what is shown locally is what the
// parties were sent (no cut, undo, drag-move or drop can change the text behind their back).
// A line break is one character, as a CR LF pair is. The view (PaneTextView) lays out only
// what is on screen, so work at the end costs the same in a long pane and on a long line.
class CInputEdit : public PaneTextView {
    Q_OBJECT
public:
    static constexpr int kControlId = 109;

    // The pane's answer when the control asks for its colours before painting.
    struct Colours {
        QColor text;
        QBrush background;
    };

    // party is null for the local editor. host, session and party must outlive the control
    // or be forgotten first (Detach). The initial font follows the settings: UserFont for the
    // local editor; the party's own font (when it sent one and sound_use_remote is on) or else
    // ServerFont for a remote one; no font set keeps the default.
    CInputEdit(QWidget* pane, PaneHost* host, CSession* session, CParty* party,
               const Settings& settings);

    bool IsLocal() const { return local; }

    // Applies a font description; false (and nothing changes) for none or height 0.
    bool SetPaneFont(const LOGFONT* font);

    // Sends one byte to every connected party of the session (local editor only); kErase
    // stands for the user's erase, which goes as the erase character each party was announced.
    // With no connected party the status bar says so and the system beeps.
    void SendToParties(uint8_t byte);

    // Clear Line: deletes the last line (back to just after the last line break) and sends the
    // line-kill character. A remote editor only deletes.
    void KillLine();
    // Clear Word: deletes the blanks at the end of the last line and the word before them,
    // keeping the blank before the word, as the talk peers do, and sends the word-erase
    // character. A remote editor only deletes.
    void EraseWord();

    // The paste message: caret to the end; the local editor sends the clipboard text to every
    // connected party, one send per party, reports it in the status bar, and shows it.
    void Paste();
    // Select All: the whole text, caret scrolled into view.
    void SelectAllText();

    // At the end of the text, for the party connection: a run of UTF-8 (CR LF is a line
    // break; a CR that does not start a pair shows nothing). EraseLastCharacter(), IsEmpty()
    // and TextBytes() (UTF-8, CR LF line breaks) are the view's.
    void AppendBytes(QByteArrayView bytes);

    // Sets the window's hasSelection from this control's selection, if it is currentEdit.
    void RefreshSelection();

    // The party record is going away: forget it and the session; the control only shows text
    // from now on.
    void Detach();

    // Input methods see the local editor as taking text, though it is read-only for Qt: the
    // caret's rectangle (the pre-edit's caret while composing), the caret's line around it as
    // the surrounding text, the caret and anchor within it.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // What the input method is composing, shown at the end of the text; empty when none.
    const QString& PreeditText() const { return preedit; }

    // Screen readers name the text by its pane's header line, which names the party.
    QString AccessibleName() const override;
    bool TakesTyping() const override { return local; }

    // The pane answers this before each paint: the text is drawn in its colours on its
    // background brush. Without a source the palette's colours stay.
    void SetColourSource(std::function<Colours()> source);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Where the pre-edit is drawn (viewport coordinates, the top left of its row): after the
    // end of the text, or at the start of the next row when it does not fit beside it.
    QPointF PreeditOrigin(const QTextLayout& layout);
    void LayOutPreedit(QTextLayout& layout) const;
    QRect ImeCursorRect();
    // The caret's line around the caret, as bytes [first, second), bounded on long lines.
    std::pair<qsizetype, qsizetype> SurroundingBytes() const;
    void ClearPreedit();
    void UpdateInputMethod();

    void InsertAtEnd(const QString& text);
    // Each character as the user typed it: sent in the chosen code page (one send per
    // character) and shown; one the code page cannot hold beeps and goes nowhere.
    void TypeText(const QString& text);
    // Sends bytes with one send to each connected party, or the erase character each party
    // was announced; returns how many were connected.
    int SendToConnected(const QByteArray& bytes, bool erase = false);
    void ReportNobodyConnected();

    QString preedit;
    QList<QTextLayout::FormatRange> preeditFormats;
    int preeditCursor = 0;
    bool preeditCursorShown = true;
    std::function<Colours()> askColours;
    PaneHost* host;
    CSession* session;
    CParty* party;
    const Settings& settings;
    const bool local;
};
