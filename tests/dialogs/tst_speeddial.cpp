#include "newpartyrig.h"
#include "support/controllayout.h"
#include "support/editinplace.h"

#include "res/resource.h"
#include "res/strings.h"
#include "settings/entrylist.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "settings/settingsstore.h"
#include "support/recordingmessagebox.h"
#include "widgets/speeddialentrydlg.h"
#include "widgets/speeddialtree.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

namespace {

const QString kNeedNameAndMembers =
    QStringLiteral("You have to specify the name of the group and the members of this group!");

using Groups = QList<SpeedDialGroup>;

// "name[member,member]" per group, separated by " | ".
QString Dump(const CSpeedDialTree& tree) {
    QStringList groups;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = tree.topLevelItem(i);
        groups.append(group->text(0) + u'[' + CSpeedDialTree::MembersOf(group).join(u',') + u']');
    }
    return groups.join(QStringLiteral(" | "));
}

QString Dump(const Groups& groups) {
    QStringList texts;
    for (const SpeedDialGroup& group : groups)
        texts.append(group.name + u'{' + group.members + u'}');
    return texts.join(QStringLiteral(" | "));
}

void ClickButton(QWidget* dialog, int id) {
    auto* button = Control<QPushButton>(dialog, id);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Adds a member with "&New Entry..." and renames it in place.
void AddMember(CSpeedDialEntryDlg* dialog, const QString& text) {
    ClickButton(dialog, IDC_SPEED_DIAL_NEW_ENTRY);
    auto* list = Control<QListWidget>(dialog, IDC_SPEED_DIAL_MEMBERS);
    QVERIFY(list->currentItem());
    QCOMPARE(list->currentItem()->text(), QStringLiteral("user@example.com"));
    QVERIFY(EditInPlace(list, text, true, false));
}

} // namespace

class SpeedDialTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fillGroups_data();
    void fillGroups();
    void storeGroups();
    void deleteSelected_data();
    void deleteSelected();
    void renameInPlace_data();
    void renameInPlace();
    void createGroupAddsSortedMembersAtTheEnd();
    void modifyOpensTheMembersGroupAndMovesItLast();
    void entryDialogRefusesMissingNameOrMembers_data();
    void entryDialogRefusesMissingNameOrMembers();
    void entryDialogCancelLeavesTheTree();
    void entryDialogKeepsAnEmptyMemberText();
    void memberOrder_data();
    void memberOrder();
    void escapedMembersSurviveTheSettingsFile();
    void entryDialogControlsDoNotOverlap();

private:
    Settings settings;
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<CSpeedDialTree> tree;
};

void SpeedDialTest::init() {
    settings = Settings();
    messages = std::make_unique<RecordingMessageBox>();
    tree = std::make_unique<CSpeedDialTree>(settings);
    tree->resize(300, 300);
    tree->show();
}

void SpeedDialTest::cleanup() {
    tree.reset();
    messages.reset();
}

void SpeedDialTest::fillGroups_data() {
    QTest::addColumn<Groups>("groups");
    QTest::addColumn<QString>("tree");
    QTest::newRow("no groups") << Groups{} << "";
    QTest::newRow("two groups in order")
        << Groups{{"Work", "a@h;;b@h;;"}, {"Home", "c@h;;"}} << "Work[a@h,b@h] | Home[c@h]";
    QTest::newRow("empty members text") << Groups{{"Empty", ""}} << "Empty[]";
    QTest::newRow("escapes decoded")
        << Groups{{"G;x", "a\\;b@h;;c\\\\d@h;;"}} << "G;x[a;b@h,c\\d@h]";
    QTest::newRow("text after the last terminator ignored")
        << Groups{{"G", "a@h;;dangling@h"}} << "G[a@h]";
    QTest::newRow("empty entry") << Groups{{"G", ";;a@h;;"}} << "G[,a@h]";
    QTest::newRow("empty group name") << Groups{{"", "a@h;;"}} << "[a@h]";
}

void SpeedDialTest::fillGroups() {
    QFETCH(Groups, groups);
    QFETCH(QString, tree);
    settings.speedDialGroups = groups;
    this->tree->FillGroups();
    QCOMPARE(Dump(*this->tree), tree);
    // Root items are groups, children members; nothing below a member.
    for (int i = 0; i < this->tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = this->tree->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j)
            QCOMPARE(group->child(j)->childCount(), 0);
    }
    QVERIFY(!this->tree->HasSelection());
    // Filling leaves the settings alone.
    QCOMPARE(Dump(settings.speedDialGroups), Dump(groups));
}

