#include "dialogs/newpartydlg.h"

#include "platform/latin1.h"
#include "platform/messagebox.h"
#include "res/resource.h"
#include "res/strings.h"
#include "settings/entrylist.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"
#include "widgets/speeddialtree.h"
#include "widgets/waitcursor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

QString Id(int id) {
    return QString::number(id);
}

} // namespace

CNewPartyDlg::CNewPartyDlg(CTalkEngine& engine, CSession* session, QWidget* parent)
    : QDialog(parent), engine(engine), targetSession(session), targetId(session ? session->id : 0),
      addingParty(session != nullptr) {
    setObjectName(Id(IDD_NEW_PARTY));
    setWindowTitle(QStringLiteral("Add a New Party..."));

    auto* addressMode = new QRadioButton(
        QStringLiteral("With &Who? (user@address or URL of file with this info)"), this);
    addressMode->setObjectName(Id(IDC_NEWPARTY_ADDRESS_MODE));
    auto* speedDialMode = new QRadioButton(QStringLiteral("Speed &Dial"), this);
    speedDialMode->setObjectName(Id(IDC_NEWPARTY_SPEED_DIAL_MODE));
    modeGroup = new QButtonGroup(this);
    modeGroup->addButton(addressMode, AddressMode);
    modeGroup->addButton(speedDialMode, SpeedDialMode);
    addressMode->setChecked(true);
    addressModeButton = addressMode;
    // Alt+W puts the focus into the address, not onto the radio.
    addressMode->installEventFilter(this);

    addressCombo = new QComboBox(this);
    addressCombo->setObjectName(Id(IDC_NEWPARTY_ADDRESS));
    addressCombo->setEditable(true);
    addressCombo->setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would call an address the user never typed.
    addressCombo->setCompleter(nullptr);
    addressCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addressCombo->setMinimumContentsLength(24);
    // The dialog opens with the focus in the address.
    addressCombo->setFocus(Qt::OtherFocusReason);

    tree = new CSpeedDialTree(engine.Settings(), this);
    tree->setObjectName(Id(IDC_NEWPARTY_SPEED_DIAL));
    addButton = new QPushButton(QStringLiteral("&Add..."), this);
    addButton->setObjectName(Id(IDC_NEWPARTY_ADD));
    removeButton = new QPushButton(QStringLiteral("&Remove"), this);
    removeButton->setObjectName(Id(IDC_NEWPARTY_REMOVE));
    modifyButton = new QPushButton(QStringLiteral("&Modify..."), this);
    modifyButton->setObjectName(Id(IDC_NEWPARTY_MODIFY));
    for (QPushButton* button : {addButton, removeButton, modifyButton})
        button->setAutoDefault(false);

    userNameEdit = new QLineEdit(this);
    userNameEdit->setObjectName(Id(IDC_NEWPARTY_USERNAME));
    userNameEdit->setMaxLength(kMaxUserName);
    auto* userNameLabel = new QLabel(QStringLiteral("Your &Username:"), this);
    userNameLabel->setBuddy(userNameEdit);
    userNameLabel->setTextFormat(Qt::PlainText);
    nameHint = new QLabel(QStringLiteral("Name..."), this);
    nameHint->setObjectName(Id(IDC_NEWPARTY_USERNAME_HINT));
    // It holds the set name, which may hold anything.
    nameHint->setTextFormat(Qt::PlainText);

    ttyEdit = new QLineEdit(this);
    ttyEdit->setObjectName(Id(IDC_NEWPARTY_TTY));
    auto* ttyLabel = new QLabel(QStringLiteral("&TTY"), this);
    ttyLabel->setBuddy(ttyEdit);
    ttyLabel->setTextFormat(Qt::PlainText);
    auto* ttyNote = new QLabel(QStringLiteral("For UNIX compatibility only; Optional"), this);
    ttyNote->setTextFormat(Qt::PlainText);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(Id(IDC_DIALOG_OK));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(Id(IDC_DIALOG_CANCEL));
    cancel->setAutoDefault(false);

    // Layout: the two modes one above the other, each with its controls indented below it;
    // the local name and the terminal side by side; OK and Cancel at the bottom right.
    const int indent = 20;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(addressMode);
    auto* addressRow = new QHBoxLayout;
    addressRow->addSpacing(indent);
    addressRow->addWidget(addressCombo, 1);
    layout->addLayout(addressRow);
    layout->addWidget(speedDialMode);
    auto* speedDialRow = new QHBoxLayout;
    speedDialRow->addSpacing(indent);
    speedDialRow->addWidget(tree, 1);
    auto* groupButtons = new QVBoxLayout;
    groupButtons->addWidget(addButton);
    groupButtons->addWidget(removeButton);
    groupButtons->addWidget(modifyButton);
    groupButtons->addStretch(1);
    speedDialRow->addLayout(groupButtons);
    layout->addLayout(speedDialRow, 1);
    auto* callRow = new QGridLayout;
    callRow->addWidget(userNameLabel, 0, 0);
    callRow->addWidget(userNameEdit, 0, 1);
    callRow->addWidget(ttyLabel, 0, 2, Qt::AlignRight);
    callRow->addWidget(ttyEdit, 0, 3);
    callRow->addWidget(nameHint, 1, 0, 1, 2);
    callRow->addWidget(ttyNote, 1, 2, 1, 2);
    callRow->setColumnStretch(1, 1);
    callRow->setColumnStretch(3, 1);
    // Keep the terminal's label clear of the name field.
    callRow->setColumnMinimumWidth(2, ttyLabel->sizeHint().width() + 16);
    callRow->setVerticalSpacing(2);
    layout->addSpacing(4);
    layout->addLayout(callRow);
    layout->addSpacing(4);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(ok);
    buttonRow->addWidget(cancel);
    layout->addLayout(buttonRow);

    connect(ok, &QPushButton::clicked, this, &CNewPartyDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CNewPartyDlg::reject);
    connect(modeGroup, &QButtonGroup::idClicked, this, &CNewPartyDlg::ApplyEnabling);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &CNewPartyDlg::ApplyEnabling);
    connect(addButton, &QPushButton::clicked, tree, &CSpeedDialTree::CreateGroup);
    connect(modifyButton, &QPushButton::clicked, tree, &CSpeedDialTree::ModifyGroup);
    connect(removeButton, &QPushButton::clicked, tree, &CSpeedDialTree::DeleteSelected);
    // Nothing here may touch the engine once it is gone.
    connect(&engine, &QObject::destroyed, this, [this] {
        engineGone = true;
        reject();
    });

    tree->FillGroups();
    ApplyEnabling();
    addressCombo->addItems(SplitEntries(engine.Settings().SessionList));
    addressCombo->setCurrentIndex(-1);
    addressCombo->setEditText(QString());

    addressCombo->setToolTip(LoadString(IDS_TIP_ADDRESS));
    ttyEdit->setToolTip(LoadString(IDS_TIP_TTY));
    tree->setToolTip(LoadString(IDS_TIP_SPEED_DIAL));
    addButton->setToolTip(LoadString(IDS_TIP_CREATE_GROUP));
    removeButton->setToolTip(LoadString(IDS_TIP_DELETE_GROUP));
    modifyButton->setToolTip(LoadString(IDS_TIP_MODIFY_GROUP));
    const QString& defaultUser = engine.Settings().defaultuser;
    const QString& loginName = engine.Identity().loginName;
    if (loginName.isEmpty() && defaultUser.isEmpty()) {
        nameHint->clear();
        userNameEdit->setToolTip(LoadString(IDS_TIP_NEED_USERNAME));
    } else {
        nameHint->setText(QStringLiteral("(If you don't want to use ") +
                          (defaultUser.isEmpty() ? loginName : defaultUser) + QStringLiteral(")"));
        userNameEdit->setToolTip(LoadString(IDS_TIP_USERNAME));
    }
}

