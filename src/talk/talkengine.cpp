#include "talk/talkengine.h"

#include "talk/serversocket.h"
#include "talk/sessionmanager.h"
#include "talk/talkui.h"

CTalkEngine::CTalkEngine(const TalkEndpoint& endpoint, Settings& settings,
                         LocalIdentity& identity, TalkUi* ui)
    : endpoint(endpoint), settings(settings), identity(identity), ui(ui) {
    // The manager exists before any datagram can arrive.
    sessions = std::make_unique<CSessionManager>(*this);
}

CTalkEngine::~CTalkEngine() {
    Stop();
}

int CTalkEngine::Start() {
    newFormDaemon = std::make_unique<CServerSocket>(CServerSocket::Form::New, *this);
    oldFormDaemon = std::make_unique<CServerSocket>(CServerSocket::Form::Old, *this);
    connect(oldFormDaemon.get(), &CServerSocket::handOverEmpty, this, [this] {
        if (ui)
            ui->ShowNewConversation();
    });
    return (newFormDaemon->port != 0) + (oldFormDaemon->port != 0);
}

void CTalkEngine::Stop() {
    if (sessions)
        sessions->TeardownAll();
    oldFormDaemon.reset();
    newFormDaemon.reset();
}
