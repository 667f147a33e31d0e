#pragma once

#include <QObject>

#include <memory>

class CPartySocket;

// Holds a party's connection. The connection never frees itself: when it ends (a failed
// connection or listen, the peer closed, the user hung up) it emits finished(), and this takes
// it out and frees it with deleteLater(), so that the call that ended it may still return
// through it. Replacing or resetting it frees it at once.
class PartySocketOwner {
public:
    PartySocketOwner() = default;
    ~PartySocketOwner();
    PartySocketOwner(const PartySocketOwner&) = delete;
    PartySocketOwner& operator=(const PartySocketOwner&) = delete;

    PartySocketOwner& operator=(std::unique_ptr<CPartySocket> connection);
    void reset();

    CPartySocket* get() const { return socket.get(); }
    CPartySocket* operator->() const { return socket.get(); }
    CPartySocket& operator*() const { return *socket; }
    explicit operator bool() const { return bool(socket); }

private:
    void OnFinished(CPartySocket* ending);

    std::unique_ptr<CPartySocket> socket;
    QMetaObject::Connection watch;
};
