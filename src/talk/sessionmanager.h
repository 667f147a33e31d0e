#pragma once

#include "talk/talkmessages.h"

class CServerSocket;
class CTalkEngine;

// Owns every conversation and answers the talk requests that the daemon passes on.
class CSessionManager {
public:
    explicit CSessionManager(CTalkEngine& engine);
    ~CSessionManager();
    CSessionManager(const CSessionManager&) = delete;
    CSessionManager& operator=(const CSessionManager&) = delete;

    // Request handlers; each takes a decoded request.
    uint8_t HandleLeaveInvite(const CTL_MSG& request);
    void HandleLookUp(const CTL_MSG& request, CTL_RESPONSE& response);
    uint8_t HandleDelete(const CTL_MSG& request);
    uint8_t HandleAnnounce(const CTL_MSG& request, CServerSocket& daemonSocket);

    // Ends every session, ringing ones first (shutdown).
    void TeardownAll();

private:
    CTalkEngine& engine;
};
