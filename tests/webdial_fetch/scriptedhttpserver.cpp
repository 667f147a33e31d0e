/*
 * Plays a prepared reply to the first client and records what that client sends. The reply starts
 * once the blank line after the request headers is in; a timer then steps through the pieces to
 * the chosen ending.
 */
#include "scriptedhttpserver.h"

#include <QTimer>

#include <sys/socket.h>

ScriptedHttpServer::ScriptedHttpServer() {
    server.listen(QHostAddress(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            // A further connection is counted, so a test can notice it, and then dropped.
            if (client) {
                socket->deleteLater();
                continue;
            }
            client = socket;
            connect(socket, &QTcpSocket::disconnected, this, [this] { clientClosed = true; });
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                // The blank line may arrive split over two reads, so the search covers all bytes
                // so far; started keeps later data from running the script twice.
                request += client->readAll();
                if (!started && request.contains("\r\n\r\n")) {
                    started = true;
                    SendNext();
                }
            });
        }
    });
}

void ScriptedHttpServer::Send(const QByteArray& bytes) {
    if (client)
        client->write(bytes);
}

void ScriptedHttpServer::SendNext() {
    if (!client)
        return;
    if (!pieces.isEmpty()) {
        client->write(pieces.takeFirst());
        client->flush();
        // The pause also follows the last piece, so the ending comes 30 ms after it.
        QTimer::singleShot(30, this, &ScriptedHttpServer::SendNext);
        return;
    }
    if (ending == Close) {
        client->disconnectFromHost();
    } else if (ending == Reset) {
        // A close with lingering off sends RST instead of FIN.
        const linger off = {1, 0};
        ::setsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
        client->abort();
    }
}
