#include "talk/sessionmanager.h"

#include "talk/talkengine.h"

CSessionManager::CSessionManager(CTalkEngine& engine) : engine(engine) {}

CSessionManager::~CSessionManager() {
    TeardownAll();
}

uint8_t CSessionManager::HandleLeaveInvite(const CTL_MSG&) {
    return SUCCESS;
}

void CSessionManager::HandleLookUp(const CTL_MSG&, CTL_RESPONSE& response) {
    // No open session holds an invitation yet.
    response.answer = NOT_HERE;
}

uint8_t CSessionManager::HandleDelete(const CTL_MSG&) {
    return NOT_HERE;
}

uint8_t CSessionManager::HandleAnnounce(const CTL_MSG&, CServerSocket&) {
    // The user decides later; the daemon sends nothing now.
    return NO_REPLY;
}

void CSessionManager::TeardownAll() {}
