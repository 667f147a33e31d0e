#include "talk/partycommanddispatcher.h"

#include "platform/latin1.h"
#include "talk/clientsocket.h"
#include "talk/fontpacket.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/peerparams.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"

#include <QPointer>

#include <cstring>
#include <vector>

namespace {

bool SameNameAndAddress(const CParty& party, const QByteArray& name, const QByteArray& address) {
    return FieldText(party.Request().l_name) == name &&
           AddressBytes(party.Request().ctl_addr) == address;
}

bool TalksWithIdentity(const CParty& party, const PartyIdentity& identity) {
    return party.Connected() && party.PeerParams() && party.PeerParams()->identity == identity;
}

// Connected, or a call or an invitation still under way: such a party is never called twice.
bool IsLive(const CParty& party) {
    return party.Connected() || party.PartySocket() || party.ClientSocket();
}

} // namespace

PartyCommandDispatcher::PartyCommandDispatcher(CTalkEngine& engine, CPartySocket& connection)
    : engine(engine), connection(connection) {}

bool PartyCommandDispatcher::Usable() const {
    return !connection.HasEnded() && connection.party && connection.party->PeerParams();
}

void PartyCommandDispatcher::SendPartyPacket(uint8_t code, const QByteArray& partyName,
                                             const QByteArray& address4,
                                             const PartyIdentity& identity) {
    if (!Usable() || code < kExportCode || code > kAcceptCode)
        return;
    const PeerParams& peer = *connection.party->PeerParams();
    if (peer.version == 2) {
        connection.SendCommand(
            EncodeV2PartyPacket(uint8_t(code + kV2CodeOffset), partyName, HostText(address4)));
        return;
    }
    // Another instance of this program finds parties by address; the oldest peers want no host.
    const bool withHost = !IsKestrovaPeer(peer) && peer.version >= 2;
    connection.SendCommand(EncodeV3PartyPacket(code, partyName, address4, identity,
                                               withHost ? HostText(address4) : QByteArray()));
}

void PartyCommandDispatcher::SendFont() {
    const Settings& settings = engine.Settings();
    if (!Usable() || !IsKestrovaPeer(*connection.party->PeerParams()) ||
        settings.UserFont.lfHeight == 0)
        return;
    connection.SendCommand(EncodeFontPacket(settings.UserFont, settings.UserForeGroundColor,
                                            settings.UserBackGroundColor));
}

void PartyCommandDispatcher::AnnounceToSession() {
    if (!Usable())
        return;
    CParty* party = connection.party;
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return;
    const QByteArray newcomer = FieldText(party->Request().l_name);
    const QByteArray address = AddressBytes(party->Request().ctl_addr);
    const PartyIdentity identity = party->PeerParams()->identity;
    for (const auto& other : session->Parties()) {
        if (other.get() == party || !other->Connected() || !other->PeerParams() ||
            !other->PartySocket())
            continue;
        other->PartySocket()->SendPartyPacket(kImportCode, newcomer, address, identity);
    }
    // The newcomer's call no longer counts against the peer whose packet placed it.
    RunWaitingCommandsOf(*session);
}

void PartyCommandDispatcher::RunWaitingCommandsOf(const CSession& session) {
    // Found first: acting on a packet may add parties to the session.
    std::vector<QPointer<CPartySocket>> sockets;
    for (const auto& member : session.Parties()) {
        if (member->PartySocket())
            sockets.emplace_back(member->PartySocket());
    }
    for (const QPointer<CPartySocket>& socket : sockets) {
        if (socket)
            socket->Commands().RunWaitingCommands();
    }
}

void PartyCommandDispatcher::RunWaitingCommands() {
    // This object goes with its connection.
    const QPointer<CPartySocket> alive(&connection);
    while (alive && !connection.HasEnded() && !waitingCommands.empty()) {
        const QByteArray packet = waitingCommands.front();
        if (!ActOnCommand(packet))
            return;
        if (alive && !waitingCommands.empty())
            waitingCommands.pop_front();
    }
}

void PartyCommandDispatcher::Dispatch(QByteArrayView packet) {
    if (!Usable() || packet.isEmpty())
        return;
    // Handled from the event loop, not inside the stream: placing a call may show a message box
    // whose loop delivers more of this connection's data, or ends the connection. Dropped if the
    // connection is freed first.
    QMetaObject::invokeMethod(
        &connection, [this, bytes = packet.toByteArray()] { HandleCommand(bytes); },
        Qt::QueuedConnection);
}

void PartyCommandDispatcher::HandleCommand(const QByteArray& packet) {
    if (!Usable() || packet.isEmpty())
        return;
    // In order: behind packets that already wait, and waiting itself when no call is free.
    if (waitingCommands.empty() && ActOnCommand(packet))
        return;
    if (connection.HasEnded() || waitingCommands.size() >= size_t(kMaxWaitingCommands))
        return;
    waitingCommands.push_back(packet);
    if (waitingCommands.size() > 1)
        RunWaitingCommands();
}

