// The incoming call dialog against real callers: talk datagrams on loopback from a probe socket
// or from a second engine, answered through the engine's daemon.

#include "chatrequestrig.h"
#include "dialogs/chatrequestdlg.h"
#include "settings/entrylist.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/party.h"
#include "talk/ringingdialog.h"
#include "talk/serversocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkmessages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

const QHostAddress kCallerHost("127.0.0.3");
const QHostAddress kOtherHost("127.0.0.4");

// How a test presses: a control's id, or one of these.
constexpr int kEscapeKey = -1;
constexpr int kEnterKey = -2;
constexpr int kCloseBox = -3;

template <class T> T* Control(QWidget* dialog, int id) {
    return dialog->findChild<T*>(QString::number(id));
}

void Press(CChatRequestDlg* dialog, int how) {
    QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    switch (how) {
    case kEscapeKey:
        QTest::keyClick(focus, Qt::Key_Escape);
        break;
    case kEnterKey:
        QTest::keyClick(focus, Qt::Key_Return);
        break;
    case kCloseBox:
        dialog->close();
        break;
    default:
        Control<QPushButton>(dialog, how)->click();
        break;
    }
}

QByteArray ExpectedAnswer(uint8_t answer, bool oldForm) {
    CTL_RESPONSE response;
    response.vers = 1;
    response.type = ANNOUNCE;
    response.answer = answer;
    return oldForm ? EncodeOldResponse(response) : ResponseBytes(response);
}

// This process's resident memory, from /proc.
qint64 ResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QStringList TopLevelTexts(const QTreeWidget* tree) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts.append(tree->topLevelItem(i)->text(0));
    return texts;
}

QStringList ChildTexts(const QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.append(item->child(i)->text(0));
    return texts;
}

} // namespace

class ChatRequestTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void answerButtons_data();
    void answerButtons();
    void ignoredCallerRingsAgain();
    void callerWithdraws_data();
    void callerWithdraws();
    void cancelledDialogsCountUntilTheyGo();
    void announceFloodStaysBounded();
    void answersBetweenTwoEngines_data();
    void answersBetweenTwoEngines();
    void acceptIntoOpenConversation_data();
    void acceptIntoOpenConversation();
    void treeListsOpenSessions();
    void unavailableGroup_data();
    void unavailableGroup();
    void addChoiceNeedsAnOpenConversation();
    void ringSound_data();
    void ringSound();
    void anyDialogGoingStopsAllSound();
    void historyTakesTheCallerOnce_data();
    void historyTakesTheCallerOnce();
    void callBack_data();
    void callBack();
    void dialogFace();
    void requestTime_data();
    void requestTime();
    void shutdownClosesEveryDialog();
    void dialogFreedWhileRingingIsLetGo();
    void dialogsCascade();
    void layoutKeepsControlsApart();
    void forgedRequestsLockNobodyOut();

private:
    // Sends a real ANNOUNCE for alice and waits for the dialog it rings.
    CChatRequestDlg* Ring(UdpProbe& from, bool oldForm = false, uint32_t idNum = 9);
    void SendRequest(UdpProbe& from, uint8_t type, bool oldForm = false, uint32_t idNum = 9,
                     const QByteArray& lName = "carl");
    // The caller withdraws; returns the answer to its DELETE.
    std::optional<CTL_RESPONSE> Withdraw(UdpProbe& from, bool oldForm = false);
    CSessionManager& Sessions() const { return dialogs->rig.Sessions(); }

    PortPair ports;
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<DialogRig> dialogs;
    std::unique_ptr<UdpProbe> caller;
    std::unique_ptr<UdpProbe> otherCaller;
    // The callers' own daemons, where accepted and called-back parties are looked up.
    std::unique_ptr<UdpProbe> callerDaemon;
    std::unique_ptr<UdpProbe> otherDaemon;
};

void ChatRequestTest::init() {
    ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    messages = std::make_unique<RecordingMessageBox>();
    dialogs = std::make_unique<DialogRig>("127.0.0.1", ports.newForm, ports.oldForm, "alice");
    QVERIFY(dialogs->rig.Start());
    caller = std::make_unique<UdpProbe>(kCallerHost);
    otherCaller = std::make_unique<UdpProbe>(kOtherHost);
    callerDaemon = std::make_unique<UdpProbe>(kCallerHost, ports.newForm);
    otherDaemon = std::make_unique<UdpProbe>(kOtherHost, ports.newForm);
    QVERIFY(caller->IsBound() && otherCaller->IsBound());
    QVERIFY(callerDaemon->IsBound() && otherDaemon->IsBound());
}

void ChatRequestTest::cleanup() {
    dialogs.reset();
    caller.reset();
    otherCaller.reset();
    callerDaemon.reset();
    otherDaemon.reset();
    messages.reset();
}

void ChatRequestTest::SendRequest(UdpProbe& from, uint8_t type, bool oldForm, uint32_t idNum,
                                  const QByteArray& lName) {
    const QByteArray request =
        WireRequest(type, lName, "alice", from.Address(), from.Port(), idNum);
    from.Send(oldForm ? EncodeOldRequest(RequestFromBytes(request)) : request,
              dialogs->rig.Address(), oldForm ? ports.oldForm : ports.newForm);
}

CChatRequestDlg* ChatRequestTest::Ring(UdpProbe& from, bool oldForm, uint32_t idNum) {
    const int before = dialogs->ui.dialogs.size();
    SendRequest(from, ANNOUNCE, oldForm, idNum);
    return dialogs->WaitForDialog(before + 1);
}

std::optional<CTL_RESPONSE> ChatRequestTest::Withdraw(UdpProbe& from, bool oldForm) {
    SendRequest(from, DELETE, oldForm);
    const auto reply = from.Receive(5000);
    if (!reply || reply->data.size() != 24)
        return std::nullopt;
    return oldForm ? DecodeOldResponse(reply->data) : ResponseFromBytes(reply->data);
}

