#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QUdpSocket>

#include <optional>

// A UDP socket on loopback for tests: sends datagrams and collects what comes back.
class UdpProbe {
public:
    explicit UdpProbe(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                      quint16 port = 0);

    quint16 Port() const { return socket.localPort(); }
    QHostAddress Address() const { return socket.localAddress(); }
    bool IsBound() const { return socket.state() == QAbstractSocket::BoundState; }

    void Send(const QByteArray& datagram, const QHostAddress& to, quint16 port);

    struct Datagram {
        QByteArray data;
        QHostAddress sender;
        quint16 senderPort = 0;
    };
    // Waits up to timeoutMs for the next datagram while the event loop runs.
    std::optional<Datagram> Receive(int timeoutMs = 2000);
    // Everything that arrives within the given time, the event loop running meanwhile.
    QList<Datagram> ReceiveAll(int forMs);

    QUdpSocket socket;
};

// A port number outside the range the kernel picks from for port 0.
quint16 UnassignedPortCandidate();
// A free UDP port on 127.0.0.1 (bound and released at once), outside that range.
quint16 FreeUdpPort();
