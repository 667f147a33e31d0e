#include "talk/partysocket.h"

#include "platform/latin1.h"
#include "talk/clientsocket.h"
#include "talk/party.h"
#include "talk/peerparams.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/socketerrornumber.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>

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

quint64 NextSerial() {
    static quint64 last = 0;
    return ++last;
}

} // namespace

CPartySocket::CPartySocket(CTalkEngine& engine, CParty& party)
    : QObject(nullptr), party(&party), engine(engine), commands(engine, *this),
      serial(NextSerial()) {
    name = engine.Sessions().FormatPartyName(party.Request());
    stream.onBeep = [this] {
        // Bells are coalesced per conversation; a party in none has its own limit.
        CSession* session = this->party ? this->engine.Sessions().SessionOf(this->party) : nullptr;
        BellLimiter& limiter = session ? session->Bells() : bells;
        const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
        if (this->engine.Ui() && limiter.Allow(nowMs))
            this->engine.Ui()->Beep();
    };
    stream.onCommandPacket = [this](QByteArrayView packet) { commands.Dispatch(packet); };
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
            party->CloseInvitation();
    }
    if (socket) {
        disconnect(socket, nullptr, this, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // Hand what was typed last to the kernel before the connection goes.
            if (!HasEnded())
                Pump();
            socket->flush();
            socket->disconnectFromHost();
        }
    }
}

// The connection's steps, top to bottom; nothing else sets the state:
//
//   Created -> Connecting        Connect(): to the address the party's daemon gave.
//   Created -> Listening         Listen(): for the party's talk program (backlog 1).
//   Connecting | Listening
//     -> ExchangingEditingCharacters
//                                the connection is made, or the party connected (OnAccept):
//                                "Talking to", the party is connected; our characters wait for
//                                the peer's three, or for a short wait to run out.
//   ExchangingEditingCharacters
//     -> AwaitingParameters      the peer's three came with erase 0xFE: a multi-party peer. Our
//                                block follows our characters; the peer's 64 bytes are awaited.
//     -> Text                    the peer's three came from a classic peer.
//   AwaitingParameters -> Text   the peer's block came: "Kestrova with" or "Y-Talking to".
//   any -> Ended                 the connection failed (or the listener could not listen), the
//                                peer closed, or the user hung up: finished() goes to the owner,
//                                which frees this object.
void CPartySocket::MoveTo(State next) {
    const State from = state;
    [[maybe_unused]] const bool listed =
        next == State::Ended ||
        (from == State::Created && (next == State::Connecting || next == State::Listening)) ||
        ((from == State::Connecting || from == State::Listening) &&
         next == State::ExchangingEditingCharacters) ||
        (from == State::ExchangingEditingCharacters &&
         (next == State::AwaitingParameters || next == State::Text)) ||
        (from == State::AwaitingParameters && next == State::Text);
    Q_ASSERT(listed && from != State::Ended);
    if (from == State::Ended)
        return;
    state = next;
    switch (next) {
    case State::ExchangingEditingCharacters:
        ShowStatus("Talking to " + name);
        party->MarkConnected();
        if (party->Pane())
            party->Pane()->EnableDisconnect(true);
        // Ours wait for the peer's characters, which every known peer sends at once.
        editingTimer->start(from == State::Listening ? kAcceptingWaitMs : kConnectingWaitMs);
        break;
    case State::AwaitingParameters:
        // Our block goes right after our characters; if they are still to go, with them.
        if (handshake.GaveOurCharacters())
            Queue(PartyHandshake::OurBlock());
        break;
    case State::Ended:
        if (party && server)
            party->CloseInvitation();
        party = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        if (server)
            disconnect(server, nullptr, this, nullptr);
        emit finished();
        break;
    default:
        break;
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
    if (HasEnded())
        return;
    MoveTo(State::Connecting);
    const QHostAddress& local = engine.Endpoint().bindAddress;
    // Calls leave from the daemon's address when one is set, as the peer expects.
    if (local != QHostAddress(QHostAddress::AnyIPv4) && local != QHostAddress(QHostAddress::Any))
        socket->bind(local, 0);
    socket->connectToHost(host, port);
}

bool CPartySocket::Listen() {
    if (HasEnded())
        return false;
    MoveTo(State::Listening);
    server = new QTcpServer(this);
    server->setListenBacklogSize(1);
    server->setMaxPendingConnections(1);
    if (!server->listen(engine.Endpoint().bindAddress, 0)) {
        OnConnect(SocketErrorNumber(server->serverError()));
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, &CPartySocket::OnAccept);
    return true;
}

quint16 CPartySocket::ListenPort() const {
    return server ? server->serverPort() : 0;
}

QHostAddress CPartySocket::PeerAddress() const {
    return socket->peerAddress();
}

qint64 CPartySocket::Send(QByteArrayView bytes) {
    return SendShared(bytes.toByteArray());
}

qint64 CPartySocket::SendShared(const QByteArray& bytes) {
    if (HasEnded() || !party->Connected())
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
    if (HasEnded() || !party->Connected())
        return -1;
    if (!held.empty() || !PeerKindKnown()) {
        held.emplace_back();
        return 1;
    }
    return Queue(QByteArray(1, char(handshake.AnnouncedErase())));
}

bool CPartySocket::PeerKindKnown() const {
    // A multi-party peer's block says how it wants line breaks; a peer still silent after the
    // wait is taken as it comes.
    return handshake.GaveOurCharacters() && state != State::AwaitingParameters;
}

QByteArray CPartySocket::InPeersForm(const QByteArray& bytes) const {
    if (!party || !party->PeerParams() || IsKestrovaPeer(*party->PeerParams()) ||
        !bytes.contains('\n'))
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
        Queue(bytes.isEmpty() ? QByteArray(1, char(handshake.AnnouncedErase()))
                              : InPeersForm(bytes));
    }
}

