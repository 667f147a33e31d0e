/*
 * Holds the one TCP connection that carries the file, made either by connecting out with ConnectTo
 * or by accepting through Listen. Both paths end with socket set and a call to the control socket,
 * after which Send and CloseGracefully work the same way.
 */
#include "webdial/ftpdatasocket.h"

#include "webdial/ftpcontrolsocket.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

CFtpDataSocket::CFtpDataSocket(CFtpControlSocket& control) : control(control) {}

CFtpDataSocket::~CFtpDataSocket() {
    // Closing the sockets below must not report back into a control socket being destroyed.
    if (socket)
        socket->disconnect(this);
    if (listener)
        listener->disconnect(this);
}

void CFtpDataSocket::ConnectTo(const QHostAddress& host, quint16 port) {
    socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, [this] { OnConnectDone(true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this] { OnConnectDone(false); });
    socket->connectToHost(host, port);
}

// Only the first outcome counts: errorOccurred can fire again when an established connection later
// breaks or is closed by the server.
void CFtpDataSocket::OnConnectDone(bool success) {
    if (attemptDone)
        return;
    attemptDone = true;
    connected = true;
    control.PassiveConnectDone(success);
}

quint16 CFtpDataSocket::Listen() {
    listener = new QTcpServer(this);
    listener->setListenBacklogSize(1);
    listener->setMaxPendingConnections(1);
    connect(listener, &QTcpServer::newConnection, this, &CFtpDataSocket::OnNewConnection);
    // Port 0 lets the system choose a free port, which serverPort then returns for the PORT
    // command.
    if (!listener->listen(QHostAddress::AnyIPv4, 0))
        return 0;
    return listener->serverPort();
}

void CFtpDataSocket::OnNewConnection() {
    QTcpSocket* accepted = listener->nextPendingConnection();
    if (!accepted || socket)
        return;
    // Qt makes the accepted socket a child of the listener, so it is taken over here. The listener
    // then closes, as one connection is enough.
    accepted->setParent(this);
    socket = accepted;
    listener->disconnect(this);
    listener->close();
    connected = false;
    control.ActiveConnectionAccepted();
}

qint64 CFtpDataSocket::Send(const QByteArray& bytes) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    // The count is what Qt has buffered, not what the server has received.
    return socket->write(bytes);
}

void CFtpDataSocket::CloseGracefully(QObject* lingerParent) {
    if (!socket)
        return;
    QTcpSocket* closing = socket;
    // Cleared at once, so that the destructor and Send no longer touch a socket that now belongs
    // to lingerParent.
    socket = nullptr;
    closing->disconnect(this);
    if (closing->state() == QAbstractSocket::UnconnectedState) {
        delete closing;
        return;
    }
    closing->setParent(lingerParent);
    connect(closing, &QTcpSocket::disconnected, closing, &QObject::deleteLater);
    closing->disconnectFromHost();
    // With nothing left to write, the socket may already be closed here; a second deleteLater is
    // harmless.
    if (closing->state() == QAbstractSocket::UnconnectedState)
        closing->deleteLater();
}
