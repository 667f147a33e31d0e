#pragma once

#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"
#include "talk/requestmode.h"

#include <QObject>

#include <memory>

class CServerSocket;
class CSessionManager;
class TalkUi;

// The talk half of the application object: the two daemon objects, the session manager and
// the state they share. It runs without any window; the windows reach it through TalkUi.
class CTalkEngine : public QObject {
    Q_OBJECT
public:
    CTalkEngine(const TalkEndpoint& endpoint, Settings& settings, LocalIdentity& identity,
                TalkUi* ui);
    ~CTalkEngine() override;

    // Creates the daemon objects, the 518 one first, and then the session manager.
    // Returns how many of the two ports could be bound.
    int Start();
    // Tears every session down, then closes the 517 daemon object and then the 518 one:
    // releasing a party whose call still runs sends a DELETE through them.
    void Stop();

    CServerSocket* NewFormDaemon() const { return newFormDaemon.get(); }
    CServerSocket* OldFormDaemon() const { return oldFormDaemon.get(); }
    CSessionManager& Sessions() const { return *sessions; }

    const TalkEndpoint endpoint;
    Settings& settings;
    LocalIdentity& identity;
    TalkUi* ui;
    RequestMode requestMode = RequestMode::Enabled;

private:
    std::unique_ptr<CServerSocket> newFormDaemon;
    std::unique_ptr<CServerSocket> oldFormDaemon;
    std::unique_ptr<CSessionManager> sessions;
};