qint64 CPartySocket::Queue(const QByteArray& bytes, bool command) {
    if (HasEnded() || !party->Connected() || socket->state() != QAbstractSocket::ConnectedState)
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
    if (!HasEnded())
        Pump();
}

qint64 CPartySocket::UnsentBytes() const {
    return queuedTotal - writtenBySocket;
}

void CPartySocket::OnAccept() {
    if (state != State::Listening || !server)
        return;
    QTcpSocket* incoming = server->nextPendingConnection();
    if (!incoming)
        return;
    // Withdraw the announcement at the other side's daemon.
    if (party->ClientSocket())
        party->ClientSocket()->SendDelete();
    if (HasEnded()) {
        delete incoming;
        return;
    }
    disconnect(server, nullptr, this, nullptr);
    server->close();
    server->deleteLater();
    server = nullptr;
    party->MarkCameToInvitation();
    Adopt(incoming);
    MoveTo(State::ExchangingEditingCharacters);
    if (socket->bytesAvailable() > 0)
        OnReceive();
}

void CPartySocket::OnConnect(int error) {
    if (HasEnded())
        return;
    if (error != 0) {
        ShowStatus("Failed to connect with " + name + " (error #" + QByteArray::number(error) +
                   ")");
        MoveTo(State::Ended);
        return;
    }
    MoveTo(State::ExchangingEditingCharacters);
    if (socket->bytesAvailable() > 0)
        OnReceive();
}

void CPartySocket::OnEditingWaitOver() {
    SendEditingCharacters();
    if (!HasEnded())
        ReleaseHeld();
}

void CPartySocket::SendEditingCharacters() {
    if (HasEnded() || handshake.GaveOurCharacters())
        return;
    editingTimer->stop();
    Queue(handshake.TakeOurCharacters(*party));
    // A multi-party peer whose characters came first gets our block right after ours.
    if (state == State::AwaitingParameters)
        Queue(PartyHandshake::OurBlock());
}

