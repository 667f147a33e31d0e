#pragma once

#include <QtGlobal>

// Coalesces a conversation's bells: at most one sounds in any kIntervalMs, so a peer that
// sends bells by the million rings a handful of times, not the sound server to death.
class BellLimiter {
public:
    static constexpr qint64 kIntervalMs = 250;

    // True when a bell at nowMs (a monotonic clock) may sound; it then counts as sounded.
    bool Allow(qint64 nowMs) {
        if (sounded && nowMs - last < kIntervalMs)
            return false;
        sounded = true;
        last = nowMs;
        return true;
    }

private:
    bool sounded = false;
    qint64 last = 0;
};
