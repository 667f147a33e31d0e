#pragma once

#include "talk/partystream.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>

#include <array>

class CParty;
class CTalkEngine;
class QTcpServer;
class QTcpSocket;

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

    CPartySocket(CTalkEngine& engine, CParty& party);
    ~CPartySocket() override;

    // Connects to a party's listening address; the outcome arrives later.
    void Connect(const QHostAddress& host, quint16 port);
    // Listens for the party with a backlog of 1. On failure the status is shown and the
    // object deletes itself.
    bool Listen();
    quint16 ListenPort() const;

    // Sends bytes to the connected party (typing, command packets); -1 when not connected.
    qint64 Send(QByteArrayView bytes);

    // The peer closed the connection, or the user hangs up (error 0).
    void OnClose(int error);

    // Multi-party extension. The local font goes to another instance of this program when its
    // parameter block arrives; not sent yet.
    void SendFont();
    // A complete command packet from the peer; not acted upon yet.
    void DispatchCommand(QByteArrayView packet);
    // The party's parameter exchange is complete: the session's other multi-party peers are
    // to be asked to import it; not sent yet.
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
    void OnError(QAbstractSocket::SocketError error);
    void Adopt(QTcpSocket* connection);
    PartyStream::Peer PeerOf() const;
    void ShowStatus(const QByteArray& text);
    void DeleteSelf();

    CTalkEngine& engine;
    QTcpSocket* socket = nullptr;
    QTcpServer* server = nullptr;
    PartyStream stream;
    std::array<char, kReceiveChunk + 1> buffer{};
    bool ended = false;
};
