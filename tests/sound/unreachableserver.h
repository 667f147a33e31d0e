#pragma once

#include <QString>

// A TCP sound server that cannot be reached: a listener whose queue is full, so every further
// connection attempt waits for an answer that never comes.
class UnreachableServer {
public:
    UnreachableServer();
    ~UnreachableServer();
    UnreachableServer(const UnreachableServer&) = delete;
    UnreachableServer& operator=(const UnreachableServer&) = delete;

    // The value for PULSE_SERVER.
    QString Address() const { return QStringLiteral("tcp:127.0.0.1:%1").arg(port); }

private:
    int listener = -1;
    int fillers[3] = {-1, -1, -1};
    quint16 port = 0;
};
