#include "talk/session.h"

#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/ringingdialog.h"

namespace {

uint64_t lastSessionId = 0;

} // namespace

CSession::CSession() : id(++lastSessionId) {}

CSession::~CSession() {
    Teardown();
}

CParty* CSession::FirstParty() const {
    return parties.empty() ? nullptr : parties.front().get();
}

CParty& CSession::AddParty(std::unique_ptr<CParty> party) {
    parties.push_back(std::move(party));
    return *parties.back();
}

std::unique_ptr<CParty> CSession::RemoveParty(CParty* party) {
    for (auto it = parties.begin(); it != parties.end(); ++it) {
        if (it->get() != party)
            continue;
        std::unique_ptr<CParty> removed = std::move(*it);
        parties.erase(it);
        // lastMatch does not own its party and would dangle once the caller destroys it.
        if (lastMatch == party)
            lastMatch = nullptr;
        return removed;
    }
    return nullptr;
}

void CSession::Teardown() {
    if (requestDialog) {
        RingingDialog* dialog = requestDialog;
        dialog->ShowCancelled(*this);
        requestDialog = nullptr;
    }
    lastMatch = nullptr;
    while (!parties.empty()) {
        std::unique_ptr<CParty> party = std::move(parties.front());
        parties.pop_front();
        party->Release();
    }
    frame.reset();
}
