#pragma once

#include "talk/serversocket.h"
#include "talk/talkmessages.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <cstdint>
#include <list>

class CParty;
class CTalkEngine;
class QUdpSocket;

// The talk request sequence for one party: LOOK_UP at the party's daemon, then connect and
// DELETE, or listen and ANNOUNCE (again every ten seconds) until the party connects. The
// object deletes itself when its sequence ends; once its party is released it lives on alone
// until its DELETE is answered.
//
// Only responses from the host the requests go to are taken (from any port, since the form is
// learnt from the port); anything else on the socket is dropped unread.
class CClientSocket : public QObject {
    Q_OBJECT
public:
    // Starts the sequence for the party (puts itself at the head of the engine's outgoing
    // calls and sends the first request), or waits without sending for an importing party.
    CClientSocket(CTalkEngine& engine, CParty& party);
    ~CClientSocket() override;

    void SendLookUp();
    void SendAnnounce();
    void SendDelete();
    // An importing party that waits for the peer to connect is called instead, as a placed
    // call is; nothing happens once a request has gone out.
    void CallInsteadOfWaiting();
    // Repeats the request in progress when its period has passed; now in whole seconds.
    void OnTimerTick(qint64 now);
    // The party is released: from now on the object runs by itself.
    void Detach();

    CParty* party = nullptr;
    qint64 lastSend = 0;
    int32_t retryPeriod = 0;
    CTL_MSG request;
    QByteArray name;
    TalkSockAddr destination;
    // The socket, the form in use (daemonSocket) and whether a response fixed it (formFixed).
    RequestChannel channel;

private:
    // Starts a request of the type (or goes on with the one in progress).
    void Begin(uint8_t type);
    void Transmit();
    // A call that a packet asked for: after one unanswered period the call ends (an answered
    // ring is withdrawn). True when the object has ended or moved on to its DELETE.
    bool EndRound(qint64 now);
    void OnReadyRead();
    void OnReceive();
    void ShowStatus(const QByteArray& text);
    // Creates the party's listening socket and stores its address as the party's invitation.
    bool OpenInvitation();
    void DeleteSelf();

    CTalkEngine& engine;
    QUdpSocket* udp = nullptr;
    // This machine's address in ctl_addr and in the party's invitation.
    QByteArray localAddress;
    // Responses are taken only from here.
    QHostAddress peerHost;
    std::list<CClientSocket*>::iterator listEntry;
    bool listed = false;
    bool ended = false;
    // An accepted caller's talk program leaves its invitation at its own daemon only once our
    // answer to its ANNOUNCE is in, so the first LOOK_UP can overtake it: a NOT_HERE for such a
    // party is asked again this many times, at the one-second retry, before announcing instead.
    int lookUpRepeatsLeft = 0;
    // When the request in progress was first sent.
    qint64 requestStart = 0;
    // Started by a peer's packet: every request gets one period, and the callee one ring.
    bool oneRound = false;
};
