#include "optionsfixture.h"
#include "recordingdialogs.h"

#include "options/samplebutton.h"
#include "options/setuphistory.h"
#include "options/setuppropertysheet.h"
#include "options/setupserverproperty.h"
#include "options/setupspeeddialproperty.h"
#include "options/setupuserproperty.h"
#include "options/setupwebdialproperty.h"
#include "platform/localidentity.h"
#include "res/resource.h"
#include "res/strings.h"
#include "settings/entrylist.h"
#include "settings/settingsstore.h"
#include "support/recordingmessagebox.h"
#include "widgets/colorref.h"
#include "widgets/fontconversion.h"
#include "widgets/speeddialentrydlg.h"
#include "widgets/speeddialtree.h"
#include "widgets/widgetcommondialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDialog>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include <memory>

Q_DECLARE_METATYPE(QList<int>)

// The pages of a sheet of their own, on a Settings record and an identity that the test
// sets: controls, enabling rules, dialogs, sounds, the sample, the lists, pictures.
class OptionsPagesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void userPageWithoutLoginName();
    void userPageMnemonics_data();
    void userPageMnemonics();
    void toolTips_data();
    void toolTips();
    void remotePartyEnablingRule_data();
    void remotePartyEnablingRule();
    void passwordRule_data();
    void passwordRule();
    void speedDialButtonRule_data();
    void speedDialButtonRule();
    void fontDialogStartsFromThePage_data();
    void fontDialogStartsFromThePage();
    void cancelledDialogsChangeNothing();
    void sampleShowsThePageValues_data();
    void sampleShowsThePageValues();
    void chooseAsksForAnExistingWaveFile_data();
    void chooseAsksForAnExistingWaveFile();
    void testPlaysTheCurrentChoiceOnce_data();
    void testPlaysTheCurrentChoiceOnce();
    void historyShowsOldestFirstAndOkKeepsTheOrder_data();
    void historyShowsOldestFirstAndOkKeepsTheOrder();
    void historyEditKeepsTheEntryNearerTheTop();
    void historyEntryWithSemicolonSurvivesTheStore();
    void modifiedGroupMovesToTheEnd();
    void groupsCreatedThenCancelledLeaveTheList();
    void fileFilterForQt_data();
    void fileFilterForQt();
    void pagesReadWell();
    void fontDialogOffersTheTextColour_data();
    void fontDialogStartsOnTheFontInUse_data();
    void fontDialogStartsOnTheFontInUse();
    void fontDialogOffersTheTextColour();
    void fontDialogRowsKeepItsMargin();

private:
    // A sheet on the test's settings, shown, with the given tab current.
    SetupPropertySheet* Make(int tab = 0);

    Settings settings;
    LocalIdentity identity;
    RecordingDialogs dialogs;
    RecordingSound sound;
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<SetupPropertySheet> sheet;
};

void OptionsPagesTest::init() {
    settings = Settings();
    identity = LocalIdentity();
    identity.loginName = QStringLiteral("alice");
    identity.readHostName = [] { return std::optional<QByteArray>("kestrova-host"); };
    identity.lookUpHost = [](const QByteArray&) {
        return std::optional<QByteArray>(QByteArray("\xc0\x00\x02\x07", 4));
    };
    dialogs = RecordingDialogs();
    sound = RecordingSound();
    messages = std::make_unique<RecordingMessageBox>();
}

void OptionsPagesTest::cleanup() {
    sheet.reset();
    messages.reset();
}

SetupPropertySheet* OptionsPagesTest::Make(int tab) {
    sheet = std::make_unique<SetupPropertySheet>(settings, identity, dialogs, sound);
    sheet->FillPages(settings);
    sheet->show();
    sheet->Tabs()->setCurrentIndex(tab);
    QCoreApplication::processEvents();
    return sheet.get();
}

void OptionsPagesTest::userPageWithoutLoginName() {
    identity.loginName.clear();
    Make(0);
    QWidget* page = sheet->UserPage();
    QCOMPARE(Control<QPlainTextEdit>(page, IDC_SETUP_USER_EXPLANATION)->toPlainText(),
             QStringLiteral("Since you are not logged in with Windows NT or 95 network login, I "
                            "was unable to determine your username.  Others need this in order "
                            "to contact you. Please give an username for yourself:"));
    auto* both = Control<QCheckBox>(page, IDC_SETUP_USER_ALLOW_BOTH);
    QVERIFY(!both->isVisible());
    QVERIFY(!both->isEnabled());
    QVERIFY(Control<QCheckBox>(page, IDC_SETUP_USER_ALLOW_ANY)->isVisible());
    QCOMPARE(Control<QLabel>(page, IDC_SETUP_USER_ADDRESS)->text(), QStringLiteral("@192.0.2.7"));
}

