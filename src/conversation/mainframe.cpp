#include "conversation/mainframe.h"

#include "conversation/conversationlog.h"
#include "conversation/inputedit.h"
#include "conversation/panehandle.h"
#include "conversation/partyview.h"
#include "conversation/toolbaricons.h"
#include "conversation/widgetsavefiledialog.h"
#include "dialogs/newpartydlg.h"
#include "platform/messagebox.h"
#include "res/resource.h"
#include "res/strings.h"
#include "talk/editingcharacters.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"
#include "talk/talkui.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

namespace {

// Menu 128; command 0 is a separator.
struct MenuItem {
    int command;
    const char* text;
};
struct Popup {
    const char* title;
    std::vector<MenuItem> items;
};

const std::vector<Popup>& Menu() {
    static const std::vector<Popup> menu = {
        {"&File",
         {{ID_FILE_NEW_PARTY, "Add a &New party...\tCtrl+N"},
          {ID_FILE_SAVE_AS, "Save Session &As..."},
          {0, nullptr},
          {ID_CLOSE_WINDOW, "&Close"}}},
        {"&Edit",
         {{ID_EDIT_COPY, "&Copy\tCtrl+C"},
          {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
          {0, nullptr},
          {ID_CLEAR_LINE, "Clear &Line\tCtrl+U"},
          {ID_CLEAR_WORD, "Clear &Word\tCtrl+W"},
          {0, nullptr},
          {ID_SEND_BEEP, "Send &Beep\tCtrl+G"},
          {0, nullptr},
          {ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A"}}},
        {"&View",
         {{ID_VIEW_TOOLBAR, "&Toolbar"},
          {ID_VIEW_STATUS_BAR, "&Status Bar"},
          {0, nullptr},
          {ID_OPTIONS, "&Options..."}}},
        {"&Help", {{ID_APP_ABOUT, "&About Kestrova!..."}}},
    };
    return menu;
}

// Toolbar 128; 0 is a separator.
constexpr int kToolBar[] = {ID_FILE_NEW_PARTY, ID_FILE_SAVE_AS, 0, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
                            ID_APP_ABOUT};

// The status-bar prompt of a command is its string before "\n", the tooltip the rest.
QString PromptOf(int id) {
    const QString text = LoadString(id);
    return text.section(QLatin1Char('\n'), 0, 0);
}

QString ToolTipOf(int id) {
    const QString text = LoadString(id);
    return text.contains(QLatin1Char('\n')) ? text.section(QLatin1Char('\n'), 1) : QString();
}

// The framework's default size for a new overlapped window: most of the screen, but no more
// than a conversation needs.
QSize DefaultSize(const QWidget& window) {
    const QSize wanted(640, 480);
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return wanted;
    const QSize room = screen->availableGeometry().size() * 3 / 4;
    return wanted.boundedTo(room);
}

} // namespace

CMainFrame::CMainFrame(CTalkEngine& engine, CSession& session, const QString& title,
                       std::function<void(int)> applicationCommand)
    : engine(engine), session(&session), applicationCommand(std::move(applicationCommand)) {
    setObjectName(QString::number(IDR_MAINFRAME));
    setWindowTitle(title);
    setWindowIcon(ApplicationIcon());
    // No menu of toolbars to hide: the View menu toggles the bars.
    setContextMenuPolicy(Qt::NoContextMenu);

    BuildMenu();
    BuildToolBar();
    BuildStatusBar();

    // The client view fills what the bars leave, inside a sunken client edge; the panes are its
    // children and overlap its edges, which clip them.
    clientEdge = new QFrame(this);
    clientEdge->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    auto* edgeLayout = new QVBoxLayout(clientEdge);
    edgeLayout->setContentsMargins(0, 0, 0, 0);
    edgeLayout->setSpacing(0);
    clientView = new QWidget(clientEdge);
    clientView->setObjectName(QString::number(IDW_CLIENT_VIEW));
    QPalette face = clientView->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    clientView->setPalette(face);
    clientView->setAutoFillBackground(true);
    // The window's focus rests here, not in a text, until the user clicks into one.
    clientView->setFocusPolicy(Qt::ClickFocus);
    clientView->installEventFilter(this);
    edgeLayout->addWidget(clientView);
    setCentralWidget(clientEdge);
    clientView->setFocus(Qt::OtherFocusReason);

    localPane = CPartyView::Create(*this, nullptr, session, engine.Settings(), engine.Identity());

    BuildAccelerators();
    resize(DefaultSize(*this));
    created = true;
    UpdateCommands();
}

CMainFrame::~CMainFrame() {
    created = false;
    const bool alreadyEnded = std::exchange(ending, true);
    delete localPane.data();
    // Deleted outright while the session still holds it: the conversation ends as on a close.
    // (When the session destroys its window it has let go of it first.) The deferred deletion
    // the session then asks for dies with this object.
    if (!alreadyEnded && session && session->Frame() == this)
        engine.Sessions().CloseConversation(std::exchange(session, nullptr));
    // The remote panes still here go while this window can answer their text controls.
    delete clientEdge;
    clientEdge = nullptr;
    clientView = nullptr;
}

std::unique_ptr<ConversationFrame> CMainFrame::Create(CTalkEngine& engine, CSession& session,
                                                      const QString& title,
                                                      std::function<void(int)> applicationCommand) {
    auto frame =
        std::make_unique<CMainFrame>(engine, session, title, std::move(applicationCommand));
    frame->show();
    return frame;
}

void CMainFrame::BuildMenu() {
    for (const Popup& popup : Menu()) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.title));
        menus.append(menu);
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommands);
        // Qt tells the prompt of enabled items only; a greyed one says what it would do too.
        menu->installEventFilter(this);
        connect(menu, &QMenu::aboutToHide, this, [this] {
            if (std::exchange(greyedPromptShown, false))
                SetMessage(LoadString(IDS_IDLE_MESSAGE));
        });
        for (const MenuItem& item : popup.items) {
            if (item.command == 0)
                menu->addSeparator();
            else
                menu->addAction(MakeCommand(item.command, QString::fromLatin1(item.text)));
        }
    }
    Command(ID_VIEW_TOOLBAR)->setCheckable(true);
    Command(ID_VIEW_STATUS_BAR)->setCheckable(true);
}

