/*
 * Builds the tray's popup menu once and relays each choice as a command number. An item's id is
 * also its object name, which is how Action() finds it again, and Popup() relies on that to mark
 * the current mode before the menu shows.
 */
#include "app/traymenuwnd.h"

#include "res/resource.h"

#include <QActionGroup>
#include <QMenu>

CTrayMenuWnd::CTrayMenuWnd(QObject* parent) : QObject(parent), menu(new QMenu) {
    menu->setObjectName(QString::number(IDR_TRAY_MENU));
    AddItem(QStringLiteral("Ne&w Talk Session..."), ID_NEW_TALK_SESSION);
    menu->addSeparator();
    modes = new QActionGroup(menu);
    // Checking one mode unchecks the other two, so Popup() need only set the new one.
    modes->setExclusive(true);
    for (auto [text, id] : {std::pair{QStringLiteral("&Enable talk requests"), ID_REQUEST_ENABLE},
                            {QStringLiteral("&Refuse all talk requests"), ID_REQUEST_REFUSE_ALL},
                            {QStringLiteral("&Pretend you are not here"), ID_REQUEST_NOT_HERE}}) {
        QAction* action = AddItem(text, id);
        action->setCheckable(true);
        modes->addAction(action);
    }
    menu->addSeparator();
    AddItem(QStringLiteral("&FTP your address to the Web..."), ID_WEBDIAL_UPLOAD);
    menu->addSeparator();
    AddItem(QStringLiteral("&About..."), ID_APP_ABOUT);
    AddItem(QStringLiteral("&Options..."), ID_OPTIONS);
    menu->addSeparator();
    AddItem(QStringLiteral("&Close"), ID_APP_EXIT);
}

CTrayMenuWnd::~CTrayMenuWnd() {
    // The menu has no parent to delete it; its actions and the group go with it.
    delete menu;
}

QAction* CTrayMenuWnd::AddItem(const QString& text, int id) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::number(id));
    action->setData(id);
    // Queued: the command runs after the menu has closed, as a posted command would.
    connect(action, &QAction::triggered, this, [this, id] { emit command(id); },
            Qt::QueuedConnection);
    return action;
}

QAction* CTrayMenuWnd::Action(int id) const {
    return menu->findChild<QAction*>(QString::number(id));
}

void CTrayMenuWnd::Popup(const QPoint& at, RequestMode mode) {
    // The mode's numeric value must equal its item's id, else nothing is found and the mark stays
    // put. setChecked() does not emit triggered(), so no command is sent.
    if (QAction* current = Action(int(mode)))
        current->setChecked(true);
    menu->popup(at);
    menu->activateWindow();
}
