#include "optionsfixture.h"
#include "recordingdialogs.h"

#include "app/talkapp.h"
#include "conversation/mainframe.h"
#include "options/autostartentry.h"
#include "options/setuphistory.h"
#include "options/setuppropertysheet.h"
#include "options/setupserverproperty.h"
#include "options/setupspeeddialproperty.h"
#include "options/setupuserproperty.h"
#include "options/setupwebdialproperty.h"
#include "res/resource.h"
#include "settings/entrylist.h"
#include "settings/profile.h"
#include "settings/settingsstore.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"
#include "widgets/speeddialtree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The Options command of a running program: the sheet's single instance, its guard on the
// exit command, and the way its values reach Settings and the settings file.
class OptionsCommandTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sheetOpensCentredOnTheFirstOfFivePages();
    void secondOptionsCommandRaisesTheSameSheet();
    void exitIsRefusedWhileTheSheetIsOpenAndAllowedAfter();
    void youPageStartsFromSettingsAndOkSavesIt();
    void setNameIsStoredWithoutBlanks_data();
    void setNameIsStoredWithoutBlanks();
    void remotePartyPageStartsFromSettingsAndOkSavesIt();
    void speedDialPageStoresItsTreeOnOk();
    void historyPageRebuildsTheHistoryOnOk();
    void webDialPageStartsFromSettingsAndOkSavesIt();
    void closingWithoutOkChangesNothing_data();
    void closingWithoutOkChangesNothing();
    void unshownListPagesLeaveTheirListsAlone_data();
    void unshownListPagesLeaveTheirListsAlone();
    void okGivesOpenConversationsTheNewFont();
    void shutdownDiscardsTheOpenSheet();
    void startAtLoginWritesAndRemovesTheAutostartEntry();
    void autostartExecIsQuoted_data();
    void autostartExecIsQuoted();
    void autostartIconResolvesForTheWriter_data();
    void autostartIconResolvesForTheWriter();

private:
    SetupPropertySheet* Open();
    void Ok(SetupPropertySheet* sheet);
    void Show(SetupPropertySheet* sheet, int tab);
    Settings Saved() const;
    bool SavedFileExists() const { return QFile::exists(Profile::DefaultPath()); }

    std::unique_ptr<QTemporaryDir> runtimeDir, configDir;
    TalkEndpoint endpoint;
    std::unique_ptr<RecordingMessageBox> messages;
    RecordingDialogs dialogs;
    RecordingSound sound;
    std::unique_ptr<CTalkApp> app;
};

void OptionsCommandTest::init() {
    runtimeDir = std::make_unique<QTemporaryDir>();
    configDir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir->path().toLocal8Bit());
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    messages = std::make_unique<RecordingMessageBox>();
    dialogs = RecordingDialogs();
    sound = RecordingSound();
    app = std::make_unique<CTalkApp>(endpoint);
    QCOMPARE(app->InitInstance(QByteArray()), CTalkApp::StartResult::Running);
    app->identity.loginName = QStringLiteral("alice");
    app->identity.readHostName = [] { return std::optional<QByteArray>("kestrova-host"); };
    app->identity.lookUpHost = [](const QByteArray&) {
        return std::optional<QByteArray>(QByteArray("\xc0\x00\x02\x07", 4)); // 192.0.2.7
    };
    app->optionsDialogs = &dialogs;
    app->optionsSound = &sound;
    QVERIFY(!SavedFileExists());
}

void OptionsCommandTest::cleanup() {
    app.reset();
    messages.reset();
}

SetupPropertySheet* OptionsCommandTest::Open() {
    app->OnCommand(ID_OPTIONS);
    SetupPropertySheet* sheet = app->OptionsSheet();
    if (sheet)
        QCoreApplication::processEvents();
    return sheet;
}

void OptionsCommandTest::Ok(SetupPropertySheet* sheet) {
    Click(Control<QPushButton>(sheet, IDC_DIALOG_OK));
}

void OptionsCommandTest::Show(SetupPropertySheet* sheet, int tab) {
    sheet->Tabs()->setCurrentIndex(tab);
    QCoreApplication::processEvents();
}

Settings OptionsCommandTest::Saved() const {
    Settings saved;
    LoadSettings(saved);
    return saved;
}

