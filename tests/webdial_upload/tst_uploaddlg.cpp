#include "fakeftpserver.h"
#include "realftpserver.h"
#include "support/controllayout.h"

#include "dialogs/addressuploaddlg.h"
#include "platform/localidentity.h"
#include "res/resource.h"
#include "settings/settings.h"
#include "support/recordingmessagebox.h"
#include "webdial/ftpcontrolsocket.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QString kLineBreakRefusal =
    QStringLiteral("The FTP login name, password, path and file name cannot contain line "
                   "breaks. Please correct them by going to Options, Web Dialing.");

constexpr int kWait = 30000;
const QString kSuccess =
    QStringLiteral("Upload of your address information to a FTP/Web server was Successful!");
const QString kPrompt =
    QStringLiteral("Please type in your password and press Upload Now to continue...");

template <typename T = QWidget> T* Control(QWidget* dialog, int id) {
    return dialog->findChild<T*>(QString::number(id));
}

LocalIdentity Identity(const QByteArray& address) {
    LocalIdentity identity;
    identity.loginName = QStringLiteral("bob");
    identity.readHostName = [] { return QByteArray("testhost"); };
    identity.lookUpHost = [address](const QByteArray&) { return address; };
    identity.RefreshIdentity();
    return identity;
}

Settings UploadSettings(const QString& name, const QString& password, const QString& path,
                        const QString& file = QStringLiteral("me.txt")) {
    Settings settings;
    settings.webdial_addr = QStringLiteral("127.0.0.1");
    settings.webdial_name = name;
    settings.webdial_pass = password;
    settings.webdial_pass_ask = false;
    settings.webdial_path = path;
    settings.webdial_file = file;
    return settings;
}

QString Shots() {
    const QString dir = qEnvironmentVariable("KESTROVA_SHOTS");
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

} // namespace

class UploadDialogTest : public QObject {
    Q_OBJECT
private slots:
    void uploadsThePage_data();
    void uploadsThePage();
    void pageCarriesDefaultUser();
    void asciiServerStoresItsOwnLineEnd();
    void wrongPasswordKeepsTheReport();
    void refusedConnection();
    void idleTimeoutAfterTheUpload();
    void startupUploadLeavesNoWindow();
    void startupFailureLeavesTheDialog();
    void waitsForThePassword();
    void missingSettings_data();
    void missingSettings();
    void whiteSpaceIsTrimmedInTheSettings();
    void lineBreakInSettingsIsRefused_data();
    void lineBreakInSettingsIsRefused();
    void secondCommandBringsTheDialogToTheFront();
    void unexpectedEventKeepsTheStep();
    void serverClosingEndsTheUpload();
    void onlyTheServersAnswerEndsTheTransfer_data();
    void onlyTheServersAnswerEndsTheTransfer();
    void cancelLetsGoAtOnce();
    void pictures();
};

void UploadDialogTest::uploadsThePage_data() {
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("address");

    // The active rows give the server the loopback address it may connect back to.
    const QByteArray loopback("\x7f\0\0\x01", 4);
    const QByteArray other("\x7f\0\0\x05", 4);
    QTest::newRow("anonymous, passive, login directory") << false << false << QString() << other;
    QTest::newRow("anonymous, passive, directory") << false << false << "pages" << other;
    QTest::newRow("login, passive, directory") << true << false << "pages" << other;
    QTest::newRow("login, passive, login directory") << true << false << QString() << other;
    QTest::newRow("anonymous, active, directory") << false << true << "pages" << loopback;
    QTest::newRow("login, active, login directory") << true << true << QString() << loopback;
}

