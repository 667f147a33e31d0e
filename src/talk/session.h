#pragma once

#include "talk/belllimiter.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <list>
#include <memory>

class CParty;
class ConversationFrame;
class RingingDialog;

// One conversation: its remote parties in call order, its window once it is open, and the
// ringing dialog while an incoming request waits for the user.
class CSession {
public:
    CSession();
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // Never used for another session: what waits for an address page finds its conversation
    // again by this, and learns that it has gone.
    const uint64_t id;
    // The party found by the last FindRequester in this session; not owned.
    CParty* lastMatch = nullptr;
    std::list<std::unique_ptr<CParty>> parties;
    std::unique_ptr<ConversationFrame> frame;
    // Not owned: the dialog deletes itself; the two clear each other's pointer.
    RingingDialog* requestDialog = nullptr;
    // The peers' bells, at most one in any 250 ms for the whole conversation.
    BellLimiter bells;
    // A ringing request: the address its ANNOUNCE came from (4 bytes, network order), whose
    // ringing places it takes, and when it last announced (engine seconds).
    QByteArray callerSource;
    qint64 lastAnnounced = 0;

    CParty* FirstParty() const;
    // Unlinks a party from the list and hands it over; null when it is not in this session.
    std::unique_ptr<CParty> RemoveParty(CParty* party);

    // Cancels the ringing dialog, releases and deletes every party from the head, then
    // destroys the window.
    void Teardown();
};
