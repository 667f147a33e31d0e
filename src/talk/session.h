#pragma once

#include "talk/belllimiter.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <list>
#include <memory>

class CParty;
class CSessionManager;
class ConversationFrame;
class RingingDialog;

// One conversation: its remote parties in call order, its window once it is open, and the
// ringing dialog while an incoming request waits for the user.
//
// The session manager owns every session and is the one that changes its window, its dialog
// and its ringing state; everyone else reads them through the views below.
class CSession {
public:
    using PartyList = std::list<std::unique_ptr<CParty>>;

    CSession();
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // Never used for another session: what waits for an address page, or a dialog that
    // outlives a step, finds its conversation again by this, and learns that it has gone.
    const uint64_t id;

    // The parties in call order (the order of the panes).
    const PartyList& Parties() const { return parties; }
    CParty* FirstParty() const;
    // The conversation window; null while the session has none.
    ConversationFrame* Frame() const { return frame.get(); }
    // The dialog that rings the user for this session; null when none rings.
    RingingDialog* RequestDialog() const { return requestDialog; }
    // The party found by the last FindRequester in this session.
    CParty* LastMatch() const { return lastMatch; }
    // A ringing request: the address its ANNOUNCE came from (4 bytes, network order), whose
    // ringing places it takes, and when it last announced (engine seconds).
    const QByteArray& CallerSource() const { return callerSource; }
    qint64 LastAnnounced() const { return lastAnnounced; }
    // The peers' bells, at most one in any 250 ms for the whole conversation.
    BellLimiter& Bells() { return bells; }

    // Appends a party (the first one of a new session is its head).
    CParty& AddParty(std::unique_ptr<CParty> party);
    // Unlinks a party from the list and hands it over; null when it is not in this session.
    std::unique_ptr<CParty> RemoveParty(CParty* party);

    // Cancels the ringing dialog, releases and deletes every party from the head, then
    // destroys the window.
    void Teardown();

private:
    friend class CSessionManager;

    // Not owned.
    CParty* lastMatch = nullptr;
    PartyList parties;
    std::unique_ptr<ConversationFrame> frame;
    // Not owned: the windows own their dialogs. The manager clears it when the dialog tells
    // of its end, answers, or is cancelled.
    RingingDialog* requestDialog = nullptr;
    BellLimiter bells;
    QByteArray callerSource;
    qint64 lastAnnounced = 0;
};
