// The conversation window: its menu, toolbar, status bar and accelerators, the enabling of its
// commands, the bands of its panes, and what closing it does to the conversation, on an engine
// whose calls run over loopback.
#include "framerig.h"

#include "conversation/inputedit.h"
#include "conversation/panebutton.h"
#include "conversation/savefiledialog.h"
#include "dialogs/newpartydlg.h"
#include "res/resource.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

constexpr int kWaitMs = 20000;

// The commands whose enabling follows the focus, in the order the rows list them.
const QList<int> kFocusCommands = {ID_FILE_SAVE_AS, ID_EDIT_COPY, ID_EDIT_PASTE,     ID_CLEAR_LINE,
                                   ID_CLEAR_WORD,   ID_SEND_BEEP, ID_EDIT_SELECT_ALL};
// Commands that are always there.
const QList<int> kAlwaysEnabled = {ID_FILE_NEW_PARTY,  ID_CLOSE_WINDOW, ID_VIEW_TOOLBAR,
                                   ID_VIEW_STATUS_BAR, ID_OPTIONS,      ID_APP_ABOUT};

void Press(QWidget* widget, const QKeySequence& keys) {
    QTest::keySequence(widget, keys);
}

// Waits until the peer has the marker typed last, then gives everything it got before it.
QByteArray TypedBefore(RawPeer& peer, char marker) {
    [&] { QTRY_VERIFY_WITH_TIMEOUT(peer.Typed().endsWith(marker), kWaitMs); }();
    return peer.Typed().chopped(1);
}

QWidget* ButtonOf(CMainFrame* frame, int id) {
    return frame->ToolBar()->widgetForAction(frame->Command(id));
}

// Makes the client view H pixels high by resizing the window, as the user would.
bool SetClientHeight(CMainFrame* frame, int height) {
    QWidget* view = frame->ClientView();
    frame->resize(frame->width(), frame->height() + height - view->height());
    return QTest::qWaitFor([&] { return view->height() == height; }, kWaitMs);
}

QList<int> EnabledFocusCommands(CMainFrame* frame) {
    QList<int> enabled;
    for (int id : kFocusCommands) {
        if (frame->Command(id)->isEnabled())
            enabled.append(id);
    }
    return enabled;
}

QRect Band(int top, int height, int clientWidth) {
    return QRect(-1, top, clientWidth + 2, height);
}

// Answers the save-file dialog as a user would.
class AnsweringDialog final : public SaveFileDialog {
public:
    explicit AnsweringDialog(std::optional<QString> answer) : answer(std::move(answer)) {}
    std::optional<QString> AskSaveFileName(QWidget* owner, const Request&) override {
        ++asked;
        this->owner = owner;
        return answer;
    }
    std::optional<QString> answer;
    int asked = 0;
    QWidget* owner = nullptr;
};

} // namespace

class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuAsTheTable_data();
    void menuAsTheTable();
    void toolbarButtons();
    void acceleratorTable_data();
    void acceleratorTable();
    void newWindowHasNoTextFocus();
    void bandGeometry_data();
    void bandGeometry();
    void panesFollowTheFrameLayout_data();
    void panesFollowTheFrameLayout();
    void closingAViewRelaysTheRest_data();
    void closingAViewRelaysTheRest();
    void enablingRules_data();
    void enablingRules();
    void pasteKeepsTheClipboardOfTheFocusGain();
    void inertKeys_data();
    void inertKeys();
    void commandsFromTheirKeys_data();
    void commandsFromTheirKeys();
    void commandsFromMenuAndToolbar();
    void menuKeepsTheTextFocus();
    void statusPrompts_data();
    void statusPrompts();
    void typingReachesThePeerAndBack();
    void greyedMenuItemsShowTheirPromptToo();
    void disconnectGivesTheFocusBackToTheLocalEditor();
    void addPartyRunsTheDialogForThisConversation_data();
    void addPartyRunsTheDialogForThisConversation();
    void optionsAndAboutReachTheApplication();
    void closingEndsTheConversation_data();
    void closingEndsTheConversation();
    void shutdownLeavesTheSessionToTheEngine();
    void saveSessionAs_data();
    void saveSessionAs();
    void pictures();

private:
    CMainFrame* OpenWithCalls(const QList<QByteArray>& addresses, QList<CParty*>* parties);

    PortPair ports;
    std::unique_ptr<RecordingMessageBox> messages;
    std::unique_ptr<FrameRig> rig;
};

void FrameTest::initTestCase() {
    // Offscreen windows are not placed by a window manager; keep them on the screen.
    QVERIFY(QGuiApplication::primaryScreen());
}

void FrameTest::init() {
    messages = std::make_unique<RecordingMessageBox>();
    ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    rig = std::make_unique<FrameRig>(ports);
    QVERIFY(rig->rig.Start());
    QGuiApplication::clipboard()->clear();
}

void FrameTest::cleanup() {
    rig.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    messages.reset();
    QGuiApplication::clipboard()->clear();
}

CMainFrame* FrameTest::OpenWithCalls(const QList<QByteArray>& addresses, QList<CParty*>* parties) {
    CSession* session = nullptr;
    for (const QByteArray& address : addresses) {
        CParty* party = rig->Call(address, session);
        if (!party)
            return nullptr;
        session = rig->SessionOf(party);
        if (parties)
            parties->append(party);
    }
    return rig->ui.FrameOf(session);
}

void FrameTest::menuAsTheTable_data() {
    QTest::addColumn<int>("popup");
    QTest::addColumn<QString>("title");
    // "text|id", "-" for a separator.
    QTest::addColumn<QStringList>("items");
    QTest::newRow("File") << 0 << "&File"
                          << QStringList{"Add a &New party...\tCtrl+N|57600",
                                         "Save Session &As...|57604", "-", "&Close|32780"};
    QTest::newRow("Edit") << 1 << "&Edit"
                          << QStringList{"&Copy\tCtrl+C|57634",
                                         "&Paste\tCtrl+V|57637",
                                         "-",
                                         "Clear &Line\tCtrl+U|32781",
                                         "Clear &Word\tCtrl+W|32782",
                                         "-",
                                         "Send &Beep\tCtrl+G|32783",
                                         "-",
                                         "Select &All\tCtrl+A|57642"};
    QTest::newRow("View") << 2 << "&View"
                          << QStringList{"&Toolbar|59392", "&Status Bar|59393", "-",
                                         "&Options...|32773"};
    QTest::newRow("Help") << 3 << "&Help" << QStringList{"&About Kestrova!...|57664"};
}