void UploadDialogTest::uploadsThePage() {
    QFETCH(bool, login);
    QFETCH(bool, active);
    QFETCH(QString, path);
    QFETCH(QByteArray, address);

    RealFtpServer server({.refusePassive = active});
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = login ? UploadSettings(RealFtpServer::kUser, RealFtpServer::kPassword, path)
                              : UploadSettings(QString(), QString(), path);
    // Determined at start-up from another address: the upload finds the current one.
    LocalIdentity identity = Identity(QByteArray("\x0a\0\0\x09", 4));
    identity.lookUpHost = [address](const QByteArray&) { return address; };
    QPointer<CAddressUploadDlg> instance;
    RecordingMessageBox messages;

    CAddressUploadDlg* dialog =
        CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port());
    QVERIFY(dialog);
    QCOMPARE(instance.data(), dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("FTP your address info to 127.0.0.1..."));
    QCOMPARE(Control<QLineEdit>(dialog, IDC_UPLOAD_PATH)->text(),
             path.isEmpty() ? QStringLiteral("me.txt") : path + QStringLiteral("/me.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusText(), kSuccess, kWait);
    QCOMPARE(Control<QPushButton>(dialog, IDC_DIALOG_CANCEL)->text(), QStringLiteral("Close"));
    QVERIFY(instance); // stays open until closed

    const QString file =
        path.isEmpty() ? QStringLiteral("me.txt") : path + QStringLiteral("/me.txt");
    const QByteArray page = "bob@" + DottedText(address).toLatin1() + "\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(server.FileContent(file), page, kWait);

    const QStringList commands = server.Commands();
    QCOMPARE(commands.value(0), login ? QStringLiteral("user alice") : QStringLiteral("user ftp"));
    QCOMPARE(commands.value(1), login ? QStringLiteral("pass secret")
                                      : QStringLiteral("pass bob@") + DottedText(address));
    QCOMPARE(commands.value(2), QStringLiteral("pasv"));
    QCOMPARE(commands.contains(QStringLiteral("cwd pages")), !path.isEmpty());
    QVERIFY(commands.contains(QStringLiteral("stor me.txt")));
    QCOMPARE(commands.filter(QStringLiteral("PORT 127,0,0,1,")).size(), active ? 1 : 0);
    QVERIFY(messages.shown.isEmpty());
    // The session ends with QUIT, once, after the store.
    QTRY_COMPARE_WITH_TIMEOUT(server.Commands().filter(QStringLiteral("quit")).size(), 1, kWait);
    QCOMPARE(server.Commands().last(), QStringLiteral("quit"));

    QTest::mouseClick(Control<QPushButton>(dialog, IDC_DIALOG_CANCEL), Qt::LeftButton);
    QVERIFY(!instance.data() || !instance->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!instance, kWait);
}

void UploadDialogTest::pageCarriesDefaultUser() {
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = UploadSettings(QString(), QString(), QString());
    settings.defaultuser = QStringLiteral("robert");
    // Without a login name there is no password to ask for: the upload starts at once.
    settings.webdial_pass_ask = true;
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(instance->StatusText(), kSuccess, kWait);
    QCOMPARE(server.FileContent("me.txt"), QByteArray("robert@127.0.0.5\r\n"));
    // The anonymous password still starts with the login name.
    QVERIFY(server.Commands().contains(QStringLiteral("pass bob@127.0.0.5")));
    delete instance.data();
}

void UploadDialogTest::asciiServerStoresItsOwnLineEnd() {
    // The upload keeps FTP's default ASCII type: the page goes out with CR LF, and a server that
    // converts ASCII uploads stores its own line end instead.
    RealFtpServer server({.storeAsSent = false});
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = UploadSettings(QString(), QString(), QString());
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(instance->StatusText(), kSuccess, kWait);
    QCOMPARE(server.FileContent("me.txt"), QByteArray("bob@127.0.0.5\n"));
    QVERIFY(!server.Commands().filter(QStringLiteral("type"), Qt::CaseInsensitive).size());
    delete instance.data();
}

void UploadDialogTest::wrongPasswordKeepsTheReport() {
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = UploadSettings(RealFtpServer::kUser, QStringLiteral("wrong"), QString());
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    // Even an upload started at start-up stays open after an error.
    CAddressUploadDlg::UploadAddressPage(settings, identity, true, instance, server.Port());
    const QString report = QStringLiteral(
        "Error #530: Cannot log in because of invalid username or password\r\n\r\nDetailed "
        "Information on Error:\r\n530 Authentication failed.\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(instance->StatusText(), report, kWait);
    // The connection is closed: only what is already queued could still reach the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(instance->ControlSocket()->Closed(), kWait);
    QCoreApplication::sendPostedEvents();
    QVERIFY(instance);
    QCOMPARE(instance->StatusText(), report);
    // The report is what the user reads, and the password is nowhere in it.
    QVERIFY(Control<QPlainTextEdit>(instance, IDC_UPLOAD_STATUS)
                ->toPlainText()
                .startsWith(QStringLiteral("Error #530: Cannot log in")));
    QVERIFY(!instance->StatusText().contains(QStringLiteral("wrong")));
    QVERIFY(!server.Exists("me.txt"));
    delete instance.data();
}

void UploadDialogTest::refusedConnection() {
    quint16 port;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Settings settings = UploadSettings(QString(), QString(), QString());
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, port);
    QTRY_COMPARE_WITH_TIMEOUT(instance->StatusText(),
                              QStringLiteral("Unable to connect with server."), kWait);
    QCOMPARE(Control<QPushButton>(instance, IDC_DIALOG_CANCEL)->text(), QStringLiteral("Cancel"));
    delete instance.data();
}

void UploadDialogTest::idleTimeoutAfterTheUpload() {
    // The session ends with QUIT: the server's idle time-out (421) never replaces the report.
    RealFtpServer server({.idleTimeout = 1.5});
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = UploadSettings(QString(), QString(), QString());
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(instance->StatusText(), kSuccess, kWait);
    // Once the control connection is closed nothing more can arrive.
    QTRY_VERIFY_WITH_TIMEOUT(instance->ControlSocket()->Closed(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(server.Commands().value(server.Commands().size() - 1),
                              QStringLiteral("quit"), kWait);
    QCOMPARE(instance->StatusText(), kSuccess);
    QCOMPARE(Control<QPushButton>(instance, IDC_DIALOG_CANCEL)->text(), QStringLiteral("Close"));
    QCOMPARE(server.FileContent("me.txt"), QByteArray("bob@127.0.0.5\r\n"));
    delete instance.data();
}

void UploadDialogTest::startupUploadLeavesNoWindow() {
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = UploadSettings(RealFtpServer::kUser, RealFtpServer::kPassword, "pages");
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    int refreshes = 0;
    identity.lookUpHost = [&refreshes](const QByteArray&) {
        ++refreshes;
        return QByteArray("\x7f\0\0\x05", 4);
    };
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, true, instance, server.Port());
    QVERIFY(instance);
    QTRY_VERIFY_WITH_TIMEOUT(!instance, kWait);
    QCOMPARE(server.FileContent("pages/me.txt"), QByteArray("bob@127.0.0.5\r\n"));
    // At start-up the identity was just determined: no second look-up.
    QCOMPARE(refreshes, 0);
}

void UploadDialogTest::startupFailureLeavesTheDialog() {
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = UploadSettings(QString(), QString(), QStringLiteral("no-such-directory"));
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, true, instance, server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(instance->StatusText().startsWith("Error #550: The given file or "
                                                               "directory is unavailable."),
                             kWait);
    QTRY_VERIFY_WITH_TIMEOUT(instance->ControlSocket()->Closed(), kWait);
    QCoreApplication::sendPostedEvents();
    QVERIFY(instance);
    QVERIFY(instance->isVisible());
    delete instance.data();
}

void UploadDialogTest::waitsForThePassword() {
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = UploadSettings(RealFtpServer::kUser, QStringLiteral("stored"), QString());
    settings.webdial_pass_ask = true;
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    // Opened at start-up, answered late: it still closes by itself once done.
    CAddressUploadDlg* dialog =
        CAddressUploadDlg::UploadAddressPage(settings, identity, true, instance, server.Port());
    QCOMPARE(dialog->StatusText(), kPrompt);
    QVERIFY(!dialog->ControlSocket());
    auto* upload = Control<QPushButton>(dialog, IDC_DIALOG_OK);
    auto* password = Control<QLineEdit>(dialog, IDC_UPLOAD_PASSWORD);
    QVERIFY(upload->isEnabled());
    QVERIFY(upload->isDefault());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->text(), QStringLiteral("stored"));
    QCOMPARE(Control<QLineEdit>(dialog, IDC_UPLOAD_LOGIN_NAME)->text(), QStringLiteral("alice"));
    QVERIFY(Control<QLineEdit>(dialog, IDC_UPLOAD_LOGIN_NAME)->isReadOnly());
    // Nothing queued starts it either.
    QCoreApplication::sendPostedEvents();
    QVERIFY(!dialog->ControlSocket());
    QVERIFY(server.Commands().isEmpty());

    password->setText(RealFtpServer::kPassword);
    QTest::mouseClick(upload, Qt::LeftButton);
    QVERIFY(!upload->isEnabled());
    QVERIFY(!password->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!instance, kWait);
    QCOMPARE(server.FileContent("me.txt"), QByteArray("bob@127.0.0.5\r\n"));
    QCOMPARE(server.Commands().value(1), QStringLiteral("pass secret"));
    // The typed password is not stored.
    QCOMPARE(settings.webdial_pass, QStringLiteral("stored"));
}

void UploadDialogTest::missingSettings_data() {
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("file");
    QTest::newRow("no server") << QString() << "me.txt";
    QTest::newRow("no file") << "127.0.0.1" << QString();
    QTest::newRow("blank server") << " \t\r\n"
                                  << "me.txt";
    QTest::newRow("blank file") << "127.0.0.1"
                                << "  ";
}

void UploadDialogTest::missingSettings() {
    QFETCH(QString, addr);
    QFETCH(QString, file);
    Settings settings = UploadSettings(QString(), QString(), QString(), file);
    settings.webdial_addr = addr;
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    RecordingMessageBox messages;
    QVERIFY(!CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance));
    QVERIFY(!instance);
    QCOMPARE(messages.shown, QStringList{CAddressUploadDlg::kMissingSettingsText});
    QVERIFY(messages.shown[0].startsWith("If you have a web space which is accessible to you via "
                                         "FTP, Kestrova! can upload"));
}