QAction* CMainFrame::MakeCommand(int id, const QString& text) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::number(id));
    action->setStatusTip(PromptOf(id));
    const QString tip = ToolTipOf(id);
    if (!tip.isEmpty())
        action->setToolTip(tip);
    const QIcon icon = ToolbarIcons::ForCommand(id);
    if (!icon.isNull())
        action->setIcon(icon);
    // The menu shows the accelerator after the tab; the keys themselves are the accelerator
    // table's (BuildAccelerators), so that a greyed command's keys do nothing at all.
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    commands.insert(id, action);
    return action;
}

void CMainFrame::BuildToolBar() {
    toolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    toolBar->setObjectName(QString::number(ID_VIEW_TOOLBAR));
    toolBar->setIconSize(ToolbarIcons::kButtonSize);
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar->setAllowedAreas(Qt::LeftToolBarArea | Qt::TopToolBarArea | Qt::RightToolBarArea);
    toolBar->setMovable(true);
    for (int id : kToolBar) {
        if (id == 0)
            toolBar->addSeparator();
        else
            toolBar->addAction(Command(id));
    }
    for (int id : kToolBar) {
        if (QWidget* button = id ? toolBar->widgetForAction(Command(id)) : nullptr)
            button->setObjectName(QString::number(id));
    }
    addToolBar(Qt::TopToolBarArea, toolBar);
}

void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString::number(ID_VIEW_STATUS_BAR));
    messagePane = new QLabel(bar);
    messagePane->setObjectName(QStringLiteral("message"));
    messagePane->setTextFormat(Qt::PlainText);
    // A long message ends in "..." at the window's edge rather than widening the window.
    messagePane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    messagePane->setMinimumWidth(1);
    messagePane->installEventFilter(this);
    bar->addWidget(messagePane, 1);
    SetMessage(LoadString(IDS_IDLE_MESSAGE));
}

void CMainFrame::SetMessage(const QString& text) {
    statusMessage = text;
    const int room = messagePane->contentsRect().width();
    messagePane->setText(
        room > 0 ? messagePane->fontMetrics().elidedText(text, Qt::ElideRight, room) : text);
}

const std::vector<CMainFrame::Accelerator>& CMainFrame::Accelerators() {
    // Accelerator table 128. 0xE103, 0xE150 and 0xE151 reach no handler: their keys do nothing.
    static const std::vector<Accelerator> table = {
        {"Ctrl+A", ID_EDIT_SELECT_ALL}, {"Ctrl+C", ID_EDIT_COPY},  {"Ctrl+G", ID_SEND_BEEP},
        {"Ctrl+N", ID_FILE_NEW_PARTY},  {"Ctrl+S", ID_FILE_SAVE},  {"Ctrl+U", ID_CLEAR_LINE},
        {"Ctrl+V", ID_EDIT_PASTE},      {"Ctrl+W", ID_CLEAR_WORD}, {"Ctrl+Ins", ID_EDIT_COPY},
        {"Shift+Ins", ID_EDIT_PASTE},   {"F6", ID_NEXT_PANE},      {"Shift+F6", ID_PREV_PANE},
    };
    return table;
}