void OptionsPagesTest::userPageMnemonics_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("Send text as") << int(Qt::Key_T) << QString::number(IDC_SETUP_USER_TEXT_CODEPAGE)
                                  << false;
    QTest::newRow("Start Kestrova! when I log in")
        << int(Qt::Key_L) << QStringLiteral("startAtLogin") << true;
    QTest::newRow("Allow any") << int(Qt::Key_Y) << QString::number(IDC_SETUP_USER_ALLOW_ANY)
                               << true;
}

void OptionsPagesTest::userPageMnemonics() {
    QFETCH(int, key);
    QFETCH(QString, control);
    QFETCH(bool, toggles);
    Make(0);
    QWidget* page = sheet->UserPage();
    // Every control the keyboard reaches has a letter of its own on the page.
    QMap<QChar, QString> letters;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(page) || !(widget->focusPolicy() & Qt::TabFocus) ||
            widget->focusProxy())
            continue;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        for (auto* label : page->findChildren<QLabel*>()) {
            if (label->buddy() == widget)
                text = label->text();
        }
        const qsizetype amp = text.indexOf(u'&');
        if (widget == Control(page, IDC_SETUP_USER_SET_NAME))
            continue; // named by the explanation above it
        QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(widget->objectName()));
        const QChar letter = text.at(amp + 1).toLower();
        QVERIFY2(!letters.contains(letter), qPrintable(text + u' ' + letters.value(letter)));
        letters.insert(letter, text);
    }
    auto* target = page->findChild<QWidget*>(control);
    QVERIFY(target);
    auto* box = qobject_cast<QCheckBox*>(target);
    const bool wasChecked = box && box->isChecked();
    sheet->activateWindow();
    QTest::keyClick(sheet.get(), Qt::Key(key), Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), target);
    if (toggles)
        QTRY_COMPARE(box->isChecked(), !wasChecked);
}

void OptionsPagesTest::toolTips_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("string");
    QTest::addColumn<QString>("text");
    const QString font = QStringLiteral("Change the font and foreground color of the chat screen");
    const QString back = QStringLiteral("Change the background color of the chat screen");
    const QString edit =
        QStringLiteral("To edit an entry, select it. Then click it once and wait a second");
    QTest::newRow("You font") << 0 << IDC_SETUP_FONT << 61223 << font;
    QTest::newRow("You background") << 0 << IDC_SETUP_BACKGROUND << 61224 << back;
    QTest::newRow("Remote font") << 1 << IDC_SETUP_FONT << 61223 << font;
    QTest::newRow("Remote background") << 1 << IDC_SETUP_BACKGROUND << 61224 << back;
    QTest::newRow("Remote test") << 1 << IDC_SETUP_SOUND_TEST << 61225
                                 << QStringLiteral("Play a sample of the current sound setting");
    QTest::newRow("Remote choose")
        << 1 << IDC_SETUP_SOUND_CHOOSE << 61226
        << QStringLiteral("Choose a file to play when a remote party calls");
    QTest::newRow("Speed dial tree") << 2 << IDC_SETUP_SPEED_DIAL_TREE << 61216 << edit;
    QTest::newRow("Create group") << 2 << IDC_SETUP_SPEED_DIAL_CREATE << 61213
                                  << QStringLiteral("Add a new conference group to the speed dial");
    QTest::newRow("Delete group")
        << 2 << IDC_SETUP_DELETE << 61214
        << QStringLiteral("Delete the selected conference group from the speed dial");
    QTest::newRow("Modify group") << 2 << IDC_SETUP_SPEED_DIAL_MODIFY << 61215
                                  << QStringLiteral(
                                         "Modify the members of the selected conference group");
    QTest::newRow("History list") << 3 << IDC_SETUP_HISTORY_LIST << 61216 << edit;
    QTest::newRow("History delete")
        << 3 << IDC_SETUP_DELETE << 61228
        << QStringLiteral("Delete the selected entry from the history list");
    QTest::newRow("Web address")
        << 4 << IDC_SETUP_WEBDIAL_ADDR << 61234
        << QStringLiteral("*Required* The address of the FTP/WWW server to save the data to.");
    QTest::newRow("Web name") << 4 << IDC_SETUP_WEBDIAL_NAME << 61235
                              << QStringLiteral("Leave blank for anonymous FTP");
    QTest::newRow("Web password") << 4 << IDC_SETUP_WEBDIAL_PASS << 61236
                                  << QStringLiteral("(Optional) The password is stored "
                                                    "encrypted. Leave blank for anonymous FTP");
    QTest::newRow("Web path") << 4 << IDC_SETUP_WEBDIAL_PATH << 61237
                              << QStringLiteral("(Optional) Remote directory to save to. "
                                                "Kestrova will not create directories!");
    QTest::newRow("Web file") << 4 << IDC_SETUP_WEBDIAL_FILE << 61238
                              << QStringLiteral("*Required* The page name to save to. Note: "
                                                "Existing files will be overwritten!");
}

