#pragma once

#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class CAddressUploadDlg;
class CommonDialogs;
class CTalkEngine;
class SetupPropertySheet;
class SoundPlayer;
class CTrayMainDlg;
class CTrayMenuWnd;
class CNoTrayWindow;
class WidgetUi;
class QWidget;
class SingleInstanceLock;
class TerminationWatcher;

// The application object: brings the program up and takes it down in their fixed orders.
class CTalkApp : public QObject {
    Q_OBJECT
public:
    enum class StartResult { Running, HandedOver, Failed };

    explicit CTalkApp(const TalkEndpoint& endpoint);
    ~CTalkApp() override;

    // Start-up. commandLine is the whole argument text, the program name left out. A second
    // instance hands it over: HandedOver once the running one acknowledged it, else Failed
    // (said on stderr, and in a box where there is a display).
    StartResult InitInstance(const QByteArray& commandLine);

    // The commands of the tray menu (and of the conversation windows' menus).
    void OnCommand(int id);

    // Runs the event loop until shutdown and finishes a shutdown asked for inside a nested
    // loop. Returns the loop's exit code.
    int Exec();

    // The orderly shutdown of the exit command, the end of the desktop session and of a
    // termination signal: settings saved, windows destroyed, sessions torn down, daemon sockets
    // closed last. Then the event loop ends. Unlike the exit command it is never refused.
    //
    // Asked for inside a nested loop (a message box, an address-page fetch, a modal dialog),
    // it ends every running loop at once and tears down only when control is back where the
    // program rests: the code that opened the loop still runs on the objects shutdown frees.
    void Shutdown();
    // Shutdown has run or is under way (possibly asked for during start-up, inside a message
    // box).
    bool HasShutDown() const { return shutDown || shutdownRequested; }

    // The event loop level at which the program rests between events: that of the application
    // loop in the running program (Exec), 0 where no loop runs it (tests drive the events).
    int restLoopLevel = 0;

    // Opens the tray's popup menu at the cursor.
    void OpenTrayMenu();

    CTalkEngine* Engine() const { return engine.get(); }
    CTrayMainDlg* MainDialog() const { return mainDlg.get(); }
    CTrayMenuWnd* MenuWindow() const { return menuWnd.get(); }
    // The window that stands in for the tray where the desktop has none.
    CNoTrayWindow* NoTrayWindow() const { return noTrayWnd.get(); }
    // Whether the desktop has a notification area now (null: Qt's own test). Tests set it
    // before start-up.
    std::function<bool()> trayAvailable;
    WidgetUi* Ui() const { return ui.get(); }

    // The options sheet while it is open; the exit command is refused meanwhile.
    QWidget* optionsSheet = nullptr;
    // The open options sheet made by the Options command.
    SetupPropertySheet* OptionsSheet() const;
    // The options sheet's file, font and colour dialogs (null: the real ones) and its sound
    // test (the ring's own channel from start-up). Tests set recorders before the Options
    // command.
    CommonDialogs* optionsDialogs = nullptr;
    SoundPlayer* optionsSound = nullptr;

    // The address page upload dialog while it exists (there is at most one).
    QPointer<CAddressUploadDlg> uploadDlg;

    bool startingUp = false;
    Settings settings;
    LocalIdentity identity;

private:
    // The Options command: brings an open sheet to the front, or opens one filled from the
    // settings. The sheet blocks no other window; its end applies OK.
    void OpenOptions();
    void OptionsClosed(SetupPropertySheet* sheet, int result);
    // The sheet goes without applying anything (shutdown).
    void DiscardOptions();

    const TalkEndpoint endpoint;
    std::unique_ptr<SingleInstanceLock> instanceLock;
    std::unique_ptr<WidgetUi> ui;
    std::unique_ptr<CTalkEngine> engine;
    std::unique_ptr<CTrayMainDlg> mainDlg;
    std::unique_ptr<CTrayMenuWnd> menuWnd;
    std::unique_ptr<CNoTrayWindow> noTrayWnd;
    TerminationWatcher* terminationWatcher = nullptr;
    QPointer<SetupPropertySheet> setupSheet;
    // A closed sheet until its deferred deletion.
    QPointer<SetupPropertySheet> retiredSheet;
    std::unique_ptr<CommonDialogs> widgetDialogs;
    bool shutDown = false;
    bool shutdownRequested = false;
};
