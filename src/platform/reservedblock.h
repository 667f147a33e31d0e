#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

// A block of memory that grows in place up to a size reserved once, for an array that can
// reach gigabytes (a pane's text under a flood): it never moves, so growing it copies nothing,
// and a thread of its own faults its pages in ahead of the writing, so that the thread that
// writes does not spend its time in the kernel handing out pages. Address space costs nothing
// until a part is committed; committed pages cost memory only once written or warmed.
//
// Used from one thread; the warming thread only asks the kernel for pages and never touches
// the contents.
class ReservedBlock {
public:
    // How far ahead of the writing the pages are faulted in.
    static constexpr size_t kWarmAhead = size_t(8) << 20;

    // Null when the system refuses the reservation.
    static std::unique_ptr<ReservedBlock> Reserve(size_t bytes);
    ~ReservedBlock();
    ReservedBlock(const ReservedBlock&) = delete;
    ReservedBlock& operator=(const ReservedBlock&) = delete;

    char* Data() const { return base; }
    size_t Reserved() const { return reserved; }
    size_t Committed() const { return committed; }
    // Makes the first bytes usable; false when the system refuses (or beyond the reservation).
    bool Commit(size_t bytes);
    // Writing has reached written: the pages up to kWarmAhead beyond it are faulted in by the
    // warming thread, which starts on the first call. Never waits.
    void WrittenUpTo(size_t written);

private:
    ReservedBlock(char* base, size_t reserved);
    void Warm();

    char* base;
    size_t reserved;
    size_t committed = 0;
    // Where the last request asked the warming to reach.
    size_t asked = 0;

    std::mutex mutex;
    std::condition_variable wake;
    size_t warmTo = 0; // guarded by mutex
    bool stopping = false;
    std::thread warmer;
    bool warmingRefused = false;
};
