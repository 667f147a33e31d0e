#include "app/talkapp.h"
#include "app/widgetmessagebox.h"
#include "platform/nestedloopguard.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray Shown(const char* name) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QByteArrayLiteral("not set") : '"' + value + '"';
}

void SayNoDisplay() {
    std::fprintf(stderr,
                 "Kestrova! needs a graphical desktop and found no display "
                 "(DISPLAY is %s, WAYLAND_DISPLAY is %s).\n",
                 Shown("DISPLAY").constData(), Shown("WAYLAND_DISPLAY").constData());
    std::fflush(stderr);
}

// A platform chosen by the user (QT_QPA_PLATFORM, -platform) is left to Qt.
bool PlatformChosen(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

QtMessageHandler previousHandler = nullptr;

// While the application object is made: Qt aborts, with a core dump, when no platform plugin
// can start (a display that is named but cannot be opened); end with the message instead.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg) {
        SayNoDisplay();
        std::_Exit(1);
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// The whole argument text as one line, its bytes as given.
QByteArray CommandLine(int argc, char** argv) {
    QByteArray line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (!PlatformChosen(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        SayNoDisplay();
        return 1;
    }
    previousHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    NestedLoopGuard::InstallFromEnvironment();
    // Qt has taken its own options (-style, -platform, ...) out of argv by now.
    const QByteArray commandLine = CommandLine(argc, argv);
    application.setApplicationName(QStringLiteral("Kestrova!"));
    application.setQuitOnLastWindowClosed(false);

    WidgetMessageBox messageBox;
    InstallMessageBoxService(&messageBox);

    CTalkApp talkApp(TalkEndpoint::FromEnvironment());
    switch (talkApp.InitInstance(commandLine)) {
    case CTalkApp::StartResult::HandedOver:
        return 0;
    case CTalkApp::StartResult::Failed:
        // The message that says why is read before the program ends.
        messageBox.WaitUntilClosed();
        return 1;
    case CTalkApp::StartResult::Running:
        break;
    }
    // A termination signal handled inside a start-up message box ends the program here.
    return talkApp.Exec();
}
