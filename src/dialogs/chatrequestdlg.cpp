#include "dialogs/chatrequestdlg.h"

#include "platform/latin1.h"
#include "platform/messagebox.h"
#include "settings/entrylist.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"
#include "widgets/dialogframe.h"
#include "widgets/soundplayer.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

const char kNoLongerAvailable[] = "The selected group is no longer available!";

// The dialogs whose windows are up, ringing or cancelled.
QList<const CChatRequestDlg*>& OpenDialogs() {
    // The constructor adds a dialog; DestroyWindowNow or the destructor removes it, whichever runs
    // first, and a second removal finds nothing. MayRing counts the entries.
    static QList<const CChatRequestDlg*> open;
    return open;
}

// The template's size in dialog units, turned into pixels of the dialog's font.
QSize DialogUnitsToPixels(const QFontMetrics& metrics, int width, int height) {
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The width of 52 letters divided by 26 is twice the average letter width; adding 1 before
    // halving rounds to the nearest pixel. For 390 pixels that is 15, then 16 / 2 = 8.
    const int baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int baseY = metrics.height();
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. With a base of 8 by 16, 229 by 164 units become 458 by 328 pixels. Multiplying first
    // keeps the loss from integer division below one pixel.
    return QSize(width * baseX / 4, height * baseY / 8);
}

} // namespace

CChatRequestDlg* CChatRequestDlg::Create(CTalkEngine& engine, CSession& session,
                                         SoundPlayer& sound) {
    auto* dialog = new CChatRequestDlg(engine, session, sound);
    dialog->OnInitDialog();
    dialog->PlaceCascaded();
    dialog->show();
    return dialog;
}

// A title bar's height plus a small margin, both across and down, so the title of the dialog
// underneath stays visible.
QPoint CChatRequestDlg::CascadeStep() const {
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 4;
    return QPoint(step, step);
}

void CChatRequestDlg::PlaceCascaded() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QPoint first = area.center() - QPoint(width() / 2, height() / 2);
    const QPoint step = CascadeStep();
    // The first place down the cascade that no other ringing dialog holds; the cascade starts
    // again at the top once it would leave the screen.
    QList<QPoint> taken;
    // Positions are read from the windows themselves, so a dialog the user has moved away frees
    // its place in the cascade.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<CChatRequestDlg*>(top);
        if (other && other != this && other->isVisible() && !other->windowDestroyed)
            taken.append(other->pos());
    }
    // Counts the places that fit, at least the centred one even if the dialog is larger than the
    // screen. On a 1000 by 800 area at the origin, a 400 by 300 dialog starts at (299, 249); with
    // a step of 30 the height allows 8 steps, which makes 9 places, 0 to 8.
    int places = 1;
    while (first.x() + places * step.x() + width() <= area.right() &&
           first.y() + places * step.y() + height() <= area.bottom())
        ++places;
    int place = 0;
    while (place < places && taken.contains(first + place * step))
        ++place;
    // With every place taken, the number of taken positions picks one, so that further dialogs
    // spread out instead of piling up on the first. With 9 places and 10 positions taken, place 1
    // is used.
    if (place == places)
        place = int(taken.size()) % places;
    move(first + place * step);
}

CChatRequestDlg::CChatRequestDlg(CTalkEngine& engine, CSession& session, SoundPlayer& sound)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint), pendingId(session.id),
      engine(&engine), sound(sound) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Chat Requested"));
    // A tray program: closing a ringing dialog never ends it.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Counted where the ANNOUNCE came from, as the session manager counts it.
    callerHost = session.CallerSource();
    if (const CParty* caller = session.FirstParty(); caller && callerHost.isEmpty())
        callerHost = AddressBytes(caller->Request().ctl_addr);
    OpenDialogs().append(this);
    BuildControls();
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // A cancelled dialog outliving the engine has nobody to call back through.
    connect(&engine, &QObject::destroyed, this, [this] { DestroyWindowNow(); });
}

CChatRequestDlg::~CChatRequestDlg() {
    OpenDialogs().removeAll(this);
    // Deleted by its owner without DestroyWindow: the window goes now.
    if (!windowDestroyed) {
        if (engine)
            engine->Sessions().RingingDialogEnded(this);
        sound.StopAll();
    }
}

// Both limits count cancelled dialogs that are still open, not just ringing ones. The second
// counts the dialogs whose callerHost equals the given one.
bool CChatRequestDlg::MayRing(const QByteArray& callerHost) {
    const QList<const CChatRequestDlg*>& open = OpenDialogs();
    if (open.size() >= kMaxRingingDialogs)
        return false;
    const auto sameHost = std::count_if(open.begin(), open.end(), [&](const CChatRequestDlg* d) {
        return d->callerHost == callerHost;
    });
    return sameHost < kMaxRingingDialogsPerHost;
}

