#include "talk/partysocket.h"

#include "platform/latin1.h"
#include "talk/clientsocket.h"
#include "talk/editingcharacters.h"
#include "talk/fontpacket.h"
#include "talk/party.h"
#include "talk/peerparams.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Takes the text of a party whose pane is gone, so that the stream's state still advances.
class DiscardingPane final : public PartyPane {
public:
    void SetHeaderText(const QString&) override {}
    void AppendRun(QByteArrayView) override {}
    void EraseLastCharacter() override {}
    bool IsEmpty() const override { return true; }
    void KillLine() override {}
    void EraseWord() override {}
    void EnableDisconnect(bool) override {}
    void ApplyFont(const LOGFONT&) override {}
    void RefreshColours() override {}
};

} // namespace

CPartySocket::CPartySocket(CTalkEngine& engine, CParty& party)
    : QObject(nullptr), party(&party), engine(engine) {
    name = engine.Sessions().FormatPartyName(party.request);
    stream.onBeep = [this] {
        if (this->engine.ui)
            this->engine.ui->Beep();
    };
    stream.onCommandPacket = [this](QByteArrayView packet) { DispatchCommand(packet); };
    heldTextTimer = new QTimer(this);
    heldTextTimer->setSingleShot(true);
    heldTextTimer->setInterval(kHeldTextMs);
    connect(heldTextTimer, &QTimer::timeout, this, &CPartySocket::ShowHeldText);
    Adopt(new QTcpSocket(this));
}

CPartySocket::~CPartySocket() {
    if (server) {
        disconnect(server, nullptr, this, nullptr);
        // The invitation goes with its listener.
        if (party)
            party->inviteOpen = false;
    }
    if (socket) {
        disconnect(socket, nullptr, this, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // Hand what was typed last to the kernel before the connection goes.
            socket->flush();
            socket->disconnectFromHost();
        }
    }
}

void CPartySocket::Adopt(QTcpSocket* connection) {
    if (socket) {
        disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
    socket = connection;
    socket->setParent(this);
    // Qt reads no further ahead than kReadAhead; the rest waits in the kernel.
    socket->setReadBufferSize(kReadAhead);
    connect(socket, &QTcpSocket::connected, this, [this] { OnConnect(0); });
    connect(socket, &QTcpSocket::errorOccurred, this, &CPartySocket::OnError);
    connect(socket, &QTcpSocket::disconnected, this, [this] { OnClose(0); });
    connect(socket, &QTcpSocket::readyRead, this, &CPartySocket::OnReceive);
}

void CPartySocket::Connect(const QHostAddress& host, quint16 port) {
    if (ended)
        return;
    const QHostAddress& local = engine.endpoint.bindAddress;
    // Calls leave from the daemon's address when one is set, as the peer expects.
    if (local != QHostAddress(QHostAddress::AnyIPv4) && local != QHostAddress(QHostAddress::Any))
        socket->bind(local, 0);
    socket->connectToHost(host, port);
}

bool CPartySocket::Listen() {
    if (ended)
        return false;
    server = new QTcpServer(this);
    server->setListenBacklogSize(1);
    server->setMaxPendingConnections(1);
    if (!server->listen(engine.endpoint.bindAddress, 0)) {
        OnConnect(ErrorNumber(server->serverError()));
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, &CPartySocket::OnAccept);
    return true;
}

quint16 CPartySocket::ListenPort() const {
    return server ? server->serverPort() : 0;
}

qint64 CPartySocket::Send(QByteArrayView bytes) {
    if (!party || !party->peerParams || IsKestrovaPeer(*party->peerParams) || !bytes.contains('\n'))
        return Write(bytes);
    // ytalk takes a parameter block other than its own for version 3.2 or later, and such
    // peers break lines with CR LF.
    QByteArray crlf;
    crlf.reserve(bytes.size() + bytes.count('\n'));
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r'))
            crlf.append('\r');
        crlf.append(bytes[at]);
    }
    return Write(crlf);
}

