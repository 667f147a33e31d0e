#include "talk/talkengine.h"

#include "talk/clientsocket.h"
#include "talk/party.h"
#include "talk/serversocket.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkui.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

constexpr int kCallTimerPeriodMs = 1000;

} // namespace

CTalkEngine::CTalkEngine(const TalkEndpoint& endpoint, ::Settings& settings,
                         LocalIdentity& identity, TalkUi* ui)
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
    while (!outgoingCalls.empty()) {
        std::unique_ptr<CClientSocket> call = std::move(outgoingCalls.front());
        outgoingCalls.pop_front();
        if (call->party)
            call->party->ForgetCall(call.get());
    }
    oldFormDaemon.reset();
    newFormDaemon.reset();
}

std::optional<QByteArray> CTalkEngine::LookUpHost(const QByteArray& hostName) const {
    if (!lookUpHost)
        return std::nullopt;
    return lookUpHost(hostName);
}

std::optional<QByteArray> CTalkEngine::ReverseLookUp(const QByteArray& address) const {
    if (!reverseLookUp)
        return std::nullopt;
    return reverseLookUp(address);
}

void CTalkEngine::StartOutgoingCall(CParty& party) {
    outgoingCalls.push_front(std::make_unique<CClientSocket>(*this, party));
    CClientSocket* call = outgoingCalls.front().get();
    party.AttachCall(call);
    connect(call, &CClientSocket::finished, this, [this, call] { OnCallFinished(call); });
    if (running && !callTimer.isActive())
        callTimer.start();
    call->Start();
}

void CTalkEngine::OnCallFinished(CClientSocket* call) {
    const auto entry = std::find_if(outgoingCalls.begin(), outgoingCalls.end(),
                                    [call](const auto& listed) { return listed.get() == call; });
    if (entry == outgoingCalls.end())
        return;
    // The call is still running the code that ended it: it is freed from the event loop.
    entry->release()->deleteLater();
    outgoingCalls.erase(entry);
    if (call->party)
        call->party->ForgetCall(call);
    // Nothing to walk: an idle program does not wake up.
    if (outgoingCalls.empty())
        callTimer.stop();
}

void CTalkEngine::TickOutgoingCalls(qint64 now) {
    // A tick may end calls, its own or others through what it runs: walk a copy, and skip
    // those that have gone meanwhile.
    std::vector<QPointer<CClientSocket>> calls;
    calls.reserve(outgoingCalls.size());
    for (const auto& call : outgoingCalls)
        calls.emplace_back(call.get());
    for (const QPointer<CClientSocket>& call : calls) {
        if (call)
            call->OnTimerTick(now);
    }
}