void ChatRequestTest::answerButtons_data() {
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("oldForm");
    QTest::newRow("Refuse") << CChatRequestDlg::IDC_REFUSE << int(PERMISSION_DENIED) << false;
    QTest::newRow("Refuse, old form")
        << CChatRequestDlg::IDC_REFUSE << int(PERMISSION_DENIED) << true;
    QTest::newRow("Not here") << CChatRequestDlg::IDC_NOT_HERE << int(NOT_HERE) << false;
    QTest::newRow("Not here, old form") << CChatRequestDlg::IDC_NOT_HERE << int(NOT_HERE) << true;
    QTest::newRow("Ignore") << CChatRequestDlg::IDC_CANCEL << int(SUCCESS) << false;
    QTest::newRow("Ignore, old form") << CChatRequestDlg::IDC_CANCEL << int(SUCCESS) << true;
    QTest::newRow("Escape key") << kEscapeKey << int(SUCCESS) << false;
    QTest::newRow("close box") << kCloseBox << int(SUCCESS) << true;
}

void ChatRequestTest::answerButtons() {
    QFETCH(int, press);
    QFETCH(int, answer);
    QFETCH(bool, oldForm);

    QPointer<CChatRequestDlg> dialog = Ring(*caller, oldForm);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->PendingSession());
    // Until the user decides, the caller hears nothing.
    QVERIFY(caller->ReceiveAll(300).isEmpty());

    Press(dialog, press);
    const auto reply = caller->Receive(5000);
    QVERIFY(reply);
    QCOMPARE(reply->data, ExpectedAnswer(uint8_t(answer), oldForm));
    // Through the daemon object that received the ANNOUNCE.
    QCOMPARE(reply->senderPort, oldForm ? ports.oldForm : ports.newForm);
    QVERIFY(Sessions().PendingSessions().empty());
    QVERIFY(Sessions().OpenSessions().empty());
    QVERIFY(dialog->IsWindowDestroyed());
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
    QCOMPARE(dialogs->sound.events, QStringList({"beep", "stop"}));
    // One answer only.
    QVERIFY(caller->ReceiveAll(300).isEmpty());
}

void ChatRequestTest::ignoredCallerRingsAgain() {
    CChatRequestDlg* first = Ring(*caller);
    QVERIFY(first);
    // A repeated ANNOUNCE while ringing: no second dialog, no answer.
    SendRequest(*caller, ANNOUNCE);
    QVERIFY(caller->ReceiveAll(300).isEmpty());
    QCOMPARE(dialogs->ui.dialogs.size(), 1);

    Press(first, CChatRequestDlg::IDC_CANCEL);
    const auto reply = caller->Receive(5000);
    QVERIFY(reply);
    QCOMPARE(reply->data, ExpectedAnswer(SUCCESS, false));

    // A copy of the answered ANNOUNCE still on its way gets the same answer and rings nothing.
    SendRequest(*caller, ANNOUNCE);
    const auto copy = caller->Receive(5000);
    QVERIFY(copy);
    QCOMPARE(copy->data, ExpectedAnswer(SUCCESS, false));
    QCOMPARE(dialogs->ui.dialogs.size(), 1);

    // Ignore left no pending session behind: the caller's next ANNOUNCE (a new id, as talk
    // rings again) rings with a new dialog.
    CChatRequestDlg* second = Ring(*caller, false, 10);
    QVERIFY(second);
    QCOMPARE(dialogs->ui.dialogs.size(), 2);
    QCOMPARE(Sessions().PendingSessions().size(), size_t(1));
    QCOMPARE(second->PendingSession(), Sessions().PendingSessions().front().get());
}

void ChatRequestTest::callerWithdraws_data() {
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("calledName");
    QTest::addColumn<bool>("oldForm");
    QTest::newRow("Close") << CChatRequestDlg::IDC_CANCEL << true << false;
    QTest::newRow("Close, old form") << CChatRequestDlg::IDC_CANCEL << true << true;
    QTest::newRow("Escape key") << kEscapeKey << true << false;
    QTest::newRow("close box") << kCloseBox << true << false;
    QTest::newRow("no called name") << CChatRequestDlg::IDC_CANCEL << false << false;
}

void ChatRequestTest::callerWithdraws() {
    QFETCH(int, press);
    QFETCH(bool, calledName);
    QFETCH(bool, oldForm);
    Settings& settings = dialogs->rig.settings;
    settings.sound_mode = 1;
    settings.sound_loop = true;
    settings.sound_name = QStringLiteral("/usr/share/sounds/ring.wav");

    QPointer<CChatRequestDlg> dialog = Ring(*caller, oldForm);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Chat request for alice"));
    if (!calledName)
        Sessions().PendingSessions().front()->FirstParty()->SetLocalName(std::nullopt);

    const auto deleted = Withdraw(*caller, oldForm);
    QVERIFY(deleted);
    QCOMPARE(int(deleted->type), int(DELETE));
    QCOMPARE(int(deleted->answer), int(SUCCESS));
    QVERIFY(Sessions().PendingSessions().empty());

    QCOMPARE(dialog->windowTitle(), calledName
                                        ? QStringLiteral("A *cancelled* chat request for alice")
                                        : QStringLiteral("A *cancelled* chat request"));
    QCOMPARE(dialog->PendingSession(), nullptr);
    QVERIFY(dialog->isVisible());
    auto* ok = Control<QPushButton>(dialog, CChatRequestDlg::IDC_OK);
    auto* cancel = Control<QPushButton>(dialog, CChatRequestDlg::IDC_CANCEL);
    QCOMPARE(ok->text(), QStringLiteral("Ca&ll back"));
    QCOMPARE(cancel->text(), QStringLiteral("&Close"));
    QVERIFY(ok->isEnabled() && cancel->isEnabled());
    QVERIFY(!Control<QPushButton>(dialog, CChatRequestDlg::IDC_REFUSE)->isEnabled());
    QVERIFY(!Control<QPushButton>(dialog, CChatRequestDlg::IDC_NOT_HERE)->isEnabled());
    // The loop goes on until the dialog is closed.
    QCOMPARE(dialogs->sound.events, QStringList({"loop /usr/share/sounds/ring.wav"}));

    Press(dialog, press);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
    QCOMPARE(dialogs->sound.events, QStringList({"loop /usr/share/sounds/ring.wav", "stop"}));
    // Close answers nobody and calls nobody.
    QVERIFY(caller->ReceiveAll(300).isEmpty());
    QVERIFY(Sessions().OpenSessions().empty());
    QVERIFY(messages->shown.isEmpty());
}

