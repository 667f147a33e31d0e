#include "app/talkapp.h"

#include "app/notraywindow.h"
#include "app/traymaindlg.h"
#include "app/traymenuwnd.h"
#include "app/widgetui.h"
#include "dialogs/addressuploaddlg.h"
#include "options/setuppropertysheet.h"
#include "platform/messagebox.h"
#include "platform/singleinstancelock.h"
#include "platform/terminationwatcher.h"
#include "res/resource.h"
#include "res/strings.h"
#include "settings/settingsstore.h"
#include "talk/handover.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"
#include "widgets/dialogframe.h"
#include "widgets/icons.h"
#include "widgets/widgetcommondialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

// How long a second instance waits for the running one to acknowledge its hand-over.
constexpr int kHandOverAcknowledgementMs = 1000;

// Hands the line over and waits for the running instance to say that it took it. This is a
// second instance on its way out: no event loop runs yet, nothing else waits on it.
bool HandOverToRunningInstance(const TalkEndpoint& endpoint, const QByteArray& line) {
    QUdpSocket socket;
    if (!SendHandOver(socket, endpoint, line))
        return false;
    const QDeadlineTimer deadline(kHandOverAcknowledgementMs);
    for (;;) {
        // Anything else that comes back (a program that holds the port and echoes) is not it.
        while (socket.hasPendingDatagrams()) {
            if (IsHandOverAcknowledged(socket.receiveDatagram(kHandOverPacketSize + 1), endpoint,
                                       uint32_t(line.size())))
                return true;
        }
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
}

void SayHandOverNotTaken(const TalkEndpoint& endpoint, const QByteArray& line) {
    const QString where = QStringLiteral("no acknowledgement came from %1, UDP port %2")
                              .arg(endpoint.HandOverAddress().toString())
                              .arg(endpoint.oldFormPort);
    const QString text =
        line.isEmpty()
            ? QStringLiteral("The running Kestrova! did not take the request for a new "
                             "conversation: %1.")
                  .arg(where)
            : QStringLiteral("The running Kestrova! did not take the address: %1.").arg(where);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    // A box too where there is a screen to show it on.
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::NoIcon, LoadString(IDS_APP_TITLE), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowIcon(ApplicationIcon());
    UseFixedSizeFrame(&box);
    box.exec();
}

} // namespace

#include <cstdio>

CTalkApp::CTalkApp(const TalkEndpoint& endpoint) : endpoint(endpoint) {}

CTalkApp::~CTalkApp() {
    Shutdown();
    // A sheet discarded at shutdown may still wait for its deferred deletion; it refers to
    // members of this object.
    delete retiredSheet.data();
}

