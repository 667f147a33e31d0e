#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <atomic>
#include <mutex>
#include <thread>

// A hostile FTP server on 127.0.0.1, in a thread of its own so that it floods as fast as the
// client reads while the test goes on: it greets, answers command lines from its script, and
// after the line that starts with floodAfter (at once when that is empty) writes the flood
// bytes over and over until the client goes.
class FloodFtpServer {
public:
    struct Script {
        QByteArray greeting = "220 hi\r\n";
        QList<QPair<QByteArray, QByteArray>> answers; // line prefix, answer
        QByteArray floodAfter;
        QByteArray flood;
    };

    explicit FloodFtpServer(Script script);
    ~FloodFtpServer();

    quint16 Port() const { return port; }
    bool Flooding() const { return flooding; }
    // The client closed or reset the connection while it was flooded.
    bool ClientGone() const { return gone; }
    qint64 BytesFlooded() const { return flooded; }

private:
    void Run();

    Script script;
    int listener = -1;
    quint16 port = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> flooding{false};
    std::atomic<bool> gone{false};
    std::atomic<qint64> flooded{0};
    std::thread thread;
};
