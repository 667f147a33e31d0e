#include "ytalkpeer.h"

#include "talk/partypacket.h"
#include "talk/talkaddress.h"
#include "talk/talkmessages.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Ten tries 300 ms apart put the last LOOK_UP about 2.7 s after the first.
constexpr int kLookUpTries = 10;
constexpr int kLookUpRetryMs = 300;
constexpr int kBlockSize = 64;

QByteArray Swapped(QByteArray address4) {
    std::reverse(address4.begin(), address4.end());
    return address4;
}

// The length travels in one byte, so a packet may have at most 255 bytes. One of 40 bytes takes 42
// on the wire.
QByteArray Framed(const QByteArray& packet) {
    return QByteArray(1, char(0xFD)) + char(uint8_t(packet.size())) + packet;
}

QByteArray Dotted(const QByteArray& address4) {
    return DottedAddress(address4).value_or("?");
}

} // namespace

QByteArray HostNames::TextOf(const QByteArray& address4) const {
    return names.value(address4, Dotted(address4));
}

QByteArray HostNames::Resolve(const QByteArray& text) const {
    if (const std::optional<QByteArray> dotted = ParseDottedAddress(text))
        return *dotted;
    // The table is keyed by address, so a name needs a walk through the values. If two addresses
    // shared a name, whichever the hash yields first would win.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        if (it.value() == text)
            return it.key();
    }
    // OnPacket takes the empty result as its cue to use the packet's address field.
    return QByteArray();
}

// The host table is kept by reference: it must outlive the peer, and names added to it later are
// seen here.
YtalkPeer::YtalkPeer(const QByteArray& name, const QHostAddress& address, const PortPair& ports,
                     uint32_t pid, const HostNames& hosts)
    : name(name), address(address), ports(ports), pid(pid), hosts(hosts) {}

// Defined here because destroying the unique_ptr in Conn needs the complete QTcpSocket, which the
// header only declares.
YtalkPeer::~YtalkPeer() = default;

bool YtalkPeer::Start() {
    daemon = new QUdpSocket(this);
    oldDaemon = new QUdpSocket(this);
    if (!daemon->bind(address, ports.newForm) || !oldDaemon->bind(address, ports.oldForm))
        return false;
    connect(daemon, &QUdpSocket::readyRead, this, &YtalkPeer::OnDaemon);
    // Old-form requests go unanswered: ytalk's daemon speaks the new form.
    connect(oldDaemon, &QUdpSocket::readyRead, this, [this] {
        // Datagrams must be read even if unwanted, since Qt does not signal readyRead again while
        // earlier ones are left unread.
        while (oldDaemon->hasPendingDatagrams())
            oldDaemon->receiveDatagram();
    });
    return true;
}

QByteArray YtalkPeer::Request(uint8_t type, const QByteArray& callee, quint16 ctlPort,
                              quint16 invitationPort) const {
    CTL_MSG r;
    r.vers = 1;
    r.type = type;
    r.addr = WireSockAddr(address, invitationPort);
    r.ctl_addr = WireSockAddr(address, ctlPort);
    r.pid = pid;
    SetField(r.l_name, name);
    SetField(r.r_name, callee);
    return RequestBytes(r);
}

void YtalkPeer::OnDaemon() {
    while (daemon->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = daemon->receiveDatagram();
        if (datagram.data().size() != kCtlMsgSize)
            continue;
        const CTL_MSG request = RequestFromBytes(datagram.data());
        CTL_RESPONSE response;
        response.vers = 1;
        response.type = request.type;
        response.answer = SUCCESS;
        const QByteArray caller = FieldText(request.l_name);
        const QByteArray callerAddress = AddressBytes(request.ctl_addr);
        if (request.type == LOOK_UP) {
            response.answer = NOT_HERE;
            for (const Invitation& invitation : invitations) {
                if (invitation.user == caller && invitation.address4 == callerAddress) {
                    response.answer = SUCCESS;
                    response.addr = WireSockAddr(address, invitation.server->serverPort());
                    break;
                }
            }
        } else if (request.type == ANNOUNCE) {
            rings.append(caller + '@' + Dotted(callerAddress));
        }
        daemon->writeDatagram(ResponseBytes(response), HostOf(request.ctl_addr),
                              request.ctl_addr.port);
    }
}

