/*
 * Supplies the interop tests with client paths, the user name, a single reason to skip, and a
 * process's listening ports. The ports come from joining two parts of /proc: the socket inodes
 * behind the process's descriptors, and the kernel's TCP tables, which name a socket's inode but
 * not its process.
 */
#include "support/talkpeers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

QString NetkitTalkPath() {
    return QStringLiteral("/usr/bin/netkit-ntalk");
}

QString InetutilsTalkPath() {
    return QStringLiteral("/usr/bin/inetutils-talk");
}

QString LocalUserName() {
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString InteropUnavailable() {
    if (geteuid() != 0)
        return "not root: the real talkd needs UDP 518 and writes to the panes' ttys";
    if (QString why = RealTalkd::Unavailable(); !why.isEmpty())
        return why;
    if (QString why = TalkTerminal::Unavailable(); !why.isEmpty())
        return why;
    if (!QFileInfo(NetkitTalkPath()).isExecutable())
        return NetkitTalkPath() + " is missing (Debian package talk)";
    return {};
}

QList<quint16> TcpListeningPorts(qint64 pid) {
    QSet<QByteArray> inodes;
    const QDir descriptors(QString("/proc/%1/fd").arg(pid));
    for (const QString& fd : descriptors.entryList(QDir::Files | QDir::System)) {
        char target[64] = {};
        const QByteArray link = descriptors.filePath(fd).toLocal8Bit();
        const ssize_t length = readlink(link.constData(), target, sizeof target - 1);
        const QByteArray text(target, length > 0 ? length : 0); // "socket:[12345]"
        // "socket:[12345]" gives "12345"; links to files, pipes and terminals fail the test and
        // are passed over.
        if (text.startsWith("socket:[") && text.endsWith(']'))
            inodes.insert(text.mid(8).chopped(1));
    }
    QList<quint16> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // header
        while (!file.atEnd()) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // 0A is the TCP listen state, in hex like the ports; the tenth field is the inode.
            if (fields.size() < 10 || fields[3] != "0A" || !inodes.contains(fields[9]))
                continue;
            bool ok = false;
            // "0100007F:1F90" gives 0x1F90, port 8080. A port found in both tables is returned
            // once.
            const uint port = fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt(&ok, 16);
            if (ok && !ports.contains(quint16(port)))
                ports.append(quint16(port));
        }
    }
    return ports;
}
