#include "newpartyrig.h"
#include "support/controllayout.h"

#include "dialogs/newpartydlg.h"
#include "platform/latin1.h"
#include "res/resource.h"
#include "res/strings.h"
#include "settings/entrylist.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "widgets/speeddialentrydlg.h"
#include "widgets/speeddialtree.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidgetItem>

#include <memory>

namespace {

const QString kUnreachable = QStringLiteral("Unable to figure out how to reach ");

SpeedDialGroup Group(const QString& name, const QStringList& members) {
    return SpeedDialGroup{name, JoinEntries(members)};
}

QTreeWidgetItem* FindItem(CSpeedDialTree* tree, const QString& group, int member = -1) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->text(0) == group)
            return member < 0 ? item : item->child(member);
    }
    return nullptr;
}

void Click(QWidget* dialog, int id) {
    auto* button = Control<QAbstractButton>(dialog, id);
    QVERIFY2(button, qPrintable(QStringLiteral("no control %1").arg(id)));
    QVERIFY2(button->isEnabled(), qPrintable(QStringLiteral("control %1 disabled").arg(id)));
    // A radio button takes clicks on its mark and text only, not on the rest of its row.
    const QPoint at = qobject_cast<QRadioButton*>(button) ? QPoint(8, button->height() / 2)
                                                          : button->rect().center();
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

void TypeAddress(QWidget* dialog, const QString& address) {
    Control<QComboBox>(dialog, IDC_NEWPARTY_ADDRESS)->setEditText(address);
}

void SelectInTree(CNewPartyDlg* dialog, QTreeWidgetItem* item) {
    Click(dialog, IDC_NEWPARTY_SPEED_DIAL_MODE);
    dialog->Tree()->setCurrentItem(item);
}

QByteArray Tty(const CParty* party) {
    return FieldText(party->Request().r_tty);
}

} // namespace

class NewPartyTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void groupOfThreeOpensOneWindowWithThreePanes();
    void memberFromAddPartyFormJoinsThatConversationOnly();
    void groupWithoutMembersPlacesNothingAndStays();
    void okRules_data();
    void okRules();
    void removedGroupIsKeptOnlyByOk_data();
    void removedGroupIsKeptOnlyByOk();
    void nameHint_data();
    void nameHint();
    void historyNewestFirstAndEachAddressOnce();
    void enablingFollowsModeAndSelection();
    void controlsToolTipsAndLimits();
    void askingAgainBringsTheOpenDialogToTheFront();
    void failedOkKeepsTheOneInstance();
    void groupButtonsRunTheTreeOperations();
    void addPartyFormWhoseConversationEnded();
    void engineGoingClosesTheDialog();
    void enterInTheAddressPlacesTheCall();
    void focusStartsInTheAddressAndAltWPutsItThere();
    void controlsDoNotOverlap_data();
    void controlsDoNotOverlap();

private:
    // A new-conversation form that nothing keeps a pointer to.
    CNewPartyDlg* OpenNewConversationForm();

    std::unique_ptr<NewPartyRig> rig;
    QPointer<CNewPartyDlg> instance;
    QList<QPointer<QWidget>> windows;
};

void NewPartyTest::init() {
    rig = std::make_unique<NewPartyRig>();
    QVERIFY(rig->started);
}

void NewPartyTest::cleanup() {
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
    windows.clear();
    delete instance.data();
    rig.reset();
}

CNewPartyDlg* NewPartyTest::OpenNewConversationForm() {
    auto* dialog = new CNewPartyDlg(rig->Engine(), nullptr);
    windows.append(dialog);
    dialog->show();
    return dialog;
}