// The returned reference points into a vector and holds only until invitations next changes, so
// callers read the port at once. Port 0 lets the system pick a free one.
YtalkPeer::Invitation& YtalkPeer::Invite(const QByteArray& user, const QByteArray& address4) {
    Invitation invitation{user, address4, new QTcpServer(this)};
    invitation.server->listen(address, 0);
    QTcpServer* server = invitation.server;
    // User and address are captured by value because the Invitation itself is erased before Adopt
    // needs them.
    connect(server, &QTcpServer::newConnection, this, [this, server, user, address4] {
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket)
            return;
        // The invitation is used up.
        invitations.erase(std::remove_if(invitations.begin(), invitations.end(),
                                         [&](const Invitation& i) { return i.server == server; }),
                          invitations.end());
        server->close();
        // Deletion is deferred because this runs inside the server's own signal. The accepted
        // socket is still the server's child here, and Adopt detaches it before the deletion
        // happens.
        server->deleteLater();
        Adopt(socket, user, address4);
    });
    invitations.push_back(invitation);
    return invitations.back();
}

void YtalkPeer::Ring(const QByteArray& user, const QHostAddress& host) {
    const QByteArray address4 = AddressBytes(host);
    // The invitation must be listening before ANNOUNCE goes out, or the callee's LOOK_UP could
    // come too early to find it.
    const quint16 port = Invite(user, address4).server->serverPort();
    auto* socket = new QUdpSocket(this);
    socket->bind(address, 0);
    // The callee's program answers when its user accepts; its reply is not needed here.
    socket->writeDatagram(Request(ANNOUNCE, user, socket->localPort(), port), host, ports.newForm);
}

// No daemon takes part: the other peer gets an invitation in this user's name, and this side
// connects straight to its port. Each side then adopts its own end.
void YtalkPeer::Link(YtalkPeer& other) {
    const quint16 port = other.Invite(name, AddressBytes(address)).server->serverPort();
    auto* socket = new QTcpSocket();
    socket->bind(address, 0);
    socket->connectToHost(other.address, port);
    Adopt(socket, other.name, AddressBytes(other.address));
}

// Takes ownership of the socket. Each Conn lives on the heap, so the raw pointer in the handlers
// stays valid when the vector grows.
void YtalkPeer::Adopt(QTcpSocket* socket, const QByteArray& user, const QByteArray& address4) {
    auto conn = std::make_unique<Conn>();
    conn->socket.reset(socket);
    socket->setParent(nullptr);
    conn->user = user;
    conn->address4 = address4;
    Conn* raw = conn.get();
    conns.push_back(std::move(conn));
    auto start = [socket] { socket->write("\xFE\x15\x17"); };
    // An accepted socket is already connected, while an outgoing one may still be connecting and
    // sends its editing characters once it is.
    if (socket->state() == QAbstractSocket::ConnectedState)
        start();
    else
        connect(socket, &QTcpSocket::connected, this, start);
    connect(socket, &QTcpSocket::readyRead, this, [this, raw] { OnReadable(raw); });
    // Bytes that came before readyRead was connected would raise no new signal for this handler,
    // so they are read now.
    if (socket->bytesAvailable() > 0)
        OnReadable(raw);
}