void UploadDialogTest::whiteSpaceIsTrimmedInTheSettings() {
    RealFtpServer server;
    QVERIFY2(server.Failure().isEmpty(), qPrintable(server.Failure()));
    Settings settings = UploadSettings(QString(), QString(), QString(), " \tme.txt\r\n");
    settings.webdial_addr = QStringLiteral("  127.0.0.1\t");
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port());
    QCOMPARE(settings.webdial_addr, QStringLiteral("127.0.0.1"));
    QCOMPARE(settings.webdial_file, QStringLiteral("me.txt"));
    QTRY_COMPARE_WITH_TIMEOUT(instance->StatusText(), kSuccess, kWait);
    QCOMPARE(server.FileContent("me.txt"), QByteArray("bob@127.0.0.5\r\n"));
    delete instance.data();
}

void UploadDialogTest::lineBreakInSettingsIsRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("file") << "file"
                          << "me.txt\r\nDELE index.html";
    QTest::newRow("path") << "path"
                          << "pages\nDELE index.html";
    QTest::newRow("name") << "name"
                          << "alice\r\nDELE index.html";
    QTest::newRow("password") << "pass"
                              << "x\rDELE index.html";
}

void UploadDialogTest::lineBreakInSettingsIsRefused() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    FakeFtpServer server;
    Settings settings = UploadSettings(QString(), QString(), QString());
    if (field == "file")
        settings.webdial_file = value;
    else if (field == "path")
        settings.webdial_path = value;
    else if (field == "name")
        settings.webdial_name = value;
    else
        settings.webdial_pass = value;
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    RecordingMessageBox messages;
    QVERIFY(
        !CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port()));
    QVERIFY(!instance);
    QCOMPARE(messages.shown, QStringList{kLineBreakRefusal});
    // Nothing connected before this probe does: the server takes the first connection only.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(server.client, kWait);
    QCOMPARE(server.client->peerPort(), probe.localPort());
}