void NewPartyTest::focusStartsInTheAddressAndAltWPutsItThere() {
    CNewPartyDlg* dialog = OpenNewConversationForm();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto* address = Control<QComboBox>(dialog, IDC_NEWPARTY_ADDRESS);
    QTRY_VERIFY(address->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bob"));
    QCOMPARE(address->currentText(), QStringLiteral("bob"));

    // From the speed dial, with the focus in the terminal field: Alt+W goes back to the
    // address, ready to type.
    Click(dialog, IDC_NEWPARTY_SPEED_DIAL_MODE);
    QVERIFY(!address->isEnabled());
    auto* tty = Control<QLineEdit>(dialog, IDC_NEWPARTY_TTY);
    tty->setFocus();
    QTRY_VERIFY(tty->hasFocus());
    QTest::keyClick(tty, Qt::Key_W, Qt::AltModifier);
    QTRY_VERIFY(address->hasFocus());
    QCOMPARE(dialog->Mode(), 0);
    QVERIFY(address->isEnabled());
    QVERIFY(!dialog->Tree()->isEnabled());
    // The address typed before is kept, selected, as a field reached by its key is.
    QCOMPARE(address->lineEdit()->selectedText(), QStringLiteral("bob"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("carl@h"));
    QCOMPARE(address->currentText(), QStringLiteral("carl@h"));
}

void NewPartyTest::groupOfThreeOpensOneWindowWithThreePanes() {
    rig->settings().SessionList = JoinEntries({QStringLiteral("old@127.0.0.1")});
    rig->settings().speedDialGroups = {
        Group(QStringLiteral("Team"),
              {QStringLiteral("carol@127.0.0.1"), QStringLiteral("dave@127.0.0.1"),
               QStringLiteral("erin@127.0.0.1")})};
    CNewPartyDlg* dialog = CNewPartyDlg::ShowNewConversation(rig->Engine(), instance);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("New Conversation..."));
    const QPointer<CNewPartyDlg> guard(dialog);

    SelectInTree(dialog, FindItem(dialog->Tree(), QStringLiteral("Team")));
    Click(dialog, IDC_DIALOG_OK);

    QCOMPARE(rig->frames().framesCreated, 1);
    const QList<CSession*> open = rig->OpenSessions();
    QCOMPARE(open.size(), 1);
    QCOMPARE(PartyNames(open[0]),
             QStringList({QStringLiteral("carol@127.0.0.1"), QStringLiteral("dave@127.0.0.1"),
                          QStringLiteral("erin@127.0.0.1")}));
    // Three panes, the first member's first.
    FakeFrame* frame = rig->frames().FrameOf(open[0]);
    QVERIFY(frame);
    QCOMPARE(frame->paneParties.size(), 3);
    QCOMPARE(frame->paneParties[0], open[0]->FirstParty());
    QCOMPARE(BytesToText(FieldText(frame->paneParties[0]->Request().l_name)),
             QStringLiteral("carol"));
    // Placed under the wait cursor, which is gone afterwards.
    QCOMPARE(rig->ui.cursors, QList<Qt::CursorShape>({Qt::WaitCursor}));
    QVERIFY(!QApplication::overrideCursor());
    // Speed-dial calls leave the history alone; the dialog is done and goes.
    QCOMPARE(rig->settings().SessionList, JoinEntries({QStringLiteral("old@127.0.0.1")}));
    QVERIFY(instance.isNull());
    QTRY_VERIFY(guard.isNull());
}

void NewPartyTest::memberFromAddPartyFormJoinsThatConversationOnly() {
    CSessionManager& sessions = rig->Sessions();
    CSession* first = sessions.CallAddress("bob@127.0.0.1", "", nullptr, std::nullopt);
    CSession* second = sessions.CallAddress("zoe@127.0.0.1", "", nullptr, std::nullopt);
    QVERIFY(first && second);
    rig->settings().speedDialGroups = {
        Group(QStringLiteral("Team"),
              {QStringLiteral("carol@127.0.0.1"), QStringLiteral("dave@127.0.0.1")})};

    bool ran = false;
    QString title;
    WhenModal<CNewPartyDlg>(
        [&](CNewPartyDlg* dialog) {
            title = dialog->windowTitle();
            SelectInTree(dialog, FindItem(dialog->Tree(), QStringLiteral("Team"), 1));
            Click(dialog, IDC_DIALOG_OK);
        },
        &ran);
    const int result = CNewPartyDlg::AddParty(rig->Engine(), *first, nullptr);
    QVERIFY(ran);
    QCOMPARE(title, QStringLiteral("Add a New Party..."));
    QCOMPARE(result, int(QDialog::Accepted));

    QCOMPARE(rig->frames().framesCreated, 2);
    QCOMPARE(PartyNames(first),
             QStringList({QStringLiteral("bob@127.0.0.1"), QStringLiteral("dave@127.0.0.1")}));
    QCOMPARE(PartyNames(second), QStringList({QStringLiteral("zoe@127.0.0.1")}));
    QCOMPARE(rig->frames().FrameOf(first)->paneParties.size(), 2);
}

void NewPartyTest::groupWithoutMembersPlacesNothingAndStays() {
    rig->settings().speedDialGroups = {SpeedDialGroup{QStringLiteral("Empty"), QString()}};
    CNewPartyDlg* dialog = OpenNewConversationForm();
    QTreeWidgetItem* group = FindItem(dialog->Tree(), QStringLiteral("Empty"));
    QVERIFY(group);
    QCOMPARE(group->childCount(), 0);
    SelectInTree(dialog, group);
    Click(dialog, IDC_DIALOG_OK);

    QCOMPARE(rig->frames().framesCreated, 0);
    QVERIFY(rig->messages.shown.isEmpty());
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->TargetSession());
    QVERIFY(!QApplication::overrideCursor());
}

