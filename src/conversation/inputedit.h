#pragma once

#include "platform/logfont.h"

#include <QBrush>
#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QPlainTextEdit>

#include <cstdint>
#include <functional>

class CParty;
class CSession;
class PaneHost;
struct Settings;

// The text control of a party pane: the whole text of the pane lives here. In the local pane
// (no party) every key the user types is sent, as the talk stream expects it, to every
// connected party of the session and shown at the same time; a remote pane's control only
// displays what its party connection puts into it.
//
// Both kinds are read-only for Qt itself: every change is made here, at the end of the text,
// so that what is shown locally is what the parties were sent (no cut, undo, drag-move or drop
// can change the text behind their back). A line break is one character, as a CR LF pair is.
//
// Work at the end of the text touches the last block only; nothing here reads the whole
// document except TextBytes(). The document starts with an invisible block wider than any line
// can be (the width anchor): Qt's plain-text layout keeps track of its widest block and, when
// that block gets narrower, measures every block of the document again. With the anchor as the
// widest block for good, that never happens, and erasing in a long last line of a 10 MB pane
// costs what it costs in an empty one. The anchor is never shown, selected, copied or saved.
class CInputEdit : public QPlainTextEdit {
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

    // Sends one byte to every connected party of the session (local editor only). With no
    // connected party the status bar says so and the system beeps.
    void SendToParties(uint8_t byte);

    // Clear Line: deletes the last line (back to just after the last line break) and sends the
    // line-kill character. A remote editor only deletes.
    void KillLine();
    // Clear Word: deletes back to the last space (the space goes too) or to just after the last
    // line break, and sends the word-erase character. A remote editor only deletes.
    void EraseWord();

    // The paste message: caret to the end; the local editor sends the clipboard text to every
    // connected party, one send per party, reports it in the status bar, and shows it.
    void Paste();
    // Select All: the whole text, caret scrolled into view.
    void SelectAllText();

    // At the end of the text, for the party connection: a run of bytes (CR LF is a line break;
    // a CR that does not start a pair shows nothing), and the removal of the last character.
    void AppendBytes(QByteArrayView bytes);
    void EraseLastCharacter();
    bool IsEmpty() const;

    // The whole text as bytes with CR LF line breaks (for the log).
    QByteArray TextBytes() const;

    // Sets the window's hasSelection from this control's selection, if it is currentEdit.
    void RefreshSelection();

    // The party record is going away: forget it and the session; the control only shows text
    // from now on.
    void Detach();

    // Input methods see the local editor as taking text, though it is read-only for Qt.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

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
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void MoveCaretToEnd();
    void InsertAtEnd(const QString& text);
    void DeleteToEnd(int start);
    // Each character as the user typed it: sent in the chosen code page (one send per
    // character) and shown; one the code page cannot hold beeps and goes nowhere.
    void TypeText(const QString& text);
    // Sends bytes with one send to each connected party; returns how many were connected.
    int SendToConnected(QByteArrayView bytes);
    void ReportNobodyConnected();
    void UpdateTabStops();
    void InstallWidthAnchor();
    // Lays the anchor out if a relayout (width, font, tab stops) cleared it, so that the layout
    // knows it as the widest block before any other block is measured.
    void MeasureWidthAnchor();
    // Where the pane's own text starts: just after the width anchor.
    int TextStart() const;
    // Keeps the caret and the selection inside the pane's own text.
    void KeepOffAnchor();

    std::function<Colours()> askColours;
    PaneHost* host;
    CSession* session;
    CParty* party;
    const Settings& settings;
    const bool local;
};
