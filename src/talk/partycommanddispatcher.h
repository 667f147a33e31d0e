#pragma once

#include "talk/partypacket.h"

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <optional>

class CPartySocket;
class CSession;
class CTalkEngine;

// The multi-party extension of one party connection: the command packets its peer sends (party
// packets 101 to 103 and 130 to 132, fonts) and the ones we send it. Nothing of it goes to or
// comes from a peer that sent no parameter block.
//
// A packet is acted upon once control is back in the event loop, never inside the stream:
// placing a call may show a message box whose loop delivers more of this connection's data, or
// ends the connection. After every call placed, the connection is found again before it is used.
//
// Bounds: a conversation holds at most CSessionManager::kMaxSessionParties; one peer's packets
// add at most kMaxPartiesPerPeer parties that have not connected, and packets that would add
// more wait, up to kMaxWaitingCommands of them, until one of those parties connects: a
// conversation of 64 whose members one peer introduced forms in full, while a hostile peer whose
// calls go nowhere still adds only so many.
class PartyCommandDispatcher {
public:
    static constexpr int kMaxPartiesPerPeer = 16;
    static constexpr int kMaxWaitingCommands = 64;

    PartyCommandDispatcher(CTalkEngine& engine, CPartySocket& connection);

    // A complete command packet from the peer, to be acted upon from the event loop (unless the
    // connection has ended by then).
    void Dispatch(QByteArrayView packet);
    // Tells the peer about a party: code 101, 102 or 103, sent in the peer's own form (codes
    // 130 to 132 and the host as text to a version 2 peer).
    void SendPartyPacket(uint8_t code, const QByteArray& partyName, const QByteArray& address4,
                         const PartyIdentity& identity);
    // The local font and colours, to another instance of this program, when UserFont is set.
    void SendFont();
    // The party's parameter exchange is complete: the session's other multi-party peers are
    // asked to import it.
    void AnnounceToSession();
    // Acts on the packets that waited for a party of this peer's to connect.
    void RunWaitingCommands();

private:
    // A party named in a packet: its name, its address (4 bytes, network order) and, from a
    // version 3 peer, its identity.
    struct NamedParty {
        QByteArray name;
        QByteArray address;
        std::optional<PartyIdentity> identity;
    };
    // Those of every connection of the session.
    static void RunWaitingCommandsOf(const CSession& session);
    void HandleCommand(const QByteArray& packet);
    // The handlers return false when the packet must wait for a free call of this peer's.
    bool ActOnCommand(const QByteArray& packet);
    bool DispatchV3(const PartyPacket& packet, QByteArrayView raw);
    bool DispatchV2(const PartyPacket& packet, QByteArrayView raw);
    bool OnImportPacket(const NamedParty& about, QByteArrayView raw, uint8_t replyCode);
    void OnExportPacket(const NamedParty& about);
    bool OnAcceptPacket(const NamedParty& about);
    void OnFontPacket(QByteArrayView raw);
    // The 4 address bytes of a packet's host text (dotted, or a name resolved); nullopt when
    // the text is no host or does not resolve.
    std::optional<QByteArray> AddressOfHostText(const QByteArray& host) const;
    // Places the call to a named party into this party's session, within the bounds; false
    // when the parties this peer added and that have not connected leave no room for it now.
    bool CallInto(CSession& session, const NamedParty& about, bool importing);
    int UnconnectedPartiesAdded(const CSession& session) const;
    bool MayCall(const QByteArray& address4) const;
    // The local address is below the given one (4 bytes, network order).
    bool LocalAddressBelow(const QByteArray& address4) const;
    bool IsLocalAddress(const QByteArray& address4) const;
    // The host field: the reverse-looked-up name of the address, else its dotted text.
    QByteArray HostText(const QByteArray& address4) const;
    // The connection can still carry the extension: not ended, and the peer sent its block.
    bool Usable() const;

    CTalkEngine& engine;
    CPartySocket& connection;
    // Command packets waiting for a party this peer added to connect, oldest first.
    std::deque<QByteArray> waitingCommands;
};