void NewPartyTest::okRules_data() {
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<QString>("defaultUser");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address"); // mode 0: the address; mode 1: empty = no selection
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<QString>("calledName"); // "" = no call placed
    QTest::addColumn<QString>("localName");  // "-" = none given
    QTest::addColumn<QStringList>("history");

    const QString none = QStringLiteral("-");
    const QString bob = QStringLiteral("bob@127.0.0.1");
    const QStringList noMessage;
    const QStringList noHistory;
    QTest::newRow("name trimmed") << "alice"
                                  << ""
                                  << " \tme  " << 0 << bob << noMessage << false << bob << "me"
                                  << QStringList{bob};
    QTest::newRow("blanks only are no name")
        << "alice"
        << ""
        << "   " << 0 << bob << noMessage << false << bob << none << QStringList{bob};
    QTest::newRow("only the default user")
        << ""
        << "dan"
        << "" << 0 << bob << noMessage << false << bob << none << QStringList{bob};
    QTest::newRow("only the typed name")
        << ""
        << ""
        << "eve" << 0 << bob << noMessage << false << bob << "eve" << QStringList{bob};
    QTest::newRow("no name anywhere") << ""
                                      << ""
                                      << "" << 0 << bob << QStringList{LoadString(IDS_NO_USERNAME)}
                                      << true << "" << none << noHistory;
    QTest::newRow("no name anywhere, blanks typed")
        << ""
        << ""
        << " \t " << 1 << "" << QStringList{LoadString(IDS_NO_USERNAME)} << true << "" << none
        << noHistory;
    QTest::newRow("name given, empty address: stays silently")
        << "alice"
        << ""
        << "me" << 0 << "" << noMessage << true << "" << none << noHistory;
    QTest::newRow("name given, nothing selected: stays silently")
        << "alice"
        << ""
        << "me" << 1 << "" << noMessage << true << "" << none << noHistory;
    QTest::newRow("no name, empty address: empty entry and message")
        << "alice"
        << ""
        << "" << 0 << "" << QStringList{kUnreachable} << true << "" << none
        << QStringList{QString()};
    QTest::newRow("no name, nothing selected: no call, no message")
        << "alice"
        << ""
        << "" << 1 << "" << noMessage << true << "" << none << noHistory;
    QTest::newRow("no @: history first, then the message")
        << "alice"
        << ""
        << "" << 0 << "bob" << QStringList{kUnreachable + "bob"} << true << "" << none
        << QStringList{QStringLiteral("bob")};
    QTest::newRow("member with a name")
        << "alice"
        << ""
        << "me" << 1 << "carol@127.0.0.1" << noMessage << false << "carol@127.0.0.1"
        << "me" << noHistory;
}

