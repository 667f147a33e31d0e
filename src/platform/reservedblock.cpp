#include "platform/reservedblock.h"

#include <algorithm>
#include <sys/mman.h>
#include <system_error>

namespace {

constexpr size_t kPage = 4096;
// The warming goes a megabyte at a time, so that stopping never waits long.
constexpr size_t kWarmStep = size_t(1) << 20;

size_t RoundUpToPage(size_t bytes) {
    return (bytes + kPage - 1) & ~(kPage - 1);
}

} // namespace

std::unique_ptr<ReservedBlock> ReservedBlock::Reserve(size_t bytes) {
    bytes = RoundUpToPage(bytes);
    // No access and no reserve: address space only, until parts are committed.
    void* address =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<ReservedBlock>(new ReservedBlock(static_cast<char*>(address), bytes));
}

ReservedBlock::ReservedBlock(char* base, size_t reserved) : base(base), reserved(reserved) {}

ReservedBlock::~ReservedBlock() {
    if (warmer.joinable()) {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        warmer.join();
    }
    munmap(base, reserved);
}

bool ReservedBlock::Commit(size_t bytes) {
    bytes = RoundUpToPage(bytes);
    if (bytes <= committed)
        return true;
    if (bytes > reserved)
        return false;
    // Committed memory is counted against the system's limit here, as a malloc() would be.
    if (mprotect(base + committed, bytes - committed, PROT_READ | PROT_WRITE) != 0)
        return false;
    committed = bytes;
    return true;
}

void ReservedBlock::WrittenUpTo(size_t written) {
    const size_t target = std::min(committed, RoundUpToPage(written + kWarmAhead));
    // A request per step: fewer would leave the writing to catch up with the warming.
    if (target < asked + kWarmStep && target != committed)
        return;
    if (target <= asked)
        return;
    asked = target;
    {
        std::lock_guard lock(mutex);
        warmTo = target;
    }
    if (warmer.joinable()) {
        wake.notify_one();
        return;
    }
    if (warmingRefused)
        return;
    try {
        warmer = std::thread([this] { Warm(); });
    } catch (const std::system_error&) {
        // No thread to be had: the writer takes the faults itself, as without warming.
        warmingRefused = true;
    }
}

void ReservedBlock::Warm() {
    size_t warmed = 0;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || warmed < warmTo; });
        if (stopping)
            return;
        const size_t from = warmed;
        const size_t to = std::min(warmTo, from + kWarmStep);
        lock.unlock();
#ifdef MADV_POPULATE_WRITE
        // Only the pages: their contents are the writer's. A kernel without it leaves the
        // faults to the writer.
        const bool populated = madvise(base + from, to - from, MADV_POPULATE_WRITE) == 0;
#else
        const bool populated = false;
#endif
        lock.lock();
        if (!populated)
            return;
        warmed = to;
    }
}