void ChatRequestTest::cancelledDialogsCountUntilTheyGo() {
    // Two callers on carl's host ring; a third one there rings nothing and hears nothing.
    SendRequest(*caller, ANNOUNCE, false, 1, "carl");
    QPointer<CChatRequestDlg> untouched = dialogs->WaitForDialog(1);
    SendRequest(*caller, ANNOUNCE, false, 1, "cora");
    QPointer<CChatRequestDlg> touched = dialogs->WaitForDialog(2);
    QVERIFY(untouched && touched);
    SendRequest(*caller, ANNOUNCE, false, 1, "cody");
    QVERIFY(caller->ReceiveAll(300).isEmpty());
    QCOMPARE(dialogs->ui.dialogs.size(), 2);
    // Another host still rings.
    SendRequest(*otherCaller, ANNOUNCE, false, 1, "cody");
    QVERIFY(dialogs->WaitForDialog(3));

    // Both of carl's host withdraw; the user has clicked into one of the two.
    for (CChatRequestDlg* dialog : {untouched.data(), touched.data()})
        dialog->SetUntouchedCancelledLifetime(2000);
    QTest::mouseClick(Control<QLineEdit>(touched, CChatRequestDlg::IDC_CALLER), Qt::LeftButton);
    QVERIFY(touched->IsTouched() && !untouched->IsTouched());
    for (const QByteArray name : {"carl", "cora"}) {
        SendRequest(*caller, DELETE, false, 1, name);
        QVERIFY(caller->Receive(5000));
    }
    QVERIFY(!untouched->PendingSession() && !touched->PendingSession());
    // Cancelled dialogs still count.
    SendRequest(*caller, ANNOUNCE, false, 2, "cody");
    QVERIFY(caller->ReceiveAll(300).isEmpty());
    QCOMPARE(dialogs->ui.dialogs.size(), 3);

    // The one nobody touched goes by itself; the other stays until the user closes it.
    QTRY_VERIFY_WITH_TIMEOUT(untouched.isNull(), 10000);
    QTest::qWait(500);
    QVERIFY(touched && touched->isVisible());
    // Its place is free again.
    SendRequest(*caller, ANNOUNCE, false, 3, "cody");
    QVERIFY(dialogs->WaitForDialog(4));
}

void ChatRequestTest::announceFloodStaysBounded() {
    // 1500 callers with names of their own on six hosts, a LOOK_UP after every fifty.
    std::vector<std::unique_ptr<UdpProbe>> hosts;
    for (int i = 0; i < 6; ++i) {
        hosts.push_back(std::make_unique<UdpProbe>(QHostAddress(0x7f000003u + quint32(i))));
        QVERIFY(hosts.back()->IsBound());
    }
    UdpProbe asker;
    const QByteArray lookUp =
        WireRequest(LOOK_UP, "nobody", "alice", asker.Address(), asker.Port());
    const qint64 before = ResidentKilobytes();
    qint64 slowest = 0;
    constexpr int kCallers = 1500;
    for (int i = 0; i < kCallers; ++i) {
        UdpProbe& host = *hosts[size_t(i) % hosts.size()];
        host.Send(WireRequest(ANNOUNCE, "f" + QByteArray::number(i), "alice", host.Address(),
                              host.Port(), 1),
                  dialogs->rig.Address(), ports.newForm);
        if (i % 50 != 49)
            continue;
        QElapsedTimer answered;
        answered.start();
        asker.Send(lookUp, dialogs->rig.Address(), ports.newForm);
        QVERIFY2(asker.Receive(5000), "a LOOK_UP went unanswered during the flood");
        slowest = std::max(slowest, answered.elapsed());
    }
    QTRY_COMPARE_WITH_TIMEOUT(Sessions().PendingSessions().size(), size_t(8), 10000);
    QTest::qWait(200);
    QCOMPARE(dialogs->ui.dialogs.size(), 8);
    const qint64 grown = ResidentKilobytes() - before;
    qInfo() << "slowest LOOK_UP" << slowest << "ms, resident memory grew by" << grown << "KB";
    // Generous bounds for a loaded machine and a sanitizer build.
    QVERIFY2(slowest < 2000, qPrintable(QString::number(slowest)));
    QVERIFY2(grown < 100 * 1024, qPrintable(QString::number(grown)));
    for (const auto& host : hosts)
        QVERIFY(host->ReceiveAll(50).isEmpty()); // no ANNOUNCE was answered

    // Every caller withdraws; nobody looks at the cancelled dialogs, which go.
    for (const QPointer<CChatRequestDlg>& dialog : dialogs->ui.dialogs)
        dialog->SetUntouchedCancelledLifetime(200);
    for (int i = 0; i < kCallers; ++i) {
        UdpProbe& host = *hosts[size_t(i) % hosts.size()];
        host.Send(WireRequest(DELETE, "f" + QByteArray::number(i), "alice", host.Address(),
                              host.Port(), 1),
                  dialogs->rig.Address(), ports.newForm);
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(dialogs->ui.dialogs.begin(), dialogs->ui.dialogs.end(),
                                         [](const auto& dialog) { return dialog.isNull(); }),
                             10000);
    QVERIFY(Sessions().PendingSessions().empty());
    // The next caller rings.
    SendRequest(*caller, ANNOUNCE);
    QVERIFY(dialogs->WaitForDialog(9));
}

void ChatRequestTest::answersBetweenTwoEngines_data() {
    QTest::addColumn<int>("press");
    QTest::addColumn<QString>("callerHeader");
    QTest::newRow("Enter accepts") << kEnterKey << QStringLiteral("Kestrova with alice@127.0.0.1");
    QTest::newRow("Chat accepts") << CChatRequestDlg::IDC_OK
                                  << QStringLiteral("Kestrova with alice@127.0.0.1");
    QTest::newRow("Refuse") << CChatRequestDlg::IDC_REFUSE
                            << QStringLiteral("alice@127.0.0.1 is refusing messages");
    QTest::newRow("Not here") << CChatRequestDlg::IDC_NOT_HERE
                              << QStringLiteral("alice@127.0.0.1 is not available");
}