void NewPartyTest::okRules() {
    QFETCH(QString, loginName);
    QFETCH(QString, defaultUser);
    QFETCH(QString, userName);
    QFETCH(int, mode);
    QFETCH(QString, address);
    QFETCH(QStringList, messages);
    QFETCH(bool, staysOpen);
    QFETCH(QString, calledName);
    QFETCH(QString, localName);
    QFETCH(QStringList, history);

    rig->identity().loginName = loginName;
    rig->settings().defaultuser = defaultUser;
    rig->settings().speedDialGroups = {
        Group(QStringLiteral("Team"), {QStringLiteral("carol@127.0.0.1")})};
    CNewPartyDlg* dialog = OpenNewConversationForm();
    Control<QLineEdit>(dialog, IDC_NEWPARTY_USERNAME)->setText(userName);
    Control<QLineEdit>(dialog, IDC_NEWPARTY_TTY)->setText(QStringLiteral("ttyp1"));
    if (mode == 0) {
        TypeAddress(dialog, address);
    } else {
        Click(dialog, IDC_NEWPARTY_SPEED_DIAL_MODE);
        if (!address.isEmpty())
            dialog->Tree()->setCurrentItem(FindItem(dialog->Tree(), QStringLiteral("Team"), 0));
    }
    Click(dialog, IDC_DIALOG_OK);

    QCOMPARE(rig->messages.shown, messages);
    // Every box belongs to this dialog, the call placement's as much as its own.
    for (const QPointer<QObject>& owner : rig->messages.owners)
        QCOMPARE(owner.data(), static_cast<QObject*>(dialog));
    QCOMPARE(dialog->isVisible(), staysOpen);
    QCOMPARE(SplitEntries(rig->settings().SessionList), history);
    const QList<CSession*> open = rig->OpenSessions();
    if (calledName.isEmpty()) {
        QVERIFY(open.isEmpty());
        QCOMPARE(rig->frames().framesCreated, 0);
        return;
    }
    QCOMPARE(open.size(), 1);
    QCOMPARE(PartyNames(open[0]), QStringList{calledName});
    const CParty* party = open[0]->FirstParty();
    QCOMPARE(Tty(party), QByteArray("ttyp1"));
    if (localName == QStringLiteral("-"))
        QVERIFY(!party->LocalName().has_value());
    else
        QCOMPARE(party->LocalName(), std::optional<QByteArray>(TextToBytes(localName)));
}

void NewPartyTest::removedGroupIsKeptOnlyByOk_data() {
    QTest::addColumn<bool>("ok");
    QTest::newRow("cancel") << false;
    QTest::newRow("ok") << true;
}

void NewPartyTest::removedGroupIsKeptOnlyByOk() {
    QFETCH(bool, ok);
    const QList<SpeedDialGroup> before = {
        Group(QStringLiteral("A"), {QStringLiteral("x@127.0.0.1")}),
        Group(QStringLiteral("B"), {QStringLiteral("y@127.0.0.1"), QStringLiteral("z;\\@h")})};
    rig->settings().speedDialGroups = before;
    CNewPartyDlg* dialog = OpenNewConversationForm();
    const QPointer<CNewPartyDlg> guard(dialog);
    SelectInTree(dialog, FindItem(dialog->Tree(), QStringLiteral("A")));
    Click(dialog, IDC_NEWPARTY_REMOVE);
    QCOMPARE(dialog->Tree()->topLevelItemCount(), 1);
    // The tree is a working copy until OK.
    QCOMPARE(rig->settings().speedDialGroups.size(), 2);

    if (ok) {
        dialog->Tree()->setCurrentItem(FindItem(dialog->Tree(), QStringLiteral("B"), 0));
        Click(dialog, IDC_DIALOG_OK);
        QCOMPARE(rig->OpenSessions().size(), 1);
        QCOMPARE(rig->settings().speedDialGroups.size(), 1);
        QCOMPARE(rig->settings().speedDialGroups[0].name, before[1].name);
        QCOMPARE(rig->settings().speedDialGroups[0].members, before[1].members);
    } else {
        Click(dialog, IDC_DIALOG_CANCEL);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(rig->settings().speedDialGroups.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(rig->settings().speedDialGroups[i].name, before[i].name);
            QCOMPARE(rig->settings().speedDialGroups[i].members, before[i].members);
        }
        QCOMPARE(rig->frames().framesCreated, 0);
    }
}

void NewPartyTest::nameHint_data() {
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<QString>("defaultUser");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("tip");
    QTest::newRow("login name only") << "alice"
                                     << ""
                                     << "(If you don't want to use alice)" << IDS_TIP_USERNAME;
    QTest::newRow("default user wins") << "alice"
                                       << "bob"
                                       << "(If you don't want to use bob)" << IDS_TIP_USERNAME;
    QTest::newRow("default user only") << ""
                                       << "bob"
                                       << "(If you don't want to use bob)" << IDS_TIP_USERNAME;
    QTest::newRow("neither") << ""
                             << ""
                             << "" << IDS_TIP_NEED_USERNAME;
}

