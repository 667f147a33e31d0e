#pragma once

#include "support/recordingpane.h"
#include "talk/conversationframe.h"
#include "talk/ringingdialog.h"
#include "talk/talkui.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class CParty;
class CSession;
class CSessionManager;
class FakeUi;

// A conversation window that records: its title, the panes it made (RecordingPane) and how
// often it laid them out.
class FakeFrame final : public ConversationFrame {
public:
    FakeFrame(FakeUi& ui, CSession& session, const QString& title);
    ~FakeFrame() override;

    std::unique_ptr<PartyPane> CreatePane(CSession& session, CParty& party) override;
    void LayoutPanes(bool repaint) override;
    PartyPane* LocalPane() override { return &localPane; }
    void ForgetSession() override;
    void DeleteLater() override;

    // The user closes the window: the session ends, and the manager frees the window.
    void Close(CSessionManager& manager);

    FakeUi& ui;
    CSession* session;
    QString title;
    RecordingPane localPane;
    QList<CParty*> paneParties; // every party a pane was made for, in order
    int layouts = 0;
    int repaints = 0;
    bool sessionForgotten = false;
    bool refusePanes = false;
};

// A ringing dialog that records, and carries out the user's answers as the real one does.
class FakeRingingDialog final : public RingingDialog {
public:
    explicit FakeRingingDialog(CSession& session) : session(&session) {}

    void ShowCancelled(const CSession& session) override;
    void DestroyWindow() override;

    // "Cha&t" into a new window: SUCCESS to the caller, then the conversation opens.
    void Accept(CSessionManager& manager);
    // "&Refuse" (4), "&Not here" (1) or "&Ignore" (0): the answer goes out, the request ends.
    void Answer(CSessionManager& manager, uint8_t code);

    CSession* session;
    bool cancelled = false;
    bool destroyed = false;
};

// Records what the core asks of the windows.
class FakeUi final : public TalkUi {
public:
    ~FakeUi() override;

    void ShowNewConversation() override { ++newConversationShown; }
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                               const QString& title) override;
    RingingDialog* CreateRingingDialog(CSession& session) override;
    void Beep() override { ++beeps; }
    // Answers from pages: a URL found there gives its line; any other fails.
    bool FetchAddressPage(QByteArray& text) override;

    FakeFrame* FrameOf(const CSession* session) const;
    FakeRingingDialog* DialogOf(const CSession* session) const;

    int newConversationShown = 0;
    int beeps = 0;
    QHash<QByteArray, QByteArray> pages;
    QList<QByteArray> fetched;
    QList<FakeFrame*> frames; // the windows that exist, oldest first
    int framesCreated = 0;
    int framesFreedLater = 0; // windows their session freed after they told of their end
    std::vector<std::unique_ptr<FakeRingingDialog>> dialogs; // every one ever made
    bool refuseFrames = false;
};

// The pane of a party as made by FakeFrame; null when it has none.
RecordingPane* PaneOf(const CParty* party);
