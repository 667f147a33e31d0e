#include "app/traypresencewatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

CTrayPresenceWatcher::CTrayPresenceWatcher(QObject* parent) : QObject(parent) {
    WatchX11Selection();
    WatchDBusName();
}

CTrayPresenceWatcher::~CTrayPresenceWatcher() {
    if (selectionAtom != 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void CTrayPresenceWatcher::WatchX11Selection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    // A client names the version it speaks before its first XFixes request.
    std::free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(kTraySelection)), kTraySelection),
        nullptr);
    if (!atom)
        return;
    selectionAtom = atom->atom;
    std::free(atom);
    selectionNotifyType = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QCoreApplication::instance()->installNativeEventFilter(this);
    xcb_xfixes_select_selection_input(connection, root, selectionAtom,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
}

void CTrayPresenceWatcher::WatchDBusName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &CTrayPresenceWatcher::ReportChange);
    watchesDBus = true;
}

bool CTrayPresenceWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == selectionNotifyType) {
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == selectionAtom)
            ReportChange();
    }
    return false; // Qt handles the event as well
}

void CTrayPresenceWatcher::ReportChange() {
    QTimer::singleShot(0, this, &CTrayPresenceWatcher::changed);
    // Qt learns of the tray from events of its own (the tray window's end, its MANAGER
    // message), which may come after the one seen here: told again once they are in.
    for (const int ms : kSettleMs)
        QTimer::singleShot(ms, this, &CTrayPresenceWatcher::changed);
}