void OptionsPagesTest::toolTips() {
    QFETCH(int, tab);
    QFETCH(int, control);
    QFETCH(int, string);
    QFETCH(QString, text);
    Make(tab);
    QCOMPARE(LoadString(string), text);
    QWidget* widget = Control(sheet->Tabs()->widget(tab), control);
    QVERIFY(widget);
    QCOMPARE(widget->toolTip(), text);
}

void OptionsPagesTest::remotePartyEnablingRule_data() {
    QTest::addColumn<bool>("play");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("clicks");
    // beep radio, file radio, loop, test, path, choose
    QTest::addColumn<QString>("enabled");
    QTest::newRow("off") << false << 0 << QList<int>{} << "000000";
    QTest::newRow("off, file chosen") << false << 1 << QList<int>{} << "000000";
    QTest::newRow("beep") << true << 0 << QList<int>{} << "111100";
    QTest::newRow("file") << true << 1 << QList<int>{} << "111111";
    QTest::newRow("turned on with the beep")
        << false << 0 << QList<int>{IDC_SETUP_SOUND_PLAY} << "111100";
    QTest::newRow("turned on with the file")
        << false << 1 << QList<int>{IDC_SETUP_SOUND_PLAY} << "111111";
    QTest::newRow("turned off") << true << 1 << QList<int>{IDC_SETUP_SOUND_PLAY} << "000000";
    QTest::newRow("file picked") << true << 0 << QList<int>{IDC_SETUP_SOUND_FILE} << "111111";
    QTest::newRow("beep picked") << true << 1 << QList<int>{IDC_SETUP_SOUND_BEEP} << "111100";
    QTest::newRow("off, on, file")
        << true << 0 << QList<int>{IDC_SETUP_SOUND_PLAY, IDC_SETUP_SOUND_PLAY, IDC_SETUP_SOUND_FILE}
        << "111111";
}

void OptionsPagesTest::remotePartyEnablingRule() {
    QFETCH(bool, play);
    QFETCH(int, mode);
    QFETCH(QList<int>, clicks);
    QFETCH(QString, enabled);
    settings.sound_play = play;
    settings.sound_mode = uint32_t(mode);
    Make(1);
    QWidget* page = sheet->ServerPage();
    for (int id : clicks)
        Click(Control<QAbstractButton>(page, id));
    QString actual;
    for (int id : {IDC_SETUP_SOUND_BEEP, IDC_SETUP_SOUND_FILE, IDC_SETUP_SOUND_LOOP,
                   IDC_SETUP_SOUND_TEST, IDC_SETUP_SOUND_PATH, IDC_SETUP_SOUND_CHOOSE})
        actual += Control(page, id)->isEnabled() ? u'1' : u'0';
    QCOMPARE(actual, enabled);
    // The check box itself and the font controls are always there to use.
    QVERIFY(Control(page, IDC_SETUP_SOUND_PLAY)->isEnabled());
    QVERIFY(Control(page, IDC_SETUP_FONT)->isEnabled());
    QVERIFY(!Control(page, IDC_SETUP_SAMPLE)->isEnabled());
}

void OptionsPagesTest::passwordRule_data() {
    QTest::addColumn<bool>("ask");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("asked (the default)") << true << 0 << false;
    QTest::newRow("not asked") << false << 0 << true;
    QTest::newRow("unticked") << true << 1 << true;
    QTest::newRow("unticked and ticked again") << true << 2 << false;
    QTest::newRow("ticked") << false << 1 << false;
}

void OptionsPagesTest::passwordRule() {
    QFETCH(bool, ask);
    QFETCH(int, clicks);
    QFETCH(bool, enabled);
    settings.webdial_pass_ask = ask;
    settings.webdial_pass = QStringLiteral("kept");
    Make(4);
    QWidget* page = sheet->WebDialPage();
    auto* box = Control<QCheckBox>(page, IDC_SETUP_WEBDIAL_PASS_ASK);
    for (int i = 0; i < clicks; ++i)
        Click(box);
    auto* pass = Control<QLineEdit>(page, IDC_SETUP_WEBDIAL_PASS);
    QCOMPARE(pass->isEnabled(), enabled);
    // A password typed before the box was ticked stays and is stored.
    QCOMPARE(pass->text(), QStringLiteral("kept"));
    sheet->accept();
    Settings taken;
    sheet->StoreValues(taken);
    QCOMPARE(taken.webdial_pass, QStringLiteral("kept"));
    QCOMPARE(taken.webdial_pass_ask, ask != (clicks % 2 == 1));
}

