#include "talk/peerparams.h"

#include <QTest>

class PeerParamsTest : public QObject {
    Q_OBJECT

private slots:
    void localBlockIsTheAnnouncedLayout() {
        const QByteArray expected = QByteArray::fromHex("19501b00"    // 25, 80, 27, 0
                                                        "0003007b"    // version 3, marker 123
                                                        "00000000"    // two unused values
                                                        "00190050") + // 25, 80 big-endian
                                    QByteArray(48, '\0');             // identity 0 and zeros
        QCOMPARE(LocalPeerParamsBytes(), expected);
        QCOMPARE(LocalPeerParamsBytes().size(), kPeerParamsSize);
    }

    void localBlockDecodesAsKestrova() {
        const PeerParams params = DecodePeerParams(LocalPeerParamsBytes());
        QCOMPARE(params.version, uint16_t(3));
        QCOMPARE(params.marker, uint16_t(123));
        QVERIFY(IsKestrovaPeer(params));
    }

    void decodeConvertsTheFourValuesAndKeepsTheRest() {
        QByteArray block(kPeerParamsSize, '\0');
        for (int at = 0; at < kPeerParamsSize; ++at) {
            block[at] = char(at + 1);
        }
        const PeerParams params = DecodePeerParams(block);
        QCOMPARE(params.head, (std::array<uint8_t, 4>{1, 2, 3, 4}));
        QCOMPARE(params.version, uint16_t(0x0506));
        QCOMPARE(params.marker, uint16_t(0x0708));
        QCOMPARE(params.unused8, uint16_t(0x090a));
        QCOMPARE(params.unused10, uint16_t(0x0b0c));
        QCOMPARE(params.sizes, (std::array<uint8_t, 4>{13, 14, 15, 16}));
        // The identity stays in the order received; it goes back out unchanged.
        QCOMPARE(params.identity, (std::array<uint8_t, 4>{17, 18, 19, 20}));
        QCOMPARE(params.rest.front(), uint8_t(21));
        QCOMPARE(params.rest.back(), uint8_t(64));
    }

    void shortBlockReadsMissingBytesAsZero() {
        const QByteArray shortBlock = QByteArray::fromHex("19501b000003");
        const PeerParams params = DecodePeerParams(shortBlock);
        QCOMPARE(params.version, uint16_t(3));
        QCOMPARE(params.marker, uint16_t(0));
        QVERIFY(!IsKestrovaPeer(params));
    }

    void kestrovaPeer_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("marker");
        QTest::addColumn<bool>("kestrova");
        QTest::newRow("version 3, marker 123") << 3 << 123 << true;
        QTest::newRow("version 4, marker 123") << 4 << 123 << true;
        QTest::newRow("version 65535, marker 123") << 65535 << 123 << true;
        QTest::newRow("ytalk version 3") << 3 << 0 << false;
        QTest::newRow("version 2, marker 123") << 2 << 123 << false;
        QTest::newRow("version 3, marker 123 little-endian") << 3 << 0x7b00 << false;
    }
    void kestrovaPeer() {
        QFETCH(int, version);
        QFETCH(int, marker);
        QFETCH(bool, kestrova);
        QByteArray block = LocalPeerParamsBytes();
        block[4] = char(version >> 8);
        block[5] = char(version);
        block[6] = char(marker >> 8);
        block[7] = char(marker);
        QCOMPARE(IsKestrovaPeer(DecodePeerParams(block)), kestrova);
    }
};

QTEST_APPLESS_MAIN(PeerParamsTest)
#include "tst_peerparams.moc"