void NewPartyTest::nameHint() {
    QFETCH(QString, loginName);
    QFETCH(QString, defaultUser);
    QFETCH(QString, hint);
    QFETCH(int, tip);
    rig->identity().loginName = loginName;
    rig->settings().defaultuser = defaultUser;
    CNewPartyDlg* dialog = OpenNewConversationForm();
    QCOMPARE(Control<QLabel>(dialog, IDC_NEWPARTY_USERNAME_HINT)->text(), hint);
    QCOMPARE(Control<QLineEdit>(dialog, IDC_NEWPARTY_USERNAME)->toolTip(), LoadString(tip));
    QVERIFY(!LoadString(tip).isEmpty());
}

void NewPartyTest::historyNewestFirstAndEachAddressOnce() {
    rig->settings().SessionList =
        JoinEntries({QStringLiteral("new@127.0.0.1"), QStringLiteral("old;\\@127.0.0.1")}) +
        QStringLiteral("unfinished@127.0.0.1");
    CNewPartyDlg* dialog = OpenNewConversationForm();
    auto* combo = Control<QComboBox>(dialog, IDC_NEWPARTY_ADDRESS);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("new@127.0.0.1"));
    QCOMPARE(combo->itemText(1), QStringLiteral("old;\\@127.0.0.1"));
    QCOMPARE(combo->currentText(), QString());

    // Picking from the list, and typing an address already there in other letter case, add no
    // entry; a new address goes in front.
    const QString before = rig->settings().SessionList;
    combo->setCurrentIndex(1);
    QCOMPARE(combo->currentText(), QStringLiteral("old;\\@127.0.0.1"));
    Click(dialog, IDC_DIALOG_OK);
    QCOMPARE(rig->settings().SessionList, before);
    QCOMPARE(rig->OpenSessions().size(), 1);

    dialog = OpenNewConversationForm();
    TypeAddress(dialog, QStringLiteral("NEW@127.0.0.1"));
    Click(dialog, IDC_DIALOG_OK);
    QCOMPARE(rig->settings().SessionList, before);

    dialog = OpenNewConversationForm();
    TypeAddress(dialog, QStringLiteral("carol@127.0.0.1"));
    Click(dialog, IDC_DIALOG_OK);
    QCOMPARE(SplitEntries(rig->settings().SessionList),
             QStringList({QStringLiteral("carol@127.0.0.1"), QStringLiteral("new@127.0.0.1"),
                          QStringLiteral("old;\\@127.0.0.1")}));
    dialog = OpenNewConversationForm();
    combo = Control<QComboBox>(dialog, IDC_NEWPARTY_ADDRESS);
    QCOMPARE(combo->itemText(0), QStringLiteral("carol@127.0.0.1"));
    QCOMPARE(rig->OpenSessions().size(), 3);
}

void NewPartyTest::enablingFollowsModeAndSelection() {
    rig->settings().speedDialGroups = {Group(QStringLiteral("A"), {QStringLiteral("x@h")})};
    CNewPartyDlg* dialog = OpenNewConversationForm();
    auto enabled = [dialog] {
        QString state;
        for (int id : {IDC_NEWPARTY_ADDRESS, IDC_NEWPARTY_SPEED_DIAL, IDC_NEWPARTY_ADD,
                       IDC_NEWPARTY_REMOVE, IDC_NEWPARTY_MODIFY})
            state += Control(dialog, id)->isEnabled() ? u'1' : u'0';
        return state;
    };
    QCOMPARE(dialog->Mode(), int(CNewPartyDlg::AddressMode));
    QVERIFY(Control<QRadioButton>(dialog, IDC_NEWPARTY_ADDRESS_MODE)->isChecked());
    QCOMPARE(enabled(), QStringLiteral("10000"));
    Click(dialog, IDC_NEWPARTY_SPEED_DIAL_MODE);
    QCOMPARE(dialog->Mode(), int(CNewPartyDlg::SpeedDialMode));
    QCOMPARE(enabled(), QStringLiteral("01100"));
    dialog->Tree()->setCurrentItem(FindItem(dialog->Tree(), QStringLiteral("A"), 0));
    QCOMPARE(enabled(), QStringLiteral("01111"));
    // Removing the only member takes the group, and with it the selection.
    Click(dialog, IDC_NEWPARTY_REMOVE);
    QCOMPARE(dialog->Tree()->topLevelItemCount(), 0);
    QCOMPARE(enabled(), QStringLiteral("01100"));
    Click(dialog, IDC_NEWPARTY_ADDRESS_MODE);
    QCOMPARE(enabled(), QStringLiteral("10000"));
}