void ChatRequestTest::answersBetweenTwoEngines() {
    QFETCH(int, press);
    QFETCH(QString, callerHeader);
    // bob's engine calls alice's, which rings with the real dialog.
    EngineRig bob("127.0.0.2", ports.newForm, ports.oldForm, "bob");
    QVERIFY(bob.Start());
    CSession* bobSession = bob.Sessions().ProcessAddressText("alice@127.0.0.1", nullptr, 0);
    QVERIFY(bobSession);
    CParty* bobToAlice = bobSession->FirstParty();

    QPointer<CChatRequestDlg> dialog = dialogs->WaitForDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Chat request for alice"));
    QCOMPARE(Control<QLineEdit>(dialog, CChatRequestDlg::IDC_CALLER)->text(),
             QStringLiteral("bob@127.0.0.2"));
    QCOMPARE(PaneOf(bobToAlice)->header, QStringLiteral("Calling alice@127.0.0.1"));

    Press(dialog, press);
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(bobToAlice)->header, callerHeader, 10000);
    QVERIFY(Sessions().PendingSessions().empty());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);

    const bool accepted = press == kEnterKey || press == CChatRequestDlg::IDC_OK;
    if (accepted) {
        CSession* aliceSession = dialogs->rig.OnlyOpenSession();
        QVERIFY(aliceSession);
        QCOMPARE(aliceSession->RequestDialog(), nullptr);
        FakeFrame* frame = dialogs->FrameOf(aliceSession);
        QVERIFY(frame);
        QCOMPARE(frame->title, QStringLiteral("Chat with bob@127.0.0.2"));
        QCOMPARE(frame->paneParties.size(), 1);
        QVERIFY(bobToAlice->Connected());
        QTRY_VERIFY_WITH_TIMEOUT(aliceSession->FirstParty()->Connected(), 10000);
        QCOMPARE(dialogs->rig.settings.SessionList, QStringLiteral("bob@127.0.0.2;;"));
    } else {
        QVERIFY(Sessions().OpenSessions().empty());
        QVERIFY(!bobToAlice->Connected());
        QVERIFY(dialogs->rig.settings.SessionList.isEmpty());
    }
}

void ChatRequestTest::acceptIntoOpenConversation_data() {
    QTest::addColumn<bool>("partyLine");
    QTest::newRow("session line") << false;
    QTest::newRow("party line") << true;
}

void ChatRequestTest::acceptIntoOpenConversation() {
    QFETCH(bool, partyLine);
    CSession* open = dialogs->OpenConversationWith("dave@127.0.0.4", "ttyp1");
    QVERIFY(open);
    QCOMPARE(FieldText(open->FirstParty()->Request().r_tty), QByteArray("ttyp1"));
    otherDaemon->ReceiveAll(300); // dave's call, not under test

    QPointer<CChatRequestDlg> dialog = Ring(*caller);
    QVERIFY(dialog);
    auto* tree = Control<QTreeWidget>(dialog, CChatRequestDlg::IDC_SESSIONS);
    QCOMPARE(TopLevelTexts(tree), QStringList({"dave@127.0.0.4"}));
    QVERIFY(!tree->isEnabled());
    Control<QRadioButton>(dialog, CChatRequestDlg::IDC_ADD_TO_SESSION)->click();
    QCOMPARE(dialog->Choice(), 1);
    QVERIFY(tree->isEnabled());
    QTreeWidgetItem* top = tree->topLevelItem(0);
    tree->setCurrentItem(partyLine ? top->child(0) : top);

    Press(dialog, CChatRequestDlg::IDC_OK);
    const auto reply = caller->Receive(5000);
    QVERIFY(reply);
    QCOMPARE(reply->data, ExpectedAnswer(SUCCESS, false));

    QVERIFY(Sessions().PendingSessions().empty());
    QCOMPARE(Sessions().OpenSessions().size(), size_t(1));
    QCOMPARE(open->Parties().size(), size_t(2));
    QCOMPARE(FieldText(open->Parties().back()->Request().l_name), QByteArray("carl"));
    QCOMPARE(dialogs->FrameOf(open)->paneParties.size(), 2);
    QCOMPARE(dialogs->FrameOf(open)->paneParties.back(), open->Parties().back().get());
    // The parties already there no longer ring a particular terminal.
    QCOMPARE(FieldText(open->FirstParty()->Request().r_tty), QByteArray());
    QCOMPARE(dialogs->rig.settings.SessionList, QStringLiteral("carl@127.0.0.3;;"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);

    // The caller's new pane looks for its invitation at the caller's daemon.
    const auto lookUp = callerDaemon->Receive(5000);
    QVERIFY(lookUp);
    const CTL_MSG sent = DecodeAnyRequest(lookUp->data);
    QCOMPARE(int(sent.type), int(LOOK_UP));
    QCOMPARE(FieldText(sent.r_name), QByteArray("carl"));
}

void ChatRequestTest::treeListsOpenSessions() {
    dialogs->rig.reverseNames["127.0.0.4"] = "dave-host";
    CSession* single = dialogs->OpenConversationWith("dave@127.0.0.4");
    CSession* group = dialogs->OpenConversationWith("erin@127.0.0.5");
    QVERIFY(single && group);
    QVERIFY(Sessions().PlaceCall(group, "frank@127.0.0.4", QByteArray(), nullptr, std::nullopt,
                                 false, 0));
    // Neither a window without parties nor a session without a window is offered.
    CSession* emptied = dialogs->OpenConversationWith("gina@127.0.0.5");
    QVERIFY(emptied);
    emptied->RemoveParty(emptied->FirstParty());
    dialogs->rig.ui.refuseFrames = true;
    CSession* windowless = dialogs->OpenConversationWith("hank@127.0.0.5");
    dialogs->rig.ui.refuseFrames = false;
    QVERIFY(windowless && !windowless->Frame());
    QCOMPARE(Sessions().OpenSessions().size(), size_t(4));

    CChatRequestDlg* dialog = Ring(*caller);
    QVERIFY(dialog);
    auto* tree = Control<QTreeWidget>(dialog, CChatRequestDlg::IDC_SESSIONS);
    // Newest first; each party of a session is a line under it.
    QCOMPARE(TopLevelTexts(tree), QStringList({"erin@127.0.0.5 and company...", "dave@dave-host"}));
    QCOMPARE(ChildTexts(tree->topLevelItem(0)), QStringList({"erin@127.0.0.5", "frank@dave-host"}));
    QCOMPARE(ChildTexts(tree->topLevelItem(1)), QStringList({"dave@dave-host"}));
    QVERIFY(!tree->topLevelItem(0)->isExpanded());
    QVERIFY(!tree->topLevelItem(1)->isExpanded());

    // A conversation opened meanwhile shows up only after "&Update...".
    QVERIFY(dialogs->OpenConversationWith("ivan@127.0.0.5"));
    QCOMPARE(tree->topLevelItemCount(), 2);
    Control<QPushButton>(dialog, CChatRequestDlg::IDC_UPDATE)->click();
    QCOMPARE(TopLevelTexts(tree),
             QStringList({"ivan@127.0.0.5", "erin@127.0.0.5 and company...", "dave@dave-host"}));
}

void ChatRequestTest::unavailableGroup_data() {
    QTest::addColumn<bool>("closeTheSession");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("closed after the tree was filled") << true << false;
    QTest::newRow("nothing selected") << false << false;
    QTest::newRow("closed, cancelled form") << true << true;
}

void ChatRequestTest::unavailableGroup() {
    QFETCH(bool, closeTheSession);
    QFETCH(bool, cancelled);
    CSession* open = dialogs->OpenConversationWith("dave@127.0.0.4");
    QVERIFY(open);

    QPointer<CChatRequestDlg> dialog = Ring(*caller);
    QVERIFY(dialog);
    auto* tree = Control<QTreeWidget>(dialog, CChatRequestDlg::IDC_SESSIONS);
    auto* addRadio = Control<QRadioButton>(dialog, CChatRequestDlg::IDC_ADD_TO_SESSION);
    addRadio->click();
    if (closeTheSession) {
        tree->setCurrentItem(tree->topLevelItem(0));
        dialogs->FrameOf(open)->Close(Sessions());
        QVERIFY(Sessions().OpenSessions().empty());
    }
    if (cancelled)
        QVERIFY(Withdraw(*caller));

    Press(dialog, CChatRequestDlg::IDC_OK);
    QCOMPARE(messages->shown, QStringList({"The selected group is no longer available!"}));
    // The box belongs to the ringing dialog, so it shows above it rather than beneath.
    QCOMPARE(messages->owners.front().data(), static_cast<QObject*>(dialog.data()));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->IsWindowDestroyed());
    // Nothing was sent, nothing was called.
    QVERIFY(caller->ReceiveAll(300).isEmpty());
    QCOMPARE(Sessions().OpenSessions().size(), size_t(closeTheSession ? 0 : 1));
    if (closeTheSession) {
        QCOMPARE(tree->topLevelItemCount(), 0);
        QVERIFY(!addRadio->isEnabled());
        QCOMPARE(dialog->Choice(), 0);
        QVERIFY(Control<QRadioButton>(dialog, CChatRequestDlg::IDC_NEW_WINDOW)->isChecked());
        QVERIFY(!tree->isEnabled());
    } else {
        QCOMPARE(tree->topLevelItemCount(), 1);
        QVERIFY(addRadio->isEnabled() && addRadio->isChecked());
        QCOMPARE(dialog->Choice(), 1);
    }

    if (cancelled) {
        QCOMPARE(dialog->PendingSession(), nullptr);
        Press(dialog, CChatRequestDlg::IDC_CANCEL);
        QVERIFY(caller->ReceiveAll(300).isEmpty());
    } else {
        // The request is still pending and can be answered.
        QCOMPARE(Sessions().PendingSessions().size(), size_t(1));
        QVERIFY(dialog->PendingSession());
        Press(dialog, CChatRequestDlg::IDC_REFUSE);
        const auto reply = caller->Receive(5000);
        QVERIFY(reply);
        QCOMPARE(reply->data, ExpectedAnswer(PERMISSION_DENIED, false));
    }
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
}

