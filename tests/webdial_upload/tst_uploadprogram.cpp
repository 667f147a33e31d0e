// The upload as the running program does it: at start-up when so set, and from the tray's
// Web Dial command, against Debian's pyftpdlib on loopback.
#include "floodftpserver.h"
#include "realftpserver.h"

#include "app/talkapp.h"
#include "dialogs/addressuploaddlg.h"
#include "platform/localidentity.h"
#include "res/resource.h"
#include "settings/settingsstore.h"
#include "support/interfaceaddresses.h"
#include "support/programenvironment.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/talkmessages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kWait = 30000;
const QString kPage = QStringLiteral("pages/me.txt");

void SetUpload(Settings& settings, bool atStartup) {
    settings.webdial_addr = QStringLiteral("127.0.0.1");
    settings.webdial_path = QStringLiteral("pages");
    settings.webdial_file = QStringLiteral("me.txt");
    settings.webdial_startup = atStartup;
    settings.defaultuser = QStringLiteral("bob");
}

qint64 ResidentKilobytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// A LOOK_UP from probe for a caller nobody invited.
QByteArray LookUp(const UdpProbe& probe) {
    CTL_MSG request;
    request.vers = 1;
    request.type = LOOK_UP;
    request.addr.family = 2;
    request.ctl_addr.family = 2;
    request.ctl_addr.port = probe.Port();
    request.ctl_addr.address = probe.Address().toIPv4Address();
    SetField(request.l_name, "nobody");
    const passwd* account = getpwuid(geteuid());
    SetField(request.r_name, QByteArray(account ? account->pw_name : "root").left(11));
    return RequestBytes(request);
}

// Round trips of LOOK_UPs sent one at a time for forMs; one not answered within 2 s counts
// as lost.
struct LookUpRun {
    QList<qint64> roundTripsMs;
    int lost = 0;
    qint64 P99() const {
        QList<qint64> sorted = roundTripsMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? -1
                                : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    }
};

LookUpRun TimeLookUps(UdpProbe& probe, quint16 port, int forMs) {
    LookUpRun run;
    const QByteArray request = LookUp(probe);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < forMs) {
        QElapsedTimer trip;
        trip.start();
        probe.Send(request, QHostAddress(QHostAddress::LocalHost), port);
        if (probe.Receive(2000))
            run.roundTripsMs.append(trip.elapsed());
        else
            ++run.lost;
        QTest::qWait(20);
    }
    return run;
}

} // namespace

class UploadProgramTest : public QObject {
    Q_OBJECT
private slots:
    void startupUploadsThePage();
    void webDialCommandUploadsThroughOneDialog();
    void floodingServerLeavesTheDaemonAnswering_data();
    void floodingServerLeavesTheDaemonAnswering();
};

void UploadProgramTest::startupUploadsThePage() {
    const QString binary = ProgramBinary();
    QVERIFY2(!binary.isEmpty(), "KESTROVA_BINARY is not set");
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));

    QTemporaryDir runtimeDir, configDir;
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    Settings settings;
    SetUpload(settings, true);
    QVERIFY(SaveSettings(settings));

    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), FreeUdpPort(), FreeUdpPort());
    env.insert("KESTROVA_FTP_PORT", QString::number(server.Port()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, {});
    QVERIFY(program.waitForStarted());

    // At start-up the page carries this machine's address: the host name's, or where that is
    // loopback, an interface's (a loopback address is of no use to callers elsewhere).
    QTRY_VERIFY_WITH_TIMEOUT(server.Exists(kPage) && server.FileContent(kPage).endsWith("\r\n"),
                             kWait);
    const QByteArray page = server.FileContent(kPage);
    QStringList expected = InterfaceAddresses();
    const auto hostName = LocalIdentity::DefaultHostName();
    QVERIFY(hostName);
    const QHostInfo host = QHostInfo::fromName(QString::fromLatin1(*hostName));
    for (const QHostAddress& address : host.addresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!address.isLoopback() || expected.isEmpty())
            expected = {address.toString()};
        break;
    }
    for (QString& each : expected)
        each = "bob@" + each + "\r\n";
    QVERIFY2(expected.contains(QString::fromLatin1(page)),
             qPrintable(QString::fromLatin1(page).trimmed() + " is not one of " +
                        expected.join(' ').simplified()));

    ::kill(pid_t(program.processId()), SIGTERM);
    if (program.state() != QProcess::NotRunning)
        QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitCode(), 0);
}

