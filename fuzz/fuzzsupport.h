// What the fuzz targets share: checks that name their line, the application object, letting the
// event loop settle, and loopback sockets a target cannot run without.
#pragma once

#include "talk/conversationframe.h"

#include <QByteArray>
#include <QHostAddress>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// A failed check names its line, so that a finding reads without a debugger.
#define Check(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);           \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// The QCoreApplication the sockets and timers need, made once for the whole run.
void StartApplication(int* argc, char*** argv);

// A few turns of the event loop, then the deletions they queued.
void Settle();

// Binds or listens on a loopback address at any free port; without it the target cannot run.
void BindOrAbort(QUdpSocket& socket, const QHostAddress& address = QHostAddress("127.0.0.1"));
void ListenOrAbort(QTcpServer& server, const QHostAddress& address = QHostAddress("127.0.0.1"));

// The bytes written to the socket that its peer has not yet taken.
int Unsent(QTcpSocket& socket);

// A host table that knows no host: nothing the target does may wait on a name server.
std::optional<QByteArray> NoHost(const QByteArray& host);

// A conversation window that makes no panes, so that no call starts.
class PanelessFrame final : public ConversationFrame {
public:
    std::unique_ptr<PartyPane> CreatePane(CSession&, CParty&) override { return nullptr; }
    void LayoutPanes(bool) override {}
    PartyPane* LocalPane() override { return nullptr; }
    void ForgetSession() override {}
    // Never closed by a user, so no handler of its own can still be running.
    void DeleteLater() override { delete this; }
};
