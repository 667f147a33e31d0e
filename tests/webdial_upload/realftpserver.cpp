/*
 * Runs the test server script as a child process on a temporary directory and talks to it only
 * through its standard output and that directory. The constructor waits for a line with the port;
 * the lines after it report the commands received, which Commands() collects. Uploaded files are
 * read straight from the directory.
 */
#include "realftpserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef KESTROVA_FTPSERVER_SCRIPT
#error "KESTROVA_FTPSERVER_SCRIPT names the test server script"
#endif

RealFtpServer::RealFtpServer(Options options) {
    // Debian's interpreter, which has python3-pyftpdlib, before whatever else is first in PATH.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    QDir(root.path()).mkdir(QStringLiteral("pages"));
    QStringList args{QStringLiteral(KESTROVA_FTPSERVER_SCRIPT),
                     QStringLiteral("--root"),
                     root.path(),
                     QStringLiteral("--user"),
                     QString::fromLatin1(kUser),
                     QStringLiteral("--password"),
                     QString::fromLatin1(kPassword),
                     QStringLiteral("--idle-timeout"),
                     QString::number(options.idleTimeout)};
    if (options.refusePassive)
        args << QStringLiteral("--refuse-pasv");
    if (options.storeAsSent)
        args << QStringLiteral("--store-as-sent");
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing reads standard error here, so it is discarded; standard output carries just the
    // lines parsed below.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(python, args);
    if (!process.waitForStarted(10000)) {
        failure = QStringLiteral("cannot start ") + python;
        return;
    }
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Lines are read before the state is checked, so output written just before an exit still
        // counts. A dead process ends the wait at once instead of after 30 seconds. "PORT 2121"
        // gives port 2121.
        if (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                port = quint16(line.mid(5).toUInt());
                return;
            }
            continue;
        }
        if (process.state() != QProcess::Running)
            break;
        process.waitForReadyRead(200);
    }
    failure = QStringLiteral("the FTP server did not come up (is python3-pyftpdlib installed?)");
}

RealFtpServer::~RealFtpServer() {
    if (process.state() != QProcess::NotRunning) {
        // The server must be gone before the members are destroyed: process goes first, then root,
        // which removes the directory.
        process.kill();
        process.waitForFinished(10000);
    }
}

QStringList RealFtpServer::Commands() {
    // A line can be read from the pipe only once, so the list grows over the calls. An incomplete
    // line waits for the next call.
    while (process.canReadLine()) {
        const QByteArray line = process.readLine().trimmed();
        if (line.startsWith("CMD "))
            commands.append(QString::fromLatin1(line.mid(4)));
    }
    return commands;
}

QByteArray RealFtpServer::FileContent(const QString& relativePath) const {
    // A missing file gives the same empty array as an empty one, so callers can poll; Exists()
    // tells them apart.
    QFile file(root.filePath(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool RealFtpServer::Exists(const QString& relativePath) const {
    return QFileInfo::exists(root.filePath(relativePath));
}