void FrameTest::menuAsTheTable() {
    QFETCH(int, popup);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, nullptr);
    QVERIFY(frame);
    const QList<QAction*> popups = frame->menuBar()->actions();
    QCOMPARE(popups.size(), 4);
    QCOMPARE(popups.at(popup)->text(), title);
    QStringList shown;
    for (QAction* item : popups.at(popup)->menu()->actions())
        shown.append(item->isSeparator() ? QStringLiteral("-")
                                         : item->text() + QLatin1Char('|') + item->objectName());
    QCOMPARE(shown, items);
    // The keys are the accelerator table's, not the items' own.
    for (QAction* item : popups.at(popup)->menu()->actions())
        QVERIFY(item->shortcut().isEmpty());
}

void FrameTest::toolbarButtons() {
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, nullptr);
    QVERIFY(frame);
    QToolBar* bar = frame->ToolBar();
    QCOMPARE(bar->objectName(), QStringLiteral("59392"));
    QCOMPARE(frame->findChild<QToolBar*>(QStringLiteral("59392")), bar);
    QCOMPARE(bar->iconSize(), QSize(16, 15));
    QStringList order;
    for (QAction* action : bar->actions())
        order.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
    QCOMPARE(order, QStringList({"57600", "57604", "-", "57634", "57637", "-", "57664"}));

    const QList<QPair<int, QString>> tips = {{ID_FILE_NEW_PARTY, "Add a new party"},
                                             {ID_FILE_SAVE_AS, "Save Session As"},
                                             {ID_EDIT_COPY, "Copy"},
                                             {ID_EDIT_PASTE, "Paste"},
                                             {ID_APP_ABOUT, "About"}};
    QList<QImage> pictures;
    for (const auto& [id, tip] : tips) {
        auto* button = qobject_cast<QToolButton*>(ButtonOf(frame, id));
        QVERIFY(button);
        QCOMPARE(button->objectName(), QString::number(id));
        QCOMPARE(button->toolTip(), tip);
        const QIcon icon = frame->Command(id)->icon();
        QVERIFY(!icon.isNull());
        const QImage normal = icon.pixmap(QSize(16, 15), 1.0, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(16, 15), 1.0, QIcon::Disabled).toImage();
        QCOMPARE(normal.size(), QSize(16, 15));
        QVERIFY2(normal != disabled, qPrintable(tip));
        QVERIFY2(!pictures.contains(normal), qPrintable(tip + " looks like another button"));
        pictures.append(normal);
    }
    // Docking: left, top and right, never the bottom; it starts at the top.
    QCOMPARE(frame->toolBarArea(bar), Qt::TopToolBarArea);
    QVERIFY(bar->isMovable());
    QVERIFY(bar->isAreaAllowed(Qt::LeftToolBarArea));
    QVERIFY(bar->isAreaAllowed(Qt::TopToolBarArea));
    QVERIFY(bar->isAreaAllowed(Qt::RightToolBarArea));
    QVERIFY(!bar->isAreaAllowed(Qt::BottomToolBarArea));
}

void FrameTest::acceleratorTable_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("command");
    QTest::newRow("Ctrl+A") << QKeySequence("Ctrl+A") << ID_EDIT_SELECT_ALL;
    QTest::newRow("Ctrl+C") << QKeySequence("Ctrl+C") << ID_EDIT_COPY;
    QTest::newRow("Ctrl+G") << QKeySequence("Ctrl+G") << ID_SEND_BEEP;
    QTest::newRow("Ctrl+N") << QKeySequence("Ctrl+N") << ID_FILE_NEW_PARTY;
    QTest::newRow("Ctrl+S") << QKeySequence("Ctrl+S") << 0xE103;
    QTest::newRow("Ctrl+U") << QKeySequence("Ctrl+U") << ID_CLEAR_LINE;
    QTest::newRow("Ctrl+V") << QKeySequence("Ctrl+V") << ID_EDIT_PASTE;
    QTest::newRow("Ctrl+W") << QKeySequence("Ctrl+W") << ID_CLEAR_WORD;
    QTest::newRow("Ctrl+Insert") << QKeySequence(Qt::CTRL | Qt::Key_Insert) << ID_EDIT_COPY;
    QTest::newRow("Shift+Insert") << QKeySequence(Qt::SHIFT | Qt::Key_Insert) << ID_EDIT_PASTE;
    QTest::newRow("F6") << QKeySequence(Qt::Key_F6) << 0xE150;
    QTest::newRow("Shift+F6") << QKeySequence(Qt::SHIFT | Qt::Key_F6) << 0xE151;
}

void FrameTest::acceleratorTable() {
    QFETCH(QKeySequence, keys);
    QFETCH(int, command);
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, nullptr);
    QVERIFY(frame);
    const auto shortcuts = frame->findChildren<QShortcut*>();
    QCOMPARE(shortcuts.size(), 12);
    QList<QShortcut*> bound;
    for (QShortcut* shortcut : shortcuts) {
        if (shortcut->key() == keys)
            bound.append(shortcut);
    }
    QCOMPARE(bound.size(), 1);
    QCOMPARE(bound.front()->objectName(), QString::number(command));
    QCOMPARE(bound.front()->context(), Qt::WindowShortcut);
}

void FrameTest::newWindowHasNoTextFocus() {
    QList<CParty*> parties;
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, &parties);
    QVERIFY(frame);
    QCOMPARE(frame->windowTitle(), QStringLiteral("Chat with bob@127.0.0.3"));
    QVERIFY(!frame->windowIcon().isNull());
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->windowState(), Qt::WindowNoState);
    QVERIFY(!frame->parentWidget());
    QVERIFY(ActivateFrame(frame));
    QCoreApplication::processEvents();

    QVERIFY(frame->Focus().currentEdit.isNull());
    QWidget* focused = QApplication::focusWidget();
    QVERIFY2(!qobject_cast<CInputEdit*>(focused) && !qobject_cast<QLineEdit*>(focused),
             focused ? focused->metaObject()->className() : "none");
    QCOMPARE(EnabledFocusCommands(frame), QList<int>());
    for (int id : {ID_FILE_SAVE_AS, ID_EDIT_COPY, ID_EDIT_PASTE})
        QVERIFY(!ButtonOf(frame, id)->isEnabled());
    for (int id : kAlwaysEnabled)
        QVERIFY2(frame->Command(id)->isEnabled(), qPrintable(QString::number(id)));
    QCOMPARE(frame->StatusText(), QStringLiteral("Ready"));
    QCOMPARE(frame->statusBar()->objectName(), QStringLiteral("59393"));
    QVERIFY(frame->Command(ID_VIEW_TOOLBAR)->isChecked());
    QVERIFY(frame->Command(ID_VIEW_STATUS_BAR)->isChecked());

    // The local pane on top, "You are ..." in its header, the party's pane below.
    QCOMPARE(frame->LocalView()->Header()->text(), QStringLiteral("You are alice@127.0.0.1"));
    QCOMPARE(frame->LocalView()->parentWidget(), frame->ClientView());
    QCOMPARE(ViewOf(parties[0])->parentWidget(), frame->ClientView());
    QCOMPARE(frame->ClientView()->objectName(), QStringLiteral("59648"));
}

