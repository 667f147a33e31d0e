/*
 * Runs the system talkd on one or two UDP ports for the tests, under a lock that keeps test
 * processes from fighting over those ports. Start drops an earlier run, checks that the daemon can
 * run here, takes the lock and launches one wrapper per port; a launch that fails goes through
 * Stop, which undoes what was done. The lock's descriptor and holder count are shared by the whole
 * process, while each object remembers in holdsPortsLock whether it counts as a holder.
 */
#include "support/realtalkd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef KESTROVA_INETD_UDP
#error "KESTROVA_INETD_UDP must name the built inetd_udp wrapper"
#endif

namespace {

// One lock for every test process on the machine that runs the real peers: they all need
// 127.0.0.1:518/517 and 127.0.0.2:518, whichever build directory they come from. flock locks
// belong to an open file, so the process takes it once and counts its holders.
int portsLockFd = -1;
int portsLockHolders = 0;

// Further holders in this process only raise the count; a second open and flock would conflict
// with the process's own first lock.
bool AcquirePortsLock(int waitMs, QString* error) {
    if (portsLockHolders > 0) {
        ++portsLockHolders;
        return true;
    }
    const QByteArray path = RealTalkd::PortsLockPath().toLocal8Bit();
    // Close-on-exec matters: a child that inherited the descriptor would share the open file and
    // could keep the lock alive after this process died.
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = QString("cannot open %1: %2").arg(RealTalkd::PortsLockPath(), strerror(errno));
        return false;
    }
    const QDeadlineTimer deadline(waitMs);
    // Polled without blocking so that qWait can run the event loop in between. The lock is tried
    // before the deadline is looked at, so a wait of 0 ms still makes one attempt.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (deadline.hasExpired()) {
            char holder[32] = {};
            const ssize_t length = pread(fd, holder, sizeof holder - 1, 0);
            *error = QString("the talk ports are still in use by another test (pid %1, %2)")
                         .arg(QString::fromLatin1(holder, length > 0 ? int(length) : 0).trimmed(),
                              RealTalkd::PortsLockPath());
            close(fd);
            return false;
        }
        QTest::qWait(200);
    }
    const QByteArray pid = QByteArray::number(qint64(getpid())) + '\n';
    // Written only once the lock is held, so the pid names the holder; a failed write is ignored,
    // since the pid only serves the time-out message above.
    if (ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    portsLockFd = fd;
    portsLockHolders = 1;
    return true;
}

void ReleasePortsLock() {
    // With two holders the first release takes the count from 2 to 1 and returns; the second
    // reaches 0 and unlocks. A release without a holder does nothing.
    if (portsLockHolders == 0 || --portsLockHolders > 0)
        return;
    flock(portsLockFd, LOCK_UN);
    close(portsLockFd);
    portsLockFd = -1;
}

} // namespace

RealTalkd::RealTalkd(const QHostAddress& address) : address(address) {}

QString RealTalkd::PortsLockPath() {
    return QStringLiteral("/tmp/kestrova-talk-ports.lock");
}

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
    // The lower port decides whether root is needed: 518 and 517 are checked as 517, and without
    // an old-form port the new one stands for both.
    const QString reason = Unavailable(std::min(newPort, oldPort.value_or(newPort)));
    if (!reason.isEmpty()) {
        error = reason;
        return false;
    }
    if (!AcquirePortsLock(portsLockWaitMs, &error))
        return false;
    holdsPortsLock = true;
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
        // A false return alone may just mean 200 ms without output; only a wrapper that has also
        // ended stops the wait early.
        if (!process->waitForReadyRead(200) && process->state() != QProcess::Running)
            break;
        output += process->readAll();
    }
    output += process->readAll();
    if (output.startsWith("ready "))
        return process;
    // Gives a failing wrapper time to exit, so that its code and last output are complete; code 3
    // is reported as a busy port, anything else as a failed start.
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
    // Comes after the wrappers have been stopped, so that the next holder finds the ports free.
    // Clearing the flag keeps a second Stop, such as the destructor's, from releasing twice.
    if (holdsPortsLock) {
        holdsPortsLock = false;
        ReleasePortsLock();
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
        // For "812 (in.ntalkd) S 790 ..." this leaves fields[0] as "S" and fields[1] as "790", the
        // parent. Only direct children of a wrapper count, and zombies (Z) are passed over.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && wrappers.contains(fields[1].toLongLong()) && fields[0] != "Z")
            daemons += pid;
    }
    return daemons;
}