void OptionsCommandTest::sheetOpensCentredOnTheFirstOfFivePages() {
    SetupPropertySheet* sheet = Open();
    QVERIFY(sheet);
    QCOMPARE(app->optionsSheet, static_cast<QWidget*>(sheet));
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowTitle(), QStringLiteral("Settings for Kestrova!"));
    // It blocks no other window: the tray and the conversations stay usable.
    QCOMPARE(sheet->windowModality(), Qt::NonModal);
    QVERIFY(!sheet->parentWidget());

    QTabWidget* tabs = sheet->Tabs();
    const QStringList captions{QStringLiteral("You"), QStringLiteral("Remote Party"),
                               QStringLiteral("Speed Dial"), QStringLiteral("History"),
                               QStringLiteral("Web Dial")};
    const QStringList templates{"136", "135", "137", "140", "148"};
    QCOMPARE(tabs->count(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(tabs->tabText(i), captions[i]);
        QCOMPARE(tabs->widget(i)->objectName(), templates[i]);
    }
    QCOMPARE(tabs->currentIndex(), 0);
    // Only the first page has been opened.
    QVERIFY(sheet->UserPage()->IsOpened());
    QVERIFY(!sheet->HistoryPage()->IsOpened());

    auto* apply = Control<QPushButton>(sheet, IDC_SETUP_APPLY);
    QVERIFY(apply && !apply->isEnabled());
    QVERIFY(Control<QPushButton>(sheet, IDC_DIALOG_OK)->isEnabled());
    QVERIFY(Control<QPushButton>(sheet, IDC_DIALOG_CANCEL)->isEnabled());

    const QRect screen = sheet->screen()->geometry();
    const QRect frame = sheet->frameGeometry();
    QCOMPARE(frame.left(), screen.left() + (screen.width() - frame.width()) / 2);
    QCOMPARE(frame.top(), screen.top() + (screen.height() - frame.height()) / 2);
}

void OptionsCommandTest::secondOptionsCommandRaisesTheSameSheet() {
    SetupPropertySheet* sheet = Open();
    QVERIFY(sheet);
    Show(sheet, 3);
    sheet->showMinimized();
    QCoreApplication::processEvents();
    app->OnCommand(ID_OPTIONS);
    QCOMPARE(app->OptionsSheet(), sheet);
    QVERIFY(sheet->isVisible());
    QVERIFY(!(sheet->windowState() & Qt::WindowMinimized));
    // The same sheet, with what was done in it: still on the History page.
    QCOMPARE(sheet->Tabs()->currentIndex(), 3);
    int sheets = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        sheets += qobject_cast<SetupPropertySheet*>(top) != nullptr;
    QCOMPARE(sheets, 1);
}

void OptionsCommandTest::exitIsRefusedWhileTheSheetIsOpenAndAllowedAfter() {
    app->settings.defaultuser = QStringLiteral("dave");
    SetupPropertySheet* sheet = Open();
    QVERIFY(sheet);
    app->OnCommand(ID_APP_EXIT);
    QCOMPARE(messages->shown,
             QStringList{QStringLiteral("Cannot quit yet. Please close Setup Window first.")});
    QVERIFY(app->Engine() && app->MainDialog());
    QVERIFY(sheet->isVisible());
    QVERIFY(!SavedFileExists());

    Click(Control<QPushButton>(sheet, IDC_DIALOG_CANCEL));
    QVERIFY(!app->optionsSheet);
    QVERIFY(!app->OptionsSheet());
    app->OnCommand(ID_APP_EXIT);
    QCOMPARE(messages->shown.size(), 1);
    QVERIFY(!app->Engine());
    QVERIFY(!app->MainDialog());
    // The exit saved the settings.
    QVERIFY(SavedFileExists());
    QCOMPARE(Saved().defaultuser, QStringLiteral("dave"));
    // The closed sheet goes away.
    QPointer<QObject> gone(sheet);
    QTRY_VERIFY(gone.isNull());
}

