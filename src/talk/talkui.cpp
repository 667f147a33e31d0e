#include "talk/talkui.h"

#include "talk/conversationframe.h"
#include "talk/ringingdialog.h"

std::unique_ptr<ConversationFrame> TalkUi::CreateConversationFrame(CSession&, const QString&) {
    return nullptr;
}

RingingDialog* TalkUi::CreateRingingDialog(CSession&) {
    return nullptr;
}

bool TalkUi::MayRing(const QByteArray&) {
    return true;
}

bool TalkUi::FetchAddressPage(QByteArray&) {
    return false;
}

void TalkUi::StartAddressPageFetch(const QByteArray& url, PageFetched done) {
    QByteArray text = url;
    if (FetchAddressPage(text))
        done(text);
    else
        done(std::nullopt);
}
