/*
 * Accepts one control connection on a port the system picks, cuts the incoming bytes into lines
 * and passes each to onLine, through which a test answers with Send. Close and Reset end the
 * connection in the two ways TCP offers. The data listener just gathers bytes and notes the close.
 * Both run on the test's own event loop.
 */
#include "fakeftpserver.h"

#include <sys/socket.h>

FakeFtpServer::FakeFtpServer(QByteArray greeting) : greeting(std::move(greeting)) {
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket* socket = server.nextPendingConnection();
        // client is not cleared on disconnect, so a second connection is dropped even after the
        // first has ended.
        if (client) {
            socket->abort();
            return;
        }
        client = socket;
        connect(client, &QTcpSocket::disconnected, this, [this] { clientDisconnected = true; });
        connect(client, &QTcpSocket::readyRead, this, [this] {
            // A read may hold half a line or several, so the rest waits in pending until its CR LF
            // comes.
            pending += client->readAll();
            qsizetype end;
            while ((end = pending.indexOf("\r\n")) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 2);
                lines.append(line);
                if (onLine)
                    onLine(line);
            }
        });
        // The constructor's parameter of the same name has been moved from; this-> picks the
        // member.
        if (!this->greeting.isEmpty())
            client->write(this->greeting);
    });
}

void FakeFtpServer::Send(const QByteArray& bytes) {
    if (client)
        client->write(bytes);
}

void FakeFtpServer::Close() {
    if (client)
        client->disconnectFromHost();
}

void FakeFtpServer::Reset() {
    if (!client)
        return;
    // A zero linger time makes the close send a reset.
    const linger off{1, 0};
    setsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
    client->abort();
}

bool FakeFtpServer::ClientGone() const {
    return clientDisconnected || (client && client->state() == QAbstractSocket::UnconnectedState);
}

FakeDataListener::FakeDataListener() {
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, this, [this] { received += socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
    });
}
