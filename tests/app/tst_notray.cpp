#include "app/notraywindow.h"
#include "app/talkapp.h"
#include "app/traymaindlg.h"
#include "app/traymenuwnd.h"
#include "app/traypresencewatcher.h"
#include "res/resource.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/talkengine.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

// The window that stands in for the tray where the desktop has none. Built twice: on the
// offscreen platform, where the test says whether a tray exists, and under Xvfb
// (KESTROVA_NOTRAY_X11), where a real tray host (trayer) comes and goes.
class NoTrayTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shownOnlyWithoutATray_data();
    void shownOnlyWithoutATray();
    void showsWhenTheTrayGoesAway();
    void aboutRaisesTheWindowShowingItsTexts_data();
    void aboutRaisesTheWindowShowingItsTexts();
    void closingHidesWithATray();
    void closingWithoutATrayEndsTheProgramAsCloseDoes();

private:
    void SetTray(bool present);
    void Start();
    QTemporaryDir runtimeDir, configDir;
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<CTalkApp> app;
    bool trayPresent = false;
    std::unique_ptr<QProcess> trayHost;
};

namespace {
constexpr int kWait = 15000;
}

void NoTrayTest::init() {
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    messages = std::make_unique<RecordingMessageBox>();
}

void NoTrayTest::cleanup() {
    // The app goes before the recorder, so a message raised while it shuts down still finds the
    // recorder in place.
    app.reset();
    messages.reset();
    SetTray(false);
}

void NoTrayTest::Start() {
    TalkEndpoint endpoint;
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    app = std::make_unique<CTalkApp>(endpoint);
#ifndef KESTROVA_NOTRAY_X11
    // Set before InitInstance so that the first look at the tray already gets the test's answer.
    // The lambda reads trayPresent anew at each call, so a later SetTray takes effect without
    // another Start.
    app->trayAvailable = [this] { return trayPresent; };
#endif
    QCOMPARE(app->InitInstance(QByteArray()), CTalkApp::StartResult::Running);
}

void NoTrayTest::SetTray(bool present) {
#ifdef KESTROVA_NOTRAY_X11
    if (present && !trayHost) {
        trayHost = std::make_unique<QProcess>();
        trayHost->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        trayHost->start(QStringLiteral("trayer"), QStringList{});
        QVERIFY(trayHost->waitForStarted());
    } else if (!present && trayHost) {
        trayHost->terminate();
        trayHost->waitForFinished(5000);
        trayHost.reset();
    }
    QTRY_COMPARE_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), present, kWait);
#endif
    trayPresent = present;
#ifndef KESTROVA_NOTRAY_X11
    // Offscreen has no tray to follow: the change is told as the desktop's events tell it.
    if (app && app->NoTrayWindow())
        emit app->NoTrayWindow()->TrayWatcher()->changed();
#endif
}

void NoTrayTest::shownOnlyWithoutATray_data() {
    QTest::addColumn<bool>("tray");
    QTest::newRow("a tray") << true;
    QTest::newRow("no tray") << false;
}

void NoTrayTest::shownOnlyWithoutATray() {
    QFETCH(bool, tray);
    SetTray(tray);
    Start();
    CNoTrayWindow* window = app->NoTrayWindow();
    QVERIFY(window);
    if (tray) {
        // Nothing changes where a tray exists, also after the next looks at it.
        QTest::qWait(3000);
        QVERIFY(!window->isVisible());
        QVERIFY(app->MainDialog()->isHidden());
        return;
    }
    QVERIFY(window->isVisible());
    QCOMPARE(window->findChild<QLabel*>(QString::number(IDC_ABOUT_VERSION))->text(),
             QStringLiteral("Kestrova! Version 1.10 build 67"));
    QVERIFY(window->findChild<QLabel*>(QString::number(IDC_ABOUT_MEMORY))->text().endsWith(" KB"));
    QVERIFY(!window->windowIcon().isNull());

    // Its menu bar holds the tray menu itself, radio mark included.
    QMenu* trayMenu = app->MenuWindow()->Menu();
    const QList<QAction*> items = window->menuBar()->actions();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.front()->menu(), trayMenu);
    app->MenuWindow()->Action(ID_REQUEST_NOT_HERE)->trigger();
    QTRY_COMPARE(app->Engine()->RequestMode(), RequestMode::NotHere);
    app->Engine()->SetRequestMode(RequestMode::RefuseAll);
    window->activateWindow();
    QTest::mouseClick(window->menuBar(), Qt::LeftButton, {},
                      window->menuBar()->actionGeometry(items.front()).center());
    QTRY_VERIFY(trayMenu->isVisible());
    QVERIFY(app->MenuWindow()->Action(ID_REQUEST_REFUSE_ALL)->isChecked());
    trayMenu->hide();
}

