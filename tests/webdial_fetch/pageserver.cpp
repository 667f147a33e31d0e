/*
 * Runs a Python page server as a child process over a temporary folder and reads back what it
 * reports. Pages and redirects are files in that folder, the redirects one per line in _redirects.
 * The port comes back on the child's standard output and the logged requests on its error output.
 */
#include "pageserver.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

PageServer::PageServer(const QString& address, quint16 port) : address(address), port(port) {}

PageServer::~PageServer() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

bool PageServer::Start() {
    if (!root.isValid())
        return false;
    process.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(KESTROVA_PAGE_SERVER), address, QString::number(port), root.path()});
    if (!process.waitForStarted(10000))
        return false;
    // The first line of its output is the port it listens on.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return false;
    }
    bool ok = false;
    // Replaces the port asked for, which may have been 0, by the one really in use.
    port = quint16(process.readLine().trimmed().toUInt(&ok));
    return ok && port != 0;
}

void PageServer::AddPage(const QString& path, const QByteArray& content) {
    const QString file = root.filePath(path);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(content);
}

void PageServer::AddRedirect(const QByteArray& path, int code, const QByteArray& location) {
    QFile out(root.filePath(QStringLiteral("_redirects")));
    if (out.open(QIODevice::WriteOnly | QIODevice::Append))
        out.write(path + ' ' + QByteArray::number(code) + ' ' + location + '\n');
}

QList<QByteArray> PageServer::Requests() {
    // The process hands out its error output once, so log gathers it; Requests and Log can then be
    // called repeatedly and in either order.
    log += process.readAllStandardError();
    QList<QByteArray> requests;
    for (const QByteArray& line : log.split('\n')) {
        // Takes what stands between the quotes: with the opening quote at 40 and the closing one
        // at 60, mid(41, 19) gives "GET /a.txt HTTP/1.0".
        const qsizetype start = line.indexOf("\"GET ");
        if (start >= 0)
            requests.append(line.mid(start + 1, line.indexOf('"', start + 1) - start - 1));
    }
    return requests;
}

QByteArray PageServer::Log() {
    log += process.readAllStandardError();
    return log;
}