void OptionsCommandTest::youPageStartsFromSettingsAndOkSavesIt() {
    Settings& s = app->settings;
    s.defaultuser = QStringLiteral("bob");
    s.allow_any_username = false;
    s.allow_both_username = true;
    s.UserFont = TestFont("Courier", 14);
    s.UserForeGroundColor = RGB(1, 2, 3);
    s.UserBackGroundColor = RGB(250, 240, 230);
    SetupPropertySheet* sheet = Open();
    QWidget* page = sheet->UserPage();

    QCOMPARE(Control<QPlainTextEdit>(page, IDC_SETUP_USER_EXPLANATION)->toPlainText(),
             QStringLiteral("Others can reach you at the following \"user@address\": "
                            "alice@192.0.2.7\nor the following set name:"));
    QVERIFY(Control<QPlainTextEdit>(page, IDC_SETUP_USER_EXPLANATION)->isReadOnly());
    auto* name = Control<QLineEdit>(page, IDC_SETUP_USER_SET_NAME);
    QCOMPARE(name->text(), QStringLiteral("bob"));
    QCOMPARE(Control<QLabel>(page, IDC_SETUP_USER_ADDRESS)->text(), QStringLiteral("@192.0.2.7"));
    auto* both = Control<QCheckBox>(page, IDC_SETUP_USER_ALLOW_BOTH);
    auto* any = Control<QCheckBox>(page, IDC_SETUP_USER_ALLOW_ANY);
    QVERIFY(both->isVisible() && both->isChecked());
    QVERIFY(!any->isChecked());
    auto* codePage = Control<QComboBox>(page, IDC_SETUP_USER_TEXT_CODEPAGE);
    QCOMPARE(codePage->count(), 2);
    QCOMPARE(codePage->itemText(0), QStringLiteral("UTF-8"));
    QCOMPARE(codePage->itemText(1), QStringLiteral("Western (Windows-1252)"));
    QCOMPARE(codePage->currentText(), QStringLiteral("UTF-8"));
    bool labelled = false;
    for (QLabel* label : page->findChildren<QLabel*>())
        labelled = labelled || (label->text() == QStringLiteral("Send &text as") &&
                                label->buddy() == codePage && label->isVisible());
    QVERIFY(labelled);

    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("carolinelongname"));
    QCOMPARE(name->text(), QStringLiteral("carolinelon")); // eleven characters at most
    Click(both);
    Click(any);
    codePage->setCurrentIndex(1);
    dialogs.fontAnswer =
        CommonDialogs::FontChoice{TestFont("DejaVu Sans", 17, 700), RGB(0, 0, 128)};
    Click(Control<QPushButton>(page, IDC_SETUP_FONT));
    dialogs.colorAnswer = RGB(200, 220, 240);
    Click(Control<QPushButton>(page, IDC_SETUP_BACKGROUND));
    QCOMPARE(dialogs.fontRequests.size(), 1);
    QVERIFY(dialogs.fontRequests[0].initialFont);
    QVERIFY(SameFont(*dialogs.fontRequests[0].initialFont, TestFont("Courier", 14)));
    QCOMPARE(dialogs.fontRequests[0].color, RGB(1, 2, 3));
    QCOMPARE(dialogs.colorRequests, QList<COLORREF>{RGB(250, 240, 230)});
    // Nothing reaches Settings before OK.
    QCOMPARE(s.defaultuser, QStringLiteral("bob"));
    QCOMPARE(s.UserForeGroundColor, RGB(1, 2, 3));

    Ok(sheet);
    QVERIFY(!app->optionsSheet);
    for (const Settings& check : {app->settings, Saved()}) {
        QCOMPARE(check.defaultuser, QStringLiteral("carolinelon"));
        QVERIFY(!check.allow_both_username);
        QVERIFY(check.allow_any_username);
        QCOMPARE(int(check.text_codepage), int(TextCodePage::Western));
        QVERIFY(SameFont(check.UserFont, TestFont("DejaVu Sans", 17, 700)));
        QCOMPARE(check.UserForeGroundColor, RGB(0, 0, 128));
        QCOMPARE(check.UserBackGroundColor, RGB(200, 220, 240));
    }
}

