#include "app/talkapp.h"
#include "app/widgetmessagebox.h"

#include <QApplication>

namespace {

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
    const QByteArray commandLine = CommandLine(argc, argv);
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Kestrova!"));
    application.setQuitOnLastWindowClosed(false);

    WidgetMessageBox messageBox;
    InstallMessageBoxService(&messageBox);

    CTalkApp talkApp(TalkEndpoint::FromEnvironment());
    switch (talkApp.InitInstance(commandLine)) {
    case CTalkApp::StartResult::HandedOver:
        return 0;
    case CTalkApp::StartResult::Failed:
        return 1;
    case CTalkApp::StartResult::Running:
        break;
    }
    // A termination signal handled inside a start-up message box ends the program here.
    return talkApp.Exec();
}