void FrameTest::bandGeometry_data() {
    QTest::addColumn<QList<bool>>("panes"); // for each party: has a pane
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("tops"); // local pane first
    QTest::addColumn<QList<int>>("heights");
    QTest::newRow("no remote party") << QList<bool>{} << 300 << QList<int>{-1} << QList<int>{302};
    QTest::newRow("one party") << QList<bool>{true} << 300 << QList<int>{-1, 150}
                               << QList<int>{151, 151};
    QTest::newRow("two parties, the last band stretched")
        << QList<bool>{true, true} << 300 << QList<int>{-1, 99, 199} << QList<int>{100, 100, 102};
    QTest::newRow("odd height") << QList<bool>{true, true} << 301 << QList<int>{-1, 100, 201}
                                << QList<int>{101, 101, 101};
    QTest::newRow("a party without a pane keeps its band")
        << QList<bool>{true, false, true} << 300 << QList<int>{-1, 74, 149, 224}
        << QList<int>{75, 75, 75, 77};
}

void FrameTest::bandGeometry() {
    QFETCH(QList<bool>, panes);
    QFETCH(int, height);
    QFETCH(QList<int>, tops);
    QFETCH(QList<int>, heights);

    CSession* session = nullptr;
    CMainFrame* frame = nullptr;
    QList<CParty*> parties;
    for (int at = 0; at < panes.size(); ++at) {
        const QByteArray address = "user" + QByteArray::number(at) + "@127.0.0.3";
        if (panes[at] || !session) {
            CParty* party = rig->Call(address, session);
            QVERIFY(party);
            session = rig->SessionOf(party);
            parties.append(party);
            if (!panes[at])
                party->SetPane(nullptr);
        } else {
            // A party whose pane could not be made: it is in the list, without a pane.
            session->AddParty(std::make_unique<CParty>());
            parties.append(session->Parties().back().get());
        }
    }
    if (session) {
        frame = rig->ui.FrameOf(session);
    } else {
        // A conversation whose last party has gone keeps its window.
        CParty* party = rig->Call("gone@127.0.0.3");
        QVERIFY(party);
        session = rig->SessionOf(party);
        frame = rig->ui.FrameOf(session);
        QVERIFY(frame);
        QTest::mouseClick(ViewOf(party)->CloseButton(), Qt::LeftButton);
    }
    QVERIFY(frame);
    QCOMPARE(int(session->Parties().size()), panes.size());

    // The window's own layout runs it: the window is resized until the client area is H high.
    QVERIFY(SetClientHeight(frame, height));
    const int width = frame->ClientView()->width();
    QCOMPARE(frame->LocalView()->geometry(), Band(tops[0], heights[0], width));
    for (int at = 0; at < parties.size(); ++at) {
        const QRect band = Band(tops[at + 1], heights[at + 1], width);
        if (panes[at]) {
            QCOMPARE(ViewOf(parties[at])->geometry(), band);
        } else {
            QCOMPARE(ViewOf(parties[at]), nullptr);
            // Nothing covers the empty band.
            QCOMPARE(frame->ClientView()->childAt(band.center()), nullptr);
        }
    }
}

void FrameTest::panesFollowTheFrameLayout_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("toolbar hidden") << "toolbar";
    QTest::newRow("status bar hidden") << "status bar";
    QTest::newRow("toolbar docked left") << "left";
    QTest::newRow("toolbar docked right") << "right";
    QTest::newRow("window resized") << "resize";
}