// Only watches: the event is passed on unchanged. touched is never reset and keeps ShowCancelled's
// timer from closing the dialog. Mere pointer movement does not count.
bool CChatRequestDlg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        touched = true;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void CChatRequestDlg::BuildControls() {
    auto named = [](QWidget* widget, int id) {
        widget->setObjectName(QString::number(id));
        return widget;
    };

    messageLabel = new QLabel(QStringLiteral("This party is trying to reach you:"), this);
    named(messageLabel, IDC_MESSAGE);
    messageLabel->setTextFormat(Qt::PlainText);
    // One line: a wrapped message breaks the time in two.
    messageLabel->setWordWrap(false);
    callerEdit = new QLineEdit(this);
    named(callerEdit, IDC_CALLER);
    callerEdit->setReadOnly(true);
    ShowAsReadOnly(callerEdit);

    newWindowRadio = new QRadioButton(QStringLiteral("C&hat to the party in a new window"), this);
    named(newWindowRadio, IDC_NEW_WINDOW);
    addToSessionRadio =
        new QRadioButton(QStringLiteral("&Add the party to an available session..."), this);
    named(addToSessionRadio, IDC_ADD_TO_SESSION);
    choiceGroup = new QButtonGroup(this);
    choiceGroup->addButton(newWindowRadio, 0);
    choiceGroup->addButton(addToSessionRadio, 1);

    sessionTree = new QTreeWidget(this);
    named(sessionTree, IDC_SESSIONS);
    sessionTree->setHeaderHidden(true);
    sessionTree->setColumnCount(1);
    sessionTree->setRootIsDecorated(true);
    sessionTree->setSelectionMode(QAbstractItemView::SingleSelection);
    sessionTree->setDragEnabled(false);
    sessionTree->setDragDropMode(QAbstractItemView::NoDragDrop);
    // Long names scroll rather than being cut short.
    sessionTree->header()->setStretchLastSection(false);
    sessionTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    updateButton = new QPushButton(QStringLiteral("&Update..."), this);
    named(updateButton, IDC_UPDATE);
    okButton = new QPushButton(QStringLiteral("Cha&t"), this);
    named(okButton, IDC_OK);
    okButton->setDefault(true);
    refuseButton = new QPushButton(QStringLiteral("&Refuse"), this);
    named(refuseButton, IDC_REFUSE);
    notHereButton = new QPushButton(QStringLiteral("&Not here"), this);
    named(notHereButton, IDC_NOT_HERE);
    cancelButton = new QPushButton(QStringLiteral("&Ignore"), this);
    named(cancelButton, IDC_CANCEL);

    auto* choices = new QVBoxLayout;
    choices->addWidget(newWindowRadio);
    choices->addWidget(addToSessionRadio);
    auto* treeRow = new QHBoxLayout;
    treeRow->addSpacing(20);
    treeRow->addWidget(sessionTree, 1);
    choices->addLayout(treeRow, 1);
    auto* updateRow = new QHBoxLayout;
    updateRow->addStretch(1);
    updateRow->addWidget(updateButton);
    choices->addLayout(updateRow);

    auto* answers = new QVBoxLayout;
    for (QPushButton* button : {okButton, refuseButton, notHereButton, cancelButton})
        answers->addWidget(button);
    answers->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addLayout(choices, 1);
    body->addLayout(answers);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(messageLabel);
    layout->addWidget(callerEdit);
    layout->addSpacing(4);
    layout->addLayout(body, 1);

    resize(DialogUnitsToPixels(fontMetrics(), 229, 164).expandedTo(sizeHint()));

    connect(okButton, &QPushButton::clicked, this, &CChatRequestDlg::OnOK);
    connect(cancelButton, &QPushButton::clicked, this, &CChatRequestDlg::OnCancel);
    connect(refuseButton, &QPushButton::clicked, this,
            [this] { AnswerAndClose(PERMISSION_DENIED); });
    connect(notHereButton, &QPushButton::clicked, this, [this] { AnswerAndClose(NOT_HERE); });
    connect(choiceGroup, &QButtonGroup::idClicked, this, &CChatRequestDlg::OnChoiceClicked);
    connect(updateButton, &QPushButton::clicked, this, &CChatRequestDlg::OnUpdate);
}

