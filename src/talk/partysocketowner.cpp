#include "talk/partysocketowner.h"

#include "talk/partysocket.h"
#include "talk/talkengine.h"

PartySocketOwner::~PartySocketOwner() = default;

PartySocketOwner& PartySocketOwner::operator=(std::unique_ptr<CPartySocket> connection) {
    QObject::disconnect(watch);
    socket = std::move(connection);
    if (CPartySocket* held = socket.get())
        watch = QObject::connect(held, &CPartySocket::finished, held,
                                 [this, held] { OnFinished(held); });
    return *this;
}

void PartySocketOwner::reset() {
    QObject::disconnect(watch);
    socket.reset();
}

void PartySocketOwner::OnFinished(CPartySocket* ending) {
    if (socket.get() != ending)
        return;
    CPartySocket* freed = socket.release();
    QObject::disconnect(watch);
    // Until the event loop frees it, the engine holds it, so that nothing outlives the engine.
    freed->setParent(&freed->Engine());
    freed->deleteLater();
}