void CPartySocket::OnError(QAbstractSocket::SocketError error) {
    if (HasEnded())
        return;
    if (!party->Connected()) {
        // Only a connection under way fails here; an accepted one is connected already.
        if (socket->state() != QAbstractSocket::ConnectedState)
            OnConnect(SocketErrorNumber(error));
        return;
    }
    if (socket->state() == QAbstractSocket::UnconnectedState)
        OnClose(0);
}

void CPartySocket::OnClose(int) {
    if (HasEnded() || !party->Connected())
        return;
    // Hanging up: what the user typed still goes, after our characters.
    SendEditingCharacters();
    ReleaseHeld(true);
    party->MarkDisconnected();
    ShowHeldText();
    ShowStatus("Session with " + name + " ended.");
    if (party->Pane())
        party->Pane()->EnableDisconnect(false);
    MoveTo(State::Ended);
}

PartyStream::Peer CPartySocket::PeerOf() const {
    PartyStream::Peer peer;
    peer.erase = party->PeerErase();
    peer.kill = party->PeerKill();
    peer.wordErase = party->PeerWordErase();
    peer.hasPeerParams = party->PeerParams().has_value();
    peer.version = party->PeerParams() ? party->PeerParams()->version : 0;
    return peer;
}

bool CPartySocket::ReceiveEditingCharacters() {
    const QByteArray head =
        socket->read(PartyHandshake::kEditingCharacters - handshake.PeerCharactersReceived());
    handshake.TakePeerCharacters(head, *party);
    if (!handshake.HasPeerCharacters())
        return false;
    MoveTo(handshake.PeerSendsBlock(*party) ? State::AwaitingParameters : State::Text);
    SendEditingCharacters();
    if (HasEnded())
        return false;
    ReleaseHeld();
    return true;
}

bool CPartySocket::ReceiveParameters() {
    if (socket->bytesAvailable() < PartyHandshake::BlockSize())
        return false;
    PartyHandshake::TakePeerBlock(socket->read(PartyHandshake::BlockSize()), *party);
    // Only to another instance of this program.
    SendFont();
    ShowStatus(PartyHandshake::Greeting(*party, name));
    MoveTo(State::Text);
    ReleaseHeld();
    commands.AnnounceToSession();
    return !HasEnded();
}

void CPartySocket::OnReceive() {
    if (HasEnded() || !party->Connected())
        return;
    if (state == State::ExchangingEditingCharacters && !ReceiveEditingCharacters())
        return;
    if (state == State::AwaitingParameters && !ReceiveParameters())
        return;

    DiscardingPane discard;
    while (state == State::Text && socket->bytesAvailable() > 0) {
        const qint64 count = socket->read(buffer.data(), kReceiveChunk);
        if (count <= 0)
            break;
        PartyPane& pane = party->Pane() ? *party->Pane() : discard;
        stream.Feed(QByteArrayView(buffer.data(), count), PeerOf(), pane);
        if (HasEnded())
            return;
    }
    if (stream.HoldsBytes())
        heldTextTimer->start();
    else
        heldTextTimer->stop();
}

void CPartySocket::ShowHeldText() {
    if (HasEnded() || !stream.HoldsBytes())
        return;
    DiscardingPane discard;
    stream.Finish(party->Pane() ? *party->Pane() : discard);
}

void CPartySocket::SendCommand(QByteArrayView packet) {
    // Classic talk programs would show the packet as text.
    if (HasEnded() || !party->PeerParams() || packet.isEmpty() ||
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
    commands.SendPartyPacket(code, partyName, address4, identity);
}

void CPartySocket::SendFont() {
    commands.SendFont();
}

void CPartySocket::ShowStatus(const QByteArray& text) {
    if (party && party->Pane())
        party->Pane()->SetHeaderText(BytesToText(text));
}
