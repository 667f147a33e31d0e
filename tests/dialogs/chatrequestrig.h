#pragma once

#include "support/enginerig.h"
#include "talk/talkui.h"
#include "widgets/soundplayer.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class CChatRequestDlg;

// Records what would have sounded: "beep", "play <path>", "loop <path>" and "stop", in order.
class RecordingSoundPlayer final : public SoundPlayer {
public:
    void PlayFile(const QString& path, bool loop) override {
        events.append((loop ? QStringLiteral("loop ") : QStringLiteral("play ")) + path);
    }
    void Beep() override { events.append(QStringLiteral("beep")); }
    void StopAll() override { events.append(QStringLiteral("stop")); }

    QStringList events;
};

// The windows of an engine rig, except that a ringing request gets the real dialog.
// Conversation windows are the rig's recording frames.
class DialogUi final : public TalkUi {
public:
    DialogUi(FakeUi& frames, SoundPlayer& sound) : frames(frames), sound(sound) {}
    ~DialogUi() override;

    void ShowNewConversation() override { frames.ShowNewConversation(); }
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                               const QString& title) override {
        return frames.CreateConversationFrame(session, title);
    }
    RingingDialog* CreateRingingDialog(CSession& session) override;
    bool MayRing(const QByteArray& callerHost) override;
    void Beep() override { frames.Beep(); }
    bool FetchAddressPage(QByteArray& text) override { return frames.FetchAddressPage(text); }

    CTalkEngine* engine = nullptr;
    // Every dialog made, oldest first; an entry turns null once its dialog has been freed.
    QList<QPointer<CChatRequestDlg>> dialogs;

private:
    // The dialogs not yet ended, which this owns; an ended one is freed with deleteLater.
    QList<QPointer<CChatRequestDlg>> owned;
    FakeUi& frames;
    SoundPlayer& sound;
};

// An engine rig whose ringing requests open the real incoming call dialog.
class DialogRig {
public:
    DialogRig(const QString& address, quint16 newFormPort, quint16 oldFormPort,
              const QString& loginName);
    ~DialogRig();

    // The newest dialog, once it exists (waits for it while the event loop runs).
    CChatRequestDlg* WaitForDialog(int count = 1);
    // An open conversation with one called party, in a recording window.
    CSession* OpenConversationWith(const QByteArray& address,
                                   const QByteArray& terminal = QByteArray());
    FakeFrame* FrameOf(const CSession* session) const { return rig.ui.FrameOf(session); }

    RecordingSoundPlayer sound;
    EngineRig rig;
    DialogUi ui;
};