void UploadProgramTest::webDialCommandUploadsThroughOneDialog() {
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    QTemporaryDir runtimeDir, configDir;
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    qputenv("KESTROVA_FTP_PORT", QByteArray::number(server.Port()));
    RecordingMessageBox messages;

    TalkEndpoint endpoint;
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    CTalkApp app(endpoint);
    QCOMPARE(app.InitInstance(QByteArray()), CTalkApp::StartResult::Running);
    QVERIFY(!server.Exists(kPage)); // not set to upload at start-up
    SetUpload(app.settings, false);
    app.identity.addressOverride = QStringLiteral("127.0.0.5");

    app.OnCommand(ID_WEBDIAL_UPLOAD);
    QPointer<CAddressUploadDlg> dialog = app.uploadDlg;
    QVERIFY(dialog);
    // The command determines the address again, so the override is on the page.
    QTRY_COMPARE_WITH_TIMEOUT(server.FileContent(kPage), QByteArray("bob@127.0.0.5\r\n"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->StatusText().contains(QStringLiteral("Successful")), kWait);
    QVERIFY(dialog->isVisible());

    app.OnCommand(ID_WEBDIAL_UPLOAD); // the one dialog comes to the front
    QCOMPARE(app.uploadDlg.data(), dialog.data());
    QCOMPARE(messages.shown, QStringList());

    app.Shutdown(); // an open dialog goes with the program
    QVERIFY(!dialog);
    qunsetenv("KESTROVA_FTP_PORT");
}

void UploadProgramTest::floodingServerLeavesTheDaemonAnswering_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("floodAfter");
    QTest::addColumn<QByteArray>("flood");
    QTest::addColumn<bool>("sessionEnds"); // the program ends the session at a bound

    QTest::newRow("125 to the login, without end") << QByteArray("220 hi\r\n") << QByteArray("user")
                                                   << QByteArray("125 keep waiting\r\n") << true;
    QTest::newRow("greeting of continuation lines without end")
        << QByteArray("220-hi\r\n") << QByteArray() << QByteArray("220-keep reading\r\n") << true;
    // Replies that fit no step of the upload: each is read and dropped, as long as they come.
    QTest::newRow("226 and 250 without end") << QByteArray("220 hi\r\n") << QByteArray("user")
                                             << QByteArray("226 a\r\n250 b\r\n") << false;
}

void UploadProgramTest::floodingServerLeavesTheDaemonAnswering() {
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, floodAfter);
    QFETCH(QByteArray, flood);
    QFETCH(bool, sessionEnds);
    const QString binary = ProgramBinary();
    QVERIFY2(!binary.isEmpty(), "KESTROVA_BINARY is not set");
    FloodFtpServer server({.greeting = greeting, .floodAfter = floodAfter, .flood = flood});
    QVERIFY(server.Port() != 0);

    QTemporaryDir runtimeDir, configDir;
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    Settings settings;
    SetUpload(settings, true);
    QVERIFY(SaveSettings(settings));
    const quint16 daemonPort = FreeUdpPort();
    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), daemonPort, FreeUdpPort());
    env.insert("KESTROVA_FTP_PORT", QString::number(server.Port()));
    // Under AddressSanitizer freed memory is held back for a while (up to 256 MB): without
    // that, resident memory is the program's own.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":quarantine_size_mb=0");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(binary, {});
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();

    UdpProbe probe;
    QTRY_VERIFY_WITH_TIMEOUT(server.Flooding(), kWait);
    // The daemon is up before the upload starts; the first answer says so here too.
    const QByteArray request = LookUp(probe);
    QElapsedTimer starting;
    starting.start();
    bool answered = false;
    while (!answered && starting.elapsed() < kWait) {
        probe.Send(request, QHostAddress(QHostAddress::LocalHost), daemonPort);
        answered = probe.Receive(200).has_value();
    }
    QVERIFY2(answered, "the daemon never answered");
    const qint64 before = ResidentKilobytes(pid);
    const LookUpRun run = TimeLookUps(probe, daemonPort, 4000);
    const qint64 after = ResidentKilobytes(pid);
    qInfo("look-ups: %lld answered, %d lost, p99 %lld ms; %lld KB flooded; RSS %lld -> %lld KB",
          qlonglong(run.roundTripsMs.size()), run.lost, qlonglong(run.P99()),
          qlonglong(server.BytesFlooded() / 1024), qlonglong(before), qlonglong(after));
    // Generous bounds: a deaf daemon loses most LOOK_UPs and answers in seconds.
    QCOMPARE(run.lost, 0);
    QVERIFY(run.roundTripsMs.size() >= 20);
    QVERIFY2(run.P99() < 1000, qPrintable(QString::number(run.P99())));
    QVERIFY2(after - before < 64 * 1024, qPrintable(QString::number(after - before)));
    if (sessionEnds) {
        QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone(), kWait);
    } else {
        // Still read, all along: the flood goes on and the connection with it.
        QVERIFY(!server.ClientGone());
        const qint64 flooded = server.BytesFlooded();
        QTRY_VERIFY_WITH_TIMEOUT(server.BytesFlooded() > flooded + (1 << 20), kWait);
    }

    ::kill(pid_t(pid), SIGTERM);
    if (program.state() != QProcess::NotRunning)
        QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(UploadProgramTest)
#include "tst_uploadprogram.moc"
