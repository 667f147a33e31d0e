#include "talk/handover.h"

#include "talk/talkmessages.h"

#include <QUdpSocket>

void SendHandOver(const TalkEndpoint& endpoint, const QByteArray& commandLine) {
    QUdpSocket socket;
    // From 127.0.0.1 explicitly: the running daemon honours hand-overs only from there, also
    // when it is bound to another loopback address.
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    const QHostAddress to = endpoint.HandOverAddress();
    socket.writeDatagram(BuildHandOverPacket(uint32_t(commandLine.size())), to,
                         endpoint.oldFormPort);
    if (!commandLine.isEmpty())
        socket.writeDatagram(commandLine, to, endpoint.oldFormPort);
}