void FrameTest::panesFollowTheFrameLayout() {
    QFETCH(QString, change);
    QList<CParty*> parties;
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3", "carl@127.0.0.4"}, &parties);
    QVERIFY(frame);
    QVERIFY(ActivateFrame(frame));
    QWidget* view = frame->ClientView();
    const QSize before = view->size();

    if (change == "toolbar") {
        frame->Command(ID_VIEW_TOOLBAR)->trigger();
        QVERIFY(frame->ToolBar()->isHidden());
        QVERIFY(!frame->Command(ID_VIEW_TOOLBAR)->isChecked());
    } else if (change == "status bar") {
        frame->Command(ID_VIEW_STATUS_BAR)->trigger();
        QVERIFY(frame->statusBar()->isHidden());
        QVERIFY(!frame->Command(ID_VIEW_STATUS_BAR)->isChecked());
    } else if (change == "left" || change == "right") {
        const Qt::ToolBarArea area = change == "left" ? Qt::LeftToolBarArea : Qt::RightToolBarArea;
        frame->addToolBar(area, frame->ToolBar());
        QCOMPARE(frame->toolBarArea(frame->ToolBar()), area);
    } else {
        frame->resize(frame->width() + 40, frame->height() - 50);
    }
    QTRY_VERIFY_WITH_TIMEOUT(view->size() != before, kWaitMs);

    const int width = view->width();
    const int height = view->height();
    const int band = (height + 2) / 3;
    QCOMPARE(frame->LocalView()->geometry(), Band(-1, band, width));
    QCOMPARE(ViewOf(parties[0])->geometry().top(), band - 1);
    QCOMPARE(ViewOf(parties[1])->geometry().width(), width + 2);
    // The last band still ends one pixel below the bottom.
    QCOMPARE(ViewOf(parties[1])->geometry().bottom(), height);

    if (change == "toolbar") {
        // And back: the menu item shows and hides the bar.
        frame->Command(ID_VIEW_TOOLBAR)->trigger();
        QVERIFY(!frame->ToolBar()->isHidden());
        QVERIFY(frame->Command(ID_VIEW_TOOLBAR)->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(view->size(), before, kWaitMs);
        QCOMPARE(ViewOf(parties[1])->geometry().bottom(), before.height());
    }
}

void FrameTest::closingAViewRelaysTheRest_data() {
    QTest::addColumn<int>("partyCount");
    QTest::addColumn<QList<int>>("tops"); // after closing the first party's view
    QTest::addColumn<QList<int>>("heights");
    QTest::newRow("the last view: the local pane fills the area")
        << 1 << QList<int>{-1} << QList<int>{302};
    QTest::newRow("one of two") << 2 << QList<int>{-1, 150} << QList<int>{151, 151};
}

void FrameTest::closingAViewRelaysTheRest() {
    QFETCH(int, partyCount);
    QFETCH(QList<int>, tops);
    QFETCH(QList<int>, heights);
    QList<QByteArray> addresses = {"bob@127.0.0.3", "carl@127.0.0.4"};
    QList<CParty*> parties;
    CMainFrame* frame = OpenWithCalls(addresses.mid(0, partyCount), &parties);
    QVERIFY(frame);
    QVERIFY(ActivateFrame(frame));
    QVERIFY(SetClientHeight(frame, 300));
    const int width = frame->ClientView()->width();

    // The user was reading the pane's text, then clicks its close button.
    ClickInto(TextOf(parties[0]));
    QCOMPARE(frame->Focus().currentEdit.data(), TextOf(parties[0]));
    QPointer<CPartyView> closed = ViewOf(parties[0]);
    QTest::mouseClick(closed->CloseButton(), Qt::LeftButton);

    CSession* session = frame->Session();
    QCOMPARE(int(session->Parties().size()), partyCount - 1);
    QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), kWaitMs);
    QCOMPARE(frame->LocalView()->geometry(), Band(tops[0], heights[0], width));
    if (partyCount == 2)
        QCOMPARE(ViewOf(parties[1])->geometry(), Band(tops[1], heights[1], width));
    // The focus does not wander into another pane's text or header: it rests on the window.
    QVERIFY(frame->Focus().currentEdit.isNull());
    QCOMPARE(QApplication::focusWidget(), frame->ClientView());
    QVERIFY(!frame->Command(ID_FILE_SAVE_AS)->isEnabled());
}

void FrameTest::enablingRules_data() {
    QTest::addColumn<QString>("focusOn");
    QTest::addColumn<QList<int>>("enabled");
    QTest::newRow("nothing") << "nothing" << QList<int>{};
    QTest::newRow("local editor") << "local"
                                  << QList<int>{ID_FILE_SAVE_AS, ID_EDIT_PASTE, ID_CLEAR_LINE,
                                                ID_CLEAR_WORD,   ID_SEND_BEEP,  ID_EDIT_SELECT_ALL};
    QTest::newRow("local editor, all selected")
        << "local selected"
        << QList<int>{ID_FILE_SAVE_AS, ID_EDIT_COPY, ID_EDIT_PASTE,     ID_CLEAR_LINE,
                      ID_CLEAR_WORD,   ID_SEND_BEEP, ID_EDIT_SELECT_ALL};
    QTest::newRow("remote text") << "remote" << QList<int>{ID_FILE_SAVE_AS, ID_EDIT_SELECT_ALL};
    QTest::newRow("remote text, all selected")
        << "remote selected" << QList<int>{ID_FILE_SAVE_AS, ID_EDIT_COPY, ID_EDIT_SELECT_ALL};
    QTest::newRow("a pane's button after the local editor") << "button" << QList<int>{};
    QTest::newRow("a pane's header after the local editor") << "header" << QList<int>{};
}

void FrameTest::enablingRules() {
    QFETCH(QString, focusOn);
    QFETCH(QList<int>, enabled);
    QList<CParty*> parties;
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, &parties);
    QVERIFY(frame);
    QVERIFY(ActivateFrame(frame));
    ViewOf(parties[0])->AppendRun("remote words");
    QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));

    CInputEdit* local = LocalEdit(frame);
    CInputEdit* remote = TextOf(parties[0]);
    if (focusOn.startsWith("local") || focusOn == "button" || focusOn == "header") {
        ClickInto(local);
        TypeInto(local, "typed");
    }
    if (focusOn.startsWith("remote"))
        ClickInto(remote);
    if (focusOn.endsWith("selected"))
        Press(QApplication::focusWidget(), QKeySequence("Ctrl+A"));
    if (focusOn == "button")
        QTest::mousePress(ViewOf(parties[0])->CloseButton(), Qt::LeftButton);
    if (focusOn == "header")
        QTest::mouseClick(ViewOf(parties[0])->Header(), Qt::LeftButton);

    QCOMPARE(EnabledFocusCommands(frame), enabled);
    for (int id : {ID_FILE_SAVE_AS, ID_EDIT_COPY, ID_EDIT_PASTE})
        QCOMPARE(ButtonOf(frame, id)->isEnabled(), enabled.contains(id));
    for (int id : kFocusCommands)
        QCOMPARE(frame->IsCommandEnabled(id), enabled.contains(id));
    for (int id : kAlwaysEnabled)
        QVERIFY(frame->Command(id)->isEnabled());
    if (focusOn == "button")
        QTest::mouseRelease(ViewOf(parties[0])->CloseButton(), Qt::LeftButton, {}, QPoint(-5, -5));
}

void FrameTest::pasteKeepsTheClipboardOfTheFocusGain() {
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(frame);
    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);

    // The editor gains the focus while the clipboard holds no text.
    ClickInto(local);
    QVERIFY(!frame->Command(ID_EDIT_PASTE)->isEnabled());
    QGuiApplication::clipboard()->setText(QStringLiteral("later"));
    QVERIFY(!frame->Command(ID_EDIT_PASTE)->isEnabled());
    QVERIFY(!ButtonOf(frame, ID_EDIT_PASTE)->isEnabled());
    for (const QKeySequence& keys :
         {QKeySequence("Ctrl+V"), QKeySequence(Qt::SHIFT | Qt::Key_Insert)})
        Press(local, keys);
    QCOMPARE(local->TextBytes(), QByteArray());
    QCOMPARE(frame->StatusText(), QStringLiteral("Ready"));
    TypeInto(local, "!");
    QCOMPARE(TypedBefore(peer, '!'), QByteArray());

    // Away and back: now the clipboard's text is seen.
    ClickInto(TextOf(party));
    QVERIFY(!frame->Command(ID_EDIT_PASTE)->isEnabled());
    ClickInto(local);
    QVERIFY(frame->Command(ID_EDIT_PASTE)->isEnabled());
    QVERIFY(ButtonOf(frame, ID_EDIT_PASTE)->isEnabled());
    Press(local, QKeySequence("Ctrl+V"));
    QCOMPARE(local->TextBytes(), QByteArray("!later"));
    QCOMPARE(frame->StatusText(),
             QStringLiteral("Pasted text was successfully sent to connected parties"));
    TypeInto(local, "#");
    QCOMPARE(TypedBefore(peer, '#'), QByteArray("!later"));
}

