#pragma once

#include "platform/reservedblock.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

// A growable array of plain values. Small, it is kept with realloc(); from a few megabytes on
// (a pane's text under a flood) it moves once into a ReservedBlock, where it grows in place
// and its pages are faulted in ahead of the writing by another thread, so that growing a
// pane's text to gigabytes costs no copy, no pause and little of the receiving thread's time
// (a QByteArray or std::vector copies the whole block every time it doubles). Capacity not
// yet written costs no resident memory beyond the pages warmed ahead.
template <typename T> class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingArray() = default;
    ~GrowingArray() {
        if (!reserved)
            std::free(items);
    }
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
        if (reserved)
            reserved->WrittenUpTo(size_t(count) * sizeof(T));
    }
    void pop_back() { --count; }
    void append(const T* values, qsizetype n) {
        if (n <= 0)
            return;
        if (count + n > capacity)
            Grow(count + n);
        std::memcpy(items + count, values, size_t(n) * sizeof(T));
        count += n;
        if (reserved)
            reserved->WrittenUpTo(size_t(count) * sizeof(T));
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
    // From this size on the array lives in a reserved block.
    static constexpr size_t kReserveFrom = size_t(4) << 20;
    // The address space one array may grow to: far more than a desktop's memory holds.
    static constexpr size_t kReservation = size_t(256) << 30;

    void Grow(qsizetype needed) {
        qsizetype wanted = std::max<qsizetype>(capacity * 2, 64);
        wanted = std::max(wanted, needed);
        const size_t bytes = size_t(wanted) * sizeof(T);
        if (reserved || bytes >= kReserveFrom) {
            if (GrowReserved(bytes))
                return;
            if (reserved)
                qBadAlloc();
        }
        void* moved = std::realloc(items, bytes);
        if (!moved)
            qBadAlloc();
        items = static_cast<T*>(moved);
        capacity = wanted;
    }

    // False when no block could be had: the array stays where it is.
    bool GrowReserved(size_t bytes) {
        if (!reserved) {
            std::unique_ptr<ReservedBlock> block = ReservedBlock::Reserve(kReservation);
            if (!block || !block->Commit(bytes))
                return false;
            if (count > 0)
                std::memcpy(block->Data(), items, size_t(count) * sizeof(T));
            std::free(items);
            items = reinterpret_cast<T*>(block->Data());
            reserved = std::move(block);
        } else if (!reserved->Commit(bytes)) {
            return false;
        }
        capacity = qsizetype(reserved->Committed() / sizeof(T));
        return true;
    }

    T* items = nullptr;
    qsizetype count = 0;
    qsizetype capacity = 0;
    std::unique_ptr<ReservedBlock> reserved;
};
