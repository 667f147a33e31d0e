#pragma once

#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class CTalkEngine;
class HeadlessUi;
class SingleInstanceLock;
class TerminationWatcher;

// The application object: brings the program up and takes it down in their fixed orders.
class CTalkApp : public QObject {
    Q_OBJECT
public:
    enum class StartResult { Running, HandedOver, Failed };

    explicit CTalkApp(const TalkEndpoint& endpoint);
    ~CTalkApp() override;

    // Start-up. commandLine is the whole argument text, the program name left out.
    StartResult InitInstance(const QByteArray& commandLine);

    // The exit command (0xE141), and the end of the desktop session or a termination signal:
    // settings saved, sessions torn down, daemon sockets closed last. Then the event loop ends.
    void Shutdown();

    bool startingUp = false;
    Settings settings;
    LocalIdentity identity;

private:
    const TalkEndpoint endpoint;
    std::unique_ptr<SingleInstanceLock> instanceLock;
    std::unique_ptr<HeadlessUi> ui;
    std::unique_ptr<CTalkEngine> engine;
    TerminationWatcher* terminationWatcher = nullptr;
    bool shutDown = false;
};
