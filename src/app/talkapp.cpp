#include "app/talkapp.h"

#include "app/traymaindlg.h"
#include "app/traymenuwnd.h"
#include "app/widgetui.h"
#include "platform/messagebox.h"
#include "platform/singleinstancelock.h"
#include "platform/terminationwatcher.h"
#include "res/resource.h"
#include "res/strings.h"
#include "settings/settingsstore.h"
#include "talk/handover.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"

#include <QCoreApplication>
#include <QCursor>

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

    ui = std::make_unique<WidgetUi>([this](int id) { OnCommand(id); });
    engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, ui.get());
    ui->SetEngine(engine.get());
    const int bound = engine->Start();
    if (bound == 0) {
        ShowMessage(LoadString(IDS_NO_TALK_SERVICES));
        engine.reset();
        return StartResult::Failed;
    }
    if (bound == 1)
        ShowMessage(LoadString(IDS_SOME_PORTS_FAILED));

    // The hidden main window installs the tray icon and starts the one-second timer.
    mainDlg = std::make_unique<CTrayMainDlg>();
    menuWnd = std::make_unique<CTrayMenuWnd>();
    connect(mainDlg.get(), &CTrayMainDlg::menuRequested, this, &CTalkApp::OpenTrayMenu);
    connect(menuWnd.get(), &CTrayMenuWnd::command, this, &CTalkApp::OnCommand);

    terminationWatcher = new TerminationWatcher(this);
    connect(terminationWatcher, &TerminationWatcher::terminationRequested, this,
            &CTalkApp::Shutdown);
    // The end of the desktop session quits the application; shut down in order first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CTalkApp::Shutdown);

    if (!commandLine.isEmpty())
        engine->Sessions().ProcessAddressText(commandLine, nullptr, 0);

    startingUp = false;
    return StartResult::Running;
}

void CTalkApp::Shutdown() {
    if (shutDown || !engine)
        return;
    shutDown = true;
    SaveSettings(settings);
    mainDlg.reset(); // removes the tray icon first
    menuWnd.reset();
    // Sessions go first, while both daemon objects still exist; the daemons close last.
    engine->Stop();
    engine.reset();
    ui.reset();
    QCoreApplication::exit(0);
}

void CTalkApp::OpenTrayMenu() {
    if (menuWnd && engine)
        menuWnd->Popup(QCursor::pos(), engine->requestMode);
}

void CTalkApp::OnCommand(int id) {
    if (!engine)
        return;
    switch (id) {
    case ID_REQUEST_ENABLE:
    case ID_REQUEST_REFUSE_ALL:
    case ID_REQUEST_NOT_HERE:
        engine->requestMode = RequestMode(id);
        break;
    case ID_NEW_TALK_SESSION:
        ui->ShowNewConversation();
        break;
    case ID_APP_ABOUT:
        mainDlg->showNormal();
        mainDlg->raise();
        mainDlg->activateWindow();
        break;
    case ID_APP_EXIT:
        if (optionsSheet) {
            ShowMessage(QStringLiteral("Cannot quit yet. Please close Setup Window first."));
            return;
        }
        Shutdown();
        break;
    case ID_OPTIONS:      // the options sheet arrives with its own work
    case ID_WEBDIAL_UPLOAD: // so does the Web Dial upload
    default:
        break;
    }
}