void OptionsPagesTest::speedDialButtonRule_data() {
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("select"); // -1 none, 0 a group, 1 a member, 2 selected then cleared
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty list") << 0 << -1 << false;
    QTest::newRow("nothing selected") << 2 << -1 << false;
    QTest::newRow("group selected") << 2 << 0 << true;
    QTest::newRow("member selected") << 2 << 1 << true;
    QTest::newRow("selection cleared") << 2 << 2 << false;
}

void OptionsPagesTest::speedDialButtonRule() {
    QFETCH(int, groups);
    QFETCH(int, select);
    QFETCH(bool, enabled);
    for (int i = 0; i < groups; ++i)
        settings.speedDialGroups.append({QStringLiteral("g%1").arg(i), JoinEntries({"m@h"})});
    Make(2);
    QWidget* page = sheet->SpeedDialPage();
    CSpeedDialTree* tree = sheet->SpeedDialPage()->Tree();
    QCOMPARE(tree->topLevelItemCount(), groups);
    if (select == 0 || select == 2)
        tree->topLevelItem(1)->setSelected(true);
    if (select == 1)
        tree->topLevelItem(0)->child(0)->setSelected(true);
    if (select == 2)
        tree->clearSelection();
    QCOMPARE(Control(page, IDC_SETUP_SPEED_DIAL_MODIFY)->isEnabled(), enabled);
    QCOMPARE(Control(page, IDC_SETUP_DELETE)->isEnabled(), enabled);
    QVERIFY(Control(page, IDC_SETUP_SPEED_DIAL_CREATE)->isEnabled());
}

void OptionsPagesTest::fontDialogStartsFromThePage_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("fontSet");
    QTest::newRow("You, no font") << 0 << false;
    QTest::newRow("You, a font") << 0 << true;
    QTest::newRow("Remote, no font") << 1 << false;
    QTest::newRow("Remote, a font") << 1 << true;
}

void OptionsPagesTest::fontDialogStartsFromThePage() {
    QFETCH(int, tab);
    QFETCH(bool, fontSet);
    const LOGFONT start = fontSet ? TestFont("Courier", 13) : LOGFONT();
    settings.UserFont = settings.ServerFont = start;
    settings.UserForeGroundColor = RGB(1, 1, 1);
    settings.ServerForeGroundColor = RGB(2, 2, 2);
    settings.UserBackGroundColor = RGB(3, 3, 3);
    settings.ServerBackGroundColor = RGB(4, 4, 4);
    Make(tab);
    QWidget* page = sheet->Tabs()->widget(tab);
    Click(Control<QPushButton>(page, IDC_SETUP_FONT));
    Click(Control<QPushButton>(page, IDC_SETUP_BACKGROUND));
    QCOMPARE(dialogs.fontRequests.size(), 1);
    const CommonDialogs::FontRequest& request = dialogs.fontRequests[0];
    QCOMPARE(request.initialFont.has_value(), fontSet);
    if (fontSet)
        QVERIFY(SameFont(*request.initialFont, start));
    QCOMPARE(request.color, tab == 0 ? RGB(1, 1, 1) : RGB(2, 2, 2));
    QVERIFY(request.screenFonts && request.effects);
    QCOMPARE(dialogs.colorRequests, QList<COLORREF>{tab == 0 ? RGB(3, 3, 3) : RGB(4, 4, 4)});
    // Both owned by the sheet.
    QCOMPARE(dialogs.owners, (QList<QWidget*>{sheet.get(), sheet.get()}));
}

void OptionsPagesTest::cancelledDialogsChangeNothing() {
    settings.UserFont = TestFont("Courier", 13);
    settings.UserForeGroundColor = RGB(1, 1, 1);
    settings.UserBackGroundColor = RGB(3, 3, 3);
    Make(0);
    QWidget* page = sheet->UserPage();
    auto* sample = Control<CSampleButton>(page, IDC_SETUP_SAMPLE);
    const QImage before = sample->grab().toImage();
    Click(Control<QPushButton>(page, IDC_SETUP_FONT));
    Click(Control<QPushButton>(page, IDC_SETUP_BACKGROUND));
    QCOMPARE(dialogs.fontRequests.size(), 1);
    QCOMPARE(sample->grab().toImage(), before);
    QVERIFY(SameFont(sheet->UserPage()->font, TestFont("Courier", 13)));
    QCOMPARE(sheet->UserPage()->textColor, RGB(1, 1, 1));
    QCOMPARE(sheet->UserPage()->backgroundColor, RGB(3, 3, 3));
}

void OptionsPagesTest::sampleShowsThePageValues_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("fontSet");
    QTest::newRow("You, no font") << 0 << false;
    QTest::newRow("You, a large font") << 0 << true;
    QTest::newRow("Remote, no font") << 1 << false;
    QTest::newRow("Remote, a large font") << 1 << true;
}