void FrameTest::inertKeys_data() {
    QTest::addColumn<QString>("focusOn");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Ctrl+S") << "local" << QKeySequence("Ctrl+S");
    QTest::newRow("F6") << "local" << QKeySequence(Qt::Key_F6);
    QTest::newRow("Shift+F6") << "local" << QKeySequence(Qt::SHIFT | Qt::Key_F6);
    QTest::newRow("Ctrl+S in a remote text") << "remote" << QKeySequence("Ctrl+S");
    QTest::newRow("Ctrl+U in a remote text") << "remote" << QKeySequence("Ctrl+U");
    QTest::newRow("Ctrl+W in a remote text") << "remote" << QKeySequence("Ctrl+W");
    QTest::newRow("Ctrl+G in a remote text") << "remote" << QKeySequence("Ctrl+G");
    QTest::newRow("Ctrl+V in a remote text") << "remote" << QKeySequence("Ctrl+V");
    QTest::newRow("Ctrl+C without a selection") << "local" << QKeySequence("Ctrl+C");
    QTest::newRow("Ctrl+V, no text when the focus came") << "local" << QKeySequence("Ctrl+V");
}

void FrameTest::inertKeys() {
    QFETCH(QString, focusOn);
    QFETCH(QKeySequence, keys);
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    CInputEdit* remote = TextOf(party);
    peer.socket->write("remote line\nremote words");
    QTRY_COMPARE_WITH_TIMEOUT(remote->TextBytes(), QByteArray("remote line\r\nremote words"),
                              kWaitMs);
    ClickInto(local);
    TypeInto(local, "one\ntwo words");
    QCOMPARE(TypedBefore(peer, 's'), QByteArray("one\ntwo word"));
    // Something to paste, unseen by the editor that already has the focus.
    QGuiApplication::clipboard()->setText(QStringLiteral("not pasted"));
    if (focusOn == "remote")
        ClickInto(remote);
    const QString status = frame->StatusText();
    const int frames = rig->ui.frames.size();

    Press(QApplication::focusWidget(), keys);
    QCoreApplication::processEvents();

    QCOMPARE(local->TextBytes(), QByteArray("one\r\ntwo words"));
    QCOMPARE(remote->TextBytes(), QByteArray("remote line\r\nremote words"));
    QCOMPARE(frame->StatusText(), status);
    QCOMPARE(rig->ui.beeps, 0);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(rig->ui.frames.size(), frames);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("not pasted"));
    QCOMPARE(frame->Focus().currentEdit.data(), focusOn == "local" ? local : remote);
    // Nothing went to the party before what is typed next.
    ClickInto(local);
    TypeInto(local, "!");
    QCOMPARE(TypedBefore(peer, '!'), QByteArray("one\ntwo words"));
}

void FrameTest::commandsFromTheirKeys_data() {
    QTest::addColumn<QString>("clipboard"); // on the clipboard when the editor gains the focus
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QByteArray>("sent"); // after the typed text
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QString>("copied"); // on the clipboard afterwards
    QTest::addColumn<int>("beeps");
    QTest::newRow("Ctrl+U clears the line")
        << ""
        << "first\nsecond" << QKeySequence("Ctrl+U") << QByteArray("\x01")
        << QByteArray("first\r\n") << "" << 0;
    QTest::newRow("Ctrl+W clears the word")
        << ""
        << "hello world" << QKeySequence("Ctrl+W") << QByteArray("\x02") << QByteArray("hello ")
        << "" << 0;
    QTest::newRow("Ctrl+G beeps here and there")
        << ""
        << "x" << QKeySequence("Ctrl+G") << QByteArray("\x07") << QByteArray("x") << "" << 1;
    QTest::newRow("Ctrl+V pastes") << "pasted"
                                   << "x" << QKeySequence("Ctrl+V") << QByteArray("pasted")
                                   << QByteArray("xpasted") << "pasted" << 0;
    QTest::newRow("Shift+Insert pastes")
        << "pasted"
        << "x" << QKeySequence(Qt::SHIFT | Qt::Key_Insert) << QByteArray("pasted")
        << QByteArray("xpasted") << "pasted" << 0;
    QTest::newRow("Ctrl+A and Ctrl+C copy")
        << ""
        << "copy me" << QKeySequence("Ctrl+A, Ctrl+C") << QByteArray() << QByteArray("copy me")
        << "copy me" << 0;
    QTest::newRow("Ctrl+A and Ctrl+Insert copy")
        << ""
        << "copy me"
        << QKeySequence(QKeyCombination(Qt::CTRL | Qt::Key_A),
                        QKeyCombination(Qt::CTRL | Qt::Key_Insert))
        << QByteArray() << QByteArray("copy me") << "copy me" << 0;
}

void FrameTest::commandsFromTheirKeys() {
    QFETCH(QString, clipboard);
    QFETCH(QString, typed);
    QFETCH(QKeySequence, keys);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, shown);
    QFETCH(QString, copied);
    QFETCH(int, beeps);
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);
    ClickInto(local);
    TypeInto(local, typed);

    Press(local, keys);
    QCOMPARE(local->TextBytes(), shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QCOMPARE(rig->ui.beeps, beeps);
    TypeInto(local, "!");
    QByteArray typedBytes = typed.toLatin1();
    QCOMPARE(TypedBefore(peer, '!'), typedBytes + sent);
}