void CChatRequestDlg::OnInitDialog() {
    const Settings& settings = engine->Settings();
    if (settings.sound_play) {
        // The beep is never repeated, whatever sound_loop says.
        if (settings.sound_mode == 0)
            sound.Beep();
        else
            sound.PlayFile(settings.sound_name, settings.sound_loop);
    }

    const CSession* ringing = PendingSession();
    const CParty* caller = ringing ? ringing->FirstParty() : nullptr;
    if (caller)
        callerText = engine->Sessions().FormatPartyName(caller->Request());
    messageText = QStringLiteral("This party is trying to reach you: (") +
                  FormatRequestTime(QDateTime::currentDateTime()) + QStringLiteral(")");
    if (caller && caller->LocalName())
        setWindowTitle(QStringLiteral("Chat request for ") + BytesToText(*caller->LocalName()));

    choice = 0;
    FillSessionTree();
    WriteControls();
    resize(size().expandedTo(sizeHint()));

    sessionTree->setToolTip(ToolTipText(IDS_TIP_SESSIONS));
    updateButton->setToolTip(ToolTipText(IDS_TIP_UPDATE));
    okButton->setToolTip(ToolTipText(IDS_TIP_OK));
    refuseButton->setToolTip(ToolTipText(IDS_TIP_REFUSE));
    notHereButton->setToolTip(ToolTipText(IDS_TIP_NOT_HERE));
    cancelButton->setToolTip(ToolTipText(IDS_TIP_CANCEL));
}

// AP also switches hh to the 12-hour clock: 14:07 becomes 02:07PM and midnight 12:00AM. The quotes
// keep the letters of "at" from being read as format codes.
QString CChatRequestDlg::FormatRequestTime(const QDateTime& time) {
    // English names whatever the desktop's language: weekday, month, two-digit day, two-digit
    // 12-hour hour, minutes, AM or PM.
    return QLocale::c().toString(time, QStringLiteral("dddd, MMMM dd 'at' hh:mmAP"));
}

QString CChatRequestDlg::ToolTipText(int id) {
    switch (id) {
    case IDS_TIP_UPDATE:
        return QStringLiteral("Updates the available sessions");
    case IDS_TIP_SESSIONS:
        return QStringLiteral(
            "Choose an entry, and the caller will be placed in the entry's conference group");
    case IDS_TIP_OK:
        return QStringLiteral("Start talking with the calling party");
    case IDS_TIP_REFUSE:
        return QStringLiteral("Tell the calling party that you don't want to speak with him/her");
    case IDS_TIP_NOT_HERE:
        return QStringLiteral("Tell the calling party that you are not around");
    case IDS_TIP_CANCEL:
        return QStringLiteral("Do not respond in any way to the calling party.");
    default:
        return QString();
    }
}

// Together with WriteControls this moves the state between the controls and callerText,
// messageText and choice. It has to run before a refill of the tree, or WriteControls would put
// back an outdated choice.
void CChatRequestDlg::ReadControls() {
    callerText = TextToBytes(callerEdit->text());
    messageText = messageLabel->text();
    choice = choiceGroup->checkedId();
}

void CChatRequestDlg::WriteControls() {
    callerEdit->setText(BytesToText(callerText));
    messageLabel->setText(messageText);
    // button returns null for an id that is not in the group, such as the -1 that checkedId gives
    // when nothing is checked; the radio buttons then stay as they are.
    if (QAbstractButton* radio = choiceGroup->button(choice))
        radio->setChecked(true);
}

void CChatRequestDlg::FillSessionTree() {
    links.clear();
    sessionTree->clear();
    CSessionManager& sessions = engine->Sessions();
    for (const auto& session : sessions.OpenSessions()) {
        if (!session->Frame() || session->Parties().empty())
            continue;
        QByteArray name = sessions.FormatPartyName(session->FirstParty()->Request());
        if (session->Parties().size() > 1)
            name += " and company...";
        auto* top = new QTreeWidgetItem(sessionTree, QStringList{BytesToText(name)});
        links.push_back({top, session->id});
        for (const auto& party : session->Parties()) {
            auto* child = new QTreeWidgetItem(
                top, QStringList{BytesToText(sessions.FormatPartyName(party->Request()))});
            links.push_back({child, session->id});
        }
    }
    if (sessionTree->topLevelItemCount() == 0) {
        addToSessionRadio->setEnabled(false);
        if (choice == 1)
            choice = 0;
    } else {
        addToSessionRadio->setEnabled(true);
    }
    sessionTree->setEnabled(choice == 1);
}

