#include "options/setuppropertysheet.h"

#include "options/autostartentry.h"
#include "options/setuphistory.h"
#include "options/setupserverproperty.h"
#include "options/setupspeeddialproperty.h"
#include "options/setupuserproperty.h"
#include "options/setupwebdialproperty.h"
#include "platform/messagebox.h"
#include "res/resource.h"
#include "res/strings.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Just these six characters count, so a no-break space inside or around a name is kept, which
// QString::trimmed would remove.
bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

} // namespace

// The History page keeps a reference to settings, so settings must outlive the sheet.
SetupPropertySheet::SetupPropertySheet(Settings& settings, LocalIdentity& identity,
                                       CommonDialogs& dialogs, SoundPlayer& sound, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(LoadString(IDS_SETUP_CAPTION));
    setSizeGripEnabled(false);

    tabs = new QTabWidget(this);
    // The pages are made without a parent; addTab below gives them to the tab widget, which
    // destroys them with the sheet.
    userPage = new SetupUserProperty(identity, settings.defaultuser, dialogs);
    serverPage = new SetupServerProperty(dialogs, sound);
    speedDialPage = new SetupSpeedDialProperty(settings);
    historyPage = new SetupHistory(settings);
    webDialPage = new SetupWebDialProperty;
    for (SetupPage* page : Pages())
        tabs->addTab(page, page->Caption());
    tabs->setCurrentIndex(0);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(IDC_DIALOG_OK));
    // Cancel and Apply switch autoDefault off, so Enter still presses OK when one of them has the
    // focus.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(IDC_DIALOG_CANCEL));
    cancel->setAutoDefault(false);
    // No page marks itself as changed, so Apply never has anything to apply.
    applyButton = new QPushButton(QStringLiteral("&Apply"), this);
    applyButton->setObjectName(QString::number(IDC_SETUP_APPLY));
    applyButton->setAutoDefault(false);
    applyButton->setEnabled(false);
    connect(ok, &QPushButton::clicked, this, &SetupPropertySheet::accept);
    connect(cancel, &QPushButton::clicked, this, &SetupPropertySheet::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(applyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addLayout(buttons);
    // At least 440 by 400, and larger where the layout asks for it: a hint of 500 by 380 gives 500
    // by 400.
    resize(sizeHint().expandedTo(QSize(440, 400)));
}

SetupPropertySheet::~SetupPropertySheet() = default;

// This order is both the order of the tabs and the order in which accept runs the pages.
QList<SetupPage*> SetupPropertySheet::Pages() const {
    return {userPage, serverPage, speedDialPage, historyPage, webDialPage};
}

// Calling this after a page was opened would not change its controls, and the page's OnOK would
// then overwrite the new values with the old ones. The set name and the login start are absent
// here because the You page takes them in its constructor.
void SetupPropertySheet::FillPages(const Settings& settings) {
    SetupServerProperty& server = *serverPage;
    server.sound_name = settings.sound_name;
    server.sound_loop = settings.sound_loop;
    server.sound_mode = settings.sound_mode;
    server.sound_play = settings.sound_play;
    server.sound_use_remote = settings.sound_use_remote;
    server.backgroundColor = settings.ServerBackGroundColor;
    server.textColor = settings.ServerForeGroundColor;
    server.font = settings.ServerFont;

    SetupUserProperty& user = *userPage;
    user.backgroundColor = settings.UserBackGroundColor;
    user.textColor = settings.UserForeGroundColor;
    user.font = settings.UserFont;
    user.allow_any_username = settings.allow_any_username;
    user.allow_both_username = settings.allow_both_username;
    user.text_codepage = settings.text_codepage;

    SetupWebDialProperty& webDial = *webDialPage;
    webDial.webdial_addr = settings.webdial_addr;
    webDial.webdial_pass_ask = settings.webdial_pass_ask;
    webDial.webdial_file = settings.webdial_file;
    webDial.webdial_name = settings.webdial_name;
    webDial.webdial_pass = settings.webdial_pass;
    webDial.webdial_path = settings.webdial_path;
    webDial.webdial_startup = settings.webdial_startup;
}

void SetupPropertySheet::StoreValues(Settings& settings) const {
    const SetupServerProperty& server = *serverPage;
    settings.sound_name = server.sound_name;
    settings.sound_loop = server.sound_loop;
    settings.sound_mode = server.sound_mode;
    settings.sound_play = server.sound_play;
    settings.sound_use_remote = server.sound_use_remote;
    settings.ServerBackGroundColor = server.backgroundColor;
    settings.ServerForeGroundColor = server.textColor;
    settings.ServerFont = server.font;

    const SetupUserProperty& user = *userPage;
    settings.UserBackGroundColor = user.backgroundColor;
    settings.UserForeGroundColor = user.textColor;
    settings.UserFont = user.font;
    settings.allow_any_username = user.allow_any_username;
    settings.allow_both_username = user.allow_both_username;
    settings.text_codepage = user.text_codepage;
    settings.defaultuser = StripBlanks(user.setName);
    // The login start lives in the desktop's autostart folder, not in the settings; an entry
    // left as it was is not rewritten.
    if (user.startAtLogin != AutostartEntry::IsEnabled() &&
        !AutostartEntry::Set(user.startAtLogin, QCoreApplication::applicationFilePath()))
        ShowMessage(MessageKind::Warning,
                    QStringLiteral("I was unable to change the entry that starts Kestrova! when "
                                   "you log in:\r\n") +
                        AutostartEntry::Path());

    const SetupWebDialProperty& webDial = *webDialPage;
    settings.webdial_addr = webDial.webdial_addr;
    settings.webdial_pass_ask = webDial.webdial_pass_ask;
    settings.webdial_file = webDial.webdial_file;
    settings.webdial_name = webDial.webdial_name;
    settings.webdial_pass = webDial.webdial_pass;
    settings.webdial_path = webDial.webdial_path;
    settings.webdial_startup = webDial.webdial_startup;
}

// Narrows the half-open range from begin to end. For two spaces, "Al" and one space, begin stops
// at 2 and end at 4, so mid(2, 2) returns "Al".
QString SetupPropertySheet::StripBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    // Testing against begin stops the loop on text that is all blank, where begin has already
    // reached the end.
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The pages go first, because QDialog::accept hides the sheet and reports the result to the owner,
// who may then read the page members.
void SetupPropertySheet::accept() {
    for (SetupPage* page : Pages())
        page->RunOK();
    QDialog::accept();
}

void SetupPropertySheet::BringToFront() {
    // Clears the minimized bit alone, so a maximized sheet stays maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void SetupPropertySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later showings leave the sheet where the user moved it.
    if (placed)
        return;
    placed = true;
    // Centred on the screen, moved only.
    if (const QScreen* screen =
            this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The frame is included, so the title bar counts in the centring. On a screen that starts
        // at 1920 and is 1920 wide, a frame of 460 lands at 1920 + 730 = 2650.
        const QSize size = frameGeometry().size();
        move(area.left() + (area.width() - size.width()) / 2,
             area.top() + (area.height() - size.height()) / 2);
    }
}
