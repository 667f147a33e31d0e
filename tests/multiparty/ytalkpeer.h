#pragma once

#include "support/enginerig.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// Host names as every host of a test sees them: 4 address bytes <-> name. An address without a
// name is written dotted.
struct HostNames {
    QHash<QByteArray, QByteArray> names; // address bytes -> name
    QByteArray TextOf(const QByteArray& address4) const;
    // A dotted address as it stands, else a name of the table; empty when neither.
    QByteArray Resolve(const QByteArray& text) const;
};

// A ytalk 3.3 user on a loopback address, made of the bytes ytalk puts on the wire: its talk
// daemon (LOOK_UP answered from its invitations, ANNOUNCE counted as a ring), its calls
// (LOOK_UP at the callee's daemon, then connect), its connections (editing characters 0xFE
// 0x15 0x17, then its parameter block of version 3, minor 3, its pid as identity), and its
// side of the multi-party packets: version 3 packets whose address field is byte-swapped, as
// ytalk on a little-endian host fills it, with the host as text; received packets are read by
// their host text, as ytalk reads them.
class YtalkPeer : public QObject {
    Q_OBJECT
public:
    YtalkPeer(const QByteArray& name, const QHostAddress& address, const PortPair& ports,
              uint32_t pid, const HostNames& hosts);
    ~YtalkPeer() override;

    // Binds the daemon port.
    bool Start();
    // Rings a user at a daemon: an invitation, then ANNOUNCE; the callee connects to it.
    void Ring(const QByteArray& user, const QHostAddress& host);
    // Joins another ytalk user directly, as if one had called the other.
    void Link(YtalkPeer& other);
    // Types text to every connection.
    void Type(const QByteArray& text);

    // "name@dotted" of every connection whose parameter exchange is complete.
    QList<QByteArray> Connected() const;
    // What a connection's peer typed (packets taken out).
    QByteArray TextFrom(const QByteArray& nameAt) const;
    // ANNOUNCEs that reached this user's daemon, and the callers they named.
    QList<QByteArray> rings;
    // Calls whose LOOK_UP found no invitation.
    QList<QByteArray> missedInvitations;

    const QByteArray name;
    const QHostAddress address;

private:
    struct Conn {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray user;
        QByteArray address4;
        int received = 0; // editing characters so far; 3: block awaited or text
        bool complete = false;
        QByteArray identity{4, '\0'};
        QByteArray in;
        QByteArray text;
    };
    struct Invitation {
        QByteArray user;
        QByteArray address4;
        QTcpServer* server = nullptr;
    };
    struct Call {
        QByteArray user;
        QByteArray address4;
        QUdpSocket* socket = nullptr;
        int tries = 0;
    };

    void OnDaemon();
    Invitation& Invite(const QByteArray& user, const QByteArray& address4);
    void Adopt(QTcpSocket* socket, const QByteArray& user, const QByteArray& address4);
    void OnReadable(Conn* conn);
    void OnComplete(Conn* conn);
    void OnPacket(Conn* conn, const QByteArray& packet);
    void CallBack(const QByteArray& user, const QByteArray& address4);
    void SendLookUp(Call* call);
    bool Knows(const QByteArray& user, const QByteArray& address4) const;
    Conn* Find(const QByteArray& user, const QByteArray& address4) const;
    QByteArray Packet(uint8_t code, const QByteArray& user, const QByteArray& address4,
                      const QByteArray& identity) const;
    QByteArray Request(uint8_t type, const QByteArray& callee, quint16 ctlPort,
                       quint16 invitationPort) const;

    PortPair ports;
    uint32_t pid;
    const HostNames& hosts;
    QUdpSocket* daemon = nullptr;
    QUdpSocket* oldDaemon = nullptr;
    std::vector<std::unique_ptr<Conn>> conns;
    std::vector<Invitation> invitations;
    std::vector<std::unique_ptr<Call>> calls;
};
