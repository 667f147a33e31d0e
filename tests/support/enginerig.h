#pragma once

#include "support/fakeui.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>

#include <memory>

class CParty;
class CSession;
class CSessionManager;

// One engine for the engine tests: its daemon on a loopback address and the given ports, its
// identity set to that address, a recording UI, a synthetic clock and host look-ups from a
// table (no resolver is ever asked).
class EngineRig {
public:
    EngineRig(const QString& address, quint16 newFormPort, quint16 oldFormPort,
              const QString& loginName);
    ~EngineRig();

    // Binds both daemon ports; false when either is taken.
    bool Start();
    CSessionManager& Sessions() const;
    // Advances the synthetic clock and ticks the outgoing calls.
    void Tick(qint64 seconds = 1);

    QHostAddress Address() const { return address; }
    // The single session of the open list (null when there is not exactly one).
    CSession* OnlyOpenSession() const;
    CParty* FirstPartyOf(CSession* session) const;

    FakeUi ui;
    Settings settings;
    LocalIdentity identity;
    TalkEndpoint endpoint;
    qint64 now = 100000;
    QHash<QByteArray, QByteArray> hosts;        // host name -> dotted address
    QHash<QByteArray, QByteArray> reverseNames; // dotted address -> host name
    std::unique_ptr<CTalkEngine> engine;

private:
    QHostAddress address;
};

// Two UDP port numbers free on every address the tests use.
struct PortPair {
    quint16 newForm = 0;
    quint16 oldForm = 0;
};
PortPair FreePortPair();

// Requests and responses as they travel.
TalkSockAddr WireSockAddr(const QHostAddress& host, quint16 port, uint16_t family = 2);
QByteArray WireRequest(uint8_t type, const QByteArray& lName, const QByteArray& rName,
                       const QHostAddress& ctlHost, quint16 ctlPort, uint32_t idNum = 0);
QByteArray WireResponse(uint8_t type, uint8_t answer, uint32_t idNum = 0,
                        const TalkSockAddr& addr = TalkSockAddr());
// The control address of a request in either form (84 or 76 bytes).
CTL_MSG DecodeAnyRequest(const QByteArray& datagram);
