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

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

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

namespace {

quint64 NextSerial() {
    static quint64 last = 0;
    return ++last;
}

} // namespace

CPartySocket::CPartySocket(CTalkEngine& engine, CParty& party)
    : QObject(nullptr), party(&party), engine(engine), serial(NextSerial()) {
    name = engine.Sessions().FormatPartyName(party.request);
    stream.onBeep = [this] {
        // Bells are coalesced per conversation; a party in none has its own limit.
        CSession* session = this->party ? this->engine.Sessions().SessionOf(this->party) : nullptr;
        BellLimiter& limiter = session ? session->Bells() : bells;
        const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
        if (this->engine.ui && limiter.Allow(nowMs))
            this->engine.ui->Beep();
    };
    stream.onCommandPacket = [this](QByteArrayView packet) { DispatchCommand(packet); };
    heldTextTimer = new QTimer(this);
    heldTextTimer->setSingleShot(true);
    heldTextTimer->setInterval(kHeldTextMs);
    connect(heldTextTimer, &QTimer::timeout, this, &CPartySocket::ShowHeldText);
    editingTimer = new QTimer(this);
    editingTimer->setSingleShot(true);
    connect(editingTimer, &QTimer::timeout, this, &CPartySocket::OnEditingWaitOver);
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
            if (!ended)
                Pump();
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
    connect(socket, &QTcpSocket::bytesWritten, this, &CPartySocket::OnBytesWritten);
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
    return SendShared(bytes.toByteArray());
}

qint64 CPartySocket::SendShared(const QByteArray& bytes) {
    if (ended || !party || !party->connected)
        return -1;
    if (bytes.isEmpty())
        return 0;
    if (!held.empty() || !PeerKindKnown()) {
        held.push_back(bytes);
        return bytes.size();
    }
    return Queue(InPeersForm(bytes)) < 0 ? -1 : bytes.size();
}

qint64 CPartySocket::SendErase() {
    if (ended || !party || !party->connected)
        return -1;
    if (!held.empty() || !PeerKindKnown()) {
        held.emplace_back();
        return 1;
    }
    return Queue(QByteArray(1, char(announcedErase)));
}

bool CPartySocket::PeerKindKnown() const {
    // A multi-party peer's block says how it wants line breaks; a peer still silent after the
    // wait is taken as it comes.
    return announcedErase != 0 && phase != -1;
}

QByteArray CPartySocket::InPeersForm(const QByteArray& bytes) const {
    if (!party || !party->peerParams || IsKestrovaPeer(*party->peerParams) || !bytes.contains('\n'))
        return bytes;
    // ytalk takes a parameter block other than its own for version 3.2 or later, and such
    // peers break lines with CR LF.
    QByteArray crlf;
    crlf.reserve(bytes.size() + bytes.count('\n'));
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r'))
            crlf.append('\r');
        crlf.append(bytes[at]);
    }
    return crlf;
}

void CPartySocket::ReleaseHeld(bool all) {
    while (!held.empty() && (all || PeerKindKnown())) {
        const QByteArray bytes = std::move(held.front());
        held.pop_front();
        Queue(bytes.isEmpty() ? QByteArray(1, char(announcedErase)) : InPeersForm(bytes));
    }
}

qint64 CPartySocket::Write(QByteArrayView bytes) {
    return Queue(bytes.toByteArray());
}

