#include "talk/partysocketowner.h"

#include "talk/partysocket.h"
#include "talk/talkengine.h"

PartySocketOwner::~PartySocketOwner() = default;

PartySocketOwner& PartySocketOwner::operator=(std::unique_ptr<CPartySocket> connection) {
    socket = std::move(connection);
    if (CPartySocket* held = socket.get())
        QObject::connect(held, &CPartySocket::finished, held, [this, held] { OnFinished(held); });
    return *this;
}

void PartySocketOwner::reset() {
    socket.reset();
}

void PartySocketOwner::OnFinished(CPartySocket* ending) {
    if (socket.get() != ending)
        return;
    CPartySocket* freed = socket.release();
    QObject::disconnect(freed, &CPartySocket::finished, nullptr, nullptr);
    // Until the event loop frees it, the engine holds it, so that nothing outlives the engine.
    freed->setParent(&freed->Engine());
    freed->deleteLater();
}