void NewPartyTest::controlsToolTipsAndLimits() {
    CNewPartyDlg* dialog = OpenNewConversationForm();
    QCOMPARE(dialog->objectName(), QString::number(IDD_NEW_PARTY));
    const QList<std::pair<int, int>> tips = {
        {IDC_NEWPARTY_ADDRESS, 61210},    {IDC_NEWPARTY_TTY, 61212},
        {IDC_NEWPARTY_SPEED_DIAL, 61211}, {IDC_NEWPARTY_ADD, 61213},
        {IDC_NEWPARTY_REMOVE, 61214},     {IDC_NEWPARTY_MODIFY, 61215}};
    for (const auto& [control, text] : tips) {
        QVERIFY(!LoadString(text).isEmpty());
        QCOMPARE(Control(dialog, control)->toolTip(), LoadString(text));
    }
    QCOMPARE(LoadString(61211),
             QStringLiteral("Select a group to call everyone in it, or just an entry to call one "
                            "person"));
    const QList<std::pair<int, QString>> texts = {
        {IDC_NEWPARTY_ADDRESS_MODE, "With &Who? (user@address or URL of file with this info)"},
        {IDC_NEWPARTY_SPEED_DIAL_MODE, "Speed &Dial"},
        {IDC_NEWPARTY_ADD, "&Add..."},
        {IDC_NEWPARTY_REMOVE, "&Remove"},
        {IDC_NEWPARTY_MODIFY, "&Modify..."},
        {IDC_DIALOG_OK, "OK"},
        {IDC_DIALOG_CANCEL, "Cancel"}};
    for (const auto& [control, text] : texts)
        QCOMPARE(Control<QAbstractButton>(dialog, control)->text(), text);
    QVERIFY(Control<QPushButton>(dialog, IDC_DIALOG_OK)->isDefault());

    // The user name takes 11 characters and no more.
    auto* name = Control<QLineEdit>(dialog, IDC_NEWPARTY_USERNAME);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("abcdefghijklmn"));
    QCOMPARE(name->text(), QStringLiteral("abcdefghijk"));
}

void NewPartyTest::askingAgainBringsTheOpenDialogToTheFront() {
    CNewPartyDlg* dialog = CNewPartyDlg::ShowNewConversation(rig->Engine(), instance);
    QCOMPARE(instance.data(), dialog);
    QVERIFY(dialog->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), dialog);

    auto* other = new QWidget;
    windows.append(other);
    other->show();
    other->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), other);

    QCOMPARE(CNewPartyDlg::ShowNewConversation(rig->Engine(), instance), dialog);
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    int dialogs = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        dialogs += qobject_cast<CNewPartyDlg*>(window) ? 1 : 0;
    QCOMPARE(dialogs, 1);

    // Cancel clears the pointer and the dialog deletes itself; the next request makes a new one.
    const QPointer<CNewPartyDlg> guard(dialog);
    Click(dialog, IDC_DIALOG_CANCEL);
    QVERIFY(instance.isNull());
    QTRY_VERIFY(guard.isNull());
    CNewPartyDlg* next = CNewPartyDlg::ShowNewConversation(rig->Engine(), instance);
    QVERIFY(next);
    QCOMPARE(instance.data(), next);
}