qint64 CPartySocket::Queue(const QByteArray& bytes, bool command) {
    if (ended || !party || !party->connected || socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    if (bytes.isEmpty())
        return 0;
    queue.push_back(bytes);
    queuedBytes += bytes.size();
    queuedTotal += bytes.size();
    if (command) {
        commandEnds.emplace_back(queuedTotal, bytes.size());
        queuedCommandBytes += bytes.size();
    }
    Pump();
    return bytes.size();
}

void CPartySocket::Pump() {
    // The socket is handed a slice at a time, the next one when it has drained.
    while (!queue.empty() && socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 room = kWriteAhead - socket->bytesToWrite();
        if (room <= 0)
            return;
        const QByteArray& front = queue.front();
        const qint64 count = std::min<qint64>(room, front.size() - queueOffset);
        const qint64 taken = socket->write(front.constData() + queueOffset, count);
        if (taken <= 0)
            return;
        queueOffset += taken;
        queuedBytes -= taken;
        if (queueOffset == front.size()) {
            queue.pop_front();
            queueOffset = 0;
        }
    }
}

void CPartySocket::OnBytesWritten(qint64 count) {
    writtenBySocket += count;
    while (!commandEnds.empty() && commandEnds.front().first <= writtenBySocket) {
        queuedCommandBytes -= commandEnds.front().second;
        commandEnds.pop_front();
    }
    if (!ended)
        Pump();
}

qint64 CPartySocket::UnsentBytes() const {
    return queuedTotal - writtenBySocket;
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
    OnConnected(kAcceptingWaitMs);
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
    OnConnected(kConnectingWaitMs);
}

void CPartySocket::OnConnected(int waitMs) {
    ShowStatus("Talking to " + name);
    party->connected = true;
    party->hasConnected = true;
    if (party->pane)
        party->pane->EnableDisconnect(true);
    // Ours wait for the peer's characters, which every known peer sends at once.
    editingTimer->start(waitMs);
    if (socket->bytesAvailable() > 0)
        OnReceive();
}

void CPartySocket::OnEditingWaitOver() {
    SendEditingCharacters();
    if (!ended && party)
        ReleaseHeld();
}

void CPartySocket::SendEditingCharacters() {
    if (ended || !party || announcedErase != 0)
        return;
    editingTimer->stop();
    // A peer that announced 0xFE, or one still silent, gets 0xFE: multi-party peers know each
    // other by it. A classic peer gets an erase it applies.
    const bool classic = phase == 3 && party->peerErase != kErase;
    announcedErase = classic ? kClassicErase : kErase;
    const char editing[3] = {char(announcedErase), char(kLineKill), char(kWordErase)};
    Queue(QByteArray(editing, 3));
    // A multi-party peer whose characters came first gets our block right after ours.
    if (phase == -1)
        Queue(LocalPeerParamsBytes());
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
    // Hanging up: what the user typed still goes, after our characters.
    SendEditingCharacters();
    ReleaseHeld(true);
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
            // A multi-party peer: our block goes right after our characters.
            phase = -1;
            if (announcedErase != 0)
                Queue(LocalPeerParamsBytes());
        }
        SendEditingCharacters();
        if (ended || !party)
            return;
        ReleaseHeld();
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
        ReleaseHeld();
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
    // A peer that does not read gets no more of what we generate ourselves.
    if (queuedCommandBytes > kMaxQueuedCommandBytes)
        return;
    QByteArray framed;
    framed.reserve(packet.size() + 2);
    framed.append(char(PartyStream::kEscape));
    framed.append(char(uint8_t(packet.size())));
    framed.append(packet);
    Queue(framed, true);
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
    for (const auto& other : session->Parties()) {
        if (other.get() == party || !other->connected || !other->peerParams || !other->partySocket)
            continue;
        other->partySocket->SendPartyPacket(kImportCode, newcomer, address, identity);
    }
    // The newcomer's call no longer counts against the peer whose packet placed it.
    RunWaitingCommandsOf(*session);
}

void CPartySocket::RunWaitingCommandsOf(const CSession& session) {
    // Found first: acting on a packet may add parties to the session.
    std::vector<QPointer<CPartySocket>> sockets;
    for (const auto& member : session.Parties()) {
        if (member->partySocket)
            sockets.emplace_back(member->partySocket.get());
    }
    for (const QPointer<CPartySocket>& socket : sockets) {
        if (socket)
            socket->RunWaitingCommands();
    }
}

void CPartySocket::RunWaitingCommands() {
    const QPointer<CPartySocket> self(this);
    while (self && !ended && !waitingCommands.empty()) {
        const QByteArray packet = waitingCommands.front();
        if (!ActOnCommand(packet))
            return;
        if (self && !waitingCommands.empty())
            waitingCommands.pop_front();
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
    // In order: behind packets that already wait, and waiting itself when no call is free.
    if (waitingCommands.empty() && ActOnCommand(packet))
        return;
    if (ended || waitingCommands.size() >= size_t(kMaxWaitingCommands))
        return;
    waitingCommands.push_back(packet);
    if (waitingCommands.size() > 1)
        RunWaitingCommands();
}

bool CPartySocket::ActOnCommand(const QByteArray& packet) {
    if (ended || !party || !party->peerParams || packet.isEmpty())
        return true;
    // While our answers pile up unread, the peer's packets go unanswered.
    if (queuedCommandBytes > kMaxQueuedCommandBytes)
        return true;
    const PeerParams& peer = *party->peerParams;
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
        if (IsKestrovaPeer(peer) && party->pane)
            OnFontPacket(packet);
    }
    return true;
}

bool CPartySocket::DispatchV3(const PartyPacket& packet, QByteArrayView raw) {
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
        return OnImportPacket(about, raw, kExportCode);
    case kExportCode:
        OnExportPacket(about);
        return true;
    default:
        return OnAcceptPacket(about);
    }
}