// Alt+W reaches the radio button as a Shortcut event. Returning true keeps the button from
// handling it and taking the focus itself.
bool CNewPartyDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == addressModeButton && event->type() == QEvent::Shortcut) {
        addressModeButton->setChecked(true);
        // setChecked() does not emit idClicked, so the enabling is updated here. It must come
        // before setFocus(): in speed-dial mode the combo is disabled, and a disabled widget
        // cannot take the focus.
        ApplyEnabling();
        addressCombo->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Covers a dialog that is deleted without passing through done(). After done() programPointer is
// null and this does nothing.
CNewPartyDlg::~CNewPartyDlg() {
    ReleaseProgramPointer();
}

CNewPartyDlg* CNewPartyDlg::ShowNewConversation(CTalkEngine& engine,
                                                QPointer<CNewPartyDlg>& instance) {
    if (CNewPartyDlg* open = instance.data()) {
        // Clears only the minimized bit, so a maximized window comes back maximized.
        open->setWindowState(open->windowState() & ~Qt::WindowMinimized);
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dialog = new CNewPartyDlg(engine, nullptr, nullptr);
    // Closing through done() then also deletes the dialog, so no caller has to own it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("New Conversation..."));
    dialog->programPointer = &instance;
    instance = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

int CNewPartyDlg::AddParty(CTalkEngine& engine, CSession& session, QWidget* parent) {
    // On the heap: the conversation window, and this dialog with it, can go during the run.
    QPointer<CNewPartyDlg> dialog = new CNewPartyDlg(engine, &session, parent);
    const int result = dialog->exec();
    // If the dialog went during the run, the pointer is null, exec() has returned Rejected and the
    // delete does nothing.
    delete dialog.data();
    return result;
}

int CNewPartyDlg::Mode() const {
    return modeGroup->checkedId() == SpeedDialMode ? SpeedDialMode : AddressMode;
}

QString CNewPartyDlg::NameHint() const {
    return nameHint->text();
}

void CNewPartyDlg::ApplyEnabling() {
    const bool speedDial = Mode() == SpeedDialMode;
    addressCombo->setEnabled(!speedDial);
    addButton->setEnabled(speedDial);
    tree->setEnabled(speedDial);
    removeButton->setEnabled(speedDial && tree->HasSelection());
    modifyButton->setEnabled(speedDial && tree->HasSelection());
}

bool CNewPartyDlg::TargetIsOpen() const {
    // By id: a conversation opened meanwhile may sit where the closed one was.
    return targetSession && engine.Sessions().SessionById(targetId) == targetSession;
}

// Without a target the call opens a conversation of its own; with one it joins that session.
// accept() relies on this switch to bring a whole group into one conversation.
CSession* CNewPartyDlg::Place(const QByteArray& address, const QByteArray& terminal,
                              const std::optional<QByteArray>& localName) {
    CSessionManager& sessions = engine.Sessions();
    if (!targetSession)
        return sessions.CallAddress(address, terminal, nullptr, localName);
    return sessions.PlaceCall(targetSession, address, terminal, nullptr, localName, false, 0);
}

// Clears the application's pointer only while it still names this dialog, so that a newer dialog
// opened meanwhile stays registered. programPointer itself is kept, because accept() may need to
// register again.
void CNewPartyDlg::ReleaseProgramPointer() {
    if (programPointer && programPointer->data() == this)
        *programPointer = nullptr;
}

void CNewPartyDlg::accept() {
    // A second OK while the page of the first is fetched would place the call twice.
    if (engineGone || placing)
        return;
    const MessageOwnerScope messageOwner(this);
    const QString userName = userNameEdit->text().trimmed();
    if (engine.Identity().loginName.isEmpty() && engine.Settings().defaultuser.isEmpty() &&
        userName.isEmpty()) {
        ShowMessage(MessageKind::Warning, LoadString(IDS_NO_USERNAME));
        return;
    }
    const int mode = Mode();
    const QString address = addressCombo->currentText();
    const QTreeWidgetItem* selected = tree->SelectedItem();
    // With a name given, nothing to call is no reason to go on; without one the call
    // placement reports what is wrong.
    if (!userName.isEmpty()) {
        if (mode == AddressMode && address.isEmpty())
            return;
        if (mode == SpeedDialMode && !selected)
            return;
    }
    if (addingParty && !TargetIsOpen()) {
        // The conversation ended while the dialog was up; there is nothing to add to.
        reject();
        return;
    }

    std::optional<QByteArray> localName;
    if (!userName.isEmpty())
        localName = TextToBytes(userName);
    const QByteArray terminal = TextToBytes(ttyEdit->text());
    // A member's text is its address; a group calls its members in tree order. The texts
    // are taken now, before anything runs that could change the tree.
    QStringList members;
    if (mode == SpeedDialMode && selected) {
        if (selected->parent())
            members.append(selected->text(0));
        else
            members = CSpeedDialTree::MembersOf(selected);
    }

    ReleaseProgramPointer();
    const QPointer<CNewPartyDlg> self(this);
    CSession* result = nullptr;
    const int fetchesBefore = engine.Sessions().FetchesUnderWay();
    {
        placing = true;
        WaitCursor wait;
        tree->StoreGroups();
        if (mode == AddressMode) {
            AddHistoryEntry(engine.Settings(), address);
            result = Place(TextToBytes(address), terminal, localName);
        } else {
            for (const QString& member : members) {
                // Placing a call can end the dialog or its conversation (a message box's owner,
                // a window that closes).
                if (targetSession && !TargetIsOpen())
                    break;
                CSession* placed = Place(TextToBytes(member), terminal, localName);
                if (!self || engineGone)
                    return;
                if (!targetSession && placed) {
                    targetSession = placed;
                    targetId = placed->id;
                }
                if (!result)
                    result = placed;
            }
        }
    }
    if (self)
        placing = false;
    if (!self || engineGone)
        return;
    // An address page on its way counts as placed: its call follows when the page arrives.
    if (result || engine.Sessions().FetchesUnderWay() > fetchesBefore) {
        QDialog::accept();
        return;
    }
    // Nothing could be placed and the dialog stays open: it is still the one instance, unless
    // another was opened meanwhile.
    if (programPointer && programPointer->isNull())
        *programPointer = this;
}

// OK, Cancel, Escape and the close box all end here, as does the engine's end through reject().
void CNewPartyDlg::done(int result) {
    ReleaseProgramPointer();
    // Forgetting the pointer matters when the dialog is closed while accept() is still placing a
    // call: accept() then finds programPointer null and does not register the closed dialog again.
    programPointer = nullptr;
    QDialog::done(result);
}
