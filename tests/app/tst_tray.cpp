#include "app/talkapp.h"
#include "app/traymaindlg.h"
#include "app/traymenuwnd.h"
#include "app/widgetmessagebox.h"
#include "app/widgetui.h"
#include "dialogs/addressfetchdlg.h"
#include "res/resource.h"
#include "res/strings.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"
#include "widgets/icons.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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
    void messageBoxBelongsToTheWindowItConcerns();
    void messageBoxShowsItsKindAndPlainText_data();
    void messageBoxShowsItsKindAndPlainText();
    void windowsCarryTheIconAndFixedOnesHaveNoMinMax();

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
    // The tray's own program: a notification area exists (without one, About raises the
    // window that stands in for it).
    app->trayAvailable = [] { return true; };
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
    r.addr.family = 2;
    r.ctl_addr.family = 2;
    r.ctl_addr.port = client.Port();
    r.ctl_addr.address = client.Address().toIPv4Address();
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
    QTRY_COMPARE(app->Engine()->RequestMode(), RequestMode::NotHere);
    menu->Menu()->hide();
    app->OpenTrayMenu();
    QVERIFY(menu->Action(ID_REQUEST_NOT_HERE)->isChecked());
    QVERIFY(!menu->Action(ID_REQUEST_ENABLE)->isChecked());
    QCOMPARE(AnnounceAnswer("alice"), int(NOT_HERE));

    menu->Action(ID_REQUEST_REFUSE_ALL)->trigger();
    QTRY_COMPARE(app->Engine()->RequestMode(), RequestMode::RefuseAll);
    QCOMPARE(AnnounceAnswer("alice"), int(PERMISSION_DENIED));

    menu->Action(ID_REQUEST_ENABLE)->trigger();
    QTRY_COMPARE(app->Engine()->RequestMode(), RequestMode::Enabled);
    QCOMPARE(AnnounceAnswer("alice"), -1); // rings: no reply from the daemon
}

void TrayTest::leftClickOpensTheMenuRightClickDoesNot() {
    QSystemTrayIcon* icon = app->MainDialog()->TrayIcon();
    QMenu* menu = app->MenuWindow()->Menu();
    // The icon's signal is emitted by hand, so no tray host is needed and only the handler behind
    // the signal is tested.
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
    // With a context menu set, Qt would open it on a right click by itself, whatever the handler
    // of activated decides.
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
    // Worked out in 64 bits because the product can pass 32: 2097152 pages of 4096 bytes are
    // 8589934592 bytes, shown as 8388608 KB.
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
    // A plain widget is enough to count as an open sheet. It is local to the test, so the pointer
    // is cleared again below, which also lets the second exit go through.
    app->optionsSheet = &sheet;
    app->OnCommand(ID_APP_EXIT);
    QCOMPARE(messages->shown,
             QStringList{QStringLiteral("Cannot quit yet. Please close Setup Window first.")});
    // The refusal concerns the sheet, and shows above it.
    QCOMPARE(messages->owners.front().data(), static_cast<QObject*>(&sheet));
    QVERIFY(app->Engine() && app->MainDialog());
    app->optionsSheet = nullptr;
    app->OnCommand(ID_APP_EXIT);
    QVERIFY(!app->Engine());
    QVERIFY(!app->MainDialog());
}

namespace {

// QIcon has no comparison, so icons are drawn at one size and in one format and compared pixel by
// pixel.
QImage Picture(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// CustomizeWindowHint turns off the default title buttons, so the close button must be asked for
// by its own flag.
bool HasNoMinMax(const QWidget* window) {
    const Qt::WindowFlags flags = window->windowFlags();
    return (flags & Qt::CustomizeWindowHint) && (flags & Qt::WindowCloseButtonHint) &&
           !(flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::WindowMaximizeButtonHint);
}

} // namespace

void TrayTest::messageBoxBelongsToTheWindowItConcerns() {
    // An earlier test's shutdown asked the event loops to end (QCoreApplication::exit); a run
    // of the application's loop clears that.
    app.reset();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    WidgetMessageBox real;
    InstallMessageBoxService(&real);
    // A window that stays on top, as the ringing dialog does.
    QDialog owner(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    owner.setGeometry(120, 90, 500, 360);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    {
        const MessageOwnerScope scope(&owner);
        ShowMessage(MessageKind::Information,
                    QStringLiteral("The selected group is no longer available!"));
    }
    // The box is up and the code that raised it has gone on.
    QMessageBox* box = real.Current();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), box);
    QCOMPARE(box->parentWidget(), &owner);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->windowTitle(), QStringLiteral("Kestrova!"));
    QCOMPARE(box->text(), QStringLiteral("The selected group is no longer available!"));
    // Above it, centred on it.
    QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
    const QPoint offset = box->frameGeometry().center() - owner.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 4,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    QCOMPARE(Picture(box->windowIcon()), Picture(ApplicationIcon()));
    QVERIFY(HasNoMinMax(box));
    // A second message waits for the first to be read.
    {
        const MessageOwnerScope scope(&owner);
        ShowMessage(MessageKind::Error, QStringLiteral("second"));
    }
    QCOMPARE(real.Current(), box);
    const QPointer<QMessageBox> first(box);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(first.isNull());
    QVERIFY(real.Current());
    QCOMPARE(real.Current()->text(), QStringLiteral("second"));
    QCOMPARE(real.Current()->parentWidget(), &owner);
    real.Current()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!real.Busy());

    // Outside any scope, and with no window of the program in front: a box of its own, modal
    // to the whole program.
    owner.hide();
    ShowMessage(MessageKind::Information, QStringLiteral("alone"));
    box = real.Current();
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), nullptr);
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QTRY_COMPARE(QApplication::activeModalWidget(), box);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!real.Busy());
    InstallMessageBoxService(messages.get());
}

