#pragma once

#include "dialogs/newpartydlg.h"
#include "talk/conversationframe.h"
#include "talk/talkui.h"
#include "widgets/soundeffectplayer.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CChatRequestDlg;
class CTalkEngine;

// The windows of the running program, as the talk core reaches them.
class WidgetUi final : public TalkUi {
public:
    // applicationCommand runs the commands that conversation windows pass on to the
    // application (Options, About).
    explicit WidgetUi(std::function<void(int id)> applicationCommand);
    ~WidgetUi() override;

    // Set once the engine exists; the windows call into it.
    void SetEngine(CTalkEngine* engine) { this->engine = engine; }

    void ShowNewConversation() override;
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                               const QString& title) override;
    RingingDialog* CreateRingingDialog(CSession& session) override;
    bool MayRing(const QByteArray& callerHost) override;
    void Beep() override;
    // Under a "Download Status" dialog, from port 80 (or KESTROVA_HTTP_PORT).
    void StartAddressPageFetch(const QByteArray& url, PageFetched done) override;

    CNewPartyDlg* NewConversationDialog() const { return newConversation; }
    // The one sound channel: a test sound of the options sheet replaces a ring, as it did.
    SoundPlayer& Sound() { return sound; }

private:
    std::function<void(int)> applicationCommand;
    CTalkEngine* engine = nullptr;
    SoundEffectPlayer sound;
    QPointer<CNewPartyDlg> newConversation;
    // The fetches still under way; they end with the windows.
    std::vector<QPointer<QDialog>> fetches;
    // The ringing dialogs, ringing or cancelled (owned): each is freed once it has ended.
    QList<QPointer<CChatRequestDlg>> ringingDialogs;
};