bool CPartySocket::DispatchV2(const PartyPacket& packet, QByteArrayView raw) {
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

bool CPartySocket::OnImportPacket(const NamedParty& about, QByteArrayView raw, uint8_t replyCode) {
    // Our peer asks us to take the newcomer in; the newcomer may be ourselves.
    if (IsLocalAddress(about.address))
        return true;
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return true;
    for (const auto& member : session->Parties()) {
        const CParty& p = *member;
        if (SameNameAndAddress(p, about.name, about.address) && IsLive(p))
            return true;
        if (about.identity) {
            if (!SameNameAndAddress(p, about.name, about.address))
                continue;
            if (TalksWithIdentity(p, *about.identity) || (!p.connected && p.importing))
                return true;
        } else {
            // A version 2 peer's newcomer is known by the address of a party we talk with.
            if (about.address.isEmpty() || !p.connected || !p.peerParams ||
                AddressBytes(p.request.ctl_addr) != about.address)
                continue;
            if (p.cameToInvitation || FieldText(p.request.l_name) == about.name)
                return true;
        }
    }
    const QPointer<CPartySocket> self(this);
    if (IsCallableName(about.name) && MayCall(about.address) && !CallInto(*session, about, true))
        return false;
    if (!self || ended || !party)
        return true;
    // The export goes back even when the call is not placed.
    QByteArray reply = raw.toByteArray();
    reply[0] = char(replyCode);
    SendCommand(reply);
    return true;
}

void CPartySocket::OnExportPacket(const NamedParty& about) {
    // The peer waits for the newcomer: tell the newcomer to reach the peer.
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return;
    for (const auto& member : session->Parties()) {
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

bool CPartySocket::OnAcceptPacket(const NamedParty& about) {
    // The party named is waiting for our call.
    if (!IsCallableName(about.name) || !MayCall(about.address))
        return true;
    CSession* session = engine.Sessions().SessionOf(party);
    if (!session)
        return true;
    for (const auto& member : session->Parties()) {
        CParty& p = *member;
        if (!SameNameAndAddress(p, about.name, about.address))
            continue;
        if (IsLive(p)) {
            // Each side was asked to import the other, and each waits for the other to call:
            // the one with the lower address calls, the other keeps waiting.
            if (p.importing && !p.connected && p.clientSocket && LocalAddressBelow(about.address))
                p.clientSocket->CallInsteadOfWaiting();
            return true;
        }
        if (about.identity) {
            if (!p.connected || TalksWithIdentity(p, *about.identity))
                return true;
        } else if (p.connected && p.peerParams) {
            return true;
        }
    }
    return CallInto(*session, about, false);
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

bool CPartySocket::CallInto(CSession& session, const NamedParty& about, bool importing) {
    // A conversation holds only so many parties; a packet beyond that places nothing.
    if (session.Parties().size() >= size_t(CSessionManager::kMaxSessionParties))
        return true;
    // A peer's packets add only so many parties that have not connected; the rest wait.
    if (UnconnectedPartiesAdded(session) >= kMaxPartiesPerPeer)
        return false;
    const std::optional<QByteArray> dotted = DottedAddress(about.address);
    if (!dotted)
        return true;
    // Copied: placing the call may change what the party holds.
    const std::optional<QByteArray> localName = party->localName;
    const size_t before = session.Parties().size();
    const quint64 introducer = serial;
    CSession* placedInto = engine.Sessions().PlaceCall(
        &session, about.name + '@' + *dotted, QByteArray(), nullptr, localName, importing, 0, true);
    if (placedInto == &session && session.Parties().size() > before)
        session.Parties().back()->introducedBy = introducer;
    return true;
}

int CPartySocket::UnconnectedPartiesAdded(const CSession& session) const {
    int count = 0;
    for (const auto& member : session.Parties()) {
        if (member->introducedBy == serial && !member->hasConnected)
            ++count;
    }
    return count;
}

bool CPartySocket::LocalAddressBelow(const QByteArray& address4) const {
    // Both are in network order: byte by byte is numeric order.
    return engine.identity.address.size() == 4 && address4.size() == 4 &&
           std::memcmp(engine.identity.address.constData(), address4.constData(), 4) < 0;
}

bool CPartySocket::MayCall(const QByteArray& address4) const {
    if (!IsCallableAddress(address4))
        return false;
    // Loopback is this host's own services (our daemon among them): only a peer on loopback
    // itself may name it.
    if (uint8_t(address4[0]) == 127) {
        bool ok = false;
        const QHostAddress peer = socket->peerAddress();
        const quint32 peer4 = peer.toIPv4Address(&ok);
        return ok && (peer4 >> 24) == 127;
    }
    return true;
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
