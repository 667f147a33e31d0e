#pragma once

#include <QByteArray>
#include <QObject>

class CFtpControlSocket;
class QHostAddress;
class QTcpServer;
class QTcpSocket;

// The data connection of one upload: connects to the server's passive address, or listens
// for the server's active connection and continues as the accepted one. Reports to its
// control socket, which owns it.
class CFtpDataSocket : public QObject {
    Q_OBJECT
public:
    explicit CFtpDataSocket(CFtpControlSocket& control);
    ~CFtpDataSocket() override;

    // Passive: starts connecting; the control socket learns when the attempt completes.
    void ConnectTo(const QHostAddress& host, quint16 port);
    // Active: listens on any local port with a backlog of one. Returns the port, 0 on failure.
    quint16 Listen();

    // Writes bytes into the data connection; -1 when there is none.
    qint64 Send(const QByteArray& bytes);
    // Closes the data connection once the bytes written have gone out. The socket lingers
    // under lingerParent until then, so that ending the file never cuts it short.
    void CloseGracefully(QObject* lingerParent);

    // Set once a passive connection attempt has completed; clear after an accepted one.
    bool connected = false;

private:
    void OnConnectDone(bool success);
    void OnNewConnection();

    CFtpControlSocket& control;
    QTcpSocket* socket = nullptr;
    QTcpServer* listener = nullptr;
    bool attemptDone = false;
};