void CMainFrame::BuildAccelerators() {
    for (const Accelerator& accelerator : Accelerators()) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(accelerator.keys)), this);
        shortcut->setObjectName(QString::number(accelerator.command));
        shortcut->setContext(Qt::WindowShortcut);
        // Always armed: a key whose command is greyed is swallowed and does nothing, as the
        // text controls would otherwise act on it themselves.
        const int id = accelerator.command;
        connect(shortcut, &QShortcut::activated, this, [this, id] { RunCommand(id); });
        accelerators.append(shortcut);
    }
}

QAction* CMainFrame::Command(int id) const {
    return commands.value(id);
}

bool CMainFrame::IsCommandEnabled(int id) const {
    const bool hasEdit = !focus.currentEdit.isNull();
    switch (id) {
    case ID_FILE_NEW_PARTY:
        // Only without a session, in the moment between shutdown's detaching and the end.
        return session != nullptr;
    case ID_FILE_SAVE_AS:
    case ID_EDIT_SELECT_ALL:
        return hasEdit;
    case ID_EDIT_COPY:
        return hasEdit && focus.hasSelection;
    case ID_EDIT_PASTE:
        return hasEdit && focus.clipboardHasText;
    case ID_CLEAR_LINE:
    case ID_CLEAR_WORD:
    case ID_SEND_BEEP:
        return hasEdit && focus.localEditFocused;
    case ID_CLOSE_WINDOW:
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR:
    case ID_OPTIONS:
    case ID_APP_ABOUT:
        return true;
    default:
        // Nothing handles it.
        return false;
    }
}

void CMainFrame::RunCommand(int id) {
    if (ending || !IsCommandEnabled(id))
        return;
    CInputEdit* edit = focus.currentEdit.data();
    QPointer<CMainFrame> self(this);
    const MessageOwnerScope messageOwner(this);
    switch (id) {
    case ID_FILE_NEW_PARTY:
        AddNewParty();
        break;
    case ID_FILE_SAVE_AS:
        SaveSessionAs();
        break;
    case ID_CLOSE_WINDOW:
        close();
        return;
    case ID_EDIT_COPY:
        edit->Copy();
        break;
    case ID_EDIT_PASTE:
        edit->Paste();
        break;
    case ID_CLEAR_LINE:
        edit->KillLine();
        break;
    case ID_CLEAR_WORD:
        edit->EraseWord();
        break;
    case ID_SEND_BEEP:
        Beep();
        edit->SendToParties(kBell);
        break;
    case ID_EDIT_SELECT_ALL:
        edit->SelectAllText();
        break;
    case ID_VIEW_TOOLBAR:
        toolBar->setVisible(toolBar->isHidden());
        break;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(statusBar()->isHidden());
        break;
    case ID_OPTIONS:
    case ID_APP_ABOUT:
        if (applicationCommand)
            applicationCommand(id);
        break;
    default:
        break;
    }
    // Modal dialogs ran inside some of these; the window may have ended meanwhile.
    if (self && !ending)
        UpdateCommands();
}

void CMainFrame::UpdateCommands() {
    if (ending)
        return;
    for (auto it = commands.cbegin(); it != commands.cend(); ++it)
        it.value()->setEnabled(IsCommandEnabled(it.key()));
    Command(ID_VIEW_TOOLBAR)->setChecked(!toolBar->isHidden());
    Command(ID_VIEW_STATUS_BAR)->setChecked(!statusBar()->isHidden());
}

void CMainFrame::FocusChanged() {
    UpdateCommands();
}

void CMainFrame::FocusLocalEditor() {
    if (localPane && !ending)
        localPane->FocusEditor();
}

QWidget* CMainFrame::ClientView() {
    return clientView;
}

CPartyView* CMainFrame::LocalView() const {
    return localPane.data();
}

PartyPane* CMainFrame::LocalPane() {
    return localPane.data();
}

void CMainFrame::ForgetSession() {
    session = nullptr;
    if (localPane)
        localPane->Detach();
    UpdateCommands();
}

