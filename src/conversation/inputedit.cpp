#include "conversation/inputedit.h"

#include "conversation/panehost.h"
#include "settings/settings.h"
#include "talk/editingcharacters.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/textencoder.h"
#include "widgets/fontconversion.h"

#include <QAction>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

const QString kNobodyConnected = QStringLiteral("No connected parties to send your text to");
const QString kPasteSent = QStringLiteral("Pasted text was successfully sent to connected parties");

// Tab stops every eight average characters, as the edit control has them.
constexpr int kTabStopCharacters = 8;

// The width anchor's one character is spaced out to this many pixels, wider than any pane.
constexpr qreal kAnchorWidth = 1000000.0;

// Text as the pane shows it: a CR LF pair is a line break; a CR on its own has no place in a
// text that only grows at its end and shows nothing (Qt would make it a line break).
QString PaneText(QString text) {
    text.remove(QLatin1Char('\r'));
    return text;
}

// The party connection hands over valid UTF-8.
QString PaneText(QByteArrayView utf8) {
    return PaneText(QString::fromUtf8(utf8));
}

// The character message's rule: tab and everything from the space up is sent and shown.
bool IsTypedCharacter(QChar character) {
    return character.unicode() == 9 || character.unicode() >= 32;
}

bool ClipboardOffersText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

} // namespace

CInputEdit::CInputEdit(QWidget* pane, PaneHost* host, CSession* session, CParty* party,
                       const Settings& settings)
    : QPlainTextEdit(pane), host(host), session(session), party(party), settings(settings),
      local(party == nullptr) {
    setObjectName(QString::number(kControlId));
    setGeometry(QRect(QPoint(24, 30), QPoint(200, 50)));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Nothing is ever undone, and an undo stack would grow with the conversation.
    setUndoRedoEnabled(false);
    setAcceptDrops(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The local editor takes typed text, composed characters included.
    setAttribute(Qt::WA_InputMethodEnabled, local);

    InstallWidthAnchor();
    connect(this, &QPlainTextEdit::selectionChanged, this, &CInputEdit::KeepOffAnchor);
    connect(this, &QPlainTextEdit::selectionChanged, this, &CInputEdit::RefreshSelection);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CInputEdit::KeepOffAnchor);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CInputEdit::RefreshSelection);
    // The anchor makes the document as wide as a million pixels; lines wrap at the control's
    // width, so there is never anything to scroll to sideways.
    QScrollBar* sideways = horizontalScrollBar();
    connect(sideways, &QScrollBar::rangeChanged, this, [sideways](int minimum, int maximum) {
        if (minimum != 0 || maximum != 0)
            sideways->setRange(0, 0);
    });

    const LOGFONT* font = nullptr;
    if (local) {
        font = &settings.UserFont;
    } else if (party->remoteFont && settings.sound_use_remote) {
        font = &*party->remoteFont;
    } else {
        font = &settings.ServerFont;
    }
    SetPaneFont(font);
    UpdateTabStops();
}

void CInputEdit::InstallWidthAnchor() {
    QTextCursor cursor(document());
    QTextCharFormat wide;
    wide.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    wide.setFontLetterSpacing(kAnchorWidth);
    cursor.insertText(QString(QChar(0xA0)), wide);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextBlock anchor = document()->firstBlock();
    anchor.setVisible(false);
    document()->markContentsDirty(anchor.position(), anchor.length());
    MeasureWidthAnchor();
    moveCursor(QTextCursor::End);
}

void CInputEdit::MeasureWidthAnchor() {
    if (auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout()))
        layout->ensureBlockLayout(document()->firstBlock());
}

int CInputEdit::TextStart() const {
    return document()->firstBlock().next().position();
}