void ChatRequestTest::dialogFreedWhileRingingIsLetGo() {
    // The windows free a dialog that still rings (its owner going first): the session lets go
    // of it, so the caller's DELETE cancels nothing that has gone.
    QPointer<CChatRequestDlg> dialog = Ring(*caller);
    QVERIFY(dialog);
    const CSession* ringing = Sessions().PendingSessions().front().get();
    QCOMPARE(ringing->RequestDialog(), static_cast<RingingDialog*>(dialog.data()));
    QCOMPARE(dialog->PendingSession(), ringing);
    delete dialog.data();
    QCOMPARE(Sessions().PendingSessions().size(), size_t(1));
    QCOMPARE(Sessions().PendingSessions().front().get(), ringing);
    QCOMPARE(ringing->RequestDialog(), nullptr);
    const auto deleted = Withdraw(*caller);
    QVERIFY(deleted);
    QCOMPARE(int(deleted->answer), int(SUCCESS));
    QVERIFY(Sessions().PendingSessions().empty());
    QVERIFY(caller->ReceiveAll(300).isEmpty());
}

void ChatRequestTest::dialogsCascade() {
    QPointer<CChatRequestDlg> first = Ring(*caller);
    QPointer<CChatRequestDlg> second = Ring(*otherCaller);
    QVERIFY(first && second);
    const QPoint step = first->CascadeStep();
    QVERIFY(step.x() > 8 && step.y() > 8);
    QCOMPARE(second->pos(), first->pos() + step);
    const QRect screen = first->screen()->availableGeometry();
    QVERIFY(screen.contains(first->frameGeometry()));
    QVERIFY(screen.contains(second->frameGeometry()));
    // The caller field cannot be typed in, and looks it.
    auto* callerField = Control<QLineEdit>(second, CChatRequestDlg::IDC_CALLER);
    QVERIFY(callerField->isReadOnly());
    QCOMPARE(callerField->palette().color(QPalette::Base),
             callerField->palette().color(QPalette::Window));

    // A place set free is taken again by the next one.
    const QPoint firstPlace = first->pos();
    Press(first, CChatRequestDlg::IDC_REFUSE);
    QVERIFY(caller->Receive(5000));
    QTRY_VERIFY(first.isNull());
    // A new id: a copy of the answered request would get its answer and ring nothing.
    QPointer<CChatRequestDlg> third = Ring(*caller, false, 10);
    QVERIFY(third);
    QCOMPARE(third->pos(), firstPlace);
}

