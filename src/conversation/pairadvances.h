#pragma once

#include <QtGlobal>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

// The advances of every pair of printable ASCII bytes added up, so that wrapping sums a row's
// width with one look-up per two bytes rather than one per byte. Built once per set of
// advances (a font at a size) and shared by every pane that measures with it.
class PairAdvances {
public:
    // For the advances of the ASCII bytes, in 64ths of a pixel; null when a pair could be wider
    // than the table's entries hold.
    static std::shared_ptr<const PairAdvances> For(const std::array<qint32, 128>& advances);

    // The advances of sixteen printable ASCII bytes, in four sums that do not wait for each
    // other.
    qint64 Sixteen(const uchar* data) const {
        qint64 sums[4] = {};
        for (int k = 0; k < 16; k += 8) {
            sums[0] += table[Pair(data + k)];
            sums[1] += table[Pair(data + k + 2)];
            sums[2] += table[Pair(data + k + 4)];
            sums[3] += table[Pair(data + k + 6)];
        }
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }

private:
    // The first printable byte twice, and the last.
    static constexpr unsigned kFirst = 0x2020;
    static constexpr unsigned kLast = 0x7E7E;

    explicit PairAdvances(const std::array<qint32, 128>& advances);
    // The pair's entry; a sum does not depend on the order of its two bytes, so neither does
    // the entry on the machine's byte order.
    static unsigned Pair(const uchar* data) {
        quint16 pair;
        std::memcpy(&pair, data, sizeof pair);
        return pair - kFirst;
    }

    std::array<qint32, 128> advances;
    std::vector<quint16> table;
};
