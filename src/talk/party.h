#pragma once

#include "platform/logfont.h"
#include "talk/partypane.h"
#include "talk/partysocketowner.h"
#include "talk/peerparams.h"
#include "talk/talkmessages.h"

#include <QByteArray>

#include <memory>
#include <optional>

class CClientSocket;
class CPartySocket;
class CServerSocket;
class LocalIdentity;
struct Settings;

// One remote user in a session: the stored request that describes the party, its pane, its
// request sequence and its connection.
class CParty {
public:
    CParty();
    ~CParty();
    CParty(const CParty&) = delete;
    CParty& operator=(const CParty&) = delete;

    // The TCP stream to this party is established; hasConnected: it was at some time.
    bool connected = false;
    bool hasConnected = false;
    // A listening socket exists for this party and its address is in request.addr; a LOOK_UP
    // from the party is answered with it. Cleared as soon as the listener is gone (the party
    // connected, the call failed or ended), so a finished call is never offered again.
    bool inviteOpen = false;
    // The party's connection came to the listening socket it was invited to.
    bool cameToInvitation = false;
    // The party is expected to connect by itself (multi-party import): nothing is sent to its
    // daemon.
    bool importing = false;
    // A peer's packet asked for this call (multi-party extension): its requests stop after one
    // round when the host does not answer. introducedBy is the Serial() of that peer's
    // connection.
    bool byPacket = false;
    quint64 introducedBy = 0;
    // The daemon object whose form requests about this party use; null while the form is to
    // be found out.
    CServerSocket* daemonSocket = nullptr;
    // Decoded form: l_name is the remote user, the address of ctl_addr the remote host, r_tty
    // the remote terminal, addr the local listening address while inviteOpen is set.
    CTL_MSG request;
    std::unique_ptr<PartyPane> pane;
    std::optional<LOGFONT> remoteFont;
    COLORREF remoteTextColor = 0;
    COLORREF remoteBackColor = 0;
    uint8_t peerErase = 0;
    uint8_t peerKill = 0;
    uint8_t peerWordErase = 0;
    // Not owned: the engine's outgoing-call list owns the request sequence, and clears this
    // pointer when the sequence finishes.
    CClientSocket* clientSocket = nullptr;
    // Owned; freed when the connection signals its end.
    PartySocketOwner partySocket;
    std::optional<PeerParams> peerParams;
    // The name by which the local user is known to this party.
    std::optional<QByteArray> localName;
    // The host as typed, for parties that the user called.
    std::optional<QByteArray> hostText;

    // Frees what the party holds: its pane, its connection, and its request sequence, which is
    // detached and withdraws the call with a DELETE before it ends by itself.
    void Release();

    // Answers the caller's withheld ANNOUNCE through the daemon object that received it: a
    // CTL_RESPONSE of version 1 with the request's type, the given answer and id_num 0, sent
    // to the request's control address.
    void SendAnswer(uint8_t answer) const;
};

// The name by which the local user is known to a party: the name given for its call, else
// defaultuser when it is not empty, else the login name. With no party, the last two.
QByteArray EffectiveLocalName(const CParty* party, const Settings& settings,
                              const LocalIdentity& identity);