void ChatRequestTest::addChoiceNeedsAnOpenConversation() {
    CChatRequestDlg* dialog = Ring(*caller);
    QVERIFY(dialog);
    auto* tree = Control<QTreeWidget>(dialog, CChatRequestDlg::IDC_SESSIONS);
    auto* newRadio = Control<QRadioButton>(dialog, CChatRequestDlg::IDC_NEW_WINDOW);
    auto* addRadio = Control<QRadioButton>(dialog, CChatRequestDlg::IDC_ADD_TO_SESSION);
    auto* update = Control<QPushButton>(dialog, CChatRequestDlg::IDC_UPDATE);
    QVERIFY(!addRadio->isEnabled());
    QVERIFY(newRadio->isChecked());
    QCOMPARE(dialog->Choice(), 0);
    QVERIFY(!tree->isEnabled());

    CSession* open = dialogs->OpenConversationWith("dave@127.0.0.4");
    QVERIFY(open);
    update->click();
    QVERIFY(addRadio->isEnabled());
    QVERIFY(!tree->isEnabled());
    addRadio->click();
    QCOMPARE(dialog->Choice(), 1);
    QVERIFY(tree->isEnabled());
    newRadio->click();
    QCOMPARE(dialog->Choice(), 0);
    QVERIFY(!tree->isEnabled());
    addRadio->click();

    // The last conversation closes: the choice falls back to a new window.
    dialogs->FrameOf(open)->Close(Sessions());
    update->click();
    QVERIFY(!addRadio->isEnabled());
    QCOMPARE(dialog->Choice(), 0);
    QVERIFY(newRadio->isChecked());
    QVERIFY(!tree->isEnabled());

    Press(dialog, CChatRequestDlg::IDC_OK);
    QVERIFY(caller->Receive(5000));
    QVERIFY(dialogs->rig.OnlyOpenSession());
    QVERIFY(messages->shown.isEmpty());
}

void ChatRequestTest::ringSound_data() {
    QTest::addColumn<bool>("play");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QStringList>("ringing");
    const QString file = QStringLiteral("/home/alice/ring.wav");
    QTest::newRow("sound off") << false << 1u << true << QStringList();
    QTest::newRow("sound off, beep mode") << false << 0u << false << QStringList();
    QTest::newRow("beep") << true << 0u << false << QStringList({"beep"});
    QTest::newRow("beep with loop set") << true << 0u << true << QStringList({"beep"});
    QTest::newRow("file once") << true << 1u << false << QStringList({"play " + file});
    QTest::newRow("file looping") << true << 1u << true << QStringList({"loop " + file});
    QTest::newRow("any other mode plays the file")
        << true << 2u << false << QStringList({"play " + file});
}

void ChatRequestTest::ringSound() {
    QFETCH(bool, play);
    QFETCH(uint, mode);
    QFETCH(bool, loop);
    QFETCH(QStringList, ringing);
    Settings& settings = dialogs->rig.settings;
    settings.sound_play = play;
    settings.sound_mode = mode;
    settings.sound_loop = loop;
    settings.sound_name = QStringLiteral("/home/alice/ring.wav");

    QPointer<CChatRequestDlg> dialog = Ring(*caller);
    QVERIFY(dialog);
    QCOMPARE(dialogs->sound.events, ringing);
    Press(dialog, CChatRequestDlg::IDC_CANCEL);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
    QCOMPARE(dialogs->sound.events, ringing + QStringList({"stop"}));
}

void ChatRequestTest::anyDialogGoingStopsAllSound() {
    Settings& settings = dialogs->rig.settings;
    settings.sound_mode = 1;
    settings.sound_loop = true;
    settings.sound_name = QStringLiteral("/tmp/ring.wav");
    CChatRequestDlg* first = Ring(*caller);
    QPointer<CChatRequestDlg> second = Ring(*otherCaller);
    QVERIFY(first && second);
    QCOMPARE(dialogs->sound.events, QStringList({"loop /tmp/ring.wav", "loop /tmp/ring.wav"}));

    Press(first, CChatRequestDlg::IDC_REFUSE);
    QVERIFY(caller->Receive(5000));
    QCOMPARE(dialogs->sound.events,
             QStringList({"loop /tmp/ring.wav", "loop /tmp/ring.wav", "stop"}));
    // The other request still rings, silently.
    QVERIFY(second && second->isVisible());
    QVERIFY(second->PendingSession());
    QCOMPARE(Sessions().PendingSessions().size(), size_t(1));
}

void ChatRequestTest::historyTakesTheCallerOnce_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty history") << QString() << QStringLiteral("carl@127.0.0.3;;");
    QTest::newRow("other entries")
        << QStringLiteral("zed@x;;") << QStringLiteral("carl@127.0.0.3;;zed@x;;");
    QTest::newRow("there already, in capitals")
        << QStringLiteral("zed@x;;CARL@127.0.0.3;;") << QStringLiteral("zed@x;;CARL@127.0.0.3;;");
}

void ChatRequestTest::historyTakesTheCallerOnce() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    dialogs->rig.settings.SessionList = before;

    for (int call = 1; call <= 2; ++call) {
        CChatRequestDlg* dialog = Ring(*caller, false, uint32_t(call));
        QVERIFY(dialog);
        QCOMPARE(dialogs->ui.dialogs.size(), call);
        Press(dialog, CChatRequestDlg::IDC_OK);
        const auto reply = caller->Receive(5000);
        QVERIFY(reply);
        QCOMPARE(reply->data, ExpectedAnswer(SUCCESS, false));
        CSession* open = dialogs->rig.OnlyOpenSession();
        QVERIFY(open);
        // The conversation ends, and the same caller calls again.
        dialogs->FrameOf(open)->Close(Sessions());
        QVERIFY(Sessions().OpenSessions().empty());
    }
    QCOMPARE(dialogs->rig.settings.SessionList, after);
}

void ChatRequestTest::callBack_data() {
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("intoOpen");
    QTest::newRow("Call back in a new window") << CChatRequestDlg::IDC_OK << false;
    QTest::newRow("Enter calls back") << kEnterKey << false;
    QTest::newRow("Call back into an open conversation") << CChatRequestDlg::IDC_OK << true;
}

