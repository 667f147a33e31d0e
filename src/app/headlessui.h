#pragma once

#include "talk/talkui.h"

#include <list>
#include <memory>

class HeadlessRingingDialog;

// Stands in for the windows that are not built yet: it tells on standard error what a window
// would have shown. Conversation windows print their panes' header lines and the parties'
// text line by line; a ringing request is printed and left unanswered, so a caller keeps
// ringing until it gives up (its DELETE prints the cancellation).
class HeadlessUi final : public TalkUi {
public:
    HeadlessUi();
    ~HeadlessUi() override;

    void ShowNewConversation() override;
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                               const QString& title) override;
    RingingDialog* CreateRingingDialog(CSession& session) override;
    void Beep() override;
    bool FetchAddressPage(QByteArray& text) override;

private:
    void DropFinishedDialogs();

    std::list<std::unique_ptr<HeadlessRingingDialog>> dialogs;
};
