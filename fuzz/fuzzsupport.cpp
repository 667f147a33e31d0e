/*
 * Drives Qt's event loop by hand for the fuzz targets and aborts when a socket they depend on
 * cannot be set up.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>

void StartApplication(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
}

void Settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // processEvents() alone may leave objects given to deleteLater() alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BindOrAbort(QUdpSocket& socket, const QHostAddress& address) {
    if (!socket.bind(address, 0))
        std::abort();
}

void ListenOrAbort(QTcpServer& server, const QHostAddress& address) {
    if (!server.listen(address, 0))
        std::abort();
}

std::optional<QByteArray> NoHost(const QByteArray&) {
    return std::nullopt;
}

int Unsent(QTcpSocket& socket) {
    socket.flush();
    int queued = 0;
    // Counts bytes the kernel has not sent yet. A failed call, as on a closed socket, reports 0 so
    // that waiting loops end.
    if (::ioctl(int(socket.socketDescriptor()), SIOCOUTQNSD, &queued) != 0)
        return 0;
    return queued + int(socket.bytesToWrite());
}