void NoTrayTest::showsWhenTheTrayGoesAway() {
    SetTray(true);
    Start();
    CNoTrayWindow* window = app->NoTrayWindow();
    QVERIFY(!window->isVisible());
    SetTray(false);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWait);
}

void NoTrayTest::aboutRaisesTheWindowShowingItsTexts_data() {
    QTest::addColumn<bool>("tray");
    QTest::newRow("a tray: the About box") << true;
    QTest::newRow("no tray: the window") << false;
}

void NoTrayTest::aboutRaisesTheWindowShowingItsTexts() {
    QFETCH(bool, tray);
    SetTray(tray);
    Start();
    CNoTrayWindow* window = app->NoTrayWindow();
    if (!tray) {
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
    }
    app->OnCommand(ID_APP_ABOUT);
    QCoreApplication::processEvents();
    QCOMPARE(app->MainDialog()->isVisible(), tray);
    QCOMPARE(window->isVisible(), !tray);
    if (!tray)
        QTRY_VERIFY(!window->isMinimized());
}

void NoTrayTest::closingHidesWithATray() {
    SetTray(false);
    Start();
    CNoTrayWindow* window = app->NoTrayWindow();
    QVERIFY(window->isVisible());
    // Offscreen this only flips the flag and handles no events, so no timer can run between the
    // change and the close.
    SetTray(true);
    window->close();
    QTRY_VERIFY(!window->isVisible());
    // Gives a shutdown that the close might have queued time to run, so its absence below means
    // something.
    QTest::qWait(50);
    QVERIFY(!app->HasShutDown());
    QVERIFY(app->Engine());
    QVERIFY(messages->shown.isEmpty());
}

void NoTrayTest::closingWithoutATrayEndsTheProgramAsCloseDoes() {
    SetTray(false);
    Start();
    CNoTrayWindow* window = app->NoTrayWindow();
    QVERIFY(window->isVisible());
    // Refused like "&Close" while the options sheet is open.
    app->OnCommand(ID_OPTIONS);
    QVERIFY(app->optionsSheet);
    window->close();
    QTRY_COMPARE(messages->shown,
                 QStringList{QStringLiteral("Cannot quit yet. Please close Setup Window first.")});
    QVERIFY(!app->HasShutDown());
    QVERIFY(window->isVisible());
    app->optionsSheet->close();
    QTRY_VERIFY(!app->optionsSheet);
    window->close();
    QTRY_VERIFY(app->HasShutDown());
    QVERIFY(!app->NoTrayWindow());
}

#ifdef KESTROVA_NOTRAY_X11
// Xvfb starts before the application object, which connects to it.
int main(int argc, char** argv) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        std::printf("SKIP   : Xvfb or trayer is not installed\n");
        return 0;
    }
    QProcess server;
    int display = 0;
    // Takes the first display number with neither a socket nor a lock file: with 150 and 151 in
    // use it stops at 152.
    for (display = 150; display < 250; ++display) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            break;
    }
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    if (!server.waitForStarted())
        return 1;
    // A started process does not yet accept connections. The socket file shows that the server has
    // come up, and the loop waits for it up to 100 times 100 ms, ten seconds in all.
    for (int tries = 0; tries < 100; ++tries) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
            break;
        QTest::qSleep(100);
    }
    // Both are read when QApplication is constructed, so they have to be set before it.
    qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        // The inner block destroys the application, and with it the connection to the display,
        // before the server is ended.
        QApplication application(argc, argv);
        application.setQuitOnLastWindowClosed(false);
        NoTrayTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.terminate();
    server.waitForFinished(5000);
    return result;
}
#else
QTEST_MAIN(NoTrayTest)
#endif
#include "tst_notray.moc"
