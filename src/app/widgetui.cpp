#include "app/widgetui.h"

#include "conversation/mainframe.h"
#include "dialogs/addressfetchdlg.h"
#include "dialogs/chatrequestdlg.h"
#include "dialogs/newpartydlg.h"

#include <QApplication>

WidgetUi::WidgetUi(std::function<void(int)> applicationCommand)
    : applicationCommand(std::move(applicationCommand)) {}

WidgetUi::~WidgetUi() {
    // The "New Conversation..." dialog goes with the windows at shutdown.
    delete newConversation.data();
}

void WidgetUi::ShowNewConversation() {
    if (engine)
        CNewPartyDlg::ShowNewConversation(*engine, newConversation);
}

std::unique_ptr<ConversationFrame> WidgetUi::CreateConversationFrame(CSession& session,
                                                                     const QString& title) {
    if (!engine)
        return nullptr;
    return CMainFrame::Create(*engine, session, title, applicationCommand);
}

RingingDialog* WidgetUi::CreateRingingDialog(CSession& session) {
    if (!engine)
        return nullptr;
    return CChatRequestDlg::Create(*engine, session, sound);
}

bool WidgetUi::MayRing(const QByteArray& callerHost) {
    return CChatRequestDlg::MayRing(callerHost);
}

void WidgetUi::Beep() {
    // The desktop's bell, on the sound channel's thread (the X bell where there is none).
    sound.Beep();
}

bool WidgetUi::FetchAddressPage(QByteArray& text) {
    return CAddressFetchDlg::FetchAddressPage(text, CHttpFetchSocket::PortFromEnvironment());
}
