// The reserved block a pane's text grows in, and the growing array that moves into it.
#include "conversation/growingarray.h"
#include "platform/reservedblock.h"

#include <QTest>

#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// How many of the pages of [from, to) are resident.
size_t ResidentPages(const char* base, size_t from, size_t to) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> map((to - from + page - 1) / page);
    if (mincore(const_cast<char*>(base + from), to - from, map.data()) != 0)
        return 0;
    size_t resident = 0;
    for (unsigned char entry : map)
        resident += entry & 1;
    return resident;
}

} // namespace

class ReservedBlockTest : public QObject {
    Q_OBJECT
private slots:
    void commitsWithinTheReservation() {
        auto block = ReservedBlock::Reserve(size_t(1) << 30);
        QVERIFY(block);
        QVERIFY(block->Commit(10));
        QCOMPARE(block->Committed(), size_t(4096));
        block->Data()[4095] = 'x';
        QVERIFY(block->Commit(size_t(64) << 20));
        QCOMPARE(block->Data()[4095], 'x');
        block->Data()[(size_t(64) << 20) - 1] = 'y';
        QVERIFY(block->Commit(size_t(1) << 30));
        QVERIFY(!block->Commit((size_t(1) << 30) + 1));
        QCOMPARE(block->Committed(), size_t(1) << 30);
    }

    // The pages ahead of the writing become resident without being written; none beyond.
    void warmsThePagesAheadOfTheWriting() {
        const size_t mega = size_t(1) << 20;
        auto block = ReservedBlock::Reserve(size_t(1) << 30);
        QVERIFY(block);
        QVERIFY(block->Commit(size_t(256) << 20));
        const size_t written = 32 * mega;
        QCOMPARE(ResidentPages(block->Data(), written, written + ReservedBlock::kWarmAhead),
                 size_t(0));
        block->WrittenUpTo(written);
        const size_t ahead = ReservedBlock::kWarmAhead / 4096;
        QTRY_COMPARE_WITH_TIMEOUT(
            ResidentPages(block->Data(), written, written + ReservedBlock::kWarmAhead), ahead,
            20000);
        QCOMPARE(ResidentPages(block->Data(), written + ReservedBlock::kWarmAhead,
                               written + ReservedBlock::kWarmAhead + 16 * mega),
                 size_t(0));
        QCOMPARE(block->Data()[written + 5], '\0');
    }

    // Destroyed while its thread warms: the thread is stopped and joined before the block
    // goes (a thread left running would end the process).
    void endsWhileWarming() {
        auto block = ReservedBlock::Reserve(size_t(1) << 30);
        QVERIFY(block);
        QVERIFY(block->Commit(size_t(1) << 30));
        block->WrittenUpTo(0);
        block->WrittenUpTo(size_t(512) << 20);
        block.reset();
        QVERIFY(!block);
    }

    // Past the size where it moves into a reserved block, the array keeps every value in
    // order, grows in place and shrinks from the end.
    void growingArrayKeepsItsValuesAcrossTheMove() {
        GrowingArray<quint32> values;
        const quint32 total = 6 * 1024 * 1024; // 24 MB
        const quint32* movedTo = nullptr;
        quint32 batch[1000];
        for (quint32 next = 0; next < total;) {
            if (next % 3 == 0) {
                values.push_back(next++);
            } else {
                quint32 n = 0;
                for (; n < 1000 && next < total; ++n)
                    batch[n] = next++;
                values.append(batch, n);
            }
            if (next > 2 * 1024 * 1024 && !movedTo)
                movedTo = values.data();
        }
        QCOMPARE(values.size(), qsizetype(total));
        // In place once it is in the block.
        QCOMPARE(values.data(), movedTo);
        bool inOrder = true;
        for (quint32 at = 0; at < total; ++at)
            inOrder = inOrder && values[at] == at;
        QVERIFY(inOrder);
        values.resize(10);
        values.push_back(77);
        QCOMPARE(values.size(), qsizetype(11));
        QCOMPARE(values.back(), quint32(77));
        QCOMPARE(values[9], quint32(9));
    }
};

QTEST_GUILESS_MAIN(ReservedBlockTest)
#include "tst_reservedblock.moc"