// TCP may split or join the stages at any byte, so leftovers wait in the in buffer. If 2 bytes
// arrive and then 65, the first read leaves received at 2; the second takes 1 more, sends our
// block and finds exactly the 64 bytes of the peer's block.
void YtalkPeer::OnReadable(Conn* conn) {
    conn->in += conn->socket->readAll();
    if (conn->received < 3) {
        const qsizetype take = std::min<qsizetype>(3 - conn->received, conn->in.size());
        conn->received += int(take);
        conn->in.remove(0, take);
        if (conn->received != 3)
            return;
        // Every peer here speaks the extension. ytalk's parameter block: version 3, minor 3,
        // its window size, its pid.
        QByteArray block(kBlockSize, '\0');
        block[0] = 25;
        block[1] = 80;
        block[2] = 27;
        qToBigEndian<uint16_t>(3, block.data() + 4);
        qToBigEndian<uint16_t>(3, block.data() + 6);
        qToBigEndian<uint16_t>(24, block.data() + 8);
        qToBigEndian<uint16_t>(80, block.data() + 10);
        qToBigEndian<uint16_t>(24, block.data() + 12);
        qToBigEndian<uint16_t>(80, block.data() + 14);
        qToBigEndian<uint32_t>(pid, block.data() + 16);
        conn->socket->write(block);
    }
    if (!conn->complete) {
        if (conn->in.size() < kBlockSize)
            return;
        // The identity stays in wire order, as raw bytes from the same offset where our own block
        // carries the pid.
        conn->identity = conn->in.mid(16, 4);
        conn->in.remove(0, kBlockSize);
        conn->complete = true;
        OnComplete(conn);
    }
    // Text and packets share the stream. The bytes "hi", FD, 02, "ab", "!" give the text "hi", the
    // packet "ab" and then the text "!".
    while (!conn->in.isEmpty()) {
        if (uint8_t(conn->in[0]) != 0xFD) {
            const qsizetype escape = conn->in.indexOf(char(0xFD));
            const qsizetype length = escape < 0 ? conn->in.size() : escape;
            conn->text += conn->in.left(length);
            conn->in.remove(0, length);
            continue;
        }
        // An unfinished packet stays buffered until the rest arrives. The size is tested first so
        // that the length byte exists when it is read.
        if (conn->in.size() < 2 || conn->in.size() < 2 + uint8_t(conn->in[1]))
            return;
        const int length = uint8_t(conn->in[1]);
        const QByteArray packet = conn->in.mid(2, length);
        conn->in.remove(0, 2 + length);
        OnPacket(conn, packet);
    }
}

void YtalkPeer::OnComplete(Conn* conn) {
    // Everyone else is asked to import the newcomer.
    for (const auto& other : conns) {
        // A connection still in its handshake is passed over, because its peer would count the
        // packet's bytes as part of the parameter block.
        if (other.get() != conn && other->complete)
            other->socket->write(
                Framed(Packet(kImportCode, conn->user, conn->address4, conn->identity)));
    }
}

QByteArray YtalkPeer::Packet(uint8_t code, const QByteArray& user, const QByteArray& address4,
                             const QByteArray& identity) const {
    PartyIdentity id{};
    // Reads four bytes, so identity must hold at least that many; the rest of id stays zero.
    std::memcpy(id.data(), identity.constData(), 4);
    return EncodeV3PartyPacket(code, user, Swapped(address4), id, hosts.TextOf(address4));
}

void YtalkPeer::OnPacket(Conn* from, const QByteArray& packet) {
    const std::optional<PartyPacket> decoded = DecodeV3PartyPacket(packet);
    if (!decoded)
        return;
    // The host text says where the party is; the field only when there is no text.
    QByteArray address4 = hosts.Resolve(decoded->host);
    if (address4.isEmpty())
        address4 = Swapped(decoded->address);
    const QByteArray identity(reinterpret_cast<const char*>(decoded->identity.data()), 4);
    if (address4 == AddressBytes(address))
        return;
    // When yves, connected to alice, links zoe, he sends alice an import for zoe. Alice answers
    // with an export for zoe, yves passes zoe an accept naming alice, and zoe calls alice back.
    switch (decoded->code) {
    case kImportCode:
        // Someone already connected, invited or being called gets neither a second invitation nor
        // an export.
        if (Knows(decoded->name, address4))
            return;
        // Invite comes before the export, since the export is what sets the party's LOOK_UP in
        // motion.
        Invite(decoded->name, address4);
        from->socket->write(Framed(Packet(kExportCode, decoded->name, address4, identity)));
        break;
    case kExportCode:
        if (Conn* party = Find(decoded->name, address4))
            party->socket->write(
                Framed(Packet(kAcceptCode, from->user, from->address4, from->identity)));
        break;
    case kAcceptCode:
        if (!Knows(decoded->name, address4))
            CallBack(decoded->name, address4);
        break;
    default:
        break;
    }
}

