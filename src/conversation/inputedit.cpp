#include "conversation/inputedit.h"

#include "conversation/panehost.h"
#include "conversation/partyview.h"
#include "settings/settings.h"
#include "talk/editingcharacters.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/textencoder.h"
#include "widgets/fontconversion.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

const QString kNobodyConnected = QStringLiteral("No connected parties to send your text to");
const QString kPasteSent = QStringLiteral("Pasted text was successfully sent to connected parties");

// The status bar says what a beep alone would not, on a desktop without sound:
// "ł cannot be sent as Western (Windows-1252)", for the first such character of text.
QString CannotSendMessage(QStringView text, TextCodePage page) {
    const QString pageName = page == TextCodePage::Western
                                 ? QStringLiteral("Western (Windows-1252)")
                                 : QStringLiteral("UTF-8");
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype units =
            text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2
                                                                                                : 1;
        const QStringView character = text.sliced(at, units);
        at += units;
        if (TextEncoder::Encode(character, page).bytes.isEmpty())
            return character.toString() + QStringLiteral(" cannot be sent as ") + pageName;
    }
    return QString();
}

// The character message's rule: tab and everything from the space up is sent and shown.
bool IsTypedCharacter(QChar character) {
    return character.unicode() == 9 || character.unicode() >= 32;
}

// The surrounding text an input method is told is at most this many bytes either side of the
// caret, so that a long line costs no more than a short one.
constexpr qsizetype kSurroundingBytes = 1024;

bool IsContinuation(char byte) {
    return (uchar(byte) & 0xC0) == 0x80;
}

bool ClipboardOffersText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

} // namespace

CInputEdit::CInputEdit(QWidget* pane, PaneHost* host, CSession* session, CParty* party,
                       const Settings& settings)
    : PaneTextView(pane), host(host), session(session), party(party), settings(settings),
      local(party == nullptr) {
    setObjectName(QString::number(kControlId));
    setGeometry(QRect(QPoint(24, 30), QPoint(200, 50)));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The local editor takes typed text, composed characters included.
    setAttribute(Qt::WA_InputMethodEnabled, local);
    connect(this, &PaneTextView::selectionChanged, this, &CInputEdit::RefreshSelection);
    connect(this, &PaneTextView::selectionChanged, this, &CInputEdit::UpdateInputMethod);
    // The pane's header names the party; a screen reader hears of its changes.
    if (auto* header = pane ? pane->findChild<QLineEdit*>(QString::number(CPartyView::kHeaderId),
                                                          Qt::FindDirectChildrenOnly)
                            : nullptr) {
        connect(header, &QLineEdit::textChanged, this, [this] {
            QAccessibleEvent event(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        });
    }

    const LOGFONT* font = nullptr;
    if (local) {
        font = &settings.UserFont;
    } else if (party->RemoteFont() && settings.sound_use_remote) {
        font = &*party->RemoteFont();
    } else {
        font = &settings.ServerFont;
    }
    SetPaneFont(font);
}

bool CInputEdit::SetPaneFont(const LOGFONT* font) {
    if (!font || font->lfHeight == 0)
        return false;
    setFont(FontFromLogFont(*font));
    viewport()->update();
    return true;
}

int CInputEdit::SendToConnected(const QByteArray& bytes, bool erase) {
    if (!session)
        return 0;
    int connected = 0;
    for (const auto& member : session->Parties()) {
        if (!member->Connected())
            continue;
        ++connected;
        // Each party gets the erase character it was announced; the bytes are shared, not
        // copied, so a large paste is held once.
        erase ? member->SendErase() : member->SendTyped(bytes);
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
    if (SendToConnected(QByteArray(1, char(byte)), byte == kErase) == 0)
        ReportNobodyConnected();
}

void CInputEdit::InsertAtEnd(const QString& text) {
    if (!text.isEmpty())
        AppendUtf8(text.toUtf8());
}

void CInputEdit::AppendBytes(QByteArrayView bytes) {
    AppendUtf8(bytes);
}

void CInputEdit::KillLine() {
    PaneTextView::KillLine();
    SendToParties(kLineKill);
}

void CInputEdit::EraseWord() {
    PaneTextView::EraseWord();
    SendToParties(kWordErase);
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
    // Held once: the parties' queues share the bytes, and the pane is shown them read back.
    const TextEncoder::Encoded encoded = TextEncoder::Encode(text, settings.text_codepage, false);
    // What the code page cannot hold is neither sent nor shown, and is named in the status bar.
    const QString cannotSend =
        encoded.dropped ? CannotSendMessage(text, settings.text_codepage) : QString();
    text.clear();
    if (encoded.dropped && host)
        host->Beep();
    const QByteArray& bytes = encoded.bytes;
    if (bytes.isEmpty()) {
        if (encoded.dropped && host)
            host->ShowStatusMessage(cannotSend);
        return;
    }
    if (SendToConnected(bytes) > 0) {
        if (host)
            host->ShowStatusMessage(kPasteSent);
    } else {
        ReportNobodyConnected();
    }
    // A CR LF pair is a line break and a lone CR shows nothing, as PaneText has it.
    AppendUtf8(TextEncoder::ToUtf8(bytes, settings.text_codepage));
    RefreshSelection();
    if (encoded.dropped && host)
        host->ShowStatusMessage(cannotSend);
}

void CInputEdit::SelectAllText() {
    SelectAll();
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
            if (host) {
                host->ShowStatusMessage(CannotSendMessage(character, settings.text_codepage));
                host->Beep();
            }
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
        Copy();
        event->accept();
        return;
    }

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Alt without Ctrl (which would be AltGr) makes system keys: menus, mnemonics.
    const bool systemKey = (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier);
    if (systemKey) {
        PaneTextView::keyPressEvent(event);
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
            PaneTextView::keyPressEvent(event);
        }
        break;
    }
    }
    event->accept();
    RefreshSelection();
    UpdateInputMethod();
}