void OptionsCommandTest::setNameIsStoredWithoutBlanks_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blanks around") << QStringLiteral("  carol  ") << QStringLiteral("carol");
    QTest::newRow("blanks only") << QStringLiteral("     ") << QString();
    QTest::newRow("tab before") << QStringLiteral("\tbob") << QStringLiteral("bob");
    QTest::newRow("blank inside") << QStringLiteral(" a b ") << QStringLiteral("a b");
    QTest::newRow("empty") << QString() << QString();
}

void OptionsCommandTest::setNameIsStoredWithoutBlanks() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    app->settings.defaultuser = QStringLiteral("old");
    SetupPropertySheet* sheet = Open();
    Control<QLineEdit>(sheet->UserPage(), IDC_SETUP_USER_SET_NAME)->setText(typed);
    Ok(sheet);
    QCOMPARE(app->settings.defaultuser, stored);
    QCOMPARE(Saved().defaultuser, stored);
}

void OptionsCommandTest::remotePartyPageStartsFromSettingsAndOkSavesIt() {
    Settings& s = app->settings;
    s.sound_play = true;
    s.sound_mode = 1;
    s.sound_name = QStringLiteral("/usr/share/sounds/ring.wav");
    s.sound_loop = false;
    s.sound_use_remote = true;
    s.ServerBackGroundColor = RGB(255, 255, 196);
    s.ServerForeGroundColor = RGB(0, 0, 0);
    SetupPropertySheet* sheet = Open();
    Show(sheet, 1);
    QWidget* page = sheet->ServerPage();
    QVERIFY(Control<QCheckBox>(page, IDC_SETUP_SOUND_PLAY)->isChecked());
    QVERIFY(Control<QRadioButton>(page, IDC_SETUP_SOUND_FILE)->isChecked());
    QVERIFY(!Control<QRadioButton>(page, IDC_SETUP_SOUND_BEEP)->isChecked());
    QCOMPARE(Control<QLineEdit>(page, IDC_SETUP_SOUND_PATH)->text(), s.sound_name);
    QVERIFY(!Control<QCheckBox>(page, IDC_SETUP_SOUND_LOOP)->isChecked());
    QVERIFY(Control<QCheckBox>(page, IDC_SETUP_USE_REMOTE_FONT)->isChecked());

    dialogs.fileAnswer = QStringLiteral("/home/alice/chime.wav");
    Click(Control<QPushButton>(page, IDC_SETUP_SOUND_CHOOSE));
    Click(Control<QCheckBox>(page, IDC_SETUP_SOUND_LOOP));
    Click(Control<QCheckBox>(page, IDC_SETUP_USE_REMOTE_FONT));
    dialogs.fontAnswer = CommonDialogs::FontChoice{TestFont("Serif", 20), RGB(128, 0, 0)};
    Click(Control<QPushButton>(page, IDC_SETUP_FONT));
    dialogs.colorAnswer = RGB(10, 20, 30);
    Click(Control<QPushButton>(page, IDC_SETUP_BACKGROUND));
    // The remote page's font dialog starts from its own values: no font chosen yet.
    QCOMPARE(dialogs.fontRequests.size(), 1);
    QVERIFY(!dialogs.fontRequests[0].initialFont);
    QCOMPARE(dialogs.fontRequests[0].color, RGB(0, 0, 0));
    QCOMPARE(dialogs.owners.front(), static_cast<QWidget*>(sheet));
    Ok(sheet);
    for (const Settings& check : {app->settings, Saved()}) {
        QVERIFY(check.sound_play);
        QCOMPARE(check.sound_mode, 1u);
        QCOMPARE(check.sound_name, QStringLiteral("/home/alice/chime.wav"));
        QVERIFY(check.sound_loop);
        QVERIFY(!check.sound_use_remote);
        QVERIFY(SameFont(check.ServerFont, TestFont("Serif", 20)));
        QCOMPARE(check.ServerForeGroundColor, RGB(128, 0, 0));
        QCOMPARE(check.ServerBackGroundColor, RGB(10, 20, 30));
    }

    // And back: the beep, no sound at all.
    sheet = Open();
    Show(sheet, 1);
    page = sheet->ServerPage();
    Click(Control<QRadioButton>(page, IDC_SETUP_SOUND_BEEP));
    Click(Control<QCheckBox>(page, IDC_SETUP_SOUND_PLAY));
    Ok(sheet);
    QVERIFY(!Saved().sound_play);
    QCOMPARE(Saved().sound_mode, 0u);
    QCOMPARE(Saved().sound_name, QStringLiteral("/home/alice/chime.wav"));
}