std::unique_ptr<PartyPane> CMainFrame::CreatePane(CSession& owner, CParty& party) {
    CPartyView* view =
        CPartyView::Create(*this, &party, owner, engine.Settings(), engine.Identity());
    if (!view)
        return nullptr;
    return std::make_unique<PaneHandle>(view);
}

void CMainFrame::LayoutPanes(bool markFaces) {
    if (!created || !clientView)
        return;
    ParkFocusOfLeavingPanes();
    const int width = clientView->width();
    const int height = clientView->height();
    const int parties = session ? int(session->Parties().size()) : 0;
    int band = (height + 2) / (parties + 1);

    if (localPane) {
        if (markFaces)
            localPane->repaintFace = true;
        localPane->setGeometry(-1, -1, width + 2, band);
        localPane->update();
    }
    if (!session)
        return;
    int y = -1;
    for (const auto& party : session->Parties()) {
        y += band;
        // The last band reaches one pixel below the bottom; the height stays for any later one.
        if (y + band > height - band + 2)
            band = height - y + 1;
        CPartyView* view = PaneHandle::ViewOf(party->Pane());
        if (!view)
            continue;
        if (markFaces)
            view->repaintFace = true;
        view->setGeometry(-1, y, width + 2, band);
        view->update();
    }
}

void CMainFrame::ParkFocusOfLeavingPanes() {
    QWidget* focused = focusWidget();
    if (!focused || !clientView->isAncestorOf(focused))
        return;
    const auto views = clientView->findChildren<CPartyView*>(Qt::FindDirectChildrenOnly);
    for (CPartyView* view : views) {
        if (view->IsLocal() || !view->isAncestorOf(focused))
            continue;
        bool stays = false;
        if (session) {
            for (const auto& party : session->Parties())
                stays = stays || PaneHandle::ViewOf(party->Pane()) == view;
        }
        if (!stays)
            clientView->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void CMainFrame::ShowGreyedPrompt(QAction* item) {
    if (item && !item->isSeparator() && !item->isEnabled()) {
        SetMessage(item->statusTip().isEmpty() ? LoadString(IDS_IDLE_MESSAGE) : item->statusTip());
        greyedPromptShown = true;
    } else if (!item && std::exchange(greyedPromptShown, false)) {
        SetMessage(LoadString(IDS_IDLE_MESSAGE));
    } else if (item && item->isEnabled()) {
        // Qt shows this one's prompt itself.
        greyedPromptShown = false;
    }
}

void CMainFrame::ShowStatusMessage(const QString& text) {
    SetMessage(text);
}

QString CMainFrame::StatusText() const {
    return statusMessage;
}

void CMainFrame::Beep() {
    if (engine.Ui())
        engine.Ui()->Beep();
    else
        QApplication::beep();
}

void CMainFrame::SetSaveFileDialog(std::unique_ptr<SaveFileDialog> dialog) {
    saveFileDialog = std::move(dialog);
}

void CMainFrame::AddNewParty() {
    if (!session)
        return;
    // Modal; the dialog places its calls into this session, which it checks is still open.
    CNewPartyDlg::AddParty(engine, *session, this);
}

void CMainFrame::SaveSessionAs() {
    if (!saveFileDialog)
        saveFileDialog = std::make_unique<WidgetSaveFileDialog>();
    ConversationLog::Save(*saveFileDialog, this, clock, localPane.data(), session,
                          engine.Settings().text_codepage);
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        // A hovered menu item or button shows its prompt; leaving it brings back the idle text.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        SetMessage(tip.isEmpty() ? LoadString(IDS_IDLE_MESSAGE) : tip);
        return true;
    }
    return QMainWindow::event(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // The frame's layout changed the client area: the panes follow.
    if (watched == clientView && event->type() == QEvent::Resize && created)
        LayoutPanes(false);
    if (watched == messagePane && event->type() == QEvent::Resize)
        SetMessage(statusMessage);
    if (event->type() == QEvent::MouseMove) {
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && menus.contains(menu))
            ShowGreyedPrompt(
                menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        EndConversation();
}

void CMainFrame::EndConversation() {
    if (ending)
        return;
    ending = true;
    created = false;
    delete localPane.data();
    CSession* ended = std::exchange(session, nullptr);
    if (!ended || ended->Frame() != this)
        return;
    // The manager removes the session from its list, tears it down (releasing its parties,
    // which closes their connections) and deletes it, and frees this window once this handler
    // has returned. Nothing of this window is touched after it.
    engine.Sessions().CloseConversation(ended);
}

void CMainFrame::DeleteLater() {
    deleteLater();
}