bool PartyCommandDispatcher::ActOnCommand(const QByteArray& packet) {
    if (!Usable() || packet.isEmpty())
        return true;
    // While our answers pile up unread, the peer's packets go unanswered.
    if (connection.QueuedCommandBytes() > CPartySocket::kMaxQueuedCommandBytes)
        return true;
    const PeerParams& peer = *connection.party->PeerParams();
    const auto code = uint8_t(packet[0]);
    if (code >= kExportCode && code <= kAcceptCode) {
        if (peer.version > 2) {
            if (const std::optional<PartyPacket> decoded = DecodeV3PartyPacket(packet))
                return DispatchV3(*decoded, packet);
        }
    } else if (code >= kExportV2Code && code <= kAcceptV2Code) {
        if (peer.version == 2) {
            if (const std::optional<PartyPacket> decoded = DecodeV2PartyPacket(packet))
                return DispatchV2(*decoded, packet);
        }
    } else if (code == kFontCode) {
        if (IsKestrovaPeer(peer) && connection.party->Pane())
            OnFontPacket(packet);
    }
    return true;
}

bool PartyCommandDispatcher::DispatchV3(const PartyPacket& packet, QByteArrayView raw) {
    NamedParty about{packet.name, packet.address, packet.identity};
    // ytalk on a little-endian host fills the address field byte-swapped and itself goes by the
    // host text; so do we, with the field only when the text gives nothing. Another instance of
    // this program sends no text and a true field.
    if (!IsKestrovaPeer(*connection.party->PeerParams()) && !packet.host.isEmpty()) {
        if (std::optional<QByteArray> fromText = AddressOfHostText(packet.host))
            about.address = *fromText;
    }
    switch (packet.code) {
    case kImportCode:
        return OnImportPacket(about, raw, kExportCode);
    case kExportCode:
        OnExportPacket(about);
        return true;
    default:
        return OnAcceptPacket(about);
    }
}

bool PartyCommandDispatcher::DispatchV2(const PartyPacket& packet, QByteArrayView raw) {
    // A version 2 peer names the host only; without an address nobody can be found or called,
    // but an import still gets its export reply.
    const NamedParty about{packet.name, AddressOfHostText(packet.host).value_or(QByteArray()),
                           std::nullopt};
    switch (packet.code) {
    case kImportV2Code:
        return OnImportPacket(about, raw, kExportV2Code);
    case kExportV2Code:
        if (!about.address.isEmpty())
            OnExportPacket(about);
        return true;
    default:
        return about.address.isEmpty() || OnAcceptPacket(about);
    }
}

std::optional<QByteArray> PartyCommandDispatcher::AddressOfHostText(const QByteArray& host) const {
    // A dotted address is taken as it stands, a name through the resolver.
    if (!IsHostText(host))
        return std::nullopt;
    std::optional<QByteArray> address = ParseDottedAddress(host);
    if (!address)
        address = engine.LookUpHost(host);
    if (!address || address->size() != 4)
        return std::nullopt;
    return address;
}

bool PartyCommandDispatcher::OnImportPacket(const NamedParty& about, QByteArrayView raw,
                                            uint8_t replyCode) {
    // Our peer asks us to take the newcomer in; the newcomer may be ourselves.
    if (IsLocalAddress(about.address))
        return true;
    CSession* session = engine.Sessions().SessionOf(connection.party);
    if (!session)
        return true;
    for (const auto& member : session->Parties()) {
        const CParty& p = *member;
        if (SameNameAndAddress(p, about.name, about.address) && IsLive(p))
            return true;
        if (about.identity) {
            if (!SameNameAndAddress(p, about.name, about.address))
                continue;
            if (TalksWithIdentity(p, *about.identity) || (!p.Connected() && p.Importing()))
                return true;
        } else {
            // A version 2 peer's newcomer is known by the address of a party we talk with.
            if (about.address.isEmpty() || !p.Connected() || !p.PeerParams() ||
                AddressBytes(p.Request().ctl_addr) != about.address)
                continue;
            if (p.CameToInvitation() || FieldText(p.Request().l_name) == about.name)
                return true;
        }
    }
    // This object goes with its connection.
    const QPointer<CPartySocket> alive(&connection);
    if (IsCallableName(about.name) && MayCall(about.address) && !CallInto(*session, about, true))
        return false;
    if (!alive || connection.HasEnded() || !connection.party)
        return true;
    // The export goes back even when the call is not placed.
    QByteArray reply = raw.toByteArray();
    reply[0] = char(replyCode);
    connection.SendCommand(reply);
    return true;
}