CSession* CChatRequestDlg::ChooseTarget() const {
    const QList<QTreeWidgetItem*> selected = sessionTree->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    for (const SessionItemLink& link : links) {
        if (link.item != selected.front())
            continue;
        // The session may have closed since the tree was filled.
        CSession* session = engine->Sessions().SessionById(link.sessionId);
        return session && session->Frame() ? session : nullptr;
    }
    return nullptr;
}

void CChatRequestDlg::ClearTerminals(CSession& session) {
    for (const auto& party : session.Parties())
        party->ForgetTerminal();
}

void CChatRequestDlg::AnswerAndClose(uint8_t code) {
    if (windowDestroyed)
        return;
    if (CSession* ringing = PendingSession()) {
        pendingId = 0;
        engine->Sessions().AnswerRinging(ringing, code);
    }
    DestroyWindowNow();
}

void CChatRequestDlg::OnOK() {
    if (windowDestroyed)
        return;
    // Its boxes (and those of the call placed from here) show above this dialog.
    const MessageOwnerScope messageOwner(this);
    ReadControls();
    AddHistoryEntry(engine->Settings(), BytesToText(callerText));
    CSessionManager& sessions = engine->Sessions();

    CSession* target = nullptr;
    if (choice == 1) {
        target = ChooseTarget();
        if (!target) {
            ShowMessage(MessageKind::Information, QString::fromLatin1(kNoLongerAvailable));
            FillSessionTree();
            WriteControls();
            return;
        }
    }

    if (CSession* ringing = PendingSession()) {
        pendingId = 0;
        if (target)
            ClearTerminals(*target);
        sessions.AcceptRinging(ringing, target);
    } else if (target) {
        ClearTerminals(*target);
        sessions.PlaceCall(target, callerText, QByteArray(), nullptr, std::nullopt, false, 0);
    } else {
        sessions.CallAddress(callerText, QByteArray(), nullptr, std::nullopt);
    }
    DestroyWindowNow();
}

void CChatRequestDlg::OnCancel() {
    // Ignore answers SUCCESS, as if the announcement had been delivered; Close sends nothing.
    AnswerAndClose(SUCCESS);
}

// Does not call QDialog::accept, so the dialog stays up when OnOK finds the chosen group gone.
void CChatRequestDlg::accept() {
    OnOK();
}

// Escape and the title bar's close button arrive here, so they count as Ignore and answer SUCCESS
// while the call is still pending.
void CChatRequestDlg::reject() {
    OnCancel();
}

// The tree can be used only while the second radio button is checked.
void CChatRequestDlg::OnChoiceClicked() {
    ReadControls();
    sessionTree->setEnabled(choice == 1);
    WriteControls();
}

// Reading the controls first carries the user's choice across the refill, unless no session is
// left to join.
void CChatRequestDlg::OnUpdate() {
    if (windowDestroyed)
        return;
    ReadControls();
    FillSessionTree();
    WriteControls();
}

void CChatRequestDlg::ShowCancelled(const CSession& session) {
    // The session has left the ringing ones already; it tells who called.
    const CParty* caller = session.FirstParty();
    if (caller && caller->LocalName())
        setWindowTitle(QStringLiteral("A *cancelled* chat request for ") +
                       BytesToText(*caller->LocalName()));
    else
        setWindowTitle(QStringLiteral("A *cancelled* chat request"));
    pendingId = 0;
    cancelButton->setText(QStringLiteral("&Close"));
    okButton->setText(QStringLiteral("Ca&ll back"));
    refuseButton->setEnabled(false);
    notHereButton->setEnabled(false);
    // The ring goes on until the dialog is closed. One that nobody looks at does not stay
    // for ever: a flood of withdrawn calls would keep every dialog it rang.
    if (!touched) {
        QTimer::singleShot(untouchedCancelledLifetimeMs, this, [this] {
            if (!touched)
                DestroyWindowNow();
        });
    }
}

void CChatRequestDlg::DestroyWindow() {
    DestroyWindowNow();
}

void CChatRequestDlg::DestroyWindowNow() {
    if (windowDestroyed)
        return;
    windowDestroyed = true;
    OpenDialogs().removeAll(this);
    pendingId = 0;
    // The session that still rings through this dialog (shutdown) lets go of it.
    if (engine)
        engine->Sessions().RingingDialogEnded(this);
    // Sound is one channel: any ringing dialog that goes silences every ring.
    sound.StopAll();
    links.clear();
    sessionTree->clear();
    hide();
    // The owner frees the dialog; nothing of it is touched after this.
    emit ended();
}

CSession* CChatRequestDlg::PendingSession() const {
    if (!pendingId || !engine)
        return nullptr;
    return engine->Sessions().PendingSessionById(pendingId);
}