void YtalkPeer::CallBack(const QByteArray& user, const QByteArray& address4) {
    auto call = std::make_unique<Call>();
    call->user = user;
    call->address4 = address4;
    call->socket = new QUdpSocket(this);
    call->socket->bind(address, 0);
    Call* raw = call.get();
    calls.push_back(std::move(call));
    connect(raw->socket, &QUdpSocket::readyRead, this, [this, raw] {
        while (raw->socket && raw->socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = raw->socket->receiveDatagram();
            if (datagram.data().size() != kCtlResponseSize)
                continue;
            const CTL_RESPONSE response = ResponseFromBytes(datagram.data());
            if (response.type != LOOK_UP)
                continue;
            QUdpSocket* done = raw->socket;
            raw->socket = nullptr;
            done->deleteLater();
            if (response.answer != SUCCESS) {
                missedInvitations.append(raw->user + '@' + Dotted(raw->address4));
                return;
            }
            auto* socket = new QTcpSocket();
            socket->bind(address, 0);
            socket->connectToHost(HostOf(response.addr), response.addr.port);
            Adopt(socket, raw->user, raw->address4);
            return;
        }
    });
    SendLookUp(raw);
}

void YtalkPeer::SendLookUp(Call* call) {
    // Ten calls send a datagram and the eleventh stops.
    if (!call->socket || call->tries++ >= kLookUpTries)
        return;
    const QByteArray address4 = call->address4;
    call->socket->writeDatagram(Request(LOOK_UP, call->user, call->socket->localPort(), 0),
                                HostOf(MakeTalkSockAddr(address4, 0, 2)), ports.newForm);
    QTimer::singleShot(kLookUpRetryMs, this, [this, call] { SendLookUp(call); });
}

// Connections count even before their handshake is complete, and they still count after closing.
bool YtalkPeer::Knows(const QByteArray& user, const QByteArray& address4) const {
    if (Find(user, address4))
        return true;
    for (const Invitation& invitation : invitations) {
        if (invitation.user == user && invitation.address4 == address4)
            return true;
    }
    for (const auto& call : calls) {
        if (call->user == user && call->address4 == address4)
            return true;
    }
    return false;
}

YtalkPeer::Conn* YtalkPeer::Find(const QByteArray& user, const QByteArray& address4) const {
    for (const auto& conn : conns) {
        if (conn->user == user && conn->address4 == address4)
            return conn.get();
    }
    return nullptr;
}

void YtalkPeer::Type(const QByteArray& text) {
    for (const auto& conn : conns) {
        // Text sent earlier would be taken for part of our parameter block.
        if (conn->complete)
            conn->socket->write(text);
    }
}

QList<QByteArray> YtalkPeer::Connected() const {
    QList<QByteArray> names;
    for (const auto& conn : conns) {
        // A closed connection keeps its Conn, so the socket state is checked as well.
        if (conn->complete && conn->socket->state() == QAbstractSocket::ConnectedState)
            names.append(conn->user + '@' + Dotted(conn->address4));
    }
    return names;
}

// Also finds closed connections, so their text remains readable. An empty result means no such
// peer or nothing typed yet.
QByteArray YtalkPeer::TextFrom(const QByteArray& nameAt) const {
    for (const auto& conn : conns) {
        if (conn->user + '@' + Dotted(conn->address4) == nameAt)
            return conn->text;
    }
    return QByteArray();
}