void CInputEdit::KeepOffAnchor() {
    QTextCursor cursor = textCursor();
    const int start = TextStart();
    if (cursor.anchor() >= start && cursor.position() >= start)
        return;
    const int anchor = qMax(cursor.anchor(), start);
    const int position = qMax(cursor.position(), start);
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool CInputEdit::SetPaneFont(const LOGFONT* font) {
    if (!font || font->lfHeight == 0)
        return false;
    setFont(FontFromLogFont(*font));
    UpdateTabStops();
    MeasureWidthAnchor();
    viewport()->update();
    return true;
}

void CInputEdit::UpdateTabStops() {
    setTabStopDistance(QFontMetricsF(font()).averageCharWidth() * kTabStopCharacters);
    MeasureWidthAnchor();
}

int CInputEdit::SendToConnected(QByteArrayView bytes) {
    if (!session)
        return 0;
    int connected = 0;
    for (const auto& member : session->parties) {
        if (!member->connected)
            continue;
        ++connected;
        if (member->partySocket)
            member->partySocket->Send(bytes);
    }
    return connected;
}

void CInputEdit::ReportNobodyConnected() {
    if (!host)
        return;
    host->ShowStatusMessage(kNobodyConnected);
    host->Beep();
}

void CInputEdit::SendToParties(uint8_t byte) {
    if (!local)
        return;
    const char data = char(byte);
    if (SendToConnected(QByteArrayView(&data, 1)) == 0)
        ReportNobodyConnected();
}

void CInputEdit::MoveCaretToEnd() {
    QTextCursor cursor = textCursor();
    if (!cursor.atEnd() || cursor.hasSelection()) {
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
    }
    ensureCursorVisible();
}

void CInputEdit::InsertAtEnd(const QString& text) {
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CInputEdit::DeleteToEnd(int start) {
    start = qMax(start, TextStart());
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    if (start < cursor.position()) {
        cursor.setPosition(start, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CInputEdit::AppendBytes(QByteArrayView bytes) {
    InsertAtEnd(PaneText(bytes));
}

void CInputEdit::EraseLastCharacter() {
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    int start = cursor.position() - 1;
    // A character beyond U+FFFF is a surrogate pair: both go.
    const QTextBlock last = document()->lastBlock();
    const QString line = last.text();
    if (line.size() >= 2 && line.back().isLowSurrogate() && line[line.size() - 2].isHighSurrogate())
        --start;
    DeleteToEnd(start);
}

bool CInputEdit::IsEmpty() const {
    return document()->blockCount() == 2 && document()->lastBlock().length() <= 1;
}

void CInputEdit::KillLine() {
    // The last block starts just after the last line break.
    DeleteToEnd(document()->lastBlock().position());
    SendToParties(kLineKill);
}

void CInputEdit::EraseWord() {
    const QTextBlock last = document()->lastBlock();
    const qsizetype space = last.text().lastIndexOf(QLatin1Char(' '));
    DeleteToEnd(last.position() + int(qMax<qsizetype>(space, 0)));
    SendToParties(kWordErase);
}

QByteArray CInputEdit::TextBytes() const {
    QByteArray bytes;
    const QTextBlock first = document()->firstBlock().next();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first)
            bytes.append("\r\n");
        bytes.append(block.text().toUtf8());
    }
    return bytes;
}

void CInputEdit::Paste() {
    MoveCaretToEnd();
    if (!local)
        return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    QString text = data->text();
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    const TextEncoder::Encoded encoded = TextEncoder::Encode(text, settings.text_codepage);
    // What the code page cannot hold is neither sent nor shown.
    if (encoded.dropped && host)
        host->Beep();
    const QByteArray& bytes = encoded.bytes;
    if (bytes.isEmpty())
        return;
    if (SendToConnected(bytes) > 0) {
        if (host)
            host->ShowStatusMessage(kPasteSent);
    } else {
        ReportNobodyConnected();
    }
    InsertAtEnd(PaneText(encoded.kept));
    RefreshSelection();
}

void CInputEdit::SelectAllText() {
    selectAll(); // KeepOffAnchor() leaves the anchor out
    ensureCursorVisible();
    RefreshSelection();
}

void CInputEdit::TypeText(const QString& text) {
    if (!local)
        return;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype units =
            text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2
                                                                                                : 1;
        const QStringView character = QStringView(text).sliced(at, units);
        at += units;
        if (!IsTypedCharacter(character[0]))
            continue;
        // One send per character, in the chosen code page.
        const TextEncoder::Encoded encoded = TextEncoder::Encode(character, settings.text_codepage);
        if (encoded.bytes.isEmpty()) {
            // No byte for it: not sent, so not shown either.
            if (host)
                host->Beep();
            continue;
        }
        if (SendToConnected(encoded.bytes) == 0)
            ReportNobodyConnected();
        InsertAtEnd(encoded.kept);
    }
}

void CInputEdit::keyPressEvent(QKeyEvent* event) {
    // Cut, clear and undo change nothing; copy, paste and select all are the window's.
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
        event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        Paste();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAllText();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Alt without Ctrl (which would be AltGr) makes system keys: menus, mnemonics.
    const bool systemKey = (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier);
    if (systemKey) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }

    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        SendToParties(kNewline);
        MoveCaretToEnd();
        if (local)
            InsertAtEnd(QStringLiteral("\n"));
        break;
    case Qt::Key_Backspace:
        SendToParties(kErase);
        MoveCaretToEnd();
        if (local)
            EraseLastCharacter();
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        MoveCaretToEnd();
        TypeText(QStringLiteral("\t"));
        break;
    case Qt::Key_Delete:
    case Qt::Key_Insert:
        // They act at the end, where there is nothing after the caret.
        MoveCaretToEnd();
        break;
    default: {
        const QString text = event->text();
        if (!text.isEmpty() && std::any_of(text.begin(), text.end(), IsTypedCharacter)) {
            // Whatever is typed goes to the end, as it does at the parties.
            MoveCaretToEnd();
            TypeText(text);
        } else {
            // Moving the caret and selecting for copying.
            QPlainTextEdit::keyPressEvent(event);
        }
        break;
    }
    }
    event->accept();
    RefreshSelection();
}

void CInputEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (local && !event->commitString().isEmpty()) {
        MoveCaretToEnd();
        TypeText(event->commitString());
    }
    event->accept();
}

QVariant CInputEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Read-only for Qt, yet the local editor takes composed text.
    if (query == Qt::ImEnabled)
        return local && isEnabled();
    return QPlainTextEdit::inputMethodQuery(query);
}

bool CInputEdit::focusNextPrevChild(bool next) {
    // Tab is typed in the local editor.
    if (local)
        return false;
    return QPlainTextEdit::focusNextPrevChild(next);
}

void CInputEdit::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (!host)
        return;
    PaneHost::EditFocus& focus = host->Focus();
    focus.currentEdit = this;
    focus.clipboardHasText = false;
    focus.localEditFocused = false;
    focus.hasSelection = textCursor().hasSelection();
    if (local) {
        focus.localEditFocused = true;
        focus.clipboardHasText = ClipboardOffersText();
    }
    host->FocusChanged();
}

void CInputEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // A context menu, and the menu bar while it is worked from the keyboard (Alt+E), keep the
    // focus where it was, as the edit control's do: the window's commands still act here.
    if (!host || event->reason() == Qt::PopupFocusReason ||
        event->reason() == Qt::MenuBarFocusReason)
        return;
    PaneHost::EditFocus& focus = host->Focus();
    if (focus.currentEdit != this)
        return;
    focus = PaneHost::EditFocus();
    host->FocusChanged();
}

void CInputEdit::RefreshSelection() {
    if (!host)
        return;
    PaneHost::EditFocus& focus = host->Focus();
    if (focus.currentEdit != this)
        return;
    const bool selected = textCursor().hasSelection();
    if (focus.hasSelection == selected)
        return;
    focus.hasSelection = selected;
    host->FocusChanged();
}

void CInputEdit::mouseReleaseEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseReleaseEvent(event);
    RefreshSelection();
}

void CInputEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    MeasureWidthAnchor();
}

void CInputEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    MeasureWidthAnchor();
}

void CInputEdit::paintEvent(QPaintEvent* event) {
    MeasureWidthAnchor();
    if (askColours) {
        const Colours colours = askColours();
        QPalette colouring = palette();
        if (colouring.color(QPalette::Text) != colours.text ||
            colouring.brush(QPalette::Base) != colours.background) {
            colouring.setColor(QPalette::Text, colours.text);
            colouring.setBrush(QPalette::Base, colours.background);
            setPalette(colouring);
        }
        // The viewport does not fill itself (SetColourSource): the pane's brush.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), colours.background);
    }
    QPlainTextEdit::paintEvent(event);
}

void CInputEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    if (local) {
        // Copy, Paste and Select All, as in the edit control (cut, delete and undo do nothing).
        QAction* paste = new QAction(tr("&Paste"), menu);
        paste->setEnabled(ClipboardOffersText());
        connect(paste, &QAction::triggered, this, &CInputEdit::Paste);
        const QList<QAction*> actions = menu->actions();
        menu->insertAction(actions.size() > 1 ? actions.at(1) : nullptr, paste);
    }
    menu->exec(event->globalPos());
    delete menu;
    RefreshSelection();
}

bool CInputEdit::canInsertFromMimeData(const QMimeData*) const {
    return false;
}

void CInputEdit::insertFromMimeData(const QMimeData*) {
    // Text enters only through Paste() and typing.
}

void CInputEdit::SetColourSource(std::function<Colours()> source) {
    askColours = std::move(source);
    // The background comes from the answer, painted before the text, not from the palette
    // the viewport would fill with before the answer is known.
    viewport()->setAutoFillBackground(!askColours);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, bool(askColours));
    viewport()->update();
}

void CInputEdit::Detach() {
    session = nullptr;
    party = nullptr;
}
