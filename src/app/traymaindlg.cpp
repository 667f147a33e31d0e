/*
 * Builds the window that serves as the About box and as parent of the tray icon, and turns tray
 * clicks and menu keys into one signal, menuRequested(). The constructor sets up everything in one
 * pass, and the version line it loads feeds both the label and the tooltip. From then on the class
 * reacts to events: the tray's activation signal and event() lead to the same signal, and what
 * opens in answer is up to its receiver.
 */
#include "app/traymaindlg.h"

#include "widgets/icons.h"
#include "res/resource.h"
#include "res/strings.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <unistd.h>

namespace {

// Returns 0 when the system cannot tell: sysconf() answers -1 for a value it does not know.
quint64 InstalledMemoryKb() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Both factors are widened before the multiplication, which could overflow a 32-bit long.
    // 4194304 pages of 4096 bytes give 16777216 KB.
    return quint64(pages) * quint64(pageSize) / 1024;
}

} // namespace

// left() counts UTF-16 units: a line of 70 loses its last 7, a shorter one comes back whole.
QString CTrayMainDlg::TrayToolTip(const QString& versionLine) {
    return versionLine.left(63);
}

CTrayMainDlg::CTrayMainDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD_ABOUTBOX));
    setWindowTitle(QStringLiteral("About Kestrova!"));
    const QIcon icon = ApplicationIcon();
    setWindowIcon(icon);
    const QString versionLine = LoadString(IDS_VERSION_LINE);

    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setObjectName(QString::number(IDR_MAINFRAME));
    auto* version = new QLabel(versionLine, this);
    version->setObjectName(QString::number(IDC_ABOUT_VERSION));
    auto* blurb = new QLabel(QStringLiteral("A talk program for chatting with UNIX talk and "
                                            "ytalk users and with each other."),
                             this);
    blurb->setWordWrap(true);
    auto* memoryLabel = new QLabel(QStringLiteral("Available Memory"), this);
    memoryKb = InstalledMemoryKb();
    // The number is put in as text, so its 64 bits do not depend on the width of long, as "%lu" in
    // a printf call would.
    auto* memory = new QLabel(
        LoadString(IDS_MEMORY_FORMAT).replace(QStringLiteral("%lu"), QString::number(memoryKb)),
        this);
    memory->setObjectName(QString::number(IDC_ABOUT_MEMORY));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(IDC_ABOUT_OK));
    ok->setDefault(true);
    // Hiding keeps the object alive, and with it the tray icon, its child.
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);

    auto* layout = new QGridLayout(this);
    layout->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1, 1, 2);
    layout->addWidget(blurb, 1, 1, 1, 2);
    layout->addWidget(memoryLabel, 2, 1);
    layout->addWidget(memory, 2, 2);
    layout->addWidget(ok, 3, 2, Qt::AlignRight);
    layout->setColumnStretch(2, 1);
    // The window takes the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Without a notification area the program runs on without the icon.
    trayIcon = new QSystemTrayIcon(icon, this);
    trayIcon->setToolTip(TrayToolTip(versionLine));
    connect(trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only the left button opens the menu; no context menu is attached, so a
                // right click opens nothing.
                if (reason == QSystemTrayIcon::Trigger)
                    emit menuRequested();
            });
    trayIcon->show();
}

CTrayMainDlg::~CTrayMainDlg() {
    // The tray icon goes first.
    delete trayIcon;
    // Deleting a child also takes it off its parent's list, so the base destructor does not delete
    // it again.
    trayIcon = nullptr;
}

bool CTrayMainDlg::event(QEvent* e) {
    // While the About box is active, Shift+F10 and the context-menu key open the menu.
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Shift is tested as one bit, so Ctrl+Shift+F10 counts too; the menu key needs no
        // modifier.
        if ((key->key() == Qt::Key_F10 && (key->modifiers() & Qt::ShiftModifier)) ||
            key->key() == Qt::Key_Menu) {
            emit menuRequested();
            return true;
        }
    }
    if (e->type() == QEvent::ContextMenu) {
        emit menuRequested();
        return true;
    }
    return QDialog::event(e);
}