void OptionsPagesTest::sampleShowsThePageValues() {
    QFETCH(int, tab);
    QFETCH(bool, fontSet);
    Make(tab);
    QWidget* page = sheet->Tabs()->widget(tab);
    auto* sample = Control<CSampleButton>(page, IDC_SETUP_SAMPLE);
    QVERIFY(sample && !sample->isEnabled());
    const COLORREF ink = RGB(200, 0, 0);
    const COLORREF paper = RGB(0, 0, 200);
    dialogs.fontAnswer =
        CommonDialogs::FontChoice{fontSet ? TestFont("DejaVu Sans", 30) : LOGFONT(), ink};
    dialogs.colorAnswer = paper;
    Click(Control<QPushButton>(page, IDC_SETUP_FONT));
    Click(Control<QPushButton>(page, IDC_SETUP_BACKGROUND));
    QCOMPARE(sample->TextColor(), ink);
    QCOMPARE(sample->BackgroundColor(), paper);
    if (fontSet)
        QCOMPARE(sample->SampleFont().pixelSize(), 30);
    else
        QCOMPARE(sample->SampleFont(), sample->font());

    const QImage image = sample->grab().toImage();
    // The character cells in the background colour, with text on them; the rest of the
    // button not filled.
    const QColor paperColor = ColorFromColorRef(paper);
    const QColor inkColor = ColorFromColorRef(ink);
    int paperPixels = 0, inkPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            paperPixels += c == paperColor;
            inkPixels += c == inkColor;
        }
    }
    QVERIFY(paperPixels > 0);
    QVERIFY(inkPixels > 0);
    QCOMPARE(image.pixelColor(1, 1), paperColor);
    const QColor corner = image.pixelColor(image.width() - 2, image.height() - 2);
    QVERIFY2(corner != paperColor, "the background colour fills only the character cells");
}

void OptionsPagesTest::chooseAsksForAnExistingWaveFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("answered");
    QTest::newRow("no path yet, chosen") << QString() << true;
    QTest::newRow("a path, chosen") << QStringLiteral("/snd/old.wav") << true;
    QTest::newRow("a path, cancelled") << QStringLiteral("/snd/old.wav") << false;
}

void OptionsPagesTest::chooseAsksForAnExistingWaveFile() {
    QFETCH(QString, path);
    QFETCH(bool, answered);
    settings.sound_mode = 1;
    settings.sound_name = path;
    Make(1);
    QWidget* page = sheet->ServerPage();
    if (answered)
        dialogs.fileAnswer = QStringLiteral("/snd/new.wav");
    // The path as typed counts, not as it was when the page opened.
    Control<QCheckBox>(page, IDC_SETUP_SOUND_LOOP)->setChecked(true);
    Click(Control<QPushButton>(page, IDC_SETUP_SOUND_CHOOSE));
    QCOMPARE(dialogs.fileRequests.size(), 1);
    const CommonDialogs::OpenFileRequest& request = dialogs.fileRequests[0];
    QCOMPARE(request.defaultExtension, QStringLiteral("wav"));
    QCOMPARE(request.filter, QStringLiteral("Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||"));
    QVERIFY(request.fileMustExist);
    QVERIFY(request.hideReadOnly);
    QCOMPARE(request.initialFile, path);
    QCOMPARE(dialogs.owners, QList<QWidget*>{sheet.get()});
    QCOMPARE(Control<QLineEdit>(page, IDC_SETUP_SOUND_PATH)->text(),
             answered ? QStringLiteral("/snd/new.wav") : path);
    QVERIFY(Control<QCheckBox>(page, IDC_SETUP_SOUND_LOOP)->isChecked());
}

void OptionsPagesTest::testPlaysTheCurrentChoiceOnce_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QString>("played");
    QTest::newRow("beep") << 0 << false << "beep";
    QTest::newRow("beep, loop ticked") << 0 << true << "beep";
    QTest::newRow("file") << 1 << false << "file:/snd/typed.wav:once";
    QTest::newRow("file, loop ticked") << 1 << true << "file:/snd/typed.wav:once";
}

void OptionsPagesTest::testPlaysTheCurrentChoiceOnce() {
    QFETCH(int, mode);
    QFETCH(bool, loop);
    QFETCH(QString, played);
    settings.sound_mode = uint32_t(1 - mode); // the page's choice counts, not the settings'
    settings.sound_name = QStringLiteral("/snd/stored.wav");
    settings.sound_loop = loop;
    Make(1);
    QWidget* page = sheet->ServerPage();
    Click(Control<QRadioButton>(page, mode == 1 ? IDC_SETUP_SOUND_FILE : IDC_SETUP_SOUND_BEEP));
    Control<QLineEdit>(page, IDC_SETUP_SOUND_PATH)->setText(QStringLiteral("/snd/typed.wav"));
    Click(Control<QPushButton>(page, IDC_SETUP_SOUND_TEST));
    QCOMPARE(sound.played, QStringList{played});
}