void TrayTest::messageBoxShowsItsKindAndPlainText_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::newRow("information") << int(MessageKind::Information) << int(QMessageBox::Information)
                                 << QStringLiteral("Cannot quit yet. Please close Setup Window "
                                                   "first.");
    QTest::newRow("warning") << int(MessageKind::Warning) << int(QMessageBox::Warning)
                             << LoadString(IDS_SOME_PORTS_FAILED);
    // What a server put into a redirect: shown as it stands, never as a headline.
    QTest::newRow("error with tags from a server")
        << int(MessageKind::Error) << int(QMessageBox::Critical)
        << QStringLiteral("The Server reported that the given page has moved to "
                          "<h1><font color=red>PASSWORD EXPIRED</font></h1>, which is not an "
                          "http:// address; it was not followed.");
}

namespace {

// A style whose dialog buttons carry icons, as several desktop styles do.
class IconButtonStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

void TrayTest::messageBoxShowsItsKindAndPlainText() {
    QFETCH(int, kind);
    QFETCH(int, icon);
    QFETCH(QString, text);
    const QString styleName = QApplication::style()->name();
    QApplication::setStyle(new IconButtonStyle(QStyleFactory::create(styleName)));
    struct RestoreStyle {
        QString name;
        ~RestoreStyle() { QApplication::setStyle(QStyleFactory::create(name)); }
    } restore{styleName};
    WidgetMessageBox real;
    InstallMessageBoxService(&real);
    ShowMessage(MessageKind(kind), text);
    QMessageBox* box = real.Current();
    QVERIFY(box);
    QCOMPARE(int(box->icon()), icon);
    QVERIFY(!box->iconPixmap().isNull());
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // The label shows the characters themselves: the tags are text, not markup.
    QLabel* label = nullptr;
    for (QLabel* candidate : box->findChildren<QLabel*>()) {
        if (candidate->text() == text)
            label = candidate;
    }
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // One OK button, without the generic icon the style would give it.
    QCOMPARE(box->buttons().size(), 1);
    QVERIFY(box->button(QMessageBox::Ok));
    QVERIFY(box->button(QMessageBox::Ok)->icon().isNull());
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!real.Busy());
    InstallMessageBoxService(messages.get());
}

void TrayTest::windowsCarryTheIconAndFixedOnesHaveNoMinMax() {
    const QImage picture = Picture(ApplicationIcon());
    QCOMPARE(Picture(QApplication::windowIcon()), picture);
    app->OnCommand(ID_NEW_TALK_SESSION);
    QWidget* newConversation = app->Ui()->NewConversationDialog();
    QTRY_VERIFY(newConversation);
    QCOMPARE(Picture(newConversation->windowIcon()), picture);
    app->OnCommand(ID_OPTIONS);
    QVERIFY(app->optionsSheet);
    QCOMPARE(Picture(app->optionsSheet->windowIcon()), picture);
    app->optionsSheet->close();

    // The fixed-size ones: the About box and Download Status.
    CTrayMainDlg* about = app->MainDialog();
    QCOMPARE(Picture(about->windowIcon()), picture);
    QVERIFY(HasNoMinMax(about));
    // Only constructed, not shown: the icon and the flags have to be in place before the dialog
    // opens.
    CAddressFetchDlg fetch("http://127.0.0.1/page.txt", 80);
    QCOMPARE(Picture(fetch.windowIcon()), picture);
    QVERIFY(HasNoMinMax(&fetch));
}

QTEST_MAIN(TrayTest)
#include "tst_tray.moc"