void PartyCommandDispatcher::OnExportPacket(const NamedParty& about) {
    // The peer waits for the newcomer: tell the newcomer to reach the peer.
    const CParty* party = connection.party;
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return;
    for (const auto& member : session->Parties()) {
        CParty& p = *member;
        if (!p.Connected() || !p.PeerParams() || !p.PartySocket() ||
            !SameNameAndAddress(p, about.name, about.address))
            continue;
        if (about.identity && p.PeerParams()->identity != *about.identity)
            continue;
        const PartyIdentity identity = party->PeerParams()->identity;
        p.PartySocket()->SendPartyPacket(kAcceptCode, FieldText(party->Request().l_name),
                                         AddressBytes(party->Request().ctl_addr), identity);
        return;
    }
}

bool PartyCommandDispatcher::OnAcceptPacket(const NamedParty& about) {
    // The party named is waiting for our call.
    if (!IsCallableName(about.name) || !MayCall(about.address))
        return true;
    CSession* session = engine.Sessions().SessionOf(connection.party);
    if (!session)
        return true;
    for (const auto& member : session->Parties()) {
        CParty& p = *member;
        if (!SameNameAndAddress(p, about.name, about.address))
            continue;
        if (IsLive(p)) {
            // Each side was asked to import the other, and each waits for the other to call:
            // the one with the lower address calls, the other keeps waiting.
            if (p.Importing() && !p.Connected() && p.ClientSocket() &&
                LocalAddressBelow(about.address))
                p.ClientSocket()->CallInsteadOfWaiting();
            return true;
        }
        if (about.identity) {
            if (!p.Connected() || TalksWithIdentity(p, *about.identity))
                return true;
        } else if (p.Connected() && p.PeerParams()) {
            return true;
        }
    }
    return CallInto(*session, about, false);
}

void PartyCommandDispatcher::OnFontPacket(QByteArrayView raw) {
    const std::optional<FontPacket> decoded = DecodeFontPacket(raw);
    if (!decoded || !IsShowableFont(decoded->font))
        return;
    CParty* party = connection.party;
    party->SetRemoteFont(decoded->font, decoded->textColor, decoded->backColor);
    if (!party->Pane())
        return;
    if (engine.Settings().sound_use_remote)
        party->Pane()->ApplyFont(*party->RemoteFont());
    party->Pane()->RefreshColours();
}

bool PartyCommandDispatcher::CallInto(CSession& session, const NamedParty& about, bool importing) {
    // A conversation holds only so many parties; a packet beyond that places nothing.
    if (session.Parties().size() >= size_t(CSessionManager::kMaxSessionParties))
        return true;
    // A peer's packets add only so many parties that have not connected; the rest wait.
    if (UnconnectedPartiesAdded(session) >= kMaxPartiesPerPeer)
        return false;
    const std::optional<QByteArray> dotted = DottedAddress(about.address);
    if (!dotted)
        return true;
    // Copied: placing the call may change what the party holds, or end this connection.
    const std::optional<QByteArray> localName = connection.party->LocalName();
    const size_t before = session.Parties().size();
    const quint64 introducer = connection.Serial();
    CSession* placedInto = engine.Sessions().PlaceCall(
        &session, about.name + '@' + *dotted, QByteArray(), nullptr, localName, importing, 0, true);
    if (placedInto == &session && session.Parties().size() > before)
        session.Parties().back()->SetIntroducedBy(introducer);
    return true;
}

int PartyCommandDispatcher::UnconnectedPartiesAdded(const CSession& session) const {
    int count = 0;
    for (const auto& member : session.Parties()) {
        if (member->IntroducedBy() == connection.Serial() && !member->HasConnected())
            ++count;
    }
    return count;
}

bool PartyCommandDispatcher::LocalAddressBelow(const QByteArray& address4) const {
    // Both are in network order: byte by byte is numeric order.
    return engine.Identity().address.size() == 4 && address4.size() == 4 &&
           std::memcmp(engine.Identity().address.constData(), address4.constData(), 4) < 0;
}

bool PartyCommandDispatcher::MayCall(const QByteArray& address4) const {
    if (!IsCallableAddress(address4))
        return false;
    // Loopback is this host's own services (our daemon among them): only a peer on loopback
    // itself may name it.
    if (uint8_t(address4[0]) == 127) {
        bool ok = false;
        const quint32 peer4 = connection.PeerAddress().toIPv4Address(&ok);
        return ok && (peer4 >> 24) == 127;
    }
    return true;
}

bool PartyCommandDispatcher::IsLocalAddress(const QByteArray& address4) const {
    return engine.Identity().address.size() == 4 && engine.Identity().address == address4;
}

QByteArray PartyCommandDispatcher::HostText(const QByteArray& address4) const {
    std::optional<QByteArray> host;
    if (address4.size() == 4)
        host = engine.ReverseLookUp(address4);
    if (!host || host->isEmpty())
        host = DottedAddress(address4);
    return host ? host->left(kPartyHostLength) : QByteArray();
}