void CInputEdit::inputMethodEvent(QInputMethodEvent* event) {
    event->accept();
    if (!local)
        return;
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty() ||
        event->replacementLength() > 0)
        MoveCaretToEnd();
    // Characters the input method takes back before the caret go as typed backspaces would;
    // nothing else of the sent text can change.
    if (event->replacementStart() < 0 &&
        event->replacementStart() + event->replacementLength() == 0) {
        for (int erase = 0; erase < event->replacementLength() && !IsEmpty(); ++erase) {
            SendToParties(kErase);
            EraseLastCharacter();
        }
    }
    if (!event->commitString().isEmpty())
        TypeText(event->commitString());

    preedit = event->preeditString();
    preeditFormats.clear();
    preeditCursor = int(preedit.size());
    preeditCursorShown = true;
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid() && attribute.length > 0)
                preeditFormats.append({attribute.start, attribute.length, format});
        } else if (attribute.type == QInputMethodEvent::Cursor) {
            preeditCursor = std::clamp(attribute.start, 0, int(preedit.size()));
            preeditCursorShown = attribute.length != 0;
        }
    }
    SetCaretHidden(!preedit.isEmpty());
    viewport()->update();
    UpdateInputMethod();
}

void CInputEdit::LayOutPreedit(QTextLayout& layout) const {
    layout.setText(preedit);
    layout.setFont(font());
    layout.setFormats(preeditFormats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e9);
    layout.endLayout();
}

QPointF CInputEdit::PreeditOrigin(const QTextLayout& layout) {
    const QRect end = CursorRect(Lines().Size());
    if (end.isNull())
        return QPointF(-1, -1);
    const QTextLine line = layout.lineAt(0);
    const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
    const int left = CursorRect(0).isNull() ? end.left() : CursorRect(0).left();
    // What does not fit beside the text starts the next row, as a wrapped word would.
    if (end.left() > left && end.left() + width > viewport()->width() - left)
        return QPointF(left, end.top() + RowHeight());
    return QPointF(end.left(), end.top());
}

QRect CInputEdit::ImeCursorRect() {
    const QPoint offset = viewport()->geometry().topLeft();
    QRect rect;
    if (!preedit.isEmpty()) {
        QTextLayout layout;
        LayOutPreedit(layout);
        const QPointF origin = PreeditOrigin(layout);
        if (origin.x() >= 0) {
            const qreal x = layout.lineAt(0).cursorToX(preeditCursor);
            rect = QRectF(origin.x() + x, origin.y(), 1, RowHeight()).toAlignedRect();
        }
    } else {
        rect = CursorRect(CaretPosition());
    }
    // A caret scrolled out of sight: the input method's window goes to the view's corner.
    if (rect.isNull())
        rect = QRect(QPoint(0, 0), QSize(1, RowHeight()));
    return rect.translated(offset);
}

std::pair<qsizetype, qsizetype> CInputEdit::SurroundingBytes() const {
    const PaneLines& lines = Lines();
    const qsizetype at = CaretPosition();
    const qsizetype line = lines.LineOf(at);
    qsizetype from = std::max(lines.LineStart(line), at - kSurroundingBytes);
    qsizetype to = std::min(lines.LineEnd(line), at + kSurroundingBytes);
    // Whole characters only.
    while (from < at && IsContinuation(lines.Slice(from, from + 1)[0]))
        ++from;
    while (to > at && to < lines.Size() && IsContinuation(lines.Slice(to, to + 1)[0]))
        --to;
    return {from, to};
}