void OptionsPagesTest::historyShowsOldestFirstAndOkKeepsTheOrder_data() {
    QTest::addColumn<QStringList>("stored"); // newest first
    QTest::addColumn<QList<int>>("deleteRows");
    QTest::addColumn<QStringList>("shown"); // top to bottom, after the deletion
    QTest::addColumn<QStringList>("after"); // newest first
    QTest::newRow("empty") << QStringList{} << QList<int>{} << QStringList{} << QStringList{};
    QTest::newRow("unchanged") << QStringList{"X", "Y", "Z"} << QList<int>{}
                               << QStringList{"Z", "Y", "X"} << QStringList{"X", "Y", "Z"};
    QTest::newRow("two deleted") << QStringList{"X", "Y", "Z"} << QList<int>{0, 2}
                                 << QStringList{"Y"} << QStringList{"Y"};
    QTest::newRow("all deleted") << QStringList{"X", "Y"} << QList<int>{0, 1} << QStringList{}
                                 << QStringList{};
}

void OptionsPagesTest::historyShowsOldestFirstAndOkKeepsTheOrder() {
    QFETCH(QStringList, stored);
    QFETCH(QList<int>, deleteRows);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, after);
    settings.SessionList = JoinEntries(stored);
    Make(3);
    QListWidget* list = sheet->HistoryPage()->List();
    for (int row : deleteRows)
        list->item(row)->setSelected(true);
    Click(Control<QPushButton>(sheet->HistoryPage(), IDC_SETUP_DELETE));
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    QCOMPARE(texts, shown);
    QCOMPARE(settings.SessionList, JoinEntries(stored)); // not before OK
    sheet->accept();
    QCOMPARE(SplitEntries(settings.SessionList), after);
}

void OptionsPagesTest::historyEditKeepsTheEntryNearerTheTop() {
    settings.SessionList = JoinEntries({"X@h", "Y@h", "Z@h"});
    Make(3);
    QListWidget* list = sheet->HistoryPage()->List();
    list->setFocus();
    list->setCurrentRow(0); // Z, the oldest
    QVERIFY(EditInPlace(list, QStringLiteral("y@H"), true));
    QCOMPARE(list->item(0)->text(), QStringLiteral("y@H"));
    sheet->accept();
    QCOMPARE(SplitEntries(settings.SessionList), (QStringList{"X@h", "y@H"}));
}

void OptionsPagesTest::historyEntryWithSemicolonSurvivesTheStore() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    settings.SessionList = JoinEntries({"plain@h"});
    Make(3);
    QListWidget* list = sheet->HistoryPage()->List();
    list->setFocus();
    list->setCurrentRow(0);
    QVERIFY(EditInPlace(list, QStringLiteral("a;b\\c;;d@h"), true));
    sheet->accept();
    QVERIFY(SaveSettings(settings));
    Settings loaded;
    LoadSettings(loaded);
    QCOMPARE(SplitEntries(loaded.SessionList), QStringList{"a;b\\c;;d@h"});
    // And shown again unchanged.
    settings = loaded;
    Make(3);
    QCOMPARE(sheet->HistoryPage()->List()->item(0)->text(), QStringLiteral("a;b\\c;;d@h"));
}

void OptionsPagesTest::modifiedGroupMovesToTheEnd() {
    settings.speedDialGroups = {{"one", JoinEntries({"a@h"})},
                                {"two", JoinEntries({"b@h"})},
                                {"three", JoinEntries({"c@h"})}};
    Make(2);
    CSpeedDialTree* tree = sheet->SpeedDialPage()->Tree();
    tree->setCurrentItem(tree->topLevelItem(0)->child(0)); // a member of "one"
    bool done = false;
    WhenModal<CSpeedDialEntryDlg>(
        [](CSpeedDialEntryDlg* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Modify selected Speed Dial group"));
            QCOMPARE(dialog->GroupName(), QStringLiteral("one"));
            dialog->OnNewEntry();
            dialog->accept();
        },
        &done);
    Click(Control<QPushButton>(sheet->SpeedDialPage(), IDC_SETUP_SPEED_DIAL_MODIFY));
    QVERIFY(done);
    QCOMPARE(tree->topLevelItem(2)->text(0), QStringLiteral("one"));
    sheet->accept();
    QCOMPARE(settings.speedDialGroups.size(), 3);
    QCOMPARE(settings.speedDialGroups[0].name, QStringLiteral("two"));
    QCOMPARE(settings.speedDialGroups[2].name, QStringLiteral("one"));
    QCOMPARE(SplitEntries(settings.speedDialGroups[2].members),
             (QStringList{"a@h", "user@example.com"}));
}