void FrameTest::commandsFromMenuAndToolbar() {
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    QGuiApplication::clipboard()->setText(QStringLiteral("and more"));
    ClickInto(local);
    TypeInto(local, "two words");

    frame->Command(ID_CLEAR_WORD)->trigger(); // Edit > Clear Word
    QCOMPARE(local->TextBytes(), QByteArray("two "));
    QTest::mouseClick(ButtonOf(frame, ID_EDIT_PASTE), Qt::LeftButton); // the toolbar's Paste
    QCOMPARE(local->TextBytes(), QByteArray("two and more"));
    // The toolbar button took no focus from the editor.
    QCOMPARE(frame->Focus().currentEdit.data(), local);
    frame->Command(ID_SEND_BEEP)->trigger();
    QCOMPARE(rig->ui.beeps, 1);
    frame->Command(ID_EDIT_SELECT_ALL)->trigger();
    QVERIFY(frame->Focus().hasSelection);
    QVERIFY(ButtonOf(frame, ID_EDIT_COPY)->isEnabled());
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(ButtonOf(frame, ID_EDIT_COPY), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("two and more"));
    frame->Command(ID_CLEAR_LINE)->trigger();
    QCOMPARE(local->TextBytes(), QByteArray());
    TypeInto(local, "!");
    QCOMPARE(TypedBefore(peer, '!'), QByteArray("two words\x02"
                                                "and more\x07\x01"));
}

void FrameTest::menuKeepsTheTextFocus() {
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    ClickInto(local);
    TypeInto(local, "one two");

    // Alt+E opens the Edit menu; the editor keeps its place as the text the commands act on.
    QTest::keyClick(local, Qt::Key_E, Qt::AltModifier);
    QMenu* edit = frame->menuBar()->actions().at(1)->menu();
    QTRY_VERIFY_WITH_TIMEOUT(edit->isVisible(), kWaitMs);
    QCOMPARE(frame->Focus().currentEdit.data(), local);
    QVERIFY(frame->Command(ID_CLEAR_WORD)->isEnabled());
    QTest::keyClick(edit, Qt::Key_W); // Clear &Word
    QTRY_VERIFY_WITH_TIMEOUT(!edit->isVisible(), kWaitMs);
    QCOMPARE(local->TextBytes(), QByteArray("one "));
    QTRY_COMPARE_WITH_TIMEOUT(frame->Focus().currentEdit.data(), local, kWaitMs);
    TypeInto(local, "!");
    QCOMPARE(TypedBefore(peer, '!'), QByteArray("one two\x02"));
}

void FrameTest::statusPrompts_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("Add a new party")
        << ID_FILE_NEW_PARTY << "Adds a new party to the current conversation";
    QTest::newRow("Save Session As")
        << ID_FILE_SAVE_AS << "Saves the current conversation(s) to a file";
    QTest::newRow("Close") << ID_CLOSE_WINDOW << "Closes the current window";
    QTest::newRow("Copy") << ID_EDIT_COPY << "Copy the selection and put it on the Clipboard";
    QTest::newRow("Paste") << ID_EDIT_PASTE << "Insert Clipboard contents";
    QTest::newRow("Clear Line") << ID_CLEAR_LINE << "Clears the last line typed";
    QTest::newRow("Clear Word") << ID_CLEAR_WORD << "Clear the last word typed";
    QTest::newRow("Send Beep") << ID_SEND_BEEP << "Beep the remote party";
    QTest::newRow("Select All") << ID_EDIT_SELECT_ALL << "Select the entire text";
    QTest::newRow("Options") << ID_OPTIONS << "Changes program options";
    QTest::newRow("About") << ID_APP_ABOUT
                           << "Display program information, version number and copyright";
}

void FrameTest::statusPrompts() {
    QFETCH(int, command);
    QFETCH(QString, prompt);
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, nullptr);
    QVERIFY(frame);
    QAction* action = frame->Command(command);
    QCOMPARE(action->statusTip(), prompt);
    // A menu item being highlighted: its prompt shows; leaving it brings back the idle text.
    QVERIFY(action->showStatusText(frame->menuBar()));
    QCOMPARE(frame->StatusText(), prompt);
    QStatusTipEvent left{QString()};
    QCoreApplication::sendEvent(frame->menuBar(), &left);
    QCOMPARE(frame->StatusText(), QStringLiteral("Ready"));
    // The same over a toolbar button.
    if (QWidget* button = ButtonOf(frame, command)) {
        QStatusTipEvent hover(button->statusTip());
        QCoreApplication::sendEvent(button, &hover);
        QCOMPARE(frame->StatusText(), prompt);
    }
}

void FrameTest::typingReachesThePeerAndBack() {
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(ActivateFrame(frame));
    CInputEdit* local = LocalEdit(frame);
    ClickInto(local);
    QTest::keyClick(local, Qt::Key_H);
    QTest::keyClick(local, Qt::Key_I);
    QTest::keyClick(local, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(peer.Typed(), QByteArray("\x68\x69\x0A"), kWaitMs);
    QCOMPARE(local->TextBytes(), QByteArray("hi\r\n"));

    peer.socket->write("yo\nthere");
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(party)->TextBytes(), QByteArray("yo\r\nthere"), kWaitMs);
    QCOMPARE(rig->ui.beeps, 0);
}

void FrameTest::greyedMenuItemsShowTheirPromptToo() {
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, nullptr);
    QVERIFY(frame);
    QVERIFY(ActivateFrame(frame));
    // No text has the focus: the editing commands are greyed.
    QAction* clearLine = frame->Command(ID_CLEAR_LINE);
    QMenu* edit = frame->menuBar()->actions().at(1)->menu();
    edit->popup(frame->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(edit->isVisible());
    QVERIFY(!clearLine->isEnabled());
    QTest::mouseMove(edit, edit->actionGeometry(clearLine).center());
    QTRY_COMPARE(frame->StatusText(), QStringLiteral("Clears the last line typed"));
    // Off the items, then the menu closed: the idle text again.
    QTest::mouseMove(edit, QPoint(edit->width() / 2, edit->actionGeometry(clearLine).top() - 4));
    edit->hide();
    QTRY_COMPARE(frame->StatusText(), QStringLiteral("Ready"));
}

void FrameTest::disconnectGivesTheFocusBackToTheLocalEditor() {
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(ActivateFrame(frame));
    ClickInto(TextOf(party));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(TextOf(party)));
    auto* disconnect = TextOf(party)->parentWidget()->findChild<QAbstractButton*>("153");
    QVERIFY(disconnect && disconnect->isEnabled());
    QTest::mouseClick(disconnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!party->Connected(), kWaitMs);
    QVERIFY(!disconnect->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(LocalEdit(frame)));
    QVERIFY(frame->Command(ID_CLEAR_LINE)->isEnabled());
}

