#include "framerig.h"

#include "conversation/inputedit.h"
#include "conversation/panehandle.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"

#include <QTest>

std::unique_ptr<ConversationFrame> FrameUi::CreateConversationFrame(CSession& session,
                                                                    const QString& title) {
    if (!engine)
        return nullptr;
    auto frame = CMainFrame::Create(*engine, session, title,
                                    [this](int id) { applicationCommands.append(id); });
    // The caller gets the ownership. The list keeps a QPointer, which turns null when the window
    // is deleted, so FrameOf can skip windows that are gone.
    frames.append(static_cast<CMainFrame*>(frame.get()));
    return frame;
}

RingingDialog* FrameUi::CreateRingingDialog(CSession& session) {
    dialogs.push_back(std::make_unique<FakeRingingDialog>(session));
    return dialogs.back().get();
}

CMainFrame* FrameUi::FrameOf(const CSession* session) const {
    for (const QPointer<CMainFrame>& frame : frames) {
        if (frame && session && frame->Session() == session)
            return frame.data();
    }
    return nullptr;
}

QByteArray RawPeer::Received() {
    if (socket)
        all.append(socket->readAll());
    return all;
}

FrameRig::FrameRig(const PortPair& ports, const QString& address, const QString& loginName)
    : rig(address, ports.newForm, ports.oldForm, loginName) {
    rig.engine->SetUi(&ui);
    ui.engine = rig.engine.get();
}

FrameRig::~FrameRig() {
    // The engine ends every conversation and its window while the windows' UI still exists.
    rig.engine.reset();
}

CParty* FrameRig::Call(const QByteArray& address, CSession* into) {
    CSession* session = rig.Sessions().ProcessAddressText(address, into, 0);
    if (!session || session->Parties().empty())
        return nullptr;
    return session->Parties().back().get();
}

CParty* FrameRig::Connected(RawPeer& peer, const QByteArray& address, CSession* into) {
    CSession* session = rig.Sessions().PlaceCall(into, address, "", nullptr, std::nullopt, true, 0);
    if (!session || session->Parties().empty())
        return nullptr;
    CParty* party = session->Parties().back().get();
    if (!party->PartySocket() || party->PartySocket()->ListenPort() == 0)
        return nullptr;
    peer.socket = std::make_unique<QTcpSocket>();
    peer.socket->connectToHost(rig.Address(), party->PartySocket()->ListenPort());
    if (!QTest::qWaitFor([&] { return party->Connected(); }, 20000))
        return nullptr;
    peer.socket->write("\x7f\x15\x17");
    if (!QTest::qWaitFor([&] { return peer.Received().size() >= 3; }, 20000))
        return nullptr;
    if (!QTest::qWaitFor(
            [&] {
                return party->PartySocket() &&
                       party->PartySocket()->CurrentState() == CPartySocket::State::Text;
            },
            20000))
        return nullptr;
    return party;
}

CSession* FrameRig::SessionOf(const CParty* party) const {
    for (const auto& session : rig.Sessions().OpenSessions()) {
        for (const auto& member : session->Parties()) {
            if (member.get() == party)
                return session.get();
        }
    }
    return nullptr;
}

CPartyView* ViewOf(const CParty* party) {
    return party ? PaneHandle::ViewOf(party->Pane()) : nullptr;
}

CInputEdit* LocalEdit(const CMainFrame* frame) {
    return frame && frame->LocalView() ? frame->LocalView()->Text() : nullptr;
}

CInputEdit* TextOf(const CParty* party) {
    CPartyView* view = ViewOf(party);
    return view ? view->Text() : nullptr;
}

bool ActivateFrame(CMainFrame* frame) {
    if (!frame)
        return false;
    frame->show();
    frame->raise();
    frame->activateWindow();
    return QTest::qWaitForWindowActive(frame, 20000);
}

void ClickInto(QWidget* control) {
    auto* edit = qobject_cast<QAbstractScrollArea*>(control);
    // A scroll area takes its mouse events on the viewport, so a click sent to the area itself
    // would miss the text.
    QWidget* target = edit ? edit->viewport() : control;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

QByteArray NameOf(const CParty* party) {
    return FieldText(party->Request().l_name) + '@' +
           DottedAddress(AddressBytes(party->Request().ctl_addr)).value_or("?");
}