void OptionsCommandTest::speedDialPageStoresItsTreeOnOk() {
    app->settings.speedDialGroups = {
        {QStringLiteral("team"), JoinEntries({QStringLiteral("a@h"), QStringLiteral("b;c@h")})},
        {QStringLiteral("solo"), JoinEntries({QStringLiteral("x\\y@h")})},
    };
    SetupPropertySheet* sheet = Open();
    Show(sheet, 2);
    CSpeedDialTree* tree = sheet->SpeedDialPage()->Tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(CSpeedDialTree::MembersOf(tree->topLevelItem(0)),
             (QStringList{QStringLiteral("a@h"), QStringLiteral("b;c@h")}));
    // The only member of "solo" goes, and the group with it; "a@h" goes from "team".
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    Click(Control<QPushButton>(sheet->SpeedDialPage(), IDC_SETUP_DELETE));
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    Click(Control<QPushButton>(sheet->SpeedDialPage(), IDC_SETUP_DELETE));
    QCOMPARE(app->settings.speedDialGroups.size(), 2); // not before OK
    Ok(sheet);
    for (const Settings& check : {app->settings, Saved()}) {
        QCOMPARE(check.speedDialGroups.size(), 1);
        QCOMPARE(check.speedDialGroups[0].name, QStringLiteral("team"));
        QCOMPARE(SplitEntries(check.speedDialGroups[0].members), QStringList{"b;c@h"});
    }
}

void OptionsCommandTest::historyPageRebuildsTheHistoryOnOk() {
    app->settings.SessionList = JoinEntries({"x@h", "y@h", "z@h"});
    SetupPropertySheet* sheet = Open();
    Show(sheet, 3);
    QListWidget* list = sheet->HistoryPage()->List();
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QStringLiteral("z@h"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("x@h"));
    list->item(1)->setSelected(true); // y
    Click(Control<QPushButton>(sheet->HistoryPage(), IDC_SETUP_DELETE));
    Ok(sheet);
    QCOMPARE(app->settings.SessionList, JoinEntries({"x@h", "z@h"}));
    QCOMPARE(Saved().SessionList, JoinEntries({"x@h", "z@h"}));
}

void OptionsCommandTest::webDialPageStartsFromSettingsAndOkSavesIt() {
    Settings& s = app->settings;
    s.webdial_addr = QStringLiteral("ftp.example.net");
    s.webdial_name = QStringLiteral("alice");
    s.webdial_pass = QStringLiteral("old-secret");
    s.webdial_pass_ask = false;
    s.webdial_path = QStringLiteral("public_html");
    s.webdial_file = QStringLiteral("talk.html");
    s.webdial_startup = true;
    SetupPropertySheet* sheet = Open();
    Show(sheet, 4);
    QWidget* page = sheet->WebDialPage();
    auto* pass = Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_PASS);
    QCOMPARE(Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_ADDR)->text(), s.webdial_addr);
    QCOMPARE(Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_NAME)->text(), s.webdial_name);
    QCOMPARE(Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_PATH)->text(), s.webdial_path);
    QCOMPARE(Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_FILE)->text(), s.webdial_file);
    QCOMPARE(pass->text(), s.webdial_pass);
    // Masked on screen, and not to be copied out.
    QCOMPARE(pass->echoMode(), QLineEdit::Password);
    QVERIFY(pass->displayText() != s.webdial_pass);
    QVERIFY(pass->isEnabled());
    QVERIFY(!Control<QCheckBox>(page, IDC_SETUP_WEBDIAL_PASS_ASK)->isChecked());
    QVERIFY(Control<QCheckBox>(page, IDC_SETUP_WEBDIAL_STARTUP)->isChecked());

    Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_ADDR)->setText(QStringLiteral("ftp.example.org"));
    Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_FILE)->setText(QStringLiteral("me.txt"));
    Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_PATH)->setText(QStringLiteral("www/talk"));
    Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_NAME)->setText(QStringLiteral("al"));
    pass->setText(QStringLiteral("n3w-s3cr3t"));
    Click(Control<QCheckBox>(page, IDC_SETUP_WEBDIAL_STARTUP));
    Ok(sheet);
    QVERIFY(messages->shown.isEmpty());
    for (const Settings& check : {app->settings, Saved()}) {
        QCOMPARE(check.webdial_addr, QStringLiteral("ftp.example.org"));
        QCOMPARE(check.webdial_file, QStringLiteral("me.txt"));
        QCOMPARE(check.webdial_path, QStringLiteral("www/talk"));
        QCOMPARE(check.webdial_name, QStringLiteral("al"));
        QCOMPARE(check.webdial_pass, QStringLiteral("n3w-s3cr3t"));
        QVERIFY(!check.webdial_pass_ask);
        QVERIFY(!check.webdial_startup);
    }
    // The store keeps the password protected, never as text.
    QFile file(Profile::DefaultPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("n3w-s3cr3t"));

    // Every field emptied: stored empty, and no message.
    sheet = Open();
    Show(sheet, 4);
    for (int id : {IDC_SETUP_WEBDIAL_ADDR, IDC_SETUP_WEBDIAL_NAME, IDC_SETUP_WEBDIAL_PASS,
                   IDC_SETUP_WEBDIAL_PATH, IDC_SETUP_WEBDIAL_FILE})
        Control<QLineEdit>(sheet->WebDialPage(), id)->clear();
    Ok(sheet);
    QVERIFY(messages->shown.isEmpty());
    const Settings empty = Saved();
    QVERIFY(empty.webdial_addr.isEmpty() && empty.webdial_file.isEmpty() &&
            empty.webdial_path.isEmpty() && empty.webdial_name.isEmpty() &&
            empty.webdial_pass.isEmpty());
}