void OptionsPagesTest::groupsCreatedThenCancelledLeaveTheList() {
    settings.speedDialGroups = {{"one", JoinEntries({"a@h"})}};
    const QString before = SettingsText(settings);
    Make(2);
    bool done = false;
    WhenModal<CSpeedDialEntryDlg>(
        [](CSpeedDialEntryDlg* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Add a new Speed Dial group"));
            Control<QLineEdit>(dialog, IDC_SPEED_DIAL_GROUP_NAME)->setText("new");
            dialog->OnNewEntry();
            dialog->accept();
        },
        &done);
    Click(Control<QPushButton>(sheet->SpeedDialPage(), IDC_SETUP_SPEED_DIAL_CREATE));
    QVERIFY(done);
    QCOMPARE(sheet->SpeedDialPage()->Tree()->topLevelItemCount(), 2);
    sheet->reject();
    QCOMPARE(SettingsText(settings), before);
}

void OptionsPagesTest::fileFilterForQt_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qt");
    QTest::newRow("sounds") << "Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||"
                            << QStringList{"Sound Files (*.wav)", "All Files (*)"};
    QTest::newRow("two patterns") << "Waves|*.wav;*.wave||" << QStringList{"Waves (*.wav *.wave)"};
    QTest::newRow("empty") << "" << QStringList{};
}

void OptionsPagesTest::fileFilterForQt() {
    QFETCH(QString, filter);
    QFETCH(QStringList, qt);
    QCOMPARE(WidgetCommonDialogs::NameFilters(filter), qt);
}

void OptionsPagesTest::pagesReadWell() {
    settings.defaultuser = QStringLiteral("bob");
    settings.UserFont = TestFont("DejaVu Serif", 16);
    settings.UserForeGroundColor = RGB(0, 0, 128);
    settings.sound_mode = 1;
    settings.sound_name = QStringLiteral("/usr/share/sounds/kestrova/ring.wav");
    settings.speedDialGroups = {
        {"Project team", JoinEntries({"ann@sun.example.org", "bo@10.0.0.7"})},
        {"Family", JoinEntries({"mum@home.example.net"})}};
    settings.SessionList =
        JoinEntries({"ann@sun.example.org", "carl@192.0.2.40", "dora@unix.example.com"});
    settings.webdial_addr = QStringLiteral("ftp.example.net");
    settings.webdial_name = QStringLiteral("alice");
    settings.webdial_pass = QStringLiteral("secret");
    settings.webdial_file = QStringLiteral("talk.html");
    Make(2);
    sheet->SpeedDialPage()->Tree()->expandAll();
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR", QDir::tempPath());
    for (int tab = 0; tab < sheet->Tabs()->count(); ++tab) {
        sheet->Tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        QWidget* page = sheet->Tabs()->widget(tab);
        // Every control lies inside its page and clear of its visible siblings.
        const QList<QWidget*> controls = page->findChildren<QWidget*>();
        for (QWidget* control : controls) {
            if (!control->isVisible() || control->isWindow() || control->objectName().isEmpty())
                continue;
            bool ok = false;
            control->objectName().toInt(&ok);
            if (!ok)
                continue;
            const QRect inPage(control->mapTo(page, QPoint(0, 0)), control->size());
            QVERIFY2(page->rect().contains(inPage),
                     qPrintable(QStringLiteral("control %1 leaves page %2")
                                    .arg(control->objectName(), page->objectName())));
            QVERIFY2(
                control->width() >= control->minimumSizeHint().width() ||
                    control->minimumSizeHint().width() <= 0,
                qPrintable(QStringLiteral("control %1 is squeezed").arg(control->objectName())));
            for (QWidget* other : controls) {
                if (other == control || other->parentWidget() != control->parentWidget() ||
                    !other->isVisible() || other->isWindow())
                    continue;
                QVERIFY2(!control->geometry().intersects(other->geometry()),
                         qPrintable(QStringLiteral("control %1 overlaps %2 on page %3")
                                        .arg(control->objectName(), other->objectName(),
                                             page->objectName())));
            }
        }
        const QString file = QStringLiteral("%1/kestrova-options-%2.png").arg(dir).arg(tab + 1);
        QVERIFY(sheet->grab().save(file));
    }
}

void OptionsPagesTest::fontDialogOffersTheTextColour_data() {
    QTest::addColumn<uint>("start");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("accept");
    QTest::newRow("a named colour") << uint(RGB(128, 0, 0)) << "Maroon" << true;
    QTest::newRow("another colour") << uint(RGB(1, 2, 3)) << "Custom" << true;
    QTest::newRow("cancelled") << uint(RGB(0, 0, 0)) << "Black" << false;
}

