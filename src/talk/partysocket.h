#pragma once

#include "talk/partypacket.h"
#include "talk/partystream.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>

#include <array>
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
    // time: a turn per chunk would cost more in polling than the text costs to show.
    static constexpr qint64 kReadAhead = 16 * kReceiveChunk;
    // How many parties one peer's packets may add to its conversation.
    static constexpr int kMaxPartiesPerPeer = 16;
    // The start of a character that has not been completed by then is shown as it stands (an
    // 8-bit peer's last letter may look like the start of a UTF-8 sequence).
    static constexpr int kHeldTextMs = 1000;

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

    // Maps a Qt socket error to the number shown in "(error #n)".
    static int ErrorNumber(QAbstractSocket::SocketError error);

    CParty* party = nullptr;
    QByteArray name;
    // 0 to 2: editing characters received so far; -1: awaiting the parameter block; 3: text.
    int phase = 0;

private:
    void OnAccept();
    void OnConnect(int error);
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
    void DispatchV3(const PartyPacket& packet, QByteArrayView raw);
    void DispatchV2(const PartyPacket& packet, QByteArrayView raw);
    void OnImportPacket(const NamedParty& about, QByteArrayView raw, uint8_t replyCode);
    void OnExportPacket(const NamedParty& about);
    void OnAcceptPacket(const NamedParty& about);
    void OnFontPacket(QByteArrayView raw);
    // The 4 address bytes of a packet's host text (dotted, or a name resolved); nullopt when
    // the text is no host or does not resolve.
    std::optional<QByteArray> AddressOfHostText(const QByteArray& host) const;
    // Places the call to a named party into this party's session, within the bounds.
    void CallInto(CSession& session, const NamedParty& about, bool importing);
    bool IsLocalAddress(const QByteArray& address4) const;
    // The host field: the reverse-looked-up name of the address, else its dotted text.
    QByteArray HostText(const QByteArray& address4) const;

    CTalkEngine& engine;
    QTcpSocket* socket = nullptr;
    QTcpServer* server = nullptr;
    PartyStream stream;
    QTimer* heldTextTimer = nullptr;
    std::array<char, kReceiveChunk + 1> buffer{};
    bool ended = false;
    // Parties this peer's packets have added to the conversation.
    int partiesAdded = 0;
};
