#include "conversation/partyview.h"

#include "conversation/panebutton.h"
#include "conversation/panehost.h"
#include "platform/latin1.h"
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "widgets/colorref.h"

#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>

namespace {

// Leaves a column for the buttons, which stand at x = 3. The local pane has no buttons but keeps
// the column, so its text lines up with the others.
constexpr int kLeft = 24;
constexpr int kHeaderTop = 3;
constexpr int kHeaderHeight = 17;
constexpr int kTextTop = 22;

} // namespace

CPartyView* CPartyView::Create(PaneHost& host, CParty* party, CSession& session,
                               const Settings& settings, const LocalIdentity& identity) {
    QWidget* clientView = host.ClientView();
    // A pane without a parent would open as a top-level window of its own.
    if (!clientView)
        return nullptr;
    CPartyView* view = new CPartyView(host, party, session, settings, identity, clientView);
    view->show();
    return view;
}

CPartyView::CPartyView(PaneHost& host, CParty* party, CSession& session, const Settings& settings,
                       const LocalIdentity& identity, QWidget* parent)
    : QWidget(parent), host(host), party(party), session(&session), settings(settings),
      local(party == nullptr) {
    setObjectName(QString::number(kWindowId));
    setGeometry(0, 0, 10, 10);

    if (!local) {
        closeButton = new PaneButton(PaneButton::Picture::Cross, kCloseId, QStringLiteral("&C"),
                                     QStringLiteral("Close this view"), this);
        closeButton->move(3, 3);
        disconnectButton =
            new PaneButton(PaneButton::Picture::CutLine, kDisconnectId, QStringLiteral("&D"),
                           QStringLiteral("Disconnect Party"), this);
        disconnectButton->move(3, 23);
        disconnectButton->setEnabled(false);
        connect(closeButton, &QAbstractButton::clicked, this, &CPartyView::CloseView);
        connect(disconnectButton, &QAbstractButton::clicked, this, &CPartyView::DisconnectParty);
    }

    header = new QLineEdit(this);
    header->setObjectName(QString::number(kHeaderId));
    header->setReadOnly(true);
    header->setTextMargins(0, 0, 0, 0);
    if (local)
        header->setText(LocalHeaderText(session, settings, identity));

    text = new CInputEdit(this, &host, &session, party, settings);
    text->SetColourSource([this] { return TextColours(); });
}

QString CPartyView::LocalHeaderText(const CSession& session, const Settings& settings,
                                    const LocalIdentity& identity) {
    const QString name = BytesToText(EffectiveLocalName(session.FirstParty(), settings, identity));
    return QStringLiteral("You are ") + name + QLatin1Char('@') + identity.dottedAddress;
}

void CPartyView::SetHeaderText(const QString& headerText) {
    header->setText(headerText);
    // setText leaves the cursor at the end, which would scroll the start of a long header out of
    // view.
    header->setCursorPosition(0);
}

void CPartyView::AppendRun(QByteArrayView run) {
    text->AppendBytes(run);
}

void CPartyView::EraseLastCharacter() {
    text->EraseLastCharacter();
}

bool CPartyView::IsEmpty() const {
    return text->IsEmpty();
}

void CPartyView::KillLine() {
    text->KillLine();
}

void CPartyView::EraseWord() {
    text->EraseWord();
}

void CPartyView::EnableDisconnect(bool enable) {
    if (disconnectButton)
        disconnectButton->setEnabled(enable);
}

void CPartyView::ApplyFont(const LOGFONT& font) {
    text->SetPaneFont(&font);
}

void CPartyView::RefreshColours() {
    // The colours are asked for before each paint.
    text->viewport()->update();
}

QByteArray CPartyView::HeaderBytes() const {
    return TextToBytes(header->text());
}

QByteArray CPartyView::TextBytes() const {
    return text->TextBytes();
}

CInputEdit::Colours CPartyView::TextColours() {
    COLORREF foreground;
    COLORREF background;
    if (local) {
        foreground = settings.UserForeGroundColor;
        background = settings.UserBackGroundColor;
    } else if (party && party->RemoteFont()) {
        foreground = party->RemoteTextColor();
        background = party->RemoteBackColor();
    } else {
        foreground = settings.ServerForeGroundColor;
        background = settings.ServerBackGroundColor;
    }
    if (!hasBrush || background != brushColour) {
        backgroundBrush = QBrush(ColorFromColorRef(background));
        brushColour = background;
        hasBrush = true;
        ++brushCreations;
    }
    return {ColorFromColorRef(foreground), backgroundBrush};
}

void CPartyView::Detach() {
    party = nullptr;
    session = nullptr;
    // The text control was given the same party and session, so it has to be told as well.
    text->Detach();
}

void CPartyView::CloseView() {
    if (!party || !session)
        return;
    // removed now owns the party, which keeps it alive while the window lays out its panes.
    std::unique_ptr<CParty> removed = session->RemoveParty(party);
    host.LayoutPanes(true);
    if (!removed)
        return;
    // Releasing the party deletes its pane handle, which detaches this pane and schedules its
    // deletion; nothing of the pane is touched after this.
    removed->Release();
    removed.reset();
}

void CPartyView::DisconnectParty() {
    if (!party)
        return;
    PaneHost& window = host;
    if (!party->HangUp())
        return;
    // The button has just gone grey; the user goes on typing to the others.
    window.FocusLocalEditor();
}

void CPartyView::FocusEditor() {
    text->setFocus(Qt::OtherFocusReason);
}

void CPartyView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int cx = event->size().width();
    const int cy = event->size().height();
    // 28 is kLeft plus 4 at the right edge, and 26 below is kTextTop plus 4 at the bottom: a pane
    // of 200 by 100 gets a text of 172 by 74, ending at 196 and 96.
    header->setGeometry(kLeft, kHeaderTop, cx - 28, kHeaderHeight);
    text->setGeometry(kLeft, kTextTop, cx - 28, cy - 26);
    header->update();
    text->update();
}

void CPartyView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int right = width() - 1;
    const int bottom = height() - 1;
    // One paint fills the face, inset by a pixel on each side to spare the frame; later paints
    // draw the frame alone until the flag is set again.
    if (repaintFace) {
        repaintFace = false;
        painter.fillRect(rect().adjusted(1, 1, -1, -1), palette().color(QPalette::Button));
    }
    // A sunken frame: shadow top and left, highlight bottom and right.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, right, 0);
    painter.drawLine(0, 0, 0, bottom);
    painter.setPen(palette().color(QPalette::Light));
    // Drawn after the left edge, so the bottom left corner is highlight; the right edge starts at
    // 1 and leaves the top right corner in shadow.
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 1, right, bottom);
}
