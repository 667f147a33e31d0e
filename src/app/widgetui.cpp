#include "app/widgetui.h"

#include "conversation/mainframe.h"
#include "dialogs/addressfetchdlg.h"
#include "dialogs/chatrequestdlg.h"
#include "dialogs/newpartydlg.h"

#include <QApplication>

#include <utility>

WidgetUi::WidgetUi(std::function<void(int)> applicationCommand)
    : applicationCommand(std::move(applicationCommand)) {}

WidgetUi::~WidgetUi() {
    // The "New Conversation..." dialog goes with the windows at shutdown, and so do the
    // fetches still under way (they tell their end to an engine that is gone by then).
    delete newConversation.data();
    for (const QPointer<QDialog>& fetch : fetches)
        delete fetch.data();
    for (const QPointer<CChatRequestDlg>& dialog : std::exchange(ringingDialogs, {}))
        delete dialog.data();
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
    CChatRequestDlg* dialog = CChatRequestDlg::Create(*engine, session, sound);
    ringingDialogs.append(dialog);
    QObject::connect(dialog, &CChatRequestDlg::ended, dialog, [this, dialog] {
        ringingDialogs.removeOne(dialog);
        dialog->deleteLater();
    });
    return dialog;
}

bool WidgetUi::MayRing(const QByteArray& callerHost) {
    return CChatRequestDlg::MayRing(callerHost);
}

void WidgetUi::Beep() {
    // The desktop's bell, on the sound channel's thread (the X bell where there is none).
    sound.Beep();
}

void WidgetUi::StartAddressPageFetch(const QByteArray& url, PageFetched done) {
    std::erase_if(fetches, [](const QPointer<QDialog>& fetch) { return fetch.isNull(); });
    fetches.emplace_back(CAddressFetchDlg::StartFetch(url, CHttpFetchSocket::PortFromEnvironment(),
                                                      std::move(done)));
}
