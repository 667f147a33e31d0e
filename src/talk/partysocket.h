#pragma once

#include "talk/belllimiter.h"
#include "talk/partycommanddispatcher.h"
#include "talk/partyhandshake.h"
#include "talk/partypacket.h"
#include "talk/partystream.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>

#include <array>
#include <deque>

class CParty;
class CTalkEngine;
class QTcpServer;
class QTcpSocket;
class QTimer;

// The TCP connection to one party, or the listening socket its talk program connects to: the
// socket, the queue of what goes to the peer and the receipt of what it sends. Its steps, as
// MoveTo lists them:
//
//   Created -> Connecting | Listening -> ExchangingEditingCharacters
//           -> [AwaitingParameters, from a multi-party peer] -> Text -> Ended
//
// Both ends first send their three editing characters; peers whose erase character is 0xFE
// then exchange the 64-byte parameter block (PartyHandshake); after that the typed text flows,
// interpreted by PartyStream into the party's pane, and command packets go to the multi-party
// extension (PartyCommandDispatcher).
//
// Our characters go out once the peer's three have arrived, or when a short wait runs out
// (kAcceptingWaitMs, kConnectingWaitMs: unequal, so two instances never both wait it out).
// What the user sends before the peer's kind is known (its three characters and, from a
// multi-party peer, its block) is held and goes after, in order.
//
// Everything for the peer goes through one queue, handed to the socket a slice at a time as it
// drains, so a large paste never sits twice in memory nor stalls the loop; command packets
// still queued are bounded (kMaxQueuedCommandBytes): over it, this party's packets go
// unanswered and nothing more of the extension is queued for it. Typed text is never dropped.
//
// The party owns this object (PartySocketOwner). It never frees itself: when it ends (a failed
// connection or listen, the peer closed, the user hung up) it emits finished() and its owner
// frees it.
class CPartySocket : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReceiveChunk = 4096;
    // What Qt reads ahead from the kernel per turn of the event loop, handled a chunk at a
    // time: a turn per chunk would cost more in polling than the text costs to show.
    static constexpr qint64 kReadAhead = 16 * kReceiveChunk;
    // The start of a character that has not been completed by then is shown as it stands (an
    // 8-bit peer's last letter may look like the start of a UTF-8 sequence).
    static constexpr int kHeldTextMs = 1000;
    // How long our editing characters wait for the peer's.
    static constexpr int kAcceptingWaitMs = 100;
    static constexpr int kConnectingWaitMs = 300;
    // Unsent bytes the socket itself is handed at most; the rest waits in our queue.
    static constexpr qint64 kWriteAhead = 64 * 1024;
    // Command packets for this peer still unsent beyond which its packets go unanswered.
    static constexpr qint64 kMaxQueuedCommandBytes = 1024 * 1024;

    enum class State {
        Created,                     // neither connecting nor listening yet
        Connecting,                  // to the party's listening address
        Listening,                   // for the party's talk program, backlog 1
        ExchangingEditingCharacters, // connected; the peer's three awaited, ours held back
        AwaitingParameters,          // a multi-party peer: its 64-byte block awaited
        Text,                        // the typed text flows
        Ended,                       // finished() was emitted; nothing more happens
    };
    Q_ENUM(State)

    CPartySocket(CTalkEngine& engine, CParty& party);
    ~CPartySocket() override;

    State CurrentState() const { return state; }
    bool HasEnded() const { return state == State::Ended; }
    // While the editing characters are exchanged: how many of the peer's have arrived.
    int EditingCharactersReceived() const { return handshake.PeerCharactersReceived(); }

    // Connects to a party's listening address; the outcome arrives later.
    void Connect(const QHostAddress& host, quint16 port);
    // Listens for the party with a backlog of 1. On failure the status is shown and the
    // connection ends.
    bool Listen();
    quint16 ListenPort() const;
    QHostAddress PeerAddress() const;

    // Sends typed or pasted text to the connected party; -1 when not connected. A line feed
    // goes as CR LF to a multi-party peer that is not an instance of this program (ytalk).
    qint64 Send(QByteArrayView bytes);
    // The same, keeping a reference to the bytes instead of a copy (a large paste).
    qint64 SendShared(const QByteArray& bytes);
    // The user's erase: the erase character announced to this peer.
    qint64 SendErase();
    // The erase character announced to the peer (0 before it is sent).
    uint8_t AnnouncedErase() const { return handshake.AnnouncedErase(); }
    // Bytes for the peer not yet handed to the kernel: queued here and in the socket.
    qint64 UnsentBytes() const;
    // Command packets among them.
    qint64 QueuedCommandBytes() const { return queuedCommandBytes; }

    // The peer closed the connection, or the user hangs up (error 0).
    void OnClose(int error);

    // Multi-party extension; nothing of it goes to a peer that sent no parameter block.
    // Sends 0xFD, the length byte and the packet (1 to 252 bytes).
    void SendCommand(QByteArrayView packet);
    // Tells the peer about a party (PartyCommandDispatcher::SendPartyPacket).
    void SendPartyPacket(uint8_t code, const QByteArray& partyName, const QByteArray& address4,
                         const PartyIdentity& identity);
    // The local font and colours, to another instance of this program, when UserFont is set.
    void SendFont();
    PartyCommandDispatcher& Commands() { return commands; }
    // Tells this connection apart from every other one of the program's run.
    quint64 Serial() const { return serial; }
    CTalkEngine& Engine() const { return engine; }

    CParty* party = nullptr;
    QByteArray name;