void UploadDialogTest::secondCommandBringsTheDialogToTheFront() {
    Settings settings = UploadSettings(RealFtpServer::kUser, QString(), QString());
    settings.webdial_pass_ask = true;
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg* first =
        CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance);
    first->showMinimized();
    CAddressUploadDlg* second =
        CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance);
    QCOMPARE(second, first);
    QVERIFY(!(first->windowState() & Qt::WindowMinimized));
    QCOMPARE(QApplication::topLevelWidgets().count(first), 1);

    // Closing clears the pointer; the next command opens a new dialog.
    first->reject();
    QVERIFY(!instance);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::topLevelWidgets().contains(first), kWait);
    CAddressUploadDlg* third =
        CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance);
    QVERIFY(third);
    QCOMPARE(instance.data(), third);
    delete third;
    QVERIFY(!instance);
}

void UploadDialogTest::unexpectedEventKeepsTheStep() {
    // 250 before any data connection: the event fits no step.
    FakeFtpServer server;
    server.onLine = [&server](const QByteArray& line) {
        if (line.startsWith("user"))
            server.Send("331 pass\r\n");
        else if (line.startsWith("pass"))
            server.Send("230 in\r\n");
        else if (line == "pasv")
            server.Send("250 odd\r\n");
    };
    Settings settings = UploadSettings(QString(), QString(), QString());
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(instance->StatusText(),
                              QStringLiteral("Error: Unable to perform proper FTP Parsing..."),
                              kWait);
    QCOMPARE(instance->CurrentStep(), int(CAddressUploadDlg::LoggingIn));
    delete instance.data();
}