void OptionsCommandTest::closingWithoutOkChangesNothing_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
}

void OptionsCommandTest::closingWithoutOkChangesNothing() {
    QFETCH(int, how);
    Settings& s = app->settings;
    s.defaultuser = QStringLiteral("bob");
    s.SessionList = JoinEntries({"x@h", "y@h"});
    s.speedDialGroups = {{QStringLiteral("team"), JoinEntries({"a@h"})}};
    s.webdial_addr = QStringLiteral("ftp.example.net");
    const QString before = SettingsText(s);

    SetupPropertySheet* sheet = Open();
    Control<QLineEdit>(sheet->UserPage(), IDC_SETUP_USER_SET_NAME)->setText("carol");
    dialogs.fontAnswer = CommonDialogs::FontChoice{TestFont("Serif", 20), RGB(128, 0, 0)};
    dialogs.colorAnswer = RGB(10, 20, 30);
    Click(Control<QPushButton>(sheet->UserPage(), IDC_SETUP_FONT));
    Click(Control<QPushButton>(sheet->UserPage(), IDC_SETUP_BACKGROUND));
    Show(sheet, 1);
    Click(Control<QCheckBox>(sheet->ServerPage(), IDC_SETUP_SOUND_PLAY));
    Click(Control<QPushButton>(sheet->ServerPage(), IDC_SETUP_BACKGROUND));
    Show(sheet, 2);
    CSpeedDialTree* tree = sheet->SpeedDialPage()->Tree();
    tree->setCurrentItem(tree->topLevelItem(0));
    sheet->SpeedDialPage()->Tree()->DeleteSelected();
    Show(sheet, 3);
    sheet->HistoryPage()->List()->selectAll();
    sheet->HistoryPage()->OnDelete();
    QCOMPARE(sheet->HistoryPage()->List()->count(), 0);
    Show(sheet, 4);
    Control<QLineEdit>(sheet->WebDialPage(), IDC_SETUP_WEBDIAL_ADDR)->setText("elsewhere");

    const QPointer<SetupPropertySheet> guard(sheet);
    if (how == 0)
        Click(Control<QPushButton>(sheet, IDC_DIALOG_CANCEL));
    else if (how == 1)
        QTest::keyClick(sheet, Qt::Key_Escape);
    else
        sheet->close();
    QVERIFY(!app->optionsSheet);
    QCOMPARE(SettingsText(s), before);
    QVERIFY(!SavedFileExists());
    QTRY_VERIFY(guard.isNull());
    // A new sheet starts from the unchanged settings.
    sheet = Open();
    QCOMPARE(Control<QLineEdit>(sheet->UserPage(), IDC_SETUP_USER_SET_NAME)->text(),
             QStringLiteral("bob"));
}