QVariant CInputEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Read-only for Qt, yet the local editor takes composed text.
    if (query == Qt::ImEnabled)
        return local && isEnabled();
    if (!local)
        return PaneTextView::inputMethodQuery(query);
    // Finding the caret's place may wrap what changed since the last frame.
    auto* self = const_cast<CInputEdit*>(this);
    const PaneLines& lines = Lines();
    const auto [from, to] = SurroundingBytes();
    const auto unitsTo = [&](qsizetype at) {
        at = std::clamp(at, from, to);
        return int(QString::fromUtf8(lines.Slice(from, at)).size());
    };
    switch (query) {
    case Qt::ImCursorRectangle:
        return self->ImeCursorRect();
    case Qt::ImAnchorRectangle:
        if (preedit.isEmpty() && AnchorPosition() != CaretPosition()) {
            const QRect anchorRect = self->CursorRect(AnchorPosition());
            if (!anchorRect.isNull())
                return anchorRect.translated(viewport()->geometry().topLeft());
        }
        return self->ImeCursorRect();
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return QString::fromUtf8(lines.Slice(from, to));
    case Qt::ImCursorPosition:
        return unitsTo(CaretPosition());
    case Qt::ImAnchorPosition:
        return unitsTo(AnchorPosition());
    case Qt::ImTextBeforeCursor:
        return QString::fromUtf8(lines.Slice(from, CaretPosition()));
    case Qt::ImTextAfterCursor:
        return QString::fromUtf8(lines.Slice(CaretPosition(), to));
    case Qt::ImCurrentSelection:
        return SelectedText();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImReadOnly:
        return false;
    case Qt::ImInputItemClipRectangle:
        return viewport()->geometry();
    default:
        return PaneTextView::inputMethodQuery(query);
    }
}

void CInputEdit::UpdateInputMethod() {
    if (local && hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput | Qt::ImCursorRectangle);
}

void CInputEdit::ClearPreedit() {
    if (preedit.isEmpty())
        return;
    preedit.clear();
    preeditFormats.clear();
    SetCaretHidden(false);
    viewport()->update();
}

QString CInputEdit::AccessibleName() const {
    const QWidget* pane = parentWidget();
    const auto* header = pane ? pane->findChild<QLineEdit*>(QString::number(CPartyView::kHeaderId),
                                                            Qt::FindDirectChildrenOnly)
                              : nullptr;
    return header ? header->text() : QString();
}

void CInputEdit::scrollContentsBy(int dx, int dy) {
    PaneTextView::scrollContentsBy(dx, dy);
    UpdateInputMethod();
}

bool CInputEdit::focusNextPrevChild(bool next) {
    // Tab is typed in the local editor.
    if (local)
        return false;
    return PaneTextView::focusNextPrevChild(next);
}

void CInputEdit::focusInEvent(QFocusEvent* event) {
    PaneTextView::focusInEvent(event);
    if (!host)
        return;
    PaneHost::EditFocus& focus = host->Focus();
    focus.currentEdit = this;
    focus.clipboardHasText = false;
    focus.localEditFocused = false;
    focus.hasSelection = HasSelection();
    if (local) {
        focus.localEditFocused = true;
        focus.clipboardHasText = ClipboardOffersText();
    }
    host->FocusChanged();
}

void CInputEdit::focusOutEvent(QFocusEvent* event) {
    PaneTextView::focusOutEvent(event);
    // Whatever was composing is the input method's to commit or drop.
    if (event->reason() != Qt::PopupFocusReason)
        ClearPreedit();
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
    const bool selected = HasSelection();
    if (focus.hasSelection == selected)
        return;
    focus.hasSelection = selected;
    host->FocusChanged();
}

void CInputEdit::mouseReleaseEvent(QMouseEvent* event) {
    PaneTextView::mouseReleaseEvent(event);
    RefreshSelection();
}

void CInputEdit::paintEvent(QPaintEvent* event) {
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
    PaneTextView::paintEvent(event);
    if (preedit.isEmpty())
        return;
    // The pre-edit after the text, in the input method's formats, with its own caret.
    QTextLayout layout;
    LayOutPreedit(layout);
    const QPointF origin = PreeditOrigin(layout);
    if (origin.x() < 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    layout.draw(&painter, origin);
    if (preeditCursorShown && CaretShown())
        layout.drawCursor(&painter, origin, preeditCursor, 1);
}

void CInputEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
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
