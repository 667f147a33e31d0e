#include "app/notraywindow.h"

#include "app/traymaindlg.h"
#include "app/traypresencewatcher.h"
#include "res/resource.h"
#include "widgets/icons.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

CNoTrayWindow::CNoTrayWindow(QMenu* trayMenu, const QString& memoryText,
                             std::function<bool()> trayAvailable, QWidget* parent)
    : QMainWindow(parent), trayAvailable(std::move(trayAvailable)) {
    setObjectName(QStringLiteral("noTrayWindow"));
    setWindowTitle(QStringLiteral("Kestrova!"));
    setWindowIcon(ApplicationIcon());
    // A tray program: this window going never ends the event loop by itself.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    // The tray's own menu, so that both show the same items and radio mark.
    QAction* menuItem = menuBar()->addMenu(trayMenu);
    menuItem->setText(QStringLiteral("&Kestrova!"));

    auto* body = new QWidget(this);
    auto* picture = new QLabel(body);
    picture->setPixmap(ApplicationIcon().pixmap(32, 32));
    picture->setObjectName(QString::number(IDR_MAINFRAME));
    auto* version = new QLabel(CTrayMainDlg::VersionLine(), body);
    version->setObjectName(QString::number(IDC_ABOUT_VERSION));
    auto* blurb = new QLabel(CTrayMainDlg::Blurb(), body);
    blurb->setWordWrap(true);
    auto* memoryLabel = new QLabel(QStringLiteral("Available Memory"), body);
    auto* memory = new QLabel(memoryText, body);
    memory->setObjectName(QString::number(IDC_ABOUT_MEMORY));
    auto* layout = new QGridLayout(body);
    layout->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1, 1, 2);
    layout->addWidget(blurb, 1, 1, 1, 2);
    layout->addWidget(memoryLabel, 2, 1);
    layout->addWidget(memory, 2, 2);
    layout->setColumnStretch(2, 1);
    setCentralWidget(body);
    blurb->setMinimumWidth(blurb->fontMetrics().averageCharWidth() * 40);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Looked at again when the desktop says the tray may have changed, never on a timer.
    trayWatcher = new CTrayPresenceWatcher(this);
    connect(trayWatcher, &CTrayPresenceWatcher::changed, this, &CNoTrayWindow::CheckTray);
}

CNoTrayWindow::~CNoTrayWindow() = default;

bool CNoTrayWindow::TrayAvailable() const {
    return trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void CNoTrayWindow::CheckTray() {
    const bool hasTray = TrayAvailable();
    // With answers yes, no, no the window is shown once, at the first no, so one minimised later
    // is left alone. A tray that returns does not hide it, but arms the check again.
    if (hadTray && !hasTray) {
        const bool wasShown = isVisible();
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        if (wasShown)
            raise();
    }
    hadTray = hasTray;
}

void CNoTrayWindow::BringToFront() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CNoTrayWindow::closeEvent(QCloseEvent* event) {
    // The window stays; only the exit command takes it down.
    event->ignore();
    // CTalkApp connects exitRequested as queued, since the exit destroys this window and
    // closeEvent must have returned by then.
    if (TrayAvailable())
        hide();
    else
        emit exitRequested();
}
