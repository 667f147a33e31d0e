#include "talk/talkengine.h"

#include "talk/clientsocket.h"
#include "talk/serversocket.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkui.h"

#include <QDateTime>

namespace {

constexpr int kCallTimerPeriodMs = 1000;

} // namespace

CTalkEngine::CTalkEngine(const TalkEndpoint& endpoint, Settings& settings, LocalIdentity& identity,
                         TalkUi* ui)
    : endpoint(endpoint), settings(settings), identity(identity), ui(ui),
      clock([] { return QDateTime::currentSecsSinceEpoch(); }), lookUpHost(LookUpHostAddress),
      reverseLookUp(ReverseLookUpAddress) {
    // The manager exists before any datagram can arrive.
    sessions = std::make_unique<CSessionManager>(*this);
    callTimer.setInterval(kCallTimerPeriodMs);
    connect(&callTimer, &QTimer::timeout, this, [this] { TickOutgoingCalls(Now()); });
}

CTalkEngine::~CTalkEngine() {
    Stop();
}

int CTalkEngine::Start() {
    newFormDaemon = std::make_unique<CServerSocket>(CServerSocket::Form::New, *this);
    oldFormDaemon = std::make_unique<CServerSocket>(CServerSocket::Form::Old, *this);
    // A hand-over is acted upon from the event loop, once the datagram handler has returned:
    // placing its calls can open a message box or an address-page fetch, and the daemon must
    // go on answering (and reading further hand-overs) while that is open.
    connect(
        oldFormDaemon.get(), &CServerSocket::handOverEmpty, this,
        [this] {
            if (ui)
                ui->ShowNewConversation();
        },
        Qt::QueuedConnection);
    connect(
        oldFormDaemon.get(), &CServerSocket::handOverText, this,
        [this](const QByteArray& text) { sessions->ProcessAddressText(text, nullptr, 0); },
        Qt::QueuedConnection);
    running = true;
    if (!outgoingCalls.empty())
        callTimer.start();
    return (newFormDaemon->port != 0) + (oldFormDaemon->port != 0);
}

void CTalkEngine::Stop() {
    running = false;
    callTimer.stop();
    if (sessions)
        sessions->TeardownAll();
    // What is left only waits for the answer to its DELETE.
    while (!outgoingCalls.empty())
        delete outgoingCalls.front();
    oldFormDaemon.reset();
    newFormDaemon.reset();
}

std::list<CClientSocket*>::iterator CTalkEngine::AddOutgoingCall(CClientSocket* call) {
    outgoingCalls.push_front(call);
    if (running && !callTimer.isActive())
        callTimer.start();
    return outgoingCalls.begin();
}

void CTalkEngine::RemoveOutgoingCall(std::list<CClientSocket*>::iterator entry) {
    outgoingCalls.erase(entry);
    // Nothing to walk: an idle program does not wake up.
    if (outgoingCalls.empty())
        callTimer.stop();
}

void CTalkEngine::TickOutgoingCalls(qint64 now) {
    for (auto it = outgoingCalls.begin(); it != outgoingCalls.end();) {
        // The successor first: the tick may end the call and unlink it.
        CClientSocket* call = *it;
        ++it;
        call->OnTimerTick(now);
    }
}