void UploadDialogTest::serverClosingEndsTheUpload() {
    FakeFtpServer server;
    server.onLine = [&server](const QByteArray& line) {
        if (line.startsWith("user"))
            server.Close();
    };
    Settings settings = UploadSettings(QString(), QString(), QString());
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(instance->StatusText(),
                              QStringLiteral("FTP Connection has been closed."), kWait);
    QCOMPARE(Control<QPushButton>(instance, IDC_DIALOG_CANCEL)->text(), QStringLiteral("Close"));
    delete instance.data();
}

void UploadDialogTest::onlyTheServersAnswerEndsTheTransfer_data() {
    QTest::addColumn<QByteArray>("answer"); // after the page; none: the server ends instead
    QTest::addColumn<bool>("reset");
    QTest::newRow("226") << QByteArray("226 stored\r\n") << false;
    QTest::newRow("250") << QByteArray("250 stored\r\n") << false;
    QTest::newRow("close without 226") << QByteArray() << false;
    QTest::newRow("reset without 226") << QByteArray() << true;
}

void UploadDialogTest::onlyTheServersAnswerEndsTheTransfer() {
    // The page goes out on the data connection; only the server's answer after it says the
    // file is stored. Started at start-up, a success leaves no window and a failure leaves the
    // dialog with what went wrong.
    QFETCH(QByteArray, answer);
    QFETCH(bool, reset);
    FakeDataListener data;
    FakeFtpServer server;
    const quint16 port = data.Port();
    server.onLine = [&server, port](const QByteArray& line) {
        if (line.startsWith("user"))
            server.Send("331 pass\r\n");
        else if (line.startsWith("pass"))
            server.Send("230 in\r\n");
        else if (line == "pasv")
            server.Send(QStringLiteral("227 (127,0,0,1,%1,%2)\r\n")
                            .arg(port >> 8)
                            .arg(port & 0xFF)
                            .toLatin1());
        else if (line.startsWith("stor"))
            server.Send("150 go ahead\r\n");
    };
    Settings settings = UploadSettings(QString(), QString(), QString());
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, true, instance, server.Port());
    QTRY_VERIFY_WITH_TIMEOUT(data.closed, kWait);
    QCOMPARE(data.received, QByteArray("bob@127.0.0.5\r\n"));
    QVERIFY(instance);
    QCOMPARE(instance->CurrentStep(), int(CAddressUploadDlg::PageSent));
    if (!answer.isEmpty()) {
        // The answer alone finishes the upload, with the connection still open.
        server.Send(answer);
        QTRY_VERIFY_WITH_TIMEOUT(!instance, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(server.lines.value(server.lines.size() - 1), QByteArray("quit"),
                                  kWait);
        return;
    }
    if (reset)
        server.Reset();
    else
        server.Close();
    const QString failed =
        QStringLiteral("Transfer failed because the FTP session was closed unexpectedly!");
    QTRY_VERIFY_WITH_TIMEOUT(!instance || instance->StatusText() == failed, kWait);
    QVERIFY2(instance, "the dialog closed as after a success");
    QTRY_VERIFY_WITH_TIMEOUT(instance->ControlSocket()->Closed(), kWait);
    QCoreApplication::sendPostedEvents();
    QVERIFY(instance);
    QVERIFY(instance->isVisible());
    QCOMPARE(instance->StatusText(), failed);
    QCOMPARE(Control<QPlainTextEdit>(instance, IDC_UPLOAD_STATUS)->toPlainText(), failed);
    delete instance.data();
}

