#include "conversation/pairadvances.h"

#include <algorithm>
#include <limits>

PairAdvances::PairAdvances(const std::array<qint32, 128>& advances)
    : advances(advances), table(kLast - kFirst + 1, 0) {
    for (unsigned second = 0x20; second <= 0x7E; ++second) {
        for (unsigned first = 0x20; first <= 0x7E; ++first)
            table[(second << 8 | first) - kFirst] = quint16(advances[first] + advances[second]);
    }
}

std::shared_ptr<const PairAdvances> PairAdvances::For(const std::array<qint32, 128>& advances) {
    const qint32 widest = *std::max_element(advances.begin() + 0x20, advances.begin() + 0x7F);
    const qint32 narrowest = *std::min_element(advances.begin() + 0x20, advances.begin() + 0x7F);
    if (narrowest < 0 || 2 * qint64(widest) > std::numeric_limits<quint16>::max())
        return nullptr;
    // Panes live on the one GUI thread; most of them share a font or two.
    static std::vector<std::weak_ptr<const PairAdvances>> known;
    std::erase_if(known, [](const auto& entry) { return entry.expired(); });
    for (const auto& entry : known) {
        auto shared = entry.lock();
        if (shared && shared->advances == advances)
            return shared;
    }
    std::shared_ptr<const PairAdvances> made(new PairAdvances(advances));
    known.push_back(made);
    return made;
}
