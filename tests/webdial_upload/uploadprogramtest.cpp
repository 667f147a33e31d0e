// The upload as the running program does it: at start-up when so set, and from the tray's
// Web Dial command, against Debian's pyftpdlib on loopback.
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

#include <QApplication>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Milliseconds, and an upper limit: the QTRY macros poll and go on as soon as their condition
// holds.
constexpr int kWait = 30000;
const QString kPage = QStringLiteral("pages/me.txt");

// Fills the object in memory only. The start-up test saves it for a separate process, while the
// command test passes the live application's settings. Path and file together must name the same
// page as kPage: "pages" and "me.txt" give "pages/me.txt".
void SetUpload(Settings& settings, bool atStartup) {
    settings.webdial_addr = QStringLiteral("127.0.0.1");
    settings.webdial_path = QStringLiteral("pages");
    settings.webdial_file = QStringLiteral("me.txt");
    settings.webdial_startup = atStartup;
    settings.defaultuser = QStringLiteral("bob");
}

} // namespace

class UploadProgramTest : public QObject {
    Q_OBJECT
private slots:
    void startupUploadsThePage();
    void webDialCommandUploadsThroughOneDialog();
};

void UploadProgramTest::startupUploadsThePage() {
    const QString binary = ProgramBinary();
    QVERIFY2(!binary.isEmpty(), "KESTROVA_BINARY is not set");
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));

    QTemporaryDir runtimeDir, configDir;
    // Set in the test's own process before SaveSettings, so that the settings land in the
    // temporary directory that the child is given too.
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    Settings settings;
    SetUpload(settings, true);
    QVERIFY(SaveSettings(settings));

    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), FreeUdpPort(), FreeUdpPort());
    // The server's port is known only at run time and SetUpload stores none, so it reaches the
    // child through its environment.
    env.insert("KESTROVA_FTP_PORT", QString::number(server.Port()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, {});
    QVERIFY(program.waitForStarted());

    // At start-up the page carries this machine's address: the host name's, or where that is
    // loopback, an interface's (a loopback address is of no use to callers elsewhere).
    QTRY_VERIFY_WITH_TIMEOUT(server.Exists(kPage) && server.FileContent(kPage).endsWith("\r\n"),
                             kWait);
    // The wait above required a closing CRLF, so this does not read a page that is still arriving.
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
    // waitForFinished returns false for a process that has already ended, so the state is checked
    // first.
    if (program.state() != QProcess::NotRunning)
        QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitCode(), 0);
}

// Runs the application inside the test process, so its settings, identity and dialog can be
// reached directly. The environment has to be in place before the application is built.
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
    // Changed after InitInstance, so the upload can come only from the command.
    SetUpload(app.settings, false);
    app.identity.addressOverride = QStringLiteral("127.0.0.5");

    app.OnCommand(ID_WEBDIAL_UPLOAD);
    // A QPointer becomes null when its object is destroyed, which the last check relies on.
    QPointer<CAddressUploadDlg> dialog = app.uploadDlg;
    QVERIFY(dialog);
    // The command determines the address again, so the override is on the page.
    QTRY_COMPARE_WITH_TIMEOUT(server.FileContent(kPage), QByteArray("bob@127.0.0.5\r\n"), kWait);
    // The page can be complete on the server before the client has handled the final reply, so the
    // status gets its own wait.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->StatusText().contains(QStringLiteral("Successful")), kWait);
    QVERIFY(dialog->isVisible());

    app.OnCommand(ID_WEBDIAL_UPLOAD); // the one dialog comes to the front
    QCOMPARE(app.uploadDlg.data(), dialog.data());
    QCOMPARE(messages.shown, QStringList());

    // The dialog must be destroyed by the time Shutdown returns, as the check follows at once.
    app.Shutdown(); // an open dialog goes with the program
    QVERIFY(!dialog);
    qunsetenv("KESTROVA_FTP_PORT");
}

QTEST_MAIN(UploadProgramTest)
#include "uploadprogramtest.moc"
