#include "talk/handover.h"

#include "talk/talkmessages.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

bool SendHandOver(QUdpSocket& socket, const TalkEndpoint& endpoint, const QByteArray& commandLine) {
    // From 127.0.0.1 explicitly: the running daemon honours hand-overs only from there, also
    // when it is bound to another loopback address.
    if (!socket.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return false;
    const QHostAddress to = endpoint.HandOverAddress();
    const QByteArray packet = BuildHandOverPacket(uint32_t(commandLine.size()));
    if (socket.writeDatagram(packet, to, endpoint.oldFormPort) != packet.size())
        return false;
    return commandLine.isEmpty() ||
           socket.writeDatagram(commandLine, to, endpoint.oldFormPort) == commandLine.size();
}

void SendHandOver(const TalkEndpoint& endpoint, const QByteArray& commandLine) {
    QUdpSocket socket;
    SendHandOver(socket, endpoint, commandLine);
}

bool IsHandOverAcknowledged(const QNetworkDatagram& reply, const TalkEndpoint& endpoint,
                            uint32_t length) {
    return reply.senderAddress().isEqual(endpoint.HandOverAddress(),
                                         QHostAddress::TolerantConversion) &&
           reply.senderPort() == endpoint.oldFormPort &&
           IsHandOverAcknowledgement(reply.data(), length);
}
