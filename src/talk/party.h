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
//
// Its state is private. Everyone reads it through the views below; it changes only through the
// named operations, which the classes that run the party's call (the session manager, the
// request sequence, the connection with its handshake and dispatcher) use. The windows change
// nothing but through HangUp, SendTyped, SendErase and ForgetTerminal.
class CParty {
public:
    CParty();
    // request: the decoded form that describes the party; daemonSocket: the daemon object whose
    // form requests about it use, null while the form is to be found out.
    explicit CParty(const CTL_MSG& request, CServerSocket* daemonSocket = nullptr);
    ~CParty();
    CParty(const CParty&) = delete;
    CParty& operator=(const CParty&) = delete;

    // Views.
    //
    // The TCP stream to this party is established; HasConnected: it was at some time.
    bool Connected() const { return connected; }
    bool HasConnected() const { return hasConnected; }
    // A listening socket exists for this party and its address is in Request().addr; a LOOK_UP
    // from the party is answered with it.
    bool InviteOpen() const { return inviteOpen; }
    // The party's connection came to the listening socket it was invited to.
    bool CameToInvitation() const { return cameToInvitation; }
    // The party is expected to connect by itself (multi-party import): nothing is sent to its
    // daemon.
    bool Importing() const { return importing; }
    // A peer's packet asked for this call (multi-party extension): its requests stop after one
    // round when the host does not answer. IntroducedBy is the Serial() of that peer's
    // connection.
    bool ByPacket() const { return byPacket; }
    quint64 IntroducedBy() const { return introducedBy; }
    CServerSocket* DaemonSocket() const { return daemonSocket; }
    // Decoded form: l_name is the remote user, the address of ctl_addr the remote host, r_tty
    // the remote terminal, addr the local listening address while the invitation is open.
    const CTL_MSG& Request() const { return request; }
    // The party's pane; null while the session has no window.
    PartyPane* Pane() const { return pane.get(); }
    // The font and colours the peer supplied (multi-party extension); none until it does.
    const std::optional<LOGFONT>& RemoteFont() const { return remoteFont; }
    COLORREF RemoteTextColor() const { return remoteTextColor; }
    COLORREF RemoteBackColor() const { return remoteBackColor; }
    // The peer's three editing characters.
    uint8_t PeerErase() const { return peerErase; }
    uint8_t PeerKill() const { return peerKill; }
    uint8_t PeerWordErase() const { return peerWordErase; }
    // The request sequence while it runs for this party; null otherwise.
    CClientSocket* ClientSocket() const { return clientSocket; }
    // The connection or listening socket; null when there is none.
    CPartySocket* PartySocket() const { return partySocket.get(); }
    // The peer's parameter block when it speaks the multi-party extension.
    const std::optional<::PeerParams>& PeerParams() const { return peerParams; }
    // The name by which the local user is known to this party.
    const std::optional<QByteArray>& LocalName() const { return localName; }
    // The host as typed, for parties that the user called.
    const std::optional<QByteArray>& HostText() const { return hostText; }

    // How a placed call runs: the host as typed, whether the party connects by itself, whether
    // a peer's packet asked for it.
    void DescribeCall(const std::optional<QByteArray>& host, bool importsItself,
                      bool askedByPacket);
    void SetLocalName(const std::optional<QByteArray>& name);
    // The pane the session's window made for the party (null: it has none any more).
    void SetPane(std::unique_ptr<PartyPane> newPane);
    // Takes the connection, freeing the one it had at once; ClosePartySocket frees it.
    void SetPartySocket(std::unique_ptr<CPartySocket> connection);
    void ClosePartySocket();

    // The stream is established; MarkDisconnected: it has ended.
    void MarkConnected();
    void MarkDisconnected();
    // The listening socket's address goes into the request; the invitation is open from
    // OpenInvitation to CloseInvitation. A connection that came to it closes it.
    void ListenAt(const TalkSockAddr& address);
    void OpenInvitation();
    void CloseInvitation();
    void MarkCameToInvitation();
    // What the peer told of itself: its editing characters, its parameter block (none for a
    // peer without the extension), its font and colours.
    void SetPeerEditingCharacters(uint8_t erase, uint8_t kill, uint8_t wordErase);
    void SetPeerParams(const std::optional<::PeerParams>& params);
    void SetRemoteFont(const LOGFONT& font, COLORREF textColor, COLORREF backColor);
    // The call was placed for the peer on the connection with this Serial().
    void SetIntroducedBy(quint64 serial);

    // The user's operations on a party. HangUp ends an established stream as the peer's
    // close would, and says whether there was one; SendTyped and SendErase give the
    // connection what the user typed; ForgetTerminal lets a call back ring any terminal.
    bool HangUp();
    void SendTyped(const QByteArray& bytes);
    void SendErase();
    void ForgetTerminal();

    // Frees what the party holds: its pane, its connection, and its request sequence, which is
    // detached and withdraws the call with a DELETE before it ends by itself.
    void Release();

    // Answers the caller's withheld ANNOUNCE through the daemon object that received it: a
    // CTL_RESPONSE of version 1 with the request's type, the given answer and id_num 0, sent
    // to the request's control address.
    void SendAnswer(uint8_t answer) const;

private:
    // The engine's outgoing-call list owns the request sequences; only it points the party at
    // the one that runs for it, and clears that when the sequence finishes.
    friend class CTalkEngine;
    void AttachCall(CClientSocket* call) { clientSocket = call; }
    void ForgetCall(const CClientSocket* call);

    bool connected = false;
    bool hasConnected = false;
    // Cleared as soon as the listener is gone (the party connected, the call failed or ended),
    // so a finished call is never offered again.
    bool inviteOpen = false;
    bool cameToInvitation = false;
    bool importing = false;
    bool byPacket = false;
    quint64 introducedBy = 0;
    CServerSocket* daemonSocket = nullptr;
    CTL_MSG request;
    std::unique_ptr<PartyPane> pane;
    std::optional<LOGFONT> remoteFont;
    COLORREF remoteTextColor = 0;
    COLORREF remoteBackColor = 0;
    uint8_t peerErase = 0;
    uint8_t peerKill = 0;
    uint8_t peerWordErase = 0;
    // Not owned: the engine's outgoing-call list owns the request sequence.
    CClientSocket* clientSocket = nullptr;
    // Owned; freed when the connection signals its end.
    PartySocketOwner partySocket;
    std::optional<::PeerParams> peerParams;
    std::optional<QByteArray> localName;
    std::optional<QByteArray> hostText;
};

// The name by which the local user is known to a party: the name given for its call, else
// defaultuser when it is not empty, else the login name. With no party, the last two.
QByteArray EffectiveLocalName(const CParty* party, const Settings& settings,
                              const LocalIdentity& identity);
