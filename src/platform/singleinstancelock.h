#pragma once

#include <QString>

// The system-wide named object "KestrovaMap" that tells whether the program already runs.
// It is an flock on a file of that name in $XDG_RUNTIME_DIR (else a per-user file in the temp
// folder); the kernel drops the lock when the process dies, so a crashed instance never blocks
// the next start. The lock is held until the process ends.
class SingleInstanceLock {
public:
    SingleInstanceLock();
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when another live process holds the lock. When the lock file cannot be opened at
    // all this instance counts as the first one, as when the named object cannot be created.
    bool AnotherInstanceRuns() const { return anotherRuns; }

    static QString LockPath();

private:
    int fd = -1;
    bool anotherRuns = false;
};