void FrameTest::addPartyRunsTheDialogForThisConversation_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+N") << "keys";
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("File menu") << "menu";
}

void FrameTest::addPartyRunsTheDialogForThisConversation() {
    QFETCH(QString, how);
    QList<CParty*> parties;
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, &parties);
    QVERIFY(frame);
    QVERIFY(ActivateFrame(frame));
    CSession* session = frame->Session();

    QPointer<CNewPartyDlg> seen;
    CSession* target = nullptr;
    bool modal = false;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<CNewPartyDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = dialog;
        target = dialog->TargetSession();
        modal = dialog->isModal();
        closer.stop();
        dialog->reject();
    });
    closer.start();
    if (how == "keys") {
        Press(frame->ClientView(), QKeySequence("Ctrl+N"));
    } else if (how == "toolbar") {
        QTest::mouseClick(ButtonOf(frame, ID_FILE_NEW_PARTY), Qt::LeftButton);
    } else {
        frame->Command(ID_FILE_NEW_PARTY)->trigger();
    }
    closer.stop();
    QVERIFY(target);
    QCOMPARE(target, session);
    QVERIFY(modal);
    // The dialog is gone afterwards; the conversation is as it was.
    QTRY_VERIFY_WITH_TIMEOUT(seen.isNull(), kWaitMs);
    QCOMPARE(session->Parties().size(), size_t(1));
    QCOMPARE(rig->ui.FrameOf(session), frame);
}

void FrameTest::optionsAndAboutReachTheApplication() {
    CMainFrame* frame = OpenWithCalls({"bob@127.0.0.3"}, nullptr);
    QVERIFY(frame);
    QVERIFY(ActivateFrame(frame));
    frame->Command(ID_OPTIONS)->trigger();
    QTest::mouseClick(ButtonOf(frame, ID_APP_ABOUT), Qt::LeftButton);
    frame->Command(ID_APP_ABOUT)->trigger();
    QCOMPARE(rig->ui.applicationCommands, QList<int>({ID_OPTIONS, ID_APP_ABOUT, ID_APP_ABOUT}));
}

void FrameTest::closingEndsTheConversation_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the close box") << "close box";
    QTest::newRow("File, Close") << "menu";
}