void SpeedDialTest::storeGroups() {
    settings.speedDialGroups = {{"old", "x@h;;"}};
    tree->AppendGroup(QStringLiteral("Semi;colon\\name"),
                      {QStringLiteral("a;b@h"), QStringLiteral("c\\d@h"), QString()});
    tree->AppendGroup(QStringLiteral("Nobody"), {});
    tree->StoreGroups();
    QCOMPARE(Dump(settings.speedDialGroups),
             QStringLiteral("Semi;colon\\name{a\\;b@h;;c\\\\d@h;;;;} | Nobody{}"));

    tree->clear();
    tree->StoreGroups();
    QVERIFY(settings.speedDialGroups.isEmpty());
}

void SpeedDialTest::deleteSelected_data() {
    QTest::addColumn<int>("group");  // -1: nothing selected
    QTest::addColumn<int>("member"); // -1: the group itself
    QTest::addColumn<QString>("after");
    const QString all = QStringLiteral("One[a@h] | Two[b@h,c@h] | Three[]");
    QTest::newRow("nothing selected") << -1 << -1 << all;
    QTest::newRow("a group with its members") << 1 << -1 << "One[a@h] | Three[]";
    QTest::newRow("an empty group") << 2 << -1 << "One[a@h] | Two[b@h,c@h]";
    QTest::newRow("one of two members") << 1 << 0 << "One[a@h] | Two[c@h] | Three[]";
    QTest::newRow("the last member takes the group") << 0 << 0 << "Two[b@h,c@h] | Three[]";
}

void SpeedDialTest::deleteSelected() {
    QFETCH(int, group);
    QFETCH(int, member);
    QFETCH(QString, after);
    settings.speedDialGroups = {{"One", "a@h;;"}, {"Two", "b@h;;c@h;;"}, {"Three", ""}};
    tree->FillGroups();
    if (group >= 0) {
        QTreeWidgetItem* item = tree->topLevelItem(group);
        tree->setCurrentItem(member < 0 ? item : item->child(member));
        QVERIFY(tree->HasSelection());
    }
    tree->DeleteSelected();
    QCOMPARE(Dump(*tree), after);
    // The tree is a working copy.
    QCOMPARE(settings.speedDialGroups.size(), 3);
}

void SpeedDialTest::renameInPlace_data() {
    QTest::addColumn<int>("member"); // -1: the group
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("byClick");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("stored");
    QTest::newRow("member renamed") << 1 << "new;one@h" << true << false << "G[a@h,new;one@h]"
                                    << "G{a@h;;new\\;one@h;;}";
    QTest::newRow("member emptied") << 0 << "" << true << false << "G[,b@h]"
                                    << "G{;;b@h;;}";
    QTest::newRow("group renamed, selected and clicked")
        << -1 << "Friends" << true << true << "Friends[a@h,b@h]"
        << "Friends{a@h;;b@h;;}";
    QTest::newRow("group emptied") << -1 << "" << true << false << "[a@h,b@h]"
                                   << "{a@h;;b@h;;}";
    QTest::newRow("edit cancelled") << 0 << "x@h" << false << false << "G[a@h,b@h]"
                                    << "G{a@h;;b@h;;}";
}

void SpeedDialTest::renameInPlace() {
    QFETCH(int, member);
    QFETCH(QString, text);
    QFETCH(bool, commit);
    QFETCH(bool, byClick);
    QFETCH(QString, tree);
    QFETCH(QString, stored);
    settings.speedDialGroups = {{"G", "a@h;;b@h;;"}};
    this->tree->FillGroups();
    this->tree->expandAll();
    QTreeWidgetItem* group = this->tree->topLevelItem(0);
    this->tree->setCurrentItem(member < 0 ? group : group->child(member));
    QVERIFY(EditInPlace(this->tree.get(), text, commit, byClick));
    QCOMPARE(Dump(*this->tree), tree);
    this->tree->StoreGroups();
    QCOMPARE(Dump(settings.speedDialGroups), stored);
}

