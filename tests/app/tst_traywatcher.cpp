// The tray watcher follows the StatusNotifierWatcher name on a session bus of the test's own:
// a tray host that registers the name, or leaves, is told at once.

#include "app/traypresencewatcher.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

class TrayWatcherTest : public QObject {
    Q_OBJECT
private slots:
    void followsTheStatusNotifierWatcherName();
};

void TrayWatcherTest::followsTheStatusNotifierWatcherName() {
    CTrayPresenceWatcher watcher;
    QVERIFY(watcher.WatchesDBusName());
    QVERIFY(!watcher.WatchesX11Selection()); // offscreen: no X server to follow
    QSignalSpy changes(&watcher, &CTrayPresenceWatcher::changed);

    // A second connection stands in for the tray host.
    QDBusConnection host = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("trayhost"));
    QVERIFY(host.isConnected());
    QVERIFY(host.registerService(QString::fromLatin1(CTrayPresenceWatcher::kWatcherService)));
    // Told at once, and again three times (at 250 ms, 1 s and 3 s) for Qt to catch up.
    QTRY_VERIFY(changes.size() >= 1);
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 4, 10000);
    // Another name says nothing.
    QVERIFY(host.registerService(QStringLiteral("org.example.Unrelated")));
    QTest::qWait(500);
    QCOMPARE(changes.size(), 4);
    QVERIFY(host.unregisterService(QString::fromLatin1(CTrayPresenceWatcher::kWatcherService)));
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 8, 10000);
    QTest::qWait(500);
    QCOMPARE(changes.size(), 8);
    QDBusConnection::disconnectFromBus(QStringLiteral("trayhost"));
}

// A bus of its own starts before the application object, whose watcher connects to it.
int main(int argc, char** argv) {
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address")});
    if (!bus.waitForStarted() || !bus.waitForReadyRead(10000)) {
        std::printf("FAIL!  : dbus-daemon did not start\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
    int result = 0;
    {
        QApplication application(argc, argv);
        TrayWatcherTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    bus.terminate();
    bus.waitForFinished(5000);
    return result;
}

#include "tst_traywatcher.moc"