CTalkApp::StartResult CTalkApp::InitInstance(const QByteArray& commandLine) {
    startingUp = true;

    // Sockets need no start-up of their own here, so message 104 cannot arise.

    instanceLock = std::make_unique<SingleInstanceLock>();
    if (instanceLock->AnotherInstanceRuns()) {
        // Only the running instance's acknowledgement counts as success: whatever else holds
        // the port (or nothing at all) takes the datagrams without a word.
        if (HandOverToRunningInstance(endpoint, commandLine))
            return StartResult::HandedOver;
        SayHandOverNotTaken(endpoint, commandLine);
        return StartResult::Failed;
    }

    // Every window, dialog and message box carries the program's icon.
    QApplication::setWindowIcon(ApplicationIcon());

    // The daemon is bound first: nothing that start-up says may keep it from answering. Its
    // datagrams wait in the sockets until the event loop runs, and the settings are in place by
    // then. Message boxes return at once and show themselves once the loop runs.
    ui = std::make_unique<WidgetUi>([this](int id) { OnCommand(id); });
    engine = std::make_unique<CTalkEngine>(endpoint, settings, identity, ui.get());
    ui->SetEngine(engine.get());
    optionsSound = &ui->Sound();
    const int bound = engine->Start();
    if (bound == 0) {
        ShowMessage(MessageKind::Error, LoadString(IDS_NO_TALK_SERVICES));
        engine.reset();
        return StartResult::Failed;
    }

    if (!identity.RefreshIdentity()) {
        // Nothing was loaded, so nothing may be saved over the user's settings.
        engine.reset();
        return StartResult::Failed;
    }

    // Only now, holding the lock, can no save of ours be under way.
    RemoveStaleTemporaryFiles();
    // The fonts start with height 0 (not set): Settings' defaults.
    LoadSettings(settings);
    identity.addressOverride = settings.setting_address;
    // The override holds from here on, so the first windows show the address others reach us
    // at. The address is known by now: this only applies the override, without a look-up.
    if (!identity.addressOverride.isEmpty())
        identity.RefreshIdentity();

    if (const auto account = LocalIdentity::ReadAccountName())
        identity.SetLoginName(*account);
    else if (settings.defaultuser.isEmpty())
        ShowMessage(MessageKind::Warning, LoadString(IDS_NO_USERNAME));

    if (bound == 1)
        ShowMessage(MessageKind::Warning, LoadString(IDS_SOME_PORTS_FAILED));

    // The hidden main window installs the tray icon and starts the one-second timer.
    mainDlg = std::make_unique<CTrayMainDlg>();
    menuWnd = std::make_unique<CTrayMenuWnd>();
    connect(mainDlg.get(), &CTrayMainDlg::menuRequested, this, &CTalkApp::OpenTrayMenu);
    connect(menuWnd.get(), &CTrayMenuWnd::command, this, &CTalkApp::OnCommand);
    connect(menuWnd->Menu(), &QMenu::aboutToShow, this, [this] {
        if (engine)
            menuWnd->MarkMode(engine->RequestMode());
    });
    // Where the desktop has no notification area, a small window reaches the tray menu.
    noTrayWnd =
        std::make_unique<CNoTrayWindow>(menuWnd->Menu(), mainDlg->MemoryText(), trayAvailable);
    connect(
        noTrayWnd.get(), &CNoTrayWindow::exitRequested, this, [this] { OnCommand(ID_APP_EXIT); },
        Qt::QueuedConnection);
    noTrayWnd->CheckTray();

    terminationWatcher = new TerminationWatcher(this);
    connect(terminationWatcher, &TerminationWatcher::terminationRequested, this,
            &CTalkApp::Shutdown);
    // The end of the desktop session quits the application; shut down in order first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CTalkApp::Shutdown);

    if (settings.webdial_startup)
        CAddressUploadDlg::UploadAddressPage(settings, identity, startingUp, uploadDlg,
                                             CFtpControlSocket::PortFromEnvironment());

    if (!commandLine.isEmpty())
        engine->Sessions().ProcessAddressText(commandLine, nullptr, 0);

    startingUp = false;
    return StartResult::Running;
}

int CTalkApp::Exec() {
    if (!HasShutDown()) {
        restLoopLevel = QThread::currentThread()->loopLevel() + 1;
        const int code = QApplication::exec();
        restLoopLevel = QThread::currentThread()->loopLevel();
        Shutdown();
        return code;
    }
    Shutdown();
    return 0;
}

void CTalkApp::Shutdown() {
    if (shutDown || !engine)
        return;
    if (QThread::currentThread()->loopLevel() > restLoopLevel) {
        if (!shutdownRequested) {
            shutdownRequested = true;
            // Every loop ends, and one opened from here on returns at once.
            QCoreApplication::exit(0);
        }
        // Where the loop that rests goes on (no application loop runs it), the teardown
        // follows from there.
        QTimer::singleShot(0, this, &CTalkApp::Shutdown);
        return;
    }
    shutDown = true;
    DiscardOptions();
    // Also the second try after a save that failed when the Options sheet closed.
    if (QString error; !SaveSettings(settings, &error))
        std::fprintf(stderr, "%s\n", qPrintable(SaveFailureText(error)));
    mainDlg.reset(); // removes the tray icon first
    noTrayWnd.reset();
    menuWnd.reset();
    // Sessions go first, while both daemon objects still exist; the daemons close last.
    engine->Stop();
    engine.reset();
    delete uploadDlg.data();
    ui.reset();
    QCoreApplication::exit(0);
}