void ChatRequestTest::callBack() {
    QFETCH(int, press);
    QFETCH(bool, intoOpen);
    // The caller's name is its host's reverse name; the call back resolves it again.
    dialogs->rig.reverseNames["127.0.0.3"] = "carl-host";
    dialogs->rig.hosts["carl-host"] = "127.0.0.3";
    CSession* open = nullptr;
    if (intoOpen) {
        open = dialogs->OpenConversationWith("dave@127.0.0.4", "ttyp1");
        QVERIFY(open);
        QCOMPARE(FieldText(open->FirstParty()->Request().r_tty), QByteArray("ttyp1"));
    }

    QPointer<CChatRequestDlg> dialog = Ring(*caller);
    QVERIFY(dialog);
    QCOMPARE(Control<QLineEdit>(dialog, CChatRequestDlg::IDC_CALLER)->text(),
             QStringLiteral("carl@carl-host"));
    QVERIFY(Withdraw(*caller));
    QCOMPARE(dialog->PendingSession(), nullptr);
    if (intoOpen) {
        Control<QRadioButton>(dialog, CChatRequestDlg::IDC_ADD_TO_SESSION)->click();
        auto* tree = Control<QTreeWidget>(dialog, CChatRequestDlg::IDC_SESSIONS);
        tree->setCurrentItem(tree->topLevelItem(0));
    }

    Press(dialog, press);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
    QVERIFY(messages->shown.isEmpty());
    QCOMPARE(Sessions().OpenSessions().size(), size_t(1));
    CSession* session = Sessions().OpenSessions().front().get();
    CParty* party = session->Parties().back().get();
    QCOMPARE(FieldText(party->Request().l_name), QByteArray("carl"));
    QCOMPARE(party->HostText().value_or(""), QByteArray("carl-host"));
    if (intoOpen) {
        QCOMPARE(session, open);
        QCOMPARE(open->Parties().size(), size_t(2));
        QCOMPARE(dialogs->FrameOf(open)->paneParties.size(), 2);
        QCOMPARE(FieldText(open->FirstParty()->Request().r_tty), QByteArray());
    } else {
        QCOMPARE(session->Parties().size(), size_t(1));
        QCOMPARE(dialogs->FrameOf(session)->title, QStringLiteral("Chat with carl@carl-host"));
    }
    QCOMPARE(dialogs->rig.settings.SessionList, QStringLiteral("carl@carl-host;;"));

    // The call goes to the caller's daemon; the withdrawn request itself is never answered.
    const auto lookUp = callerDaemon->Receive(5000);
    QVERIFY(lookUp);
    const CTL_MSG sent = DecodeAnyRequest(lookUp->data);
    QCOMPARE(int(sent.type), int(LOOK_UP));
    QCOMPARE(FieldText(sent.r_name), QByteArray("carl"));
    QCOMPARE(FieldText(sent.l_name), QByteArray("alice"));
    QVERIFY(caller->ReceiveAll(300).isEmpty());
}

void ChatRequestTest::dialogFace() {
    const QDateTime before = QDateTime::currentDateTime();
    CChatRequestDlg* dialog = Ring(*caller);
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(dialog);

    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->parentWidget(), nullptr);
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog->objectName(), QStringLiteral("139"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Chat request for alice"));

    auto* callerEdit = Control<QLineEdit>(dialog, CChatRequestDlg::IDC_CALLER);
    QVERIFY(callerEdit);
    QVERIFY(callerEdit->isReadOnly());
    QCOMPARE(callerEdit->text(), QStringLiteral("carl@127.0.0.3"));
    auto* message = Control<QLabel>(dialog, CChatRequestDlg::IDC_MESSAGE);
    QVERIFY(message);
    const QStringList expectedMessages = {
        "This party is trying to reach you: (" + CChatRequestDlg::FormatRequestTime(before) + ")",
        "This party is trying to reach you: (" + CChatRequestDlg::FormatRequestTime(after) + ")"};
    QVERIFY2(expectedMessages.contains(message->text()), qPrintable(message->text()));

    struct Expected {
        int id;
        const char* text;
        int tip;
    };
    const Expected buttons[] = {
        {CChatRequestDlg::IDC_UPDATE, "&Update...", CChatRequestDlg::IDS_TIP_UPDATE},
        {CChatRequestDlg::IDC_OK, "Cha&t", CChatRequestDlg::IDS_TIP_OK},
        {CChatRequestDlg::IDC_REFUSE, "&Refuse", CChatRequestDlg::IDS_TIP_REFUSE},
        {CChatRequestDlg::IDC_NOT_HERE, "&Not here", CChatRequestDlg::IDS_TIP_NOT_HERE},
        {CChatRequestDlg::IDC_CANCEL, "&Ignore", CChatRequestDlg::IDS_TIP_CANCEL},
    };
    for (const Expected& expected : buttons) {
        auto* button = Control<QPushButton>(dialog, expected.id);
        QVERIFY2(button, expected.text);
        QCOMPARE(button->text(), QString::fromLatin1(expected.text));
        QCOMPARE(button->toolTip(), CChatRequestDlg::ToolTipText(expected.tip));
        QVERIFY(button->isEnabled());
    }
    QVERIFY(Control<QPushButton>(dialog, CChatRequestDlg::IDC_OK)->isDefault());
    QCOMPARE(CChatRequestDlg::ToolTipText(CChatRequestDlg::IDS_TIP_CANCEL),
             QStringLiteral("Do not respond in any way to the calling party."));
    QCOMPARE(CChatRequestDlg::ToolTipText(CChatRequestDlg::IDS_TIP_REFUSE),
             QStringLiteral("Tell the calling party that you don't want to speak with him/her"));

    auto* newRadio = Control<QRadioButton>(dialog, CChatRequestDlg::IDC_NEW_WINDOW);
    auto* addRadio = Control<QRadioButton>(dialog, CChatRequestDlg::IDC_ADD_TO_SESSION);
    QVERIFY(newRadio && addRadio);
    QCOMPARE(newRadio->text(), QStringLiteral("C&hat to the party in a new window"));
    QCOMPARE(addRadio->text(), QStringLiteral("&Add the party to an available session..."));
    auto* tree = Control<QTreeWidget>(dialog, CChatRequestDlg::IDC_SESSIONS);
    QVERIFY(tree);
    QCOMPARE(tree->toolTip(),
             QStringLiteral("Choose an entry, and the caller will be placed in the entry's "
                            "conference group"));
}