void SpeedDialTest::createGroupAddsSortedMembersAtTheEnd() {
    settings.speedDialGroups = {{"First", "a@h;;"}};
    tree->FillGroups();
    bool ran = false;
    WhenModal<CSpeedDialEntryDlg>(
        [](CSpeedDialEntryDlg* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Add a new Speed Dial group"));
            auto* name = Control<QLineEdit>(dialog, IDC_SPEED_DIAL_GROUP_NAME);
            auto* list = Control<QListWidget>(dialog, IDC_SPEED_DIAL_MEMBERS);
            QVERIFY(name && list);
            QCOMPARE(name->text(), QString());
            QCOMPARE(list->count(), 0);
            QCOMPARE(name->toolTip(), LoadString(IDS_TIP_GROUP_NAME));
            QCOMPARE(list->toolTip(), LoadString(IDS_TIP_GROUP_MEMBERS));
            QCOMPARE(Control(dialog, IDC_SPEED_DIAL_NEW_ENTRY)->toolTip(),
                     QStringLiteral("Add a \"blank\" entry into the list above."));
            name->setText(QStringLiteral("Friends"));
            AddMember(dialog, QStringLiteral("zed@h"));
            AddMember(dialog, QStringLiteral("Amy@h"));
            AddMember(dialog, QStringLiteral("bob@h"));
            // One placeholder left as it is.
            ClickButton(dialog, IDC_SPEED_DIAL_NEW_ENTRY);
            QCOMPARE(dialog->Members(),
                     QStringList({QStringLiteral("Amy@h"), QStringLiteral("bob@h"),
                                  QStringLiteral("user@example.com"), QStringLiteral("zed@h")}));
            ClickButton(dialog, IDC_DIALOG_OK);
        },
        &ran);
    tree->CreateGroup();
    QVERIFY(ran);
    QVERIFY(messages->shown.isEmpty());
    QCOMPARE(Dump(*tree),
             QStringLiteral("First[a@h] | Friends[Amy@h,bob@h,user@example.com,zed@h]"));
    QCOMPARE(settings.speedDialGroups.size(), 1);
}

void SpeedDialTest::modifyOpensTheMembersGroupAndMovesItLast() {
    settings.speedDialGroups = {{"First", "zed@h;;amy@h;;"}, {"Second", "b@h;;"}, {"Third", ""}};
    tree->FillGroups();
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    bool ran = false;
    QString title;
    QString name;
    QStringList members;
    WhenModal<CSpeedDialEntryDlg>(
        [&](CSpeedDialEntryDlg* dialog) {
            title = dialog->windowTitle();
            name = dialog->GroupName();
            members = dialog->Members();
            Control<QLineEdit>(dialog, IDC_SPEED_DIAL_GROUP_NAME)->setText(QStringLiteral("One"));
            ClickButton(dialog, IDC_DIALOG_OK);
        },
        &ran);
    tree->ModifyGroup();
    QVERIFY(ran);
    QCOMPARE(title, QStringLiteral("Modify selected Speed Dial group"));
    QCOMPARE(name, QStringLiteral("First"));
    QCOMPARE(members, QStringList({QStringLiteral("amy@h"), QStringLiteral("zed@h")}));
    QCOMPARE(Dump(*tree), QStringLiteral("Second[b@h] | Third[] | One[amy@h,zed@h]"));
    tree->StoreGroups();
    QCOMPARE(settings.speedDialGroups.last().name, QStringLiteral("One"));
    QCOMPARE(settings.speedDialGroups.last().members, QStringLiteral("amy@h;;zed@h;;"));
}

void SpeedDialTest::entryDialogRefusesMissingNameOrMembers_data() {
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("members");
    QTest::newRow("new, no members") << false << "G" << 0;
    QTest::newRow("new, no name") << false << "" << 1;
    QTest::newRow("modified to no name") << true << "" << 1;
}

void SpeedDialTest::entryDialogRefusesMissingNameOrMembers() {
    QFETCH(bool, modify);
    QFETCH(QString, name);
    QFETCH(int, members);
    settings.speedDialGroups = {{"First", "a@h;;"}, {"Second", "b@h;;"}};
    tree->FillGroups();
    tree->setCurrentItem(tree->topLevelItem(0));
    const QString before = Dump(*tree);
    bool ran = false;
    bool stayedOpen = false;
    WhenModal<CSpeedDialEntryDlg>(
        [&](CSpeedDialEntryDlg* dialog) {
            auto* list = Control<QListWidget>(dialog, IDC_SPEED_DIAL_MEMBERS);
            list->clear();
            for (int i = 0; i < members; ++i)
                ClickButton(dialog, IDC_SPEED_DIAL_NEW_ENTRY);
            Control<QLineEdit>(dialog, IDC_SPEED_DIAL_GROUP_NAME)->setText(name);
            ClickButton(dialog, IDC_DIALOG_OK);
            stayedOpen = dialog->isVisible();
            ClickButton(dialog, IDC_DIALOG_CANCEL);
        },
        &ran);
    if (modify)
        tree->ModifyGroup();
    else
        tree->CreateGroup();
    QVERIFY(ran);
    QVERIFY(stayedOpen);
    QCOMPARE(messages->shown, QStringList{kNeedNameAndMembers});
    QCOMPARE(Dump(*tree), before);
}

