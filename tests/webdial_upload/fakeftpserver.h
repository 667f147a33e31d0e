#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A scripted FTP server on 127.0.0.1 for what a real server will not do: it greets, records
// every command line and answers through onLine.
class FakeFtpServer : public QObject {
    Q_OBJECT
public:
    explicit FakeFtpServer(QByteArray greeting = "220 fake ready\r\n");

    quint16 Port() const { return server.serverPort(); }
    void Send(const QByteArray& bytes);
    // Closes the control connection in order (FIN), or abortively (RST).
    void Close();
    void Reset();
    bool ClientGone() const;

    QList<QByteArray> lines; // command lines received, without CR LF
    QTcpSocket* client = nullptr;
    bool clientDisconnected = false;
    // Answers a command line; the default answers nothing.
    std::function<void(const QByteArray& line)> onLine;

private:
    QTcpServer server;
    QByteArray greeting;
    QByteArray pending;
};

// Listens on 127.0.0.1 for one data connection and keeps what it receives.
class FakeDataListener : public QObject {
    Q_OBJECT
public:
    FakeDataListener();
    quint16 Port() const { return server.serverPort(); }
    QByteArray received;
    bool closed = false;
    QTcpSocket* socket = nullptr;

private:
    QTcpServer server;
};
