#include "benchsupport.h"

#include "talk/talkmessages.h"

#include <QFile>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>
#include <pwd.h>
#include <unistd.h>

quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

QByteArray LoginName() {
    const passwd* account = getpwuid(geteuid());
    return QByteArray(account ? account->pw_name : "root").left(11);
}

bool DaemonAnswers(const QString& address, quint16 port, const QByteArray& calledName) {
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    CTL_MSG r;
    r.vers = 1;
    r.type = LOOK_UP;
    r.addr.family = 2;
    r.ctl_addr.family = 2;
    r.ctl_addr.port = socket.localPort();
    r.ctl_addr.address = quint32(0x7f000001);
    SetField(r.l_name, "nobody");
    SetField(r.r_name, calledName);
    for (int attempt = 0; attempt < 300; ++attempt) {
        socket.writeDatagram(RequestBytes(r), QHostAddress(address), port);
        if (socket.waitForReadyRead(100))
            return true;
    }
    return false;
}

qint64 ResidentKilobytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

namespace {

bool DisplayTaken(int display) {
    return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display));
}

} // namespace

ScratchXServer::ScratchXServer(int firstDisplay) : display(firstDisplay) {
    while (DisplayTaken(display))
        ++display;
    server.start(QStringLiteral("Xvfb"), {Display(), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1280x1024x24"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted())
        return;
    for (int tries = 0; tries < 100; ++tries) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) {
            running = true;
            return;
        }
        QThread::msleep(100);
    }
}

ScratchXServer::~ScratchXServer() {
    server.terminate();
    server.waitForFinished(5000);
}
