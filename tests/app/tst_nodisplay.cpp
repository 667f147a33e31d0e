/*
 * Launches the program named by KESTROVA_BINARY as a child process in an environment without a
 * usable display, then checks how it ended and what it wrote to standard error. Each data row
 * supplies a DISPLAY and a WAYLAND_DISPLAY value, where an empty one leaves that variable unset.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The program started without a graphical desktop says so and ends with status 1, instead of
// aborting inside Qt.
class NoDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void saysItNeedsADisplayAndExitsWithOne_data();
    void saysItNeedsADisplayAndExitsWithOne();
};

namespace {

// An X display number with no server behind it.
QByteArray UnusedDisplay() {
    for (int n = 250; n < 400; ++n) {
        // A socket or a lock file marks a number as taken. If X250 exists and 251 has neither
        // file, the result is ":251".
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return ':' + QByteArray::number(n);
    }
    return QByteArrayLiteral(":399");
}

} // namespace

void NoDisplayTest::saysItNeedsADisplayAndExitsWithOne_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::newRow("neither variable set") << QByteArray() << QByteArray();
    QTest::newRow("a display nobody serves") << UnusedDisplay() << QByteArray();
    QTest::newRow("a Wayland socket that is not there")
        << QByteArray() << QByteArrayLiteral("kestrova-no-such-wayland");
}

void NoDisplayTest::saysItNeedsADisplayAndExitsWithOne() {
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QTemporaryDir runtime, config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: an inherited "offscreen" would let Qt start without any display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    if (!wayland.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(wayland));
    // A relative Wayland socket name is looked up in this directory, which is new and empty, so
    // the third row finds no socket.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // A crash would otherwise be turned into an abort with the same effect as Qt's.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(qEnvironmentVariable("KESTROVA_BINARY"), QStringList{});
    // Also false if the program could not be started or is still running after 60 seconds.
    QVERIFY(program.waitForFinished(60000));
    const QByteArray errors = program.readAllStandardError();
    // Checked before the exit code, which means something only after a normal exit; an abort gives
    // CrashExit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(errors.contains("Kestrova! needs a graphical desktop and found no display"),
             errors.constData());
    QVERIFY2(errors.contains("DISPLAY is ") && errors.contains("WAYLAND_DISPLAY is "),
             errors.constData());
}

// No QGuiApplication is created here, so the test itself runs without a display.
QTEST_GUILESS_MAIN(NoDisplayTest)
#include "tst_nodisplay.moc"