void OptionsPagesTest::fontDialogOffersTheTextColour() {
    QFETCH(uint, start);
    QFETCH(QString, shown);
    QFETCH(bool, accept);
    QWidget owner;
    owner.show();
    WidgetCommonDialogs real;
    CommonDialogs::FontRequest request;
    request.initialFont = TestFont("DejaVu Sans", 20);
    request.color = start;
    bool done = false;
    WhenModal<QDialog>(
        [&](QDialog* dialog) {
            auto* colors = dialog->findChild<QComboBox*>(QStringLiteral("textColor"));
            QVERIFY(colors);
            QCOMPARE(colors->currentText(), shown);
            QCOMPARE(colors->currentData().value<COLORREF>(), COLORREF(start));
            QCOMPARE(colors->findText(QStringLiteral("Navy")) >= 0, true);
            colors->setCurrentIndex(colors->findText(QStringLiteral("Navy")));
            dialog->resize(dialog->sizeHint());
            QVERIFY(dialog->grab().save(QDir::tempPath() +
                                        QStringLiteral("/kestrova-options-font.png")));
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        },
        &done);
    const auto choice = real.ChooseFont(&owner, request);
    QVERIFY(done);
    QCOMPARE(choice.has_value(), accept);
    if (accept) {
        QCOMPARE(choice->color, RGB(0, 0, 128));
        QCOMPARE(choice->font.lfHeight, -20);
        // Upright and regular, as it started.
        QCOMPARE(choice->font.lfItalic, uint8_t(0));
        QCOMPARE(choice->font.lfWeight, 400);
        QCOMPARE(QByteArray(choice->font.lfFaceName), QByteArray("DejaVu Sans"));
    }
}

void OptionsPagesTest::fontDialogRowsKeepItsMargin() {
    QWidget owner;
    owner.show();
    WidgetCommonDialogs real;
    CommonDialogs::FontRequest request;
    request.initialFont = TestFont("DejaVu Sans", 20);
    QRect content, colorRow, buttons;
    bool done = false;
    WhenModal<QDialog>(
        [&](QDialog* dialog) {
            dialog->resize(dialog->sizeHint());
            QCoreApplication::processEvents();
            auto* fonts = dialog->findChild<QFontDialog*>();
            QVERIFY(fonts && fonts->layout());
            content = QRect(fonts->mapTo(dialog, fonts->layout()->contentsRect().topLeft()),
                            fonts->layout()->contentsRect().size());
            auto* colors = dialog->findChild<QComboBox*>(QStringLiteral("textColor"));
            for (auto* label : dialog->findChildren<QLabel*>()) {
                if (label->buddy() == colors)
                    colorRow = QRect(label->mapTo(dialog, QPoint()), label->size());
            }
            auto* box = dialog->findChild<QDialogButtonBox*>();
            QVERIFY(box);
            buttons = QRect(box->mapTo(dialog, QPoint()), box->size());
        },
        &done);
    QVERIFY(!real.ChooseFont(&owner, request));
    QVERIFY(done);
    QVERIFY(colorRow.isValid() && content.isValid());
    // The colour row starts where the font dialog's controls start; the buttons end where
    // they end.
    QCOMPARE(colorRow.left(), content.left());
    QCOMPARE(buttons.right(), content.right());
}

void OptionsPagesTest::fontDialogStartsOnTheFontInUse_data() {
    QTest::addColumn<bool>("fontSet");
    QTest::newRow("no font chosen: the desktop's") << false;
    QTest::newRow("a chosen font") << true;
}

void OptionsPagesTest::fontDialogStartsOnTheFontInUse() {
    QFETCH(bool, fontSet);
    QWidget owner;
    owner.show();
    WidgetCommonDialogs real;
    CommonDialogs::FontRequest request;
    if (fontSet)
        request.initialFont = TestFont("DejaVu Sans", 20);
    const QFont expected = fontSet ? FontFromLogFont(*request.initialFont) : QApplication::font();
    bool done = false;
    WhenModal<QDialog>(
        [&](QDialog* dialog) {
            auto* fonts = dialog->findChild<QFontDialog*>();
            QVERIFY(fonts);
            const QFont shown = fonts->currentFont();
            QCOMPARE(shown.family(), QFontInfo(expected).family());
            QCOMPARE(shown.italic(), false);
            QCOMPARE(shown.weight(), QFont::Normal);
            QCOMPARE(qRound(QFontInfo(shown).pointSizeF()),
                     qRound(QFontInfo(expected).pointSizeF()));
            QVERIFY(QFontInfo(shown).pointSizeF() > 6.5);
            dialog->reject();
        },
        &done);
    QVERIFY(!real.ChooseFont(&owner, request));
    QVERIFY(done);
}

QTEST_MAIN(OptionsPagesTest)
#include "tst_optionspages.moc"