void OptionsCommandTest::unshownListPagesLeaveTheirListsAlone_data() {
    QTest::addColumn<bool>("showLists");
    QTest::newRow("pages not shown") << false;
    QTest::newRow("pages shown") << true;
}

void OptionsCommandTest::unshownListPagesLeaveTheirListsAlone() {
    QFETCH(bool, showLists);
    Settings& s = app->settings;
    s.SessionList = JoinEntries({"x@h", "X@h"}); // two that differ in case only
    s.speedDialGroups = {{QStringLiteral("team"), JoinEntries({"a@h"})}};
    SetupPropertySheet* sheet = Open();
    if (showLists) {
        Show(sheet, 2);
        Show(sheet, 3);
    }
    // A call dialog adds to the history while the sheet is open.
    AddHistoryEntry(s, QStringLiteral("new@h"));
    Ok(sheet);
    if (showLists) {
        // The list as the page showed it (oldest at the top); of the two case variants the
        // one nearer the top stays.
        QCOMPARE(s.SessionList, JoinEntries({"X@h"}));
    } else {
        QCOMPARE(s.SessionList, JoinEntries({"new@h", "x@h", "X@h"}));
    }
    QCOMPARE(Saved().SessionList, s.SessionList);
    QCOMPARE(s.speedDialGroups.size(), 1);
}

void OptionsCommandTest::okGivesOpenConversationsTheNewFont() {
    CSession* session = app->Engine()->Sessions().ProcessAddressText("bob@127.0.0.1", nullptr, 0);
    QVERIFY(session);
    auto* frame = dynamic_cast<CMainFrame*>(session->Frame());
    QVERIFY(frame);
    auto* localPane = dynamic_cast<QWidget*>(frame->LocalPane());
    QVERIFY(localPane);
    // The text control of the pane (control id 109).
    auto* edit = localPane->findChild<QWidget*>(QStringLiteral("109"));
    QVERIFY(edit);
    QVERIFY(edit->font().pixelSize() != 23);

    // Cancel leaves the conversation's font alone.
    dialogs.fontAnswer = CommonDialogs::FontChoice{TestFont("DejaVu Sans", 23), RGB(0, 0, 0)};
    SetupPropertySheet* sheet = Open();
    Click(Control<QPushButton>(sheet->UserPage(), IDC_SETUP_FONT));
    Click(Control<QPushButton>(sheet, IDC_DIALOG_CANCEL));
    QVERIFY(edit->font().pixelSize() != 23);

    sheet = Open();
    Click(Control<QPushButton>(sheet->UserPage(), IDC_SETUP_FONT));
    Ok(sheet);
    QCOMPARE(edit->font().pixelSize(), 23);
}

void OptionsCommandTest::shutdownDiscardsTheOpenSheet() {
    // The end of the desktop session or a termination signal is never refused; the sheet's
    // edits are dropped, the settings in memory saved.
    app->settings.defaultuser = QStringLiteral("bob");
    SetupPropertySheet* sheet = Open();
    Control<QLineEdit>(sheet->UserPage(), IDC_SETUP_USER_SET_NAME)->setText("carol");
    const QPointer<SetupPropertySheet> guard(sheet);
    app->Shutdown();
    QVERIFY(!app->Engine());
    QVERIFY(!app->optionsSheet);
    QVERIFY(!app->OptionsSheet());
    QVERIFY(!guard || !guard->isVisible());
    QCOMPARE(Saved().defaultuser, QStringLiteral("bob"));
    QTRY_VERIFY(guard.isNull());
}

