/*
 * Sends and collects loopback datagrams for tests and picks port numbers for them. Both receive
 * calls wait through QTest::qWait, so sockets and timers of the same thread go on working
 * meanwhile and a peer driven by the test's own event loop can answer.
 */
#include "support/udpprobe.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTest>

UdpProbe::UdpProbe(const QHostAddress& address, quint16 port) {
    // The constructor reports nothing; IsBound() tells whether the address and port could be had.
    socket.bind(address, port, QAbstractSocket::DontShareAddress);
}

void UdpProbe::Send(const QByteArray& datagram, const QHostAddress& to, quint16 port) {
    socket.writeDatagram(datagram, to, port);
}

std::optional<UdpProbe::Datagram> UdpProbe::Receive(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // A datagram already queued is returned without waiting, even with a timeout of 0.
    while (!socket.hasPendingDatagrams() && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (!socket.hasPendingDatagrams())
        return std::nullopt;
    const QNetworkDatagram d = socket.receiveDatagram();
    return Datagram{d.data(), d.senderAddress(), quint16(d.senderPort())};
}

QList<UdpProbe::Datagram> UdpProbe::ReceiveAll(int forMs) {
    QList<Datagram> all;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < forMs) {
        QTest::qWait(5);
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram();
            all.append({d.data(), d.senderAddress(), quint16(d.senderPort())});
        }
    }
    return all;
}

quint16 UnassignedPortCandidate() {
    // Below Linux's ephemeral range (32768 up): the kernel never hands these out to a bind of
    // port 0, so another test's probe or client socket cannot take it between our check and
    // our bind.
    return quint16(QRandomGenerator::global()->bounded(10000, 32768));
}

quint16 FreeUdpPort() {
    // Tries up to 100 candidates; 0 tells the caller that none could be bound. The probe socket
    // closes on return, so the port is free again but not reserved.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint16 port = UnassignedPortCandidate();
        QUdpSocket probe;
        if (probe.bind(QHostAddress(QHostAddress::LocalHost), port,
                       QAbstractSocket::DontShareAddress))
            return port;
    }
    return 0;
}