void CTalkApp::OpenTrayMenu() {
    if (menuWnd && engine)
        menuWnd->Popup(QCursor::pos(), engine->RequestMode());
}

void CTalkApp::OnCommand(int id) {
    if (!engine)
        return;
    switch (id) {
    case ID_REQUEST_ENABLE:
    case ID_REQUEST_REFUSE_ALL:
    case ID_REQUEST_NOT_HERE:
        engine->SetRequestMode(RequestMode(id));
        break;
    case ID_NEW_TALK_SESSION:
        ui->ShowNewConversation();
        break;
    case ID_APP_ABOUT:
        // The window standing in for the tray already shows the About texts.
        if (noTrayWnd && noTrayWnd->isVisible()) {
            noTrayWnd->BringToFront();
            break;
        }
        mainDlg->showNormal();
        mainDlg->raise();
        mainDlg->activateWindow();
        break;
    case ID_APP_EXIT:
        if (optionsSheet) {
            const MessageOwnerScope messageOwner(optionsSheet);
            ShowMessage(MessageKind::Information,
                        QStringLiteral("Cannot quit yet. Please close Setup Window first."));
            return;
        }
        Shutdown();
        break;
    case ID_OPTIONS:
        OpenOptions();
        break;
    case ID_WEBDIAL_UPLOAD:
        CAddressUploadDlg::UploadAddressPage(settings, identity, startingUp, uploadDlg,
                                             CFtpControlSocket::PortFromEnvironment());
        break;
    default:
        break;
    }
}

SetupPropertySheet* CTalkApp::OptionsSheet() const {
    return setupSheet.data();
}

void CTalkApp::OpenOptions() {
    if (setupSheet) {
        setupSheet->BringToFront();
        return;
    }
    if (!optionsDialogs && !widgetDialogs)
        widgetDialogs = std::make_unique<WidgetCommonDialogs>();
    CommonDialogs& dialogs = optionsDialogs ? *optionsDialogs : *widgetDialogs;
    SoundPlayer& sound = *optionsSound;

    // No owner: the sheet blocks neither the tray nor the conversations.
    auto* sheet = new SetupPropertySheet(settings, identity, dialogs, sound, nullptr);
    setupSheet = sheet;
    optionsSheet = sheet;
    sheet->FillPages(settings);
    connect(sheet, &QDialog::finished, this,
            [this, sheet](int result) { OptionsClosed(sheet, result); });
    sheet->BringToFront();
}

void CTalkApp::OptionsClosed(SetupPropertySheet* sheet, int result) {
    if (sheet != setupSheet.data())
        return;
    // Unlinked at once; the sheet goes once its own handlers have returned.
    setupSheet = nullptr;
    if (optionsSheet == sheet)
        optionsSheet = nullptr;
    sheet->disconnect(this);
    retiredSheet = sheet;
    sheet->deleteLater();
    if (result != QDialog::Accepted || !engine)
        return;
    sheet->StoreValues(settings);
    engine->Sessions().ApplyFonts();
    // The values stay in effect for this run either way; the exit saves them again.
    if (QString error; !SaveSettings(settings, &error))
        ShowMessage(MessageKind::Error, SaveFailureText(error));
}

void CTalkApp::DiscardOptions() {
    SetupPropertySheet* sheet = setupSheet.data();
    if (!sheet)
        return;
    setupSheet = nullptr;
    if (optionsSheet == sheet)
        optionsSheet = nullptr;
    sheet->disconnect(this);
    sheet->hide();
    retiredSheet = sheet;
    sheet->deleteLater();
}
