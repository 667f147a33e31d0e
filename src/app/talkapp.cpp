#include "app/talkapp.h"

#include "app/headlessui.h"
#include "platform/messagebox.h"
#include "platform/singleinstancelock.h"
#include "platform/terminationwatcher.h"
#include "res/resource.h"
#include "res/strings.h"
#include "settings/settingsstore.h"
#include "talk/handover.h"
#include "talk/talkengine.h"

#include <QCoreApplication>

CTalkApp::CTalkApp(const TalkEndpoint& endpoint) : endpoint(endpoint) {}

CTalkApp::~CTalkApp() {
    Shutdown();
}

CTalkApp::StartResult CTalkApp::InitInstance(const QByteArray& commandLine) {
    startingUp = true;

    // Sockets need no start-up of their own here, so message 104 cannot arise.

    instanceLock = std::make_unique<SingleInstanceLock>();
    if (instanceLock->AnotherInstanceRuns()) {
        SendHandOver(endpoint, commandLine);
        return StartResult::HandedOver;
    }

    if (!identity.RefreshIdentity())
        return StartResult::Failed;

    // The fonts start with height 0 (not set): Settings' defaults.
    LoadSettings(settings);
    identity.addressOverride = settings.setting_address;

    if (const auto account = LocalIdentity::ReadAccountName())
        identity.SetLoginName(*account);
    else if (settings.defaultuser.isEmpty())
        ShowMessage(LoadString(IDS_NO_USERNAME));

    ui = std::make_unique<HeadlessUi>();
    engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, ui.get());
    const int bound = engine->Start();
    if (bound == 0) {
        ShowMessage(LoadString(IDS_NO_TALK_SERVICES));
        engine.reset();
        return StartResult::Failed;
    }
    if (bound == 1)
        ShowMessage(LoadString(IDS_SOME_PORTS_FAILED));

    terminationWatcher = new TerminationWatcher(this);
    connect(terminationWatcher, &TerminationWatcher::terminationRequested, this,
            &CTalkApp::Shutdown);
    // The end of the desktop session quits the application; shut down in order first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CTalkApp::Shutdown);

    startingUp = false;
    return StartResult::Running;
}

void CTalkApp::Shutdown() {
    if (shutDown || !engine)
        return;
    shutDown = true;
    SaveSettings(settings);
    // Sessions go first, while both daemon objects still exist; the daemons close last.
    engine->Stop();
    engine.reset();
    ui.reset();
    QCoreApplication::exit(0);
}