void NewPartyTest::failedOkKeepsTheOneInstance() {
    CNewPartyDlg* dialog = CNewPartyDlg::ShowNewConversation(rig->Engine(), instance);
    TypeAddress(dialog, QStringLiteral("nobody"));
    Click(dialog, IDC_DIALOG_OK);
    QCOMPARE(rig->messages.shown, QStringList{kUnreachable + QStringLiteral("nobody")});
    QVERIFY(dialog->isVisible());
    QCOMPARE(instance.data(), dialog);
    QCOMPARE(CNewPartyDlg::ShowNewConversation(rig->Engine(), instance), dialog);

    // An address page saying "/new" asks for the dialog while this one places its call: the
    // pointer is free then, so a second one opens, and this one does not take the pointer back.
    rig->frames().pages.insert("http://example.com/page", "/new");
    struct PageUi final : public TalkUi {
        PageUi(TalkUi& base, CTalkEngine& engine, QPointer<CNewPartyDlg>& instance)
            : base(base), engine(engine), instance(instance) {}
        void ShowNewConversation() override {
            opened = CNewPartyDlg::ShowNewConversation(engine, instance);
        }
        bool FetchAddressPage(QByteArray& text) override { return base.FetchAddressPage(text); }
        TalkUi& base;
        CTalkEngine& engine;
        QPointer<CNewPartyDlg>& instance;
        QPointer<CNewPartyDlg> opened;
    } pageUi(rig->ui, rig->Engine(), instance);
    rig->Engine().SetUi(&pageUi);
    TypeAddress(dialog, QStringLiteral("http://example.com/page"));
    Click(dialog, IDC_DIALOG_OK);
    rig->Engine().SetUi(&rig->ui);
    QVERIFY(pageUi.opened);
    QVERIFY(pageUi.opened.data() != dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(instance.data(), pageUi.opened.data());
    windows.append(dialog);
}

void NewPartyTest::groupButtonsRunTheTreeOperations() {
    rig->settings().speedDialGroups = {
        Group(QStringLiteral("A"), {QStringLiteral("x@h"), QStringLiteral("w@h")}),
        Group(QStringLiteral("B"), {QStringLiteral("y@h")})};
    CNewPartyDlg* dialog = OpenNewConversationForm();
    CSpeedDialTree* tree = dialog->Tree();
    Click(dialog, IDC_NEWPARTY_SPEED_DIAL_MODE);

    // "&Add..." creates a group at the end.
    bool ran = false;
    WhenModal<CSpeedDialEntryDlg>(
        [](CSpeedDialEntryDlg* entry) {
            QCOMPARE(entry->windowTitle(), QStringLiteral("Add a new Speed Dial group"));
            Control<QLineEdit>(entry, IDC_SPEED_DIAL_GROUP_NAME)->setText(QStringLiteral("C"));
            Click(entry, IDC_SPEED_DIAL_NEW_ENTRY);
            Click(entry, IDC_DIALOG_OK);
        },
        &ran);
    Click(dialog, IDC_NEWPARTY_ADD);
    QVERIFY(ran);
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(2)->text(0), QStringLiteral("C"));
    QCOMPARE(CSpeedDialTree::MembersOf(tree->topLevelItem(2)),
             QStringList{QStringLiteral("user@example.com")});

    // "&Modify..." on a member opens its group, which moves to the end.
    tree->setCurrentItem(FindItem(tree, QStringLiteral("A"), 1));
    ran = false;
    QString name;
    QStringList members;
    WhenModal<CSpeedDialEntryDlg>(
        [&](CSpeedDialEntryDlg* entry) {
            name = entry->GroupName();
            members = entry->Members();
            Click(entry, IDC_DIALOG_OK);
        },
        &ran);
    Click(dialog, IDC_NEWPARTY_MODIFY);
    QVERIFY(ran);
    QCOMPARE(name, QStringLiteral("A"));
    QCOMPARE(members, QStringList({QStringLiteral("w@h"), QStringLiteral("x@h")}));
    QStringList order;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        order.append(tree->topLevelItem(i)->text(0));
    QCOMPARE(order, QStringList({QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));

    // None of it reaches the settings before OK.
    QCOMPARE(rig->settings().speedDialGroups.size(), 2);
    Click(dialog, IDC_DIALOG_CANCEL);
    QCOMPARE(rig->settings().speedDialGroups.size(), 2);
    QCOMPARE(rig->settings().speedDialGroups[0].name, QStringLiteral("A"));
}

void NewPartyTest::addPartyFormWhoseConversationEnded() {
    CSession* session = rig->Sessions().CallAddress("bob@127.0.0.1", "", nullptr, std::nullopt);
    QVERIFY(session);
    auto* dialog = new CNewPartyDlg(rig->Engine(), session);
    windows.append(dialog);
    dialog->show();
    TypeAddress(dialog, QStringLiteral("carol@127.0.0.1"));
    rig->frames().FrameOf(session)->Close(rig->Sessions());
    QVERIFY(rig->OpenSessions().isEmpty());

    Click(dialog, IDC_DIALOG_OK);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(rig->OpenSessions().isEmpty());
    QCOMPARE(rig->frames().framesCreated, 1);
}

void NewPartyTest::engineGoingClosesTheDialog() {
    CNewPartyDlg* dialog = CNewPartyDlg::ShowNewConversation(rig->Engine(), instance);
    const QPointer<CNewPartyDlg> guard(dialog);
    rig.reset();
    QVERIFY(instance.isNull());
    QTRY_VERIFY(guard.isNull());
}

void NewPartyTest::enterInTheAddressPlacesTheCall() {
    CNewPartyDlg* dialog = OpenNewConversationForm();
    auto* combo = Control<QComboBox>(dialog, IDC_NEWPARTY_ADDRESS);
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("carol@127.0.0.1"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(rig->OpenSessions().size(), 1);
    QCOMPARE(PartyNames(rig->OpenSessions()[0]), QStringList{QStringLiteral("carol@127.0.0.1")});
    QVERIFY(!dialog->isVisible());
    // The typed address went into the history, not into the list of this (closed) dialog.
    QCOMPARE(combo->count(), 0);
}

void NewPartyTest::controlsDoNotOverlap_data() {
    QTest::addColumn<bool>("addParty");
    QTest::newRow("new conversation") << false;
    QTest::newRow("add a party") << true;
}

// Every control shows whole inside the dialog and none covers another. With KESTROVA_SHOTS set
// to a directory, the dialog is also saved there as a picture to look at.
void NewPartyTest::controlsDoNotOverlap() {
    QFETCH(bool, addParty);
    rig->settings().SessionList = JoinEntries(
        {QStringLiteral("bob@talk.example.org"), QStringLiteral("http://example.org/~carol/talk")});
    rig->settings().speedDialGroups = {
        Group(QStringLiteral("Project"),
              {QStringLiteral("carol@127.0.0.1"), QStringLiteral("dave@127.0.0.1"),
               QStringLiteral("erin@127.0.0.1")}),
        Group(QStringLiteral("Family"), {QStringLiteral("mum@home.example.net")})};
    CSession* session = nullptr;
    if (addParty) {
        session = rig->Sessions().CallAddress("bob@127.0.0.1", "", nullptr, std::nullopt);
        QVERIFY(session);
    }
    CNewPartyDlg* dialog = nullptr;
    if (addParty) {
        dialog = new CNewPartyDlg(rig->Engine(), session);
        windows.append(dialog);
        dialog->show();
    } else {
        dialog = CNewPartyDlg::ShowNewConversation(rig->Engine(), instance);
    }
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    if (addParty) {
        Click(dialog, IDC_NEWPARTY_SPEED_DIAL_MODE);
        dialog->Tree()->expandAll();
        dialog->Tree()->setCurrentItem(FindItem(dialog->Tree(), QStringLiteral("Project"), 1));
    } else {
        TypeAddress(dialog, QStringLiteral("bob@talk.example.org"));
    }

    const QList<int> ids = {
        IDC_NEWPARTY_ADDRESS_MODE, IDC_NEWPARTY_ADDRESS,  IDC_NEWPARTY_SPEED_DIAL_MODE,
        IDC_NEWPARTY_SPEED_DIAL,   IDC_NEWPARTY_ADD,      IDC_NEWPARTY_REMOVE,
        IDC_NEWPARTY_MODIFY,       IDC_NEWPARTY_USERNAME, IDC_NEWPARTY_USERNAME_HINT,
        IDC_NEWPARTY_TTY,          IDC_DIALOG_OK,         IDC_DIALOG_CANCEL};
    const QString fault = LayoutFault(dialog, ids);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The hint shows its whole text.
    auto* hint = Control<QLabel>(dialog, IDC_NEWPARTY_USERNAME_HINT);
    QVERIFY(hint->width() >= hint->sizeHint().width());

    const QString shots = qEnvironmentVariable("KESTROVA_SHOTS");
    if (!shots.isEmpty()) {
        const QString name = addParty ? QStringLiteral("newparty-addparty.png")
                                      : QStringLiteral("newparty-newconversation.png");
        QVERIFY(dialog->grab().save(shots + u'/' + name));
    }
}

QTEST_MAIN(NewPartyTest)
#include "tst_newparty.moc"
