#pragma once

#include "conversation/mainframe.h"
#include "conversation/partyview.h"
#include "support/enginerig.h"
#include "support/keytyping.h"
#include "talk/talkui.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpSocket>

#include <memory>
#include <vector>

class CInputEdit;

// The windows of the program as the engine reaches them, with real conversation windows: what
// the running program's WidgetUi does for a conversation, and records of the rest.
class FrameUi final : public TalkUi {
public:
    void ShowNewConversation() override { ++newConversationShown; }
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                               const QString& title) override;
    // Rings as the test's user answers: FakeRingingDialog::Accept opens the real window.
    RingingDialog* CreateRingingDialog(CSession& session) override;
    void Beep() override { ++beeps; }

    // The window of a session; null when it has none (or it is gone).
    CMainFrame* FrameOf(const CSession* session) const;

    CTalkEngine* engine = nullptr;
    QList<QPointer<CMainFrame>> frames; // every window made, oldest first
    QList<int> applicationCommands;     // Options and About as the application got them
    std::vector<std::unique_ptr<FakeRingingDialog>> dialogs; // every one ever made
    int newConversationShown = 0;
    int beeps = 0;
};

// The far end of a party's connection, a plain TCP socket: it sends its own editing
// characters (0x7F, 0x15, 0x17) and collects what the window sends after Kestrova's three.
class RawPeer {
public:
    std::unique_ptr<QTcpSocket> socket;
    QByteArray Received();
    // What arrived after the three editing characters.
    QByteArray Typed() { return Received().mid(3); }

private:
    QByteArray all;
};

// alice's engine on 127.0.0.1 with real conversation windows. Calls into 127.0.0.3 and above
// go unanswered (nobody listens there), so a party called there stays "Calling".
class FrameRig {
public:
    explicit FrameRig(const PortPair& ports, const QString& address = QStringLiteral("127.0.0.1"),
                      const QString& loginName = QStringLiteral("alice"));
    ~FrameRig();

    // A party called at address, in a new conversation or in the given one. The call is placed
    // as the user places it; nobody answers it.
    CParty* Call(const QByteArray& address, CSession* into = nullptr);
    // A party that a plain TCP peer connects to, as an imported party does, in a new
    // conversation or the given one; the peer has sent its editing characters.
    CParty* Connected(RawPeer& peer, const QByteArray& address, CSession* into = nullptr);

    CSession* SessionOf(const CParty* party) const;
    CMainFrame* FrameOf(const CParty* party) const { return ui.FrameOf(SessionOf(party)); }

    FrameUi ui;
    EngineRig rig;
};

// The frame's pieces as tests reach them.
CPartyView* ViewOf(const CParty* party);
CInputEdit* LocalEdit(const CMainFrame* frame);
CInputEdit* TextOf(const CParty* party);

// Shows the window and makes it the active one, so that focus and keys reach it.
bool ActivateFrame(CMainFrame* frame);
// Clicks into a text control: the focus moves there as the user's click moves it.
void ClickInto(QWidget* control);
// A party as "user@dotted.address", as the tests name them.
QByteArray NameOf(const CParty* party);
