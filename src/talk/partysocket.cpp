#include "talk/partysocket.h"

#include "platform/latin1.h"
#include "talk/clientsocket.h"
#include "talk/editingcharacters.h"
#include "talk/party.h"
#include "talk/peerparams.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"

#include <QTcpServer>
#include <QTcpSocket>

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
    Adopt(new QTcpSocket(this));
}

CPartySocket::~CPartySocket() {
    if (server)
        disconnect(server, nullptr, this, nullptr);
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
    // Qt reads no further ahead than one chunk; the rest waits in the kernel.
    socket->setReadBufferSize(kReceiveChunk);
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
}

void CPartySocket::SendFont() {
    // Fonts travel between instances of this program with the multi-party extension.
}

void CPartySocket::DispatchCommand(QByteArrayView) {
    // Party packets and fonts are handled with the multi-party extension.
}

void CPartySocket::AnnounceToSession() {
    // Import packets to the session's other peers come with the multi-party extension.
}

void CPartySocket::ShowStatus(const QByteArray& text) {
    if (party && party->pane)
        party->pane->SetHeaderText(BytesToText(text));
}

void CPartySocket::DeleteSelf() {
    if (ended)
        return;
    ended = true;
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
