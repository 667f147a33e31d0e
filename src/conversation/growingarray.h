#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

// A growable array of plain values kept with realloc(). The system's allocator can move a large
// block by remapping its pages rather than copying them, so growing a pane's text of hundreds
// of megabytes costs no pause (a QByteArray or std::vector copies the whole block every time it
// doubles). Capacity not yet written costs no resident memory.
template <typename T> class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingArray() = default;
    ~GrowingArray() { std::free(items); }
    GrowingArray(const GrowingArray&) = delete;
    GrowingArray& operator=(const GrowingArray&) = delete;

    qsizetype size() const { return count; }
    bool empty() const { return count == 0; }
    const T* data() const { return items; }
    T* data() { return items; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    T& operator[](qsizetype at) { return items[at]; }
    const T& operator[](qsizetype at) const { return items[at]; }
    T& front() { return items[0]; }
    const T& front() const { return items[0]; }
    T& back() { return items[count - 1]; }
    const T& back() const { return items[count - 1]; }

    void push_back(const T& value) {
        if (count == capacity)
            Grow(count + 1);
        items[count++] = value;
    }
    void pop_back() { --count; }
    void append(const T* values, qsizetype n) {
        if (n <= 0)
            return;
        if (count + n > capacity)
            Grow(count + n);
        if (count + n > populated)
            Populate(count + n);
        std::memcpy(items + count, values, size_t(n) * sizeof(T));
        count += n;
    }
    // Shrinks only; the capacity stays for what comes next.
    void resize(qsizetype n) { count = std::min(count, n); }
    void clear() { count = 0; }
    void assign(qsizetype n, const T& value) {
        clear();
        for (qsizetype i = 0; i < n; ++i)
            push_back(value);
    }

private:
    void Grow(qsizetype needed) {
        qsizetype wanted = std::max<qsizetype>(capacity * 2, 64);
        wanted = std::max(wanted, needed);
        void* moved = std::realloc(items, size_t(wanted) * sizeof(T));
        if (!moved)
            qBadAlloc();
        items = static_cast<T*>(moved);
        capacity = wanted;
    }

    // Faults in the pages of a large block a megabyte ahead of what is written, with one call:
    // a fault per page, taken as the text is copied in, costs more than handling the text.
    // Only a hint; the pages are the block's own either way.
    void Populate(qsizetype needed) {
        populated = needed;
#ifdef MADV_POPULATE_WRITE
        constexpr size_t kAhead = size_t(1) << 20;
        constexpr uintptr_t kPage = 4096;
        if (!populateWorks || size_t(capacity) * sizeof(T) < 4 * kAhead)
            return;
        const auto base = reinterpret_cast<uintptr_t>(items);
        const uintptr_t from = (base + size_t(count) * sizeof(T)) & ~(kPage - 1);
        const uintptr_t end = base + size_t(capacity) * sizeof(T);
        const uintptr_t to =
            std::min(end, base + size_t(needed) * sizeof(T) + kAhead) & ~(kPage - 1);
        if (to <= from)
            return;
        if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0) {
            populateWorks = false;
            return;
        }
        populated = qsizetype((to - base) / sizeof(T));
#endif
    }

    T* items = nullptr;
    qsizetype count = 0;
    qsizetype capacity = 0;
    qsizetype populated = 0;
    bool populateWorks = true;
};
