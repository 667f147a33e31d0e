/*
 * Detects a running instance by trying to take an exclusive lock on a per-user file without
 * waiting. The descriptor stays open for the object's lifetime, because closing it releases the
 * lock; the object must therefore live as long as the program.
 */
#include "platform/singleinstancelock.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString SingleInstanceLock::LockPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/KestrovaMap");
    // The temp folder is shared between users, so the user id keeps their lock files apart.
    return QDir::tempPath() + QStringLiteral("/KestrovaMap-%1").arg(getuid());
}

SingleInstanceLock::SingleInstanceLock() {
    const QByteArray path = QFile::encodeName(LockPath());
    fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // Only a lock held elsewhere counts as another instance; other flock errors let this one
    // start.
    if (rc != 0 && errno == EWOULDBLOCK)
        anotherRuns = true;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd >= 0)
        ::close(fd);
}
