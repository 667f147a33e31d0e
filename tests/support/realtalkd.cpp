#include "support/realtalkd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#ifndef KESTROVA_INETD_UDP
#error "KESTROVA_INETD_UDP must name the built inetd_udp wrapper"
#endif

RealTalkd::RealTalkd(const QHostAddress& address) : address(address) {}

RealTalkd::~RealTalkd() {
    Stop();
}

QString RealTalkd::DaemonPath() {
    return QStringLiteral("/usr/sbin/in.ntalkd");
}

QString RealTalkd::WrapperPath() {
    return QStringLiteral(KESTROVA_INETD_UDP);
}

QString RealTalkd::Unavailable(quint16 newFormPort) {
    if (!QFileInfo(DaemonPath()).isExecutable())
        return DaemonPath() + " is missing (Debian package talkd)";
    if (!QFileInfo(WrapperPath()).isExecutable())
        return WrapperPath() + " is not built";
    if (newFormPort < 1024 && geteuid() != 0)
        return QString("binding UDP port %1 needs root").arg(newFormPort);
    return {};
}

bool RealTalkd::Start(quint16 newPort, std::optional<quint16> oldPort) {
    Stop();
    error.clear();
    const QString reason = Unavailable(std::min(newPort, oldPort.value_or(newPort)));
    if (!reason.isEmpty()) {
        error = reason;
        return false;
    }
    newFormPort = newPort;
    oldFormPort = oldPort;
    newFormWrapper = Launch(newPort);
    if (newFormWrapper && oldPort)
        oldFormWrapper = Launch(*oldPort);
    if (!newFormWrapper || (oldPort && !oldFormWrapper)) {
        const QString failure = error;
        Stop();
        error = failure;
        return false;
    }
    return true;
}

std::unique_ptr<QProcess> RealTalkd::Launch(quint16 port) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{address.toString(), QString::number(port), DaemonPath()};
    arguments += daemonArguments;
    process->start(WrapperPath(), arguments);
    const QString where = QString("%1:%2").arg(address.toString()).arg(port);
    if (!process->waitForStarted(10000)) {
        error = "cannot run " + WrapperPath() + ": " + process->errorString();
        return nullptr;
    }
    // The wrapper says "ready" once the socket is bound, or exits with the reason.
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (!output.contains('\n') && waited.elapsed() < 10000) {
        if (!process->waitForReadyRead(200) && process->state() != QProcess::Running)
            break;
        output += process->readAll();
    }
    output += process->readAll();
    if (output.startsWith("ready "))
        return process;
    process->waitForFinished(2000);
    output += process->readAll();
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 3)
        error =
            QString("UDP %1 is not free: %2").arg(where, QString::fromLocal8Bit(output).trimmed());
    else
        error = QString("talkd on %1 did not start: %2")
                    .arg(where, QString::fromLocal8Bit(output).trimmed());
    return nullptr;
}

void RealTalkd::Stop() {
    for (auto* wrapper : {&newFormWrapper, &oldFormWrapper}) {
        if (!*wrapper)
            continue;
        if ((*wrapper)->state() != QProcess::NotRunning) {
            (*wrapper)->terminate();
            if (!(*wrapper)->waitForFinished(5000)) {
                (*wrapper)->kill();
                (*wrapper)->waitForFinished(5000);
            }
        }
        wrapper->reset();
    }
}

bool RealTalkd::IsRunning() const {
    const auto running = [](const std::unique_ptr<QProcess>& p) {
        return p && p->state() == QProcess::Running;
    };
    return running(newFormWrapper) && (!oldFormPort || running(oldFormWrapper));
}

QList<qint64> RealTalkd::DaemonProcessIds() const {
    QList<qint64> wrappers;
    for (const auto* wrapper : {&newFormWrapper, &oldFormWrapper})
        if (*wrapper && (*wrapper)->state() == QProcess::Running)
            wrappers += (*wrapper)->processId();
    QList<qint64> daemons;
    // /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold spaces, so read after ')'.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && wrappers.contains(fields[1].toLongLong()) && fields[0] != "Z")
            daemons += pid;
    }
    return daemons;
}