void UploadDialogTest::cancelLetsGoAtOnce() {
    FakeFtpServer server;
    Settings settings = UploadSettings(QString(), QString(), QString());
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance, server.Port());
    QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), 1, kWait);
    QPointer<CFtpControlSocket> client = instance->ControlSocket();
    QVERIFY(client);
    QTest::keyClick(instance.data(), Qt::Key_Escape);
    QVERIFY(!instance);
    QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!client, kWait);
    // A late reply reaches nothing: the connection is gone, so nothing more can be sent.
    server.Send("331 pass\r\n");
    QCoreApplication::sendPostedEvents();
    QCOMPARE(server.lines, QList<QByteArray>{"user ftp"});
}

void UploadDialogTest::pictures() {
    const QString shots = Shots();
    Settings settings = UploadSettings(RealFtpServer::kUser, QStringLiteral("stored"),
                                       "public_html", "kestrova.txt");
    settings.webdial_addr = QStringLiteral("ftp.example.org");
    settings.webdial_pass_ask = true;
    LocalIdentity identity = Identity(QByteArray("\x7f\0\0\x05", 4));
    QPointer<CAddressUploadDlg> instance;
    CAddressUploadDlg* dialog =
        CAddressUploadDlg::UploadAddressPage(settings, identity, false, instance);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Every control lies inside the dialog, none over another.
    const QList<int> ids{IDC_UPLOAD_STATUS, IDC_UPLOAD_LOGIN_NAME, IDC_UPLOAD_PASSWORD,
                         IDC_UPLOAD_PATH,   IDC_DIALOG_OK,         IDC_DIALOG_CANCEL};
    const QString fault = LayoutFault(dialog, ids);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    auto* path = Control<QLineEdit>(dialog, IDC_UPLOAD_PATH);
    QVERIFY(path->width() >= path->fontMetrics().horizontalAdvance(path->text()));
    if (!shots.isEmpty())
        QVERIFY(dialog->grab().save(shots + QStringLiteral("/upload-password.png")));

    dialog->SetFtpStatus(CFtpControlSocket::ErrorReportText(
        530, QStringLiteral("Cannot log in because of invalid username or password"),
        "530 Login incorrect.\r\n"));
    if (!shots.isEmpty())
        QVERIFY(dialog->grab().save(shots + QStringLiteral("/upload-error.png")));
    delete dialog;
}

QTEST_MAIN(UploadDialogTest)
#include "tst_uploaddlg.moc"