void ChatRequestTest::requestTime_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 7), QTime(15, 4))
                               << QStringLiteral("Thursday, March 07 at 03:04PM");
    QTest::newRow("morning") << QDateTime(QDate(1998, 11, 23), QTime(9, 30, 59))
                             << QStringLiteral("Monday, November 23 at 09:30AM");
    QTest::newRow("just after midnight") << QDateTime(QDate(2000, 1, 1), QTime(0, 5))
                                         << QStringLiteral("Saturday, January 01 at 12:05AM");
    QTest::newRow("noon") << QDateTime(QDate(2025, 6, 15), QTime(12, 0))
                          << QStringLiteral("Sunday, June 15 at 12:00PM");
    QTest::newRow("late") << QDateTime(QDate(2023, 9, 20), QTime(23, 59))
                          << QStringLiteral("Wednesday, September 20 at 11:59PM");
}

void ChatRequestTest::requestTime() {
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(CChatRequestDlg::FormatRequestTime(time), text);
}

void ChatRequestTest::shutdownClosesEveryDialog() {
    QPointer<CChatRequestDlg> ringing = Ring(*caller);
    QPointer<CChatRequestDlg> cancelled = Ring(*otherCaller);
    QVERIFY(ringing && cancelled);
    QVERIFY(Withdraw(*otherCaller));
    QCOMPARE(cancelled->PendingSession(), nullptr);

    // Shutdown: the ringing dialog goes with its session, unanswered.
    dialogs->rig.engine->Stop();
    QVERIFY(ringing->IsWindowDestroyed());
    QVERIFY(!ringing->isVisible());
    QVERIFY(Sessions().PendingSessions().empty());
    QCOMPARE(dialogs->sound.events, QStringList({"beep", "beep", "stop"}));
    // The cancelled one has nobody left to call back through once the engine is gone.
    QVERIFY(cancelled->isVisible());
    dialogs->rig.engine.reset();
    dialogs->ui.engine = nullptr;
    QVERIFY(cancelled->IsWindowDestroyed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(ringing.isNull());
    QVERIFY(cancelled.isNull());
    QVERIFY(caller->ReceiveAll(300).isEmpty());
}

void ChatRequestTest::layoutKeepsControlsApart() {
    // A window with two parties, so that the tree has lines to show.
    dialogs->rig.reverseNames["127.0.0.4"] = "workstation7.example.org";
    CSession* group = dialogs->OpenConversationWith("dave@127.0.0.4");
    QVERIFY(group);
    QVERIFY(Sessions().PlaceCall(group, "erin@127.0.0.5", QByteArray(), nullptr, std::nullopt,
                                 false, 0));
    CChatRequestDlg* dialog = Ring(*caller);
    QVERIFY(dialog);
    auto* tree = Control<QTreeWidget>(dialog, CChatRequestDlg::IDC_SESSIONS);
    tree->expandAll();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    const QString shots = qEnvironmentVariable("KESTROVA_SHOTS");
    auto check = [&](const char* name) {
        const QRect inside = dialog->rect();
        QList<QWidget*> controls;
        for (int id : {CChatRequestDlg::IDC_MESSAGE, CChatRequestDlg::IDC_CALLER,
                       CChatRequestDlg::IDC_NEW_WINDOW, CChatRequestDlg::IDC_ADD_TO_SESSION,
                       CChatRequestDlg::IDC_SESSIONS, CChatRequestDlg::IDC_UPDATE,
                       CChatRequestDlg::IDC_OK, CChatRequestDlg::IDC_REFUSE,
                       CChatRequestDlg::IDC_NOT_HERE, CChatRequestDlg::IDC_CANCEL}) {
            QWidget* control = Control<QWidget>(dialog, id);
            QVERIFY(control && control->isVisible());
            QVERIFY2(inside.contains(control->geometry()), qPrintable(QString::number(id)));
            // Every button shows its whole label.
            if (auto* button = qobject_cast<QPushButton*>(control))
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
            for (QWidget* other : controls)
                QVERIFY2(!other->geometry().intersects(control->geometry()),
                         qPrintable(other->objectName() + " / " + control->objectName()));
            controls.append(control);
        }
        QVERIFY(tree->height() >= 3 * tree->visualItemRect(tree->topLevelItem(0)).height());
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QVERIFY(dialog->grab().save(shots + "/" + name + ".png"));
        }
    };
    check("chatrequest-ringing");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(Withdraw(*caller));
    // The other face of the tree: enabled, a line chosen.
    Control<QRadioButton>(dialog, CChatRequestDlg::IDC_ADD_TO_SESSION)->click();
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    QVERIFY(tree->isEnabled());
    check("chatrequest-cancelled");
}

void ChatRequestTest::forgedRequestsLockNobodyOut() {
    // A sender on another host announces in the name of carl's host: it takes its own two
    // places, not carl's.
    UdpProbe forger(QHostAddress("127.0.0.5"));
    QVERIFY(forger.IsBound());
    for (int i = 0; i < 3; ++i)
        forger.Send(WireRequest(ANNOUNCE, "m" + QByteArray::number(i), "alice", kCallerHost,
                                caller->Port(), 1),
                    dialogs->rig.Address(), ports.newForm);
    QVERIFY(dialogs->WaitForDialog(2));
    QPointer<CChatRequestDlg> real = Ring(*caller);
    QVERIFY(real);
    QCOMPARE(dialogs->ui.dialogs.size(), 3);
    QVERIFY(caller->ReceiveAll(100).isEmpty());
    // A caller that stops announcing is cancelled as by its DELETE, by the engine's clock:
    // still ringing 74 seconds after its last ANNOUNCE, cancelled at 75.
    dialogs->rig.now += 74;
    QTest::qWait(2500); // the ringing check runs every second
    QVERIFY(real->PendingSession());
    dialogs->rig.now += 1;
    QTRY_VERIFY_WITH_TIMEOUT(!real->PendingSession(), 10000);
    QCOMPARE(real->windowTitle(), QStringLiteral("A *cancelled* chat request for alice"));
    QCOMPARE(Control<QPushButton>(real, CChatRequestDlg::IDC_OK)->text(),
             QStringLiteral("Ca&ll back"));
    QVERIFY(Sessions().PendingSessions().empty());
}

QTEST_MAIN(ChatRequestTest)
#include "tst_chatrequest.moc"