signals:
    // The connection has ended; its owner frees it.
    void finished();

private:
    // The one place the state changes; see its comment for the steps.
    void MoveTo(State next);
    void OnAccept();
    void OnConnect(int error);
    // Sends our editing characters (once), then our block to a multi-party peer whose
    // characters came first.
    void SendEditingCharacters();
    void OnEditingWaitOver();
    // Queues what the user sent while the peer's kind was unknown (all: in any case).
    void ReleaseHeld(bool all = false);
    bool PeerKindKnown() const;
    // Text in the peer's form (line breaks).
    QByteArray InPeersForm(const QByteArray& bytes) const;
    // Queues bytes for the peer; -1 when not connected.
    qint64 Queue(const QByteArray& bytes, bool command = false);
    void Pump();
    void OnBytesWritten(qint64 count);
    void OnReceive();
    // The steps of OnReceive before the text; false while they wait for more bytes.
    bool ReceiveEditingCharacters();
    bool ReceiveParameters();
    void ShowHeldText();
    void OnError(QAbstractSocket::SocketError error);
    void Adopt(QTcpSocket* connection);
    PartyStream::Peer PeerOf() const;
    void ShowStatus(const QByteArray& text);

    CTalkEngine& engine;
    State state = State::Created;
    QTcpSocket* socket = nullptr;
    QTcpServer* server = nullptr;
    PartyStream stream;
    PartyHandshake handshake;
    PartyCommandDispatcher commands;
    QTimer* heldTextTimer = nullptr;
    BellLimiter bells; // while the party is in no conversation
    std::array<char, kReceiveChunk + 1> buffer{};
    QTimer* editingTimer = nullptr;
    // User's sends that wait for the peer's kind; an empty entry is an erase.
    std::deque<QByteArray> held;
    // Bytes for the peer not yet handed to the socket; the first one partly (queueOffset).
    std::deque<QByteArray> queue;
    qsizetype queueOffset = 0;
    qint64 queuedBytes = 0;
    // Where each unsent command packet ends in the stream (queuedTotal's count) and its size.
    std::deque<std::pair<qint64, qint64>> commandEnds;
    qint64 queuedCommandBytes = 0;
    // Bytes ever queued, and of those, written to the kernel by the socket.
    qint64 queuedTotal = 0;
    qint64 writtenBySocket = 0;
    const quint64 serial;
};
