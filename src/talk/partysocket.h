#pragma once

#include "talk/belllimiter.h"
#include "talk/partypacket.h"
#include "talk/partystream.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>

#include <array>
#include <deque>
#include <optional>

class CParty;
class CSession;
class CTalkEngine;
class QTcpServer;
class QTcpSocket;
class QTimer;

// The TCP connection to one party, or the listening socket its talk program connects to.
// Both ends first send their three editing characters; peers whose erase character is 0xFE
// then exchange the 64-byte parameter block; after that the typed text flows, interpreted by
// PartyStream into the party's pane.
//
// Our characters go out once the peer's three have arrived, or when a short wait runs out
// (kAcceptingWaitMs, kConnectingWaitMs: unequal, so two instances never both wait it out): a
// peer that announces 0xFE gets 0xFE, a classic peer DEL, which it applies as erase; after a
// wait that ran out, 0xFE. What the user sends before the peer's kind is known (its three
// characters and, from a multi-party peer, its block) is held and goes after, in order.
//
// Everything for the peer goes through one queue, handed to the socket a slice at a time as it
// drains, so a large paste never sits twice in memory nor stalls the loop; command packets
// still queued are bounded (kMaxQueuedCommandBytes): over it, this party's packets go
// unanswered and nothing more of the extension is queued for it. Typed text is never dropped.
//
// The party owns this object. It deletes itself (clearing the party's partySocket) after a
// failed connection and after the peer closes.
//
// Error numbers in the status texts are those of Windows Sockets for the failures they name
// (10061 refused, 10060 timed out, 10065 host unreachable, ...), so that they read as users of
// talk programs know them; a failure with no such counterpart shows Qt's SocketError value.
class CPartySocket : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReceiveChunk = 4096;
    // What Qt reads ahead from the kernel per turn of the event loop, handled a chunk at a
    // time: a turn per chunk would cost more in polling than the text costs to show. A
    // quarter of a megabyte takes about a third of a millisecond to show, so other sockets and
    // timers keep their turn.
    static constexpr qint64 kReadAhead = 64 * kReceiveChunk;
    // How many parties that have not connected one peer's packets may add to its
    // conversation. Packets that would add more wait, up to kMaxWaitingCommands of them, until
    // one of those parties connects: a conversation of 64 whose members one peer introduced
    // forms in full, while a hostile peer whose calls go nowhere still adds only so many.
    static constexpr int kMaxPartiesPerPeer = 16;
    static constexpr int kMaxWaitingCommands = 64;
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

    CPartySocket(CTalkEngine& engine, CParty& party);
    ~CPartySocket() override;

    // Connects to a party's listening address; the outcome arrives later.
    void Connect(const QHostAddress& host, quint16 port);
    // Listens for the party with a backlog of 1. On failure the status is shown and the
    // object deletes itself.
    bool Listen();
    quint16 ListenPort() const;

    // Sends typed or pasted text to the connected party; -1 when not connected. A line feed
    // goes as CR LF to a multi-party peer that is not an instance of this program (ytalk).
    qint64 Send(QByteArrayView bytes);
    // The same, keeping a reference to the bytes instead of a copy (a large paste).
    qint64 SendShared(const QByteArray& bytes);
    // The user's erase: the erase character announced to this peer.
    qint64 SendErase();
    // The erase character announced to the peer (0 before it is sent).
    uint8_t AnnouncedErase() const { return announcedErase; }
    // Bytes for the peer not yet handed to the kernel: queued here and in the socket.
    qint64 UnsentBytes() const;
    // Command packets among them.
    qint64 QueuedCommandBytes() const { return queuedCommandBytes; }

    // The peer closed the connection, or the user hangs up (error 0).
    void OnClose(int error);

    // Multi-party extension; nothing of it goes to a peer that sent no parameter block.
    // Sends 0xFD, the length byte and the packet (1 to 252 bytes).
    void SendCommand(QByteArrayView packet);
    // Tells the peer about a party: code 101, 102 or 103, sent in the peer's own form (codes
    // 130 to 132 and the host as text to a version 2 peer).
    void SendPartyPacket(uint8_t code, const QByteArray& partyName, const QByteArray& address4,
                         const PartyIdentity& identity);
    // The local font and colours, to another instance of this program, when UserFont is set.
    void SendFont();
    // A complete command packet from the peer: party packets and fonts. Acted upon once control
    // is back in the event loop (unless the connection has ended by then).
    void DispatchCommand(QByteArrayView packet);
    // The party's parameter exchange is complete: the session's other multi-party peers are
    // asked to import it.
    void AnnounceToSession();
    // Acts on the packets that waited for a party of this peer's to connect; Of: those of
    // every connection of the session.
    void RunWaitingCommands();
    static void RunWaitingCommandsOf(const CSession& session);
    // Tells this connection apart from every other one of the program's run.
    quint64 Serial() const { return serial; }

    // Maps a Qt socket error to the number shown in "(error #n)".
    static int ErrorNumber(QAbstractSocket::SocketError error);

    CParty* party = nullptr;
    QByteArray name;
    // 0 to 2: editing characters received so far; -1: awaiting the parameter block; 3: text.
    int phase = 0;

private:
    void OnAccept();
    void OnConnect(int error);
    void OnConnected(int waitMs);
    // Sends our editing characters, then whatever waited for them.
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
    bool MayCall(const QByteArray& address4) const;
    void OnReceive();
    void ShowHeldText();
    void OnError(QAbstractSocket::SocketError error);
    void Adopt(QTcpSocket* connection);
    // Writes bytes as they stand; -1 when not connected.
    qint64 Write(QByteArrayView bytes);
    PartyStream::Peer PeerOf() const;
    void ShowStatus(const QByteArray& text);
    void DeleteSelf();

    // A party named in a packet: its name, its address (4 bytes, network order) and, from a
    // version 3 peer, its identity.
    struct NamedParty {
        QByteArray name;
        QByteArray address;
        std::optional<PartyIdentity> identity;
    };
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
    // The local address is below the given one (4 bytes, network order).
    bool LocalAddressBelow(const QByteArray& address4) const;
    bool IsLocalAddress(const QByteArray& address4) const;
    // The host field: the reverse-looked-up name of the address, else its dotted text.
    QByteArray HostText(const QByteArray& address4) const;

    CTalkEngine& engine;
    QTcpSocket* socket = nullptr;
    QTcpServer* server = nullptr;
    PartyStream stream;
    QTimer* heldTextTimer = nullptr;
    BellLimiter bells; // while the party is in no conversation
    std::array<char, kReceiveChunk + 1> buffer{};
    bool ended = false;
    QTimer* editingTimer = nullptr;
    uint8_t announcedErase = 0;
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
    // Command packets waiting for a party this peer added to connect, oldest first.
    std::deque<QByteArray> waitingCommands;
};
