#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A fake HTTP server on 127.0.0.1 that answers the first request with scripted pieces, each
// written on its own after a pause so that the client is likely to read them apart, and then
// closes, resets or keeps the connection open. It never reads more than the request.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    enum Ending { Close, Reset, KeepOpen };

    ScriptedHttpServer();

    quint16 Port() const { return server.serverPort(); }
    void Script(const QList<QByteArray>& pieces, Ending ending) {
        this->pieces = pieces;
        this->ending = ending;
    }
    // Writes bytes at once, whatever the script (for a test that paces the reply itself).
    void Send(const QByteArray& bytes);

    int connections = 0;
    QByteArray request;          // what the client sent
    bool clientClosed = false;   // the client ended the connection
    QPointer<QTcpSocket> client; // the connection of the first request

private:
    void SendNext();

    QTcpServer server;
    QList<QByteArray> pieces;
    Ending ending = KeepOpen;
    bool started = false;
};