void SpeedDialTest::entryDialogCancelLeavesTheTree() {
    settings.speedDialGroups = {{"First", "a@h;;"}};
    tree->FillGroups();
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    bool ran = false;
    WhenModal<CSpeedDialEntryDlg>(
        [](CSpeedDialEntryDlg* dialog) {
            Control<QLineEdit>(dialog, IDC_SPEED_DIAL_GROUP_NAME)->setText(QStringLiteral("X"));
            ClickButton(dialog, IDC_SPEED_DIAL_NEW_ENTRY);
            ClickButton(dialog, IDC_DIALOG_CANCEL);
        },
        &ran);
    tree->ModifyGroup();
    QVERIFY(ran);
    QCOMPARE(Dump(*tree), QStringLiteral("First[a@h]"));
    QVERIFY(messages->shown.isEmpty());
}

void SpeedDialTest::entryDialogKeepsAnEmptyMemberText() {
    bool ran = false;
    WhenModal<CSpeedDialEntryDlg>(
        [](CSpeedDialEntryDlg* dialog) {
            Control<QLineEdit>(dialog, IDC_SPEED_DIAL_GROUP_NAME)->setText(QStringLiteral("G"));
            AddMember(dialog, QString());
            AddMember(dialog, QStringLiteral("a@h"));
            ClickButton(dialog, IDC_DIALOG_OK);
        },
        &ran);
    tree->CreateGroup();
    QVERIFY(ran);
    QCOMPARE(Dump(*tree), QStringLiteral("G[,a@h]"));
    tree->StoreGroups();
    QCOMPARE(Dump(settings.speedDialGroups), QStringLiteral("G{;;a@h;;}"));
}

void SpeedDialTest::memberOrder_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
    QTest::newRow("letters") << "amy@h"
                             << "bob@h" << true;
    QTest::newRow("case folded first") << "Bob@h"
                                       << "amy@h" << false;
    QTest::newRow("case folded first, other way") << "amy@h"
                                                  << "Bob@h" << true;
    QTest::newRow("same but case: capital first") << "Bob@h"
                                                  << "bob@h" << true;
    QTest::newRow("equal") << "bob@h"
                           << "bob@h" << false;
    QTest::newRow("prefix first") << "bob"
                                  << "bob@h" << true;
    QTest::newRow("empty first") << ""
                                 << "a" << true;
}

void SpeedDialTest::memberOrder() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(CSpeedDialEntryDlg::MemberLess(a, b), less);
}

void SpeedDialTest::escapedMembersSurviveTheSettingsFile() {
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    const QStringList members = {QStringLiteral("semi;colon@h"), QStringLiteral("back\\slash@h"),
                                 QStringLiteral("both\\;;\\\\@h"), QString(),
                                 QStringLiteral("end\\")};
    tree->AppendGroup(QStringLiteral("Group;\\"), members);
    tree->AppendGroup(QStringLiteral("Plain"), {QStringLiteral("x@h")});
    const QString shown = Dump(*tree);
    tree->StoreGroups();
    QVERIFY(SaveSettings(settings));
    QVERIFY(QFile::exists(Profile::DefaultPath()));
    QVERIFY(Profile::DefaultPath().startsWith(config.path()));

    Settings loaded;
    LoadSettings(loaded);
    CSpeedDialTree again(loaded);
    again.FillGroups();
    QCOMPARE(Dump(again), shown);
    QCOMPARE(CSpeedDialTree::MembersOf(again.topLevelItem(0)), members);
    QCOMPARE(again.topLevelItem(0)->text(0), QStringLiteral("Group;\\"));

    qputenv("XDG_CONFIG_HOME", previous);
}

// With KESTROVA_SHOTS set to a directory, the dialog is also saved there as a picture.
void SpeedDialTest::entryDialogControlsDoNotOverlap() {
    settings.speedDialGroups = {{"Project", "carol@127.0.0.1;;dave@127.0.0.1;;erin@127.0.0.1;;"}};
    tree->FillGroups();
    tree->setCurrentItem(tree->topLevelItem(0));
    CSpeedDialEntryDlg dialog(*tree, CSpeedDialEntryDlg::Mode::Modify);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<int> ids = {IDC_SPEED_DIAL_GROUP_NAME, IDC_SPEED_DIAL_MEMBERS,
                            IDC_SPEED_DIAL_NEW_ENTRY, IDC_DIALOG_OK, IDC_DIALOG_CANCEL};
    const QString fault = LayoutFault(&dialog, ids);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QString shots = qEnvironmentVariable("KESTROVA_SHOTS");
    if (!shots.isEmpty())
        QVERIFY(dialog.grab().save(shots + QStringLiteral("/speeddial-entry.png")));
}

QTEST_MAIN(SpeedDialTest)
#include "tst_speeddial.moc"