qint64 CPartySocket::Write(QByteArrayView bytes) {
    if (ended || !party || !party->connected || socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    return socket->write(bytes.data(), bytes.size());
}

void CPartySocket::OnAccept() {
    if (ended || !server || !party)
        return;
    QTcpSocket* incoming = server->nextPendingConnection();
    if (!incoming)
        return;
    // Withdraw the announcement at the other side's daemon.
    if (party->clientSocket)
        party->clientSocket->SendDelete();
    disconnect(server, nullptr, this, nullptr);
    server->close();
    server->deleteLater();
    server = nullptr;
    party->inviteOpen = false;
    party->cameToInvitation = true;
    Adopt(incoming);
    OnConnect(0);
}

void CPartySocket::OnConnect(int error) {
    if (ended || !party)
        return;
    if (error != 0) {
        ShowStatus("Failed to connect with " + name + " (error #" + QByteArray::number(error) +
                   ")");
        DeleteSelf();
        return;
    }
    ShowStatus("Talking to " + name);
    party->connected = true;
    const char editing[3] = {char(kErase), char(kLineKill), char(kWordErase)};
    socket->write(editing, 3);
    if (party->pane)
        party->pane->EnableDisconnect(true);
    if (socket->bytesAvailable() > 0)
        OnReceive();
}

void CPartySocket::OnError(QAbstractSocket::SocketError error) {
    if (ended || !party)
        return;
    if (!party->connected) {
        // Only a connection under way fails here; an accepted one is connected already.
        if (socket->state() != QAbstractSocket::ConnectedState)
            OnConnect(ErrorNumber(error));
        return;
    }
    if (socket->state() == QAbstractSocket::UnconnectedState)
        OnClose(0);
}

void CPartySocket::OnClose(int) {
    if (ended || !party || !party->connected)
        return;
    party->connected = false;
    ShowHeldText();
    ShowStatus("Session with " + name + " ended.");
    if (party->pane)
        party->pane->EnableDisconnect(false);
    DeleteSelf();
}

PartyStream::Peer CPartySocket::PeerOf() const {
    PartyStream::Peer peer;
    peer.erase = party->peerErase;
    peer.kill = party->peerKill;
    peer.wordErase = party->peerWordErase;
    peer.hasPeerParams = party->peerParams.has_value();
    peer.version = party->peerParams ? party->peerParams->version : 0;
    return peer;
}

void CPartySocket::OnReceive() {
    if (ended || !party || !party->connected)
        return;

    if (phase >= 0 && phase < 3) {
        const QByteArray head = socket->read(3 - phase);
        PartyStream::Peer peer = PeerOf();
        PartyStream::TakeEditingCharacters(head, phase, peer);
        party->peerErase = peer.erase;
        party->peerKill = peer.kill;
        party->peerWordErase = peer.wordErase;
        if (phase < 3)
            return;
        if (party->peerErase == kErase) {
            // A multi-party peer: our block goes right after its third character.
            socket->write(LocalPeerParamsBytes());
            phase = -1;
        }
    }

    if (phase == -1) {
        if (socket->bytesAvailable() < kPeerParamsSize)
            return;
        const QByteArray block = socket->read(kPeerParamsSize);
        party->peerParams = DecodePeerParams(block);
        if (IsKestrovaPeer(*party->peerParams)) {
            SendFont();
            ShowStatus("Kestrova with " + name);
        } else {
            ShowStatus("Y-Talking to " + name);
        }
        phase = 3;
        AnnounceToSession();
        if (ended || !party)
            return;
    }

    DiscardingPane discard;
    while (phase == 3 && socket->bytesAvailable() > 0) {
        const qint64 count = socket->read(buffer.data(), kReceiveChunk);
        if (count <= 0)
            break;
        PartyPane& pane = party->pane ? *party->pane : discard;
        stream.Feed(QByteArrayView(buffer.data(), count), PeerOf(), pane);
        if (ended || !party)
            return;
    }
    if (stream.HoldsBytes())
        heldTextTimer->start();
    else
        heldTextTimer->stop();
}

void CPartySocket::ShowHeldText() {
    if (ended || !party || !stream.HoldsBytes())
        return;
    DiscardingPane discard;
    stream.Finish(party->pane ? *party->pane : discard);
}

void CPartySocket::SendCommand(QByteArrayView packet) {
    // Classic talk programs would show the packet as text.
    if (ended || !party || !party->peerParams || packet.isEmpty() ||
        packet.size() > PartyStream::kCommandBufferSize)
        return;
    const char escape = char(PartyStream::kEscape);
    const char length = char(uint8_t(packet.size()));
    Write(QByteArrayView(&escape, 1));
    Write(QByteArrayView(&length, 1));
    Write(packet);
}

void CPartySocket::SendPartyPacket(uint8_t code, const QByteArray& partyName,
                                   const QByteArray& address4, const PartyIdentity& identity) {
    if (ended || !party || !party->peerParams || code < kExportCode || code > kAcceptCode)
        return;
    const PeerParams& peer = *party->peerParams;
    if (peer.version == 2) {
        SendCommand(
            EncodeV2PartyPacket(uint8_t(code + kV2CodeOffset), partyName, HostText(address4)));
        return;
    }
    // Another instance of this program finds parties by address; the oldest peers want no host.
    const bool withHost = !IsKestrovaPeer(peer) && peer.version >= 2;
    SendCommand(EncodeV3PartyPacket(code, partyName, address4, identity,
                                    withHost ? HostText(address4) : QByteArray()));
}

void CPartySocket::SendFont() {
    const Settings& settings = engine.settings;
    if (ended || !party || !party->peerParams || !IsKestrovaPeer(*party->peerParams) ||
        settings.UserFont.lfHeight == 0)
        return;
    SendCommand(EncodeFontPacket(settings.UserFont, settings.UserForeGroundColor,
                                 settings.UserBackGroundColor));
}

void CPartySocket::AnnounceToSession() {
    if (ended || !party || !party->peerParams)
        return;
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return;
    const QByteArray newcomer = FieldText(party->request.l_name);
    const QByteArray address = AddressBytes(party->request.ctl_addr);
    const PartyIdentity identity = party->peerParams->identity;
    for (const auto& other : session->parties) {
        if (other.get() == party || !other->connected || !other->peerParams || !other->partySocket)
            continue;
        other->partySocket->SendPartyPacket(kImportCode, newcomer, address, identity);
    }
}

void CPartySocket::DispatchCommand(QByteArrayView packet) {
    if (ended || !party || !party->peerParams || packet.isEmpty())
        return;
    // Handled from the event loop, not inside the stream: placing a call may show a message box
    // whose loop delivers more of this connection's data, or ends the connection.
    QMetaObject::invokeMethod(
        this, [this, bytes = packet.toByteArray()] { HandleCommand(bytes); }, Qt::QueuedConnection);
}

void CPartySocket::HandleCommand(const QByteArray& packet) {
    if (ended || !party || !party->peerParams || packet.isEmpty())
        return;
    const PeerParams& peer = *party->peerParams;
    const auto code = uint8_t(packet[0]);
    if (code >= kExportCode && code <= kAcceptCode) {
        if (peer.version > 2) {
            if (const std::optional<PartyPacket> decoded = DecodeV3PartyPacket(packet))
                DispatchV3(*decoded, packet);
        }
    } else if (code >= kExportV2Code && code <= kAcceptV2Code) {
        if (peer.version == 2) {
            if (const std::optional<PartyPacket> decoded = DecodeV2PartyPacket(packet))
                DispatchV2(*decoded, packet);
        }
    } else if (code == kFontCode) {
        if (IsKestrovaPeer(peer) && party->pane)
            OnFontPacket(packet);
    }
}

void CPartySocket::DispatchV3(const PartyPacket& packet, QByteArrayView raw) {
    NamedParty about{packet.name, packet.address, packet.identity};
    // ytalk on a little-endian host fills the address field byte-swapped and itself goes by the
    // host text; so do we, with the field only when the text gives nothing. Another instance of
    // this program sends no text and a true field.
    if (!IsKestrovaPeer(*party->peerParams) && !packet.host.isEmpty()) {
        if (std::optional<QByteArray> fromText = AddressOfHostText(packet.host))
            about.address = *fromText;
    }
    switch (packet.code) {
    case kImportCode:
        OnImportPacket(about, raw, kExportCode);
        break;
    case kExportCode:
        OnExportPacket(about);
        break;
    default:
        OnAcceptPacket(about);
        break;
    }
}

void CPartySocket::DispatchV2(const PartyPacket& packet, QByteArrayView raw) {
    // A version 2 peer names the host only; without an address nobody can be found or called,
    // but an import still gets its export reply.
    const NamedParty about{packet.name, AddressOfHostText(packet.host).value_or(QByteArray()),
                           std::nullopt};
    switch (packet.code) {
    case kImportV2Code:
        OnImportPacket(about, raw, kExportV2Code);
        break;
    case kExportV2Code:
        if (!about.address.isEmpty())
            OnExportPacket(about);
        break;
    default:
        if (!about.address.isEmpty())
            OnAcceptPacket(about);
        break;
    }
}

std::optional<QByteArray> CPartySocket::AddressOfHostText(const QByteArray& host) const {
    // A dotted address is taken as it stands, a name through the resolver.
    if (!IsHostText(host))
        return std::nullopt;
    std::optional<QByteArray> address = ParseDottedAddress(host);
    if (!address && engine.lookUpHost)
        address = engine.lookUpHost(host);
    if (!address || address->size() != 4)
        return std::nullopt;
    return address;
}

namespace {

bool SameNameAndAddress(const CParty& party, const QByteArray& name, const QByteArray& address) {
    return FieldText(party.request.l_name) == name &&
           AddressBytes(party.request.ctl_addr) == address;
}

bool TalksWithIdentity(const CParty& party, const PartyIdentity& identity) {
    return party.connected && party.peerParams && party.peerParams->identity == identity;
}

// Connected, or a call or an invitation still under way: such a party is never called twice.
bool IsLive(const CParty& party) {
    return party.connected || party.partySocket || party.clientSocket;
}

} // namespace

void CPartySocket::OnImportPacket(const NamedParty& about, QByteArrayView raw, uint8_t replyCode) {
    // Our peer asks us to take the newcomer in; the newcomer may be ourselves.
    if (IsLocalAddress(about.address))
        return;
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return;
    for (const auto& member : session->parties) {
        const CParty& p = *member;
        if (SameNameAndAddress(p, about.name, about.address) && IsLive(p))
            return;
        if (about.identity) {
            if (!SameNameAndAddress(p, about.name, about.address))
                continue;
            if (TalksWithIdentity(p, *about.identity) || (!p.connected && p.importing))
                return;
        } else {
            // A version 2 peer's newcomer is known by the address of a party we talk with.
            if (about.address.isEmpty() || !p.connected || !p.peerParams ||
                AddressBytes(p.request.ctl_addr) != about.address)
                continue;
            if (p.cameToInvitation || FieldText(p.request.l_name) == about.name)
                return;
        }
    }
    const QPointer<CPartySocket> self(this);
    if (IsCallableName(about.name) && IsCallableAddress(about.address))
        CallInto(*session, about, true);
    if (!self || ended || !party)
        return;
    // The export goes back even when the call is not placed.
    QByteArray reply = raw.toByteArray();
    reply[0] = char(replyCode);
    SendCommand(reply);
}

void CPartySocket::OnExportPacket(const NamedParty& about) {
    // The peer waits for the newcomer: tell the newcomer to reach the peer.
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return;
    for (const auto& member : session->parties) {
        CParty& p = *member;
        if (!p.connected || !p.peerParams || !p.partySocket ||
            !SameNameAndAddress(p, about.name, about.address))
            continue;
        if (about.identity && p.peerParams->identity != *about.identity)
            continue;
        const PartyIdentity identity = party->peerParams->identity;
        p.partySocket->SendPartyPacket(kAcceptCode, FieldText(party->request.l_name),
                                       AddressBytes(party->request.ctl_addr), identity);
        return;
    }
}

void CPartySocket::OnAcceptPacket(const NamedParty& about) {
    // The party named is waiting for our call.
    if (!IsCallableName(about.name) || !IsCallableAddress(about.address))
        return;
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return;
    for (const auto& member : session->parties) {
        const CParty& p = *member;
        if (!SameNameAndAddress(p, about.name, about.address))
            continue;
        if (IsLive(p))
            return;
        if (about.identity) {
            if (!p.connected || TalksWithIdentity(p, *about.identity))
                return;
        } else if (p.connected && p.peerParams) {
            return;
        }
    }
    CallInto(*session, about, false);
}

void CPartySocket::OnFontPacket(QByteArrayView raw) {
    const std::optional<FontPacket> decoded = DecodeFontPacket(raw);
    if (!decoded || !IsShowableFont(decoded->font))
        return;
    party->remoteFont = decoded->font;
    party->remoteTextColor = decoded->textColor;
    party->remoteBackColor = decoded->backColor;
    if (!party->pane)
        return;
    if (engine.settings.sound_use_remote)
        party->pane->ApplyFont(*party->remoteFont);
    party->pane->RefreshColours();
}

void CPartySocket::CallInto(CSession& session, const NamedParty& about, bool importing) {
    // A peer's packets add only so many parties, and a conversation holds only so many.
    if (partiesAdded >= kMaxPartiesPerPeer ||
        session.parties.size() >= size_t(CSessionManager::kMaxSessionParties))
        return;
    const std::optional<QByteArray> dotted = DottedAddress(about.address);
    if (!dotted)
        return;
    ++partiesAdded;
    // Copied: placing the call may change what the party holds.
    const std::optional<QByteArray> localName = party->localName;
    engine.Sessions().PlaceCall(&session, about.name + '@' + *dotted, QByteArray(), nullptr,
                                localName, importing, 0, true);
}

bool CPartySocket::IsLocalAddress(const QByteArray& address4) const {
    return engine.identity.address.size() == 4 && engine.identity.address == address4;
}

QByteArray CPartySocket::HostText(const QByteArray& address4) const {
    std::optional<QByteArray> host;
    if (engine.reverseLookUp && address4.size() == 4)
        host = engine.reverseLookUp(address4);
    if (!host || host->isEmpty())
        host = DottedAddress(address4);
    return host ? host->left(kPartyHostLength) : QByteArray();
}

void CPartySocket::ShowStatus(const QByteArray& text) {
    if (party && party->pane)
        party->pane->SetHeaderText(BytesToText(text));
}

void CPartySocket::DeleteSelf() {
    if (ended)
        return;
    ended = true;
    if (party && server)
        party->inviteOpen = false;
    if (party && party->partySocket.get() == this)
        (void)party->partySocket.release();
    party = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    if (server)
        disconnect(server, nullptr, this, nullptr);
    // Until the event loop frees it, the engine holds it, so that nothing outlives the engine.
    setParent(&engine);
    deleteLater();
}

int CPartySocket::ErrorNumber(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061; // WSAECONNREFUSED
    case QAbstractSocket::RemoteHostClosedError:
        return 10054; // WSAECONNRESET
    case QAbstractSocket::HostNotFoundError:
        return 11001; // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketAccessError:
        return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:
        return 10055; // WSAENOBUFS
    case QAbstractSocket::SocketTimeoutError:
        return 10060; // WSAETIMEDOUT
    case QAbstractSocket::NetworkError:
        return 10065; // WSAEHOSTUNREACH
    case QAbstractSocket::AddressInUseError:
        return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049; // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045; // WSAEOPNOTSUPP
    default:
        return int(error);
    }
}
