#pragma once

#include "talk/serversocket.h"
#include "talk/talkmessages.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <cstdint>

class CParty;
class CTalkEngine;
class QUdpSocket;

// The talk request sequence for one party: LOOK_UP at the party's daemon, then connect and
// DELETE, or listen and ANNOUNCE (again every ten seconds) until the party connects. The
// engine's outgoing-call list owns the object; when its sequence ends it emits finished() and
// the engine removes it. Once its party is released it lives on alone until its DELETE is
// answered.
//
// Only responses from the host the requests go to are taken (from any port, since the form is
// learnt from the port); anything else on the socket is dropped unread.
class CClientSocket : public QObject {
    Q_OBJECT
public:
    // The steps of the sequence, in the order they are taken:
    //   Idle              not started
    //   WaitingForImport  an importing party: listening, nothing sent; its connection or
    //                     CallInsteadOfWaiting moves on
    //   LookingUp         LOOK_UP, again every second until answered
    //                       SUCCESS: connect to the invitation, then Withdrawing
    //                       NOT_HERE: listen, then Announcing
    //                       anything else: Ended
    //   Announcing        ANNOUNCE, again every second until answered
    //                       SUCCESS: Ringing; anything else: Ended
    //   Ringing           rung; ANNOUNCE again (Announcing) every ten seconds until the callee
    //                     connects (Withdrawing)
    //   Withdrawing       DELETE, again every second until answered, then Ended
    //   Ended             finished() emitted; nothing more is sent
    // A party released at any step sends its DELETE (Withdrawing).
    enum class State { Idle, WaitingForImport, LookingUp, Announcing, Ringing, Withdrawing, Ended };

    // Prepares the call for the party; Start() runs it. The engine does both (StartOutgoingCall).
    CClientSocket(CTalkEngine& engine, CParty& party);
    ~CClientSocket() override;

    // Sends the first request, or waits without sending for an importing party. The call may
    // have ended by the time it returns.
    void Start();
    State CurrentState() const { return state; }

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

signals:
    // The sequence has ended: the owner removes the object, and the party (if any) no longer
    // has a call.
    void finished();

public:
    CParty* party = nullptr;
    qint64 lastSend = 0;
    int32_t retryPeriod = 0;
    CTL_MSG request;
    QByteArray name;
    TalkSockAddr destination;
    // The socket, the form in use (daemonSocket) and whether a response fixed it (formFixed).
    RequestChannel channel;

private:
    // The one place where the state changes: sets the request in progress and its retry
    // period to those of the step (or repeats the step), and ends the call at Ended.
    void MoveTo(State next);
    void Transmit();
    // A call that a packet asked for: after one unanswered period the call ends (an answered
    // ring is withdrawn). True when the object has ended or moved on to its DELETE.
    bool EndRound(qint64 now);
    void OnReadyRead();
    void OnReceive();
    void ShowStatus(const QByteArray& text);
    // Creates the party's listening socket and stores its address as the party's invitation.
    bool OpenInvitation();
    void Finish();

    CTalkEngine& engine;
    QUdpSocket* udp = nullptr;
    // This machine's address in ctl_addr and in the party's invitation.
    QByteArray localAddress;
    // Responses are taken only from here.
    QHostAddress peerHost;
    State state = State::Idle;
    // An accepted caller's talk program leaves its invitation at its own daemon only once our
    // answer to its ANNOUNCE is in, so the first LOOK_UP can overtake it: a NOT_HERE for such a
    // party is asked again this many times, at the one-second retry, before announcing instead.
    int lookUpRepeatsLeft = 0;
    // When the request in progress was first sent.
    qint64 requestStart = 0;
    // Started by a peer's packet: every request gets one period, and the callee one ring.
    bool oneRound = false;
};