void FrameTest::closingEndsTheConversation() {
    QFETCH(QString, how);
    // alice's engine with real windows calls bob's, which answers as a user accepting.
    EngineRig bob("127.0.0.2", ports.newForm, ports.oldForm, "bob");
    QVERIFY(bob.Start());
    CParty* aliceToBob = rig->Call("bob@127.0.0.2");
    QVERIFY(aliceToBob);
    CSession* session = rig->SessionOf(aliceToBob);
    QPointer<CMainFrame> frame = rig->FrameOf(aliceToBob);
    QVERIFY(frame);
    QTRY_COMPARE_WITH_TIMEOUT(bob.ui.dialogs.size(), size_t(1), kWaitMs);
    bob.ui.dialogs.front()->Accept(bob.Sessions());
    CParty* bobToAlice = bob.FirstPartyOf(bob.OnlyOpenSession());
    QVERIFY(bobToAlice);
    QTRY_VERIFY_WITH_TIMEOUT(aliceToBob->Connected() && bobToAlice->Connected(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(ViewOf(aliceToBob)->Header()->text(),
                              QStringLiteral("Kestrova with bob@127.0.0.2"), kWaitMs);
    QVERIFY(ActivateFrame(frame));

    if (how == "close box")
        QVERIFY(frame->close());
    else
        frame->Command(ID_CLOSE_WINDOW)->trigger();

    // The session left the open conversations at once; bob sees the connection end.
    const auto& open = rig->rig.Sessions().OpenSessions();
    QVERIFY(std::none_of(open.begin(), open.end(),
                         [&](const auto& kept) { return kept.get() == session; }));
    QVERIFY(open.empty());
    QTRY_VERIFY_WITH_TIMEOUT(frame.isNull(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(PaneOf(bobToAlice)->header,
                              QStringLiteral("Session with alice@127.0.0.1 ended."), kWaitMs);
    QVERIFY(!bobToAlice->Connected());
    QVERIFY(rig->rig.engine->OutgoingCalls().empty());
}

void FrameTest::shutdownLeavesTheSessionToTheEngine() {
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    RawPeer second;
    QVERIFY(rig->Connected(second, "olga@127.0.0.4", rig->SessionOf(party)));
    QPointer<CMainFrame> frame = rig->FrameOf(party);
    QVERIFY(ActivateFrame(frame));
    ClickInto(TextOf(party));

    // Shutdown: the engine detaches and destroys the window, then ends the session itself.
    rig->rig.engine->Stop();
    QVERIFY(frame.isNull());
    QVERIFY(rig->rig.Sessions().OpenSessions().empty());
    for (RawPeer* ended : {&peer, &second})
        QTRY_COMPARE_WITH_TIMEOUT(ended->socket->state(), QAbstractSocket::UnconnectedState,
                                  kWaitMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void FrameTest::saveSessionAs_data() {
    QTest::addColumn<QString>("answer"); // "" cancels; relative to a temporary folder
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("a new file") << "log.txt" << true << QStringList{};
    QTest::newRow("cancelled") << "" << false << QStringList{};
    QTest::newRow("a folder that is not there")
        << "missing/log.txt" << false << QStringList{"Unable to open the given file for saving!"};
}

void FrameTest::saveSessionAs() {
    QFETCH(QString, answer);
    QFETCH(bool, written);
    QFETCH(QStringList, shown);
    RawPeer peer;
    CParty* party = rig->Connected(peer, "nina@127.0.0.3");
    QVERIFY(party);
    CMainFrame* frame = rig->FrameOf(party);
    QVERIFY(ActivateFrame(frame));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = answer.isEmpty() ? QString() : folder.filePath(answer);
    auto owned = std::make_unique<AnsweringDialog>(answer.isEmpty() ? std::nullopt
                                                                    : std::optional<QString>(path));
    AnsweringDialog* dialog = owned.get();
    frame->SetSaveFileDialog(std::move(owned));
    frame->clock = [] { return QDateTime(QDate(2026, 12, 17), QTime(21, 5)); };

    peer.socket->write("from nina");
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(party)->TextBytes(), QByteArray("from nina"), kWaitMs);
    // Greyed until a text has the focus.
    QVERIFY(!ButtonOf(frame, ID_FILE_SAVE_AS)->isEnabled());
    frame->RunCommand(ID_FILE_SAVE_AS);
    QCOMPARE(dialog->asked, 0);
    ClickInto(LocalEdit(frame));
    TypeInto(LocalEdit(frame), "hi\nnina");
    QTest::mouseClick(ButtonOf(frame, ID_FILE_SAVE_AS), Qt::LeftButton);

    QCOMPARE(dialog->asked, 1);
    QCOMPARE(dialog->owner, frame);
    QCOMPARE(messages->shown, shown);
    QCOMPARE(QFile::exists(path), written);
    if (written) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "***Kestrova! Conversation Log ***\r\nDate: Thursday, December "
                                 "17 at 09:05PM\r\n\r\nWindow with [You are alice@127.0.0.1]\r\n"
                                 "\r\nhi\r\nnina\r\n\r\nWindow with [" +
                                     ViewOf(party)->HeaderBytes() + "]\r\n\r\nfrom nina");
        QVERIFY(ViewOf(party)->HeaderBytes().startsWith("Talking to nina@127.0.0.3"));
    }
    // The conversation goes on.
    QVERIFY(party->Connected());
    QVERIFY(rig->ui.FrameOf(rig->SessionOf(party)));
}

void FrameTest::pictures() {
    // carl's daemon answers that he has no invitation, so his call goes on ringing him.
    UdpProbe carlDaemon(QHostAddress("127.0.0.4"), ports.newForm);
    QVERIFY(carlDaemon.IsBound());
    RawPeer nina;
    CParty* talking = rig->Connected(nina, "nina@127.0.0.3");
    QVERIFY(talking);
    CSession* session = rig->SessionOf(talking);
    CParty* calling = rig->Call("carl@127.0.0.4", session);
    QVERIFY(calling);
    for (int answered = 0; answered < 2;) {
        const auto request = carlDaemon.Receive(kWaitMs);
        QVERIFY(request);
        const CTL_MSG sent = DecodeAnyRequest(request->data);
        if (sent.type == LOOK_UP) {
            carlDaemon.Send(WireResponse(LOOK_UP, NOT_HERE), request->sender, request->senderPort);
            ++answered;
        } else if (sent.type == ANNOUNCE) {
            carlDaemon.Send(WireResponse(ANNOUNCE, SUCCESS), request->sender, request->senderPort);
            ++answered;
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(ViewOf(calling)->Header()->text().startsWith("Calling"), kWaitMs);

    CMainFrame* frame = rig->FrameOf(talking);
    QVERIFY(ActivateFrame(frame));
    nina.socket->write("Hello alice, how are things?\nThe build is green again.");
    QTRY_VERIFY_WITH_TIMEOUT(TextOf(talking)->TextBytes().endsWith("again."), kWaitMs);
    CInputEdit* local = LocalEdit(frame);
    QGuiApplication::clipboard()->setText(QStringLiteral(" (pasted)"));
    ClickInto(local);
    TypeInto(local, "hi nina\nfine, thanks");
    QTest::mouseClick(ButtonOf(frame, ID_EDIT_PASTE), Qt::LeftButton);
    QCOMPARE(frame->StatusText(),
             QStringLiteral("Pasted text was successfully sent to connected parties"));

    const QString shots = qEnvironmentVariable("KESTROVA_SHOTS");
    const auto check = [&](const QString& name) {
        QCoreApplication::processEvents();
        QWidget* view = frame->ClientView();
        // Every part is there and inside the window.
        QVERIFY(frame->menuBar()->isVisible());
        for (QAction* popup : frame->menuBar()->actions())
            QVERIFY(!frame->menuBar()->actionGeometry(popup).isEmpty());
        QVERIFY(frame->statusBar()->isVisible());
        QVERIFY(frame->rect().contains(frame->statusBar()->geometry()));
        const QRect bar = frame->ToolBar()->rect();
        for (int id :
             {ID_FILE_NEW_PARTY, ID_FILE_SAVE_AS, ID_EDIT_COPY, ID_EDIT_PASTE, ID_APP_ABOUT}) {
            QWidget* button = ButtonOf(frame, id);
            QVERIFY2(button->isVisible() && bar.contains(button->geometry()),
                     qPrintable(name + ": button " + QString::number(id)));
        }
        QCOMPARE(ViewOf(calling)->geometry().bottom(), view->height());
        for (CPartyView* pane : {frame->LocalView(), ViewOf(talking), ViewOf(calling)}) {
            QVERIFY(pane->Header()->isVisible() && pane->Header()->width() > 0);
            QVERIFY(pane->Text()->height() > 0);
        }
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QVERIFY(frame->grab().save(shots + "/frame-" + name + ".png"));
            QVERIFY(frame->statusBar()->grab().save(shots + "/frame-" + name + "-status.png"));
        }
    };
    check("default");
    QVERIFY(!QTest::currentTestFailed());
    // The Edit menu as the user opens it from the editor: accelerators in their column, Copy
    // greyed without a selection.
    QTest::keyClick(local, Qt::Key_E, Qt::AltModifier);
    QMenu* edit = frame->menuBar()->actions().at(1)->menu();
    QTRY_VERIFY_WITH_TIMEOUT(edit->isVisible(), kWaitMs);
    QVERIFY(!frame->Command(ID_EDIT_COPY)->isEnabled());
    QVERIFY(frame->Command(ID_CLEAR_LINE)->isEnabled());
    if (!shots.isEmpty())
        QVERIFY(edit->grab().save(shots + "/frame-edit-menu.png"));
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(frame->menuBar(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!edit->isVisible(), kWaitMs);
    frame->resize(320, 240);
    QTRY_COMPARE_WITH_TIMEOUT(frame->size(), QSize(320, 240), kWaitMs);
    check("small");
    QVERIFY(!QTest::currentTestFailed());
    frame->addToolBar(Qt::LeftToolBarArea, frame->ToolBar());
    frame->resize(640, 480);
    QTRY_COMPARE_WITH_TIMEOUT(frame->size(), QSize(640, 480), kWaitMs);
    check("toolbar-left");
}

QTEST_MAIN(FrameTest)
#include "tst_frame.moc"
