#pragma once

#include "talk/partypane.h"

#include <memory>

class CParty;
class CSession;

// The conversation window as the session manager sees it. The session owns it; destroying
// it destroys the window. The window never frees itself: when the user closes it, it tells
// the session manager (CloseConversation), which takes it out of the session and frees it with
// DeleteLater.
//
// Panes made by CreatePane belong to their parties, not to the frame: at shutdown the frame
// goes first and its parties' panes are deleted after it, so a pane must stay safe to delete
// once its window is gone.
class ConversationFrame {
public:
    virtual ~ConversationFrame() = default;

    // A pane for a remote party of the session, in this window; null when it cannot be made
    // (then no call is started for the party).
    virtual std::unique_ptr<PartyPane> CreatePane(CSession& session, CParty& party) = 0;
    // Lays the local pane and the parties' panes out in the order of the session's parties;
    // repaint also repaints every pane's face.
    virtual void LayoutPanes(bool repaint) = 0;
    // The local user's pane; null before the window has one.
    virtual PartyPane* LocalPane() = 0;
    // Shutdown: the link to the session is cleared before the window is destroyed, so that
    // its destruction does not end the session a second time.
    virtual void ForgetSession() = 0;
    // Frees the window from the event loop, for an owner that was told of its end from one of
    // the window's own handlers.
    virtual void DeleteLater() = 0;
};
