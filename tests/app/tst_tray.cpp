#include "app/talkapp.h"
#include "app/traymaindlg.h"
#include "app/traymenuwnd.h"
#include "res/resource.h"
#include "res/strings.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <unistd.h>

class TrayTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void radioMarkFollowsTheAnswerMode();
    void leftClickOpensTheMenuRightClickDoesNot();
    void aboutBoxShowsVersionAndMemory();
    void toolTipIsCutTo63();
    void exitIsRefusedWhileTheOptionsSheetIsOpen();

private:
    int AnnounceAnswer(const QByteArray& name);
    QTemporaryDir runtimeDir, configDir;
    TalkEndpoint endpoint;
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<CTalkApp> app;
};

void TrayTest::init() {
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    messages = std::make_unique<RecordingMessageBox>();
    app = std::make_unique<CTalkApp>(endpoint);
    QCOMPARE(app->InitInstance(QByteArray()), CTalkApp::StartResult::Running);
    app->identity.loginName = QStringLiteral("alice");
}

void TrayTest::cleanup() {
    app.reset();
    messages.reset();
}

int TrayTest::AnnounceAnswer(const QByteArray& name) {
    UdpProbe client;
    CTL_MSG r;
    r.vers = 1;
    r.type = ANNOUNCE;
    r.addr.family = qToBigEndian<uint16_t>(2);
    r.ctl_addr.family = qToBigEndian<uint16_t>(2);
    r.ctl_addr.port = qToBigEndian(client.Port());
    const quint32 ip = qToBigEndian(client.Address().toIPv4Address());
    std::memcpy(r.ctl_addr.address, &ip, 4);
    SetField(r.l_name, "caller");
    SetField(r.r_name, name);
    client.Send(RequestBytes(r), endpoint.bindAddress, endpoint.newFormPort);
    const auto reply = client.Receive(500);
    return reply ? ResponseFromBytes(reply->data).answer : -1;
}

void TrayTest::radioMarkFollowsTheAnswerMode() {
    CTrayMenuWnd* menu = app->MenuWindow();
    app->OpenTrayMenu();
    QVERIFY(menu->Menu()->isVisible());
    QVERIFY(menu->Action(ID_REQUEST_ENABLE)->isChecked());
    QVERIFY(!menu->Action(ID_REQUEST_NOT_HERE)->isChecked());

    menu->Action(ID_REQUEST_NOT_HERE)->trigger();
    QTRY_COMPARE(app->Engine()->requestMode, RequestMode::NotHere);
    menu->Menu()->hide();
    app->OpenTrayMenu();
    QVERIFY(menu->Action(ID_REQUEST_NOT_HERE)->isChecked());
    QVERIFY(!menu->Action(ID_REQUEST_ENABLE)->isChecked());
    QCOMPARE(AnnounceAnswer("alice"), int(NOT_HERE));

    menu->Action(ID_REQUEST_REFUSE_ALL)->trigger();
    QTRY_COMPARE(app->Engine()->requestMode, RequestMode::RefuseAll);
    QCOMPARE(AnnounceAnswer("alice"), int(PERMISSION_DENIED));

    menu->Action(ID_REQUEST_ENABLE)->trigger();
    QTRY_COMPARE(app->Engine()->requestMode, RequestMode::Enabled);
    QCOMPARE(AnnounceAnswer("alice"), -1); // rings: no reply from the daemon
}

void TrayTest::leftClickOpensTheMenuRightClickDoesNot() {
    QSystemTrayIcon* icon = app->MainDialog()->TrayIcon();
    QMenu* menu = app->MenuWindow()->Menu();
    emit icon->activated(QSystemTrayIcon::Context);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    QTest::qWait(20);
    QVERIFY(!menu->isVisible());
    for (int click = 0; click < 2; ++click) {
        emit icon->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
    }
    // Shift+F10 in the About box opens it too.
    app->OnCommand(ID_APP_ABOUT);
    QTest::keyClick(app->MainDialog(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(icon->contextMenu() == nullptr);
}

void TrayTest::aboutBoxShowsVersionAndMemory() {
    CTrayMainDlg* about = app->MainDialog();
    QVERIFY(!about->isVisible());
    app->OnCommand(ID_APP_ABOUT);
    QVERIFY(about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("About Kestrova!"));
    QCOMPARE(about->findChild<QLabel*>(QString::number(IDC_ABOUT_VERSION))->text(),
             QStringLiteral("Kestrova! Version 1.10 build 67"));
    const quint64 kb = quint64(sysconf(_SC_PHYS_PAGES)) * quint64(sysconf(_SC_PAGESIZE)) / 1024;
    QCOMPARE(about->findChild<QLabel*>(QString::number(IDC_ABOUT_MEMORY))->text(),
             QStringLiteral("%1 KB").arg(kb));
    about->findChild<QPushButton*>(QString::number(IDC_ABOUT_OK))->click();
    QVERIFY(!about->isVisible());
    // Escape only hides it; the program keeps running.
    app->OnCommand(ID_APP_ABOUT);
    QTest::keyClick(about, Qt::Key_Escape);
    QVERIFY(!about->isVisible());
    QVERIFY(app->MainDialog() && app->Engine());
}

void TrayTest::toolTipIsCutTo63() {
    QCOMPARE(CTrayMainDlg::TrayToolTip(QString(64, 'v')), QString(63, 'v'));
    QCOMPARE(CTrayMainDlg::TrayToolTip(QStringLiteral("short")), QStringLiteral("short"));
    QCOMPARE(app->MainDialog()->TrayIcon()->toolTip(), LoadString(IDS_VERSION_LINE));
}

void TrayTest::exitIsRefusedWhileTheOptionsSheetIsOpen() {
    QWidget sheet;
    app->optionsSheet = &sheet;
    app->OnCommand(ID_APP_EXIT);
    QCOMPARE(messages->shown,
             QStringList{QStringLiteral("Cannot quit yet. Please close Setup Window first.")});
    QVERIFY(app->Engine() && app->MainDialog());
    app->optionsSheet = nullptr;
    app->OnCommand(ID_APP_EXIT);
    QVERIFY(!app->Engine());
    QVERIFY(!app->MainDialog());
}

QTEST_MAIN(TrayTest)
#include "tst_tray.moc"
