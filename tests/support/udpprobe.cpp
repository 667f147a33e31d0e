#include "support/udpprobe.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>

UdpProbe::UdpProbe(const QHostAddress& address, quint16 port) {
    socket.bind(address, port, QAbstractSocket::DontShareAddress);
}

void UdpProbe::Send(const QByteArray& datagram, const QHostAddress& to, quint16 port) {
    socket.writeDatagram(datagram, to, port);
}

std::optional<UdpProbe::Datagram> UdpProbe::Receive(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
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

quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}