void OptionsCommandTest::startAtLoginWritesAndRemovesTheAutostartEntry() {
    const QString entry = configDir->filePath(QStringLiteral("autostart/kestrova.desktop"));
    QCOMPARE(AutostartEntry::Path(), entry);
    auto box = [](SetupPropertySheet* sheet) {
        return sheet->UserPage()->findChild<QCheckBox*>(QStringLiteral("startAtLogin"));
    };

    // Ticked and cancelled: nothing is written.
    SetupPropertySheet* sheet = Open();
    QVERIFY(box(sheet));
    QCOMPARE(box(sheet)->text(), QStringLiteral("Start Kestrova! when I &log in"));
    QVERIFY(!box(sheet)->isChecked());
    box(sheet)->setChecked(true);
    Click(Control<QPushButton>(sheet, IDC_DIALOG_CANCEL));
    QVERIFY(!QFile::exists(entry));

    // Ticked and OK: the entry starts this program.
    sheet = Open();
    box(sheet)->setChecked(true);
    Ok(sheet);
    QVERIFY(QFile::exists(entry));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(text.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + '\n'));
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry});
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray said = validate.readAll();
        QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    }

    // The next sheet shows it ticked; unticked and OK removes it.
    sheet = Open();
    QVERIFY(box(sheet)->isChecked());
    box(sheet)->setChecked(false);
    Ok(sheet);
    QVERIFY(!QFile::exists(entry));
    QVERIFY(messages->shown.isEmpty());

    // An entry the desktop is told to skip shows unticked.
    QVERIFY(AutostartEntry::Set(true, QStringLiteral("/usr/bin/kestrova")));
    QVERIFY(AutostartEntry::IsEnabled());
    QVERIFY(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    QVERIFY(!AutostartEntry::IsEnabled());
}

void OptionsCommandTest::autostartExecIsQuoted_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("exec");
    QTest::newRow("plain") << QStringLiteral("/usr/bin/kestrova")
                           << QByteArray("Exec=/usr/bin/kestrova\n");
    QTest::newRow("blank") << QStringLiteral("/opt/my apps/kestrova")
                           << QByteArray("Exec=\"/opt/my apps/kestrova\"\n");
    QTest::newRow("dollar and percent") << QStringLiteral("/opt/a$b%c/kestrova")
                                        << QByteArray("Exec=\"/opt/a\\\\$b%%c/kestrova\"\n");
}

void OptionsCommandTest::autostartExecIsQuoted() {
    QFETCH(QString, program);
    QFETCH(QByteArray, exec);
    QVERIFY2(AutostartEntry::Contents(program).contains(exec),
             AutostartEntry::Contents(program).constData());
}

void OptionsCommandTest::autostartIconResolvesForTheWriter_data() {
    // Where the program sits, and where icons were put beside it ("" for none).
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("icons");
    QTest::newRow("installed") << QStringLiteral("usr/bin/kestrova")
                               << QStringLiteral("usr/share/icons/hicolor");
    QTest::newRow("build tree") << QStringLiteral("build/src/kestrova")
                                << QStringLiteral("build/packaging/icons/hicolor");
    QTest::newRow("this build's program") << QString() << QString();
}

void OptionsCommandTest::autostartIconResolvesForTheWriter() {
    QFETCH(QString, program);
    QFETCH(QString, icons);
    QTemporaryDir tree;
    QString path = qEnvironmentVariable("KESTROVA_BINARY");
    QVERIFY2(!path.isEmpty(), "KESTROVA_BINARY is not set");
    if (!program.isEmpty()) {
        path = tree.filePath(program);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QString png = tree.filePath(icons + QStringLiteral("/256x256/apps/kestrova.png"));
        QVERIFY(QDir().mkpath(QFileInfo(png).absolutePath()));
        QImage picture(256, 256, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(png));
    }
    const QByteArray contents = AutostartEntry::Contents(path);
    const qsizetype at = contents.indexOf("\nIcon=");
    QVERIFY(at >= 0);
    const QString icon =
        QString::fromUtf8(contents.mid(at + 6, contents.indexOf('\n', at + 1) - at - 6));
    // A file name must load; a theme name must be in the theme beside the program.
    QString file = icon;
    if (!QDir::isAbsolutePath(icon)) {
        file = QFileInfo(path).absolutePath() +
               QStringLiteral("/../share/icons/hicolor/256x256/apps/") + icon +
               QStringLiteral(".png");
    }
    QVERIFY2(!QImage(file).isNull(), qPrintable(icon));
}

QTEST_MAIN(OptionsCommandTest)
#include "tst_optionscommand.moc"
