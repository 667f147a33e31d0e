// The party text decoder and the code pages, checked against Qt's own UTF-8 codec.
#include "talk/partytextdecoder.h"
#include "talk/textencoder.h"

#include <QStringDecoder>
#include <QTest>

namespace {

// Qt's strict reading: the bytes are valid UTF-8 when they come back unchanged.
bool QtTakesAsUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && text.toUtf8() == bytes;
}

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

QByteArray Decoded(const QByteArray& bytes) {
    PartyTextDecoder decoder;
    QByteArray out;
    decoder.Decode(bytes, out);
    decoder.Flush(out);
    return out;
}

} // namespace

class PartyTextTest : public QObject {
    Q_OBJECT
private slots:
    // Every sequence of one and two bytes, and every three- and four-byte sequence with a
    // lead byte of 0xE0 and up (the continuation bytes at the edges of their range): valid as
    // Qt sees it exactly when valid here, and then passed on unchanged; otherwise decoded to
    // valid UTF-8 all the same.
    void agreesWithQt() {
        QList<QByteArray> cases;
        for (int a = 0; a < 256; ++a) {
            cases.append(QByteArray(1, char(a)));
            for (int b = 0; b < 256; ++b) {
                cases.append(Bytes({a, b}));
                // After a run of ASCII long enough to be skipped a word at a time.
                cases.append("0123456789abcdefg" + Bytes({a, b}) + "xyz");
            }
        }
        const int edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
        for (int a = 0xE0; a < 256; ++a) {
            for (int b = 0x7F; b <= 0xC0; ++b) {
                for (int c : edges) {
                    cases.append(Bytes({a, b, c}));
                    for (int d : edges)
                        cases.append(Bytes({a, b, c, d}));
                }
            }
        }
        for (const QByteArray& bytes : cases) {
            const bool valid = PartyTextDecoder::IsValidUtf8(bytes);
            QVERIFY2(valid == QtTakesAsUtf8(bytes), bytes.toHex().constData());
            const QByteArray out = Decoded(bytes);
            QVERIFY2(QtTakesAsUtf8(out), bytes.toHex().constData());
            if (valid)
                QVERIFY2(out == bytes, bytes.toHex().constData());
        }
    }

    // Fed a byte at a time, the decoder gives what it gives for the whole.
    void byteAtATime() {
        const QByteArray bytes("h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80!\xe9\xe2\x82 \xed\xa0\x80"
                               "\xc3\xc3\xa9\x80");
        PartyTextDecoder decoder;
        QByteArray out;
        for (char byte : bytes) {
            decoder.Decode(QByteArrayView(&byte, 1), out);
            QVERIFY(decoder.HeldCount() < 4);
        }
        decoder.Flush(out);
        QCOMPARE(out, Decoded(bytes));
        QCOMPARE(QString::fromUtf8(out),
                 QStringLiteral("h\u00e9\u20ac\U0001F600!\u00e9\u00e2\u201a \u00ed\u00a0\u20ac"
                                "\u00c3\u00e9\u20ac"));
    }

    void lastCharacterLength_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("length");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("ASCII") << QByteArray("ab") << 1;
        QTest::newRow("two bytes") << QByteArray("a\xc3\xa9") << 2;
        QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << 3;
        QTest::newRow("four bytes") << QByteArray("a\xf0\x9f\x98\x80") << 4;
    }
    void lastCharacterLength() {
        QFETCH(QByteArray, text);
        QFETCH(int, length);
        QCOMPARE(PartyTextDecoder::LastCharacterLength(text), qsizetype(length));
    }

    // Windows-1252 both ways: every byte stands for a character that goes back to it.
    void windows1252RoundTrips() {
        for (int byte = 0; byte < 256; ++byte) {
            const char32_t character = TextEncoder::FromWindows1252(uint8_t(byte));
            QCOMPARE(TextEncoder::ToWindows1252(character), std::optional<uint8_t>(byte));
        }
        QCOMPARE(TextEncoder::FromWindows1252(0x80), U'\u20ac');
        QCOMPARE(TextEncoder::FromWindows1252(0x9F), U'\u0178');
        QCOMPARE(TextEncoder::FromWindows1252(0xE9), U'\u00e9');
        QCOMPARE(TextEncoder::ToWindows1252(U'\u0080'), std::nullopt);
        QCOMPARE(TextEncoder::ToWindows1252(U'\u0142'), std::nullopt);
    }

    void encode_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("dropped");
        const int utf8 = int(TextCodePage::Utf8);
        const int western = int(TextCodePage::Western);
        const QString mixed = QStringLiteral("a\u00e9\u20ac\u0142\U0001F600\r\n");
        QTest::newRow("UTF-8") << utf8 << mixed
                               << QByteArray("a\xc3\xa9\xe2\x82\xac\xc5\x82\xf0\x9f\x98\x80\r\n")
                               << mixed << false;
        QTest::newRow("Western") << western << mixed << QByteArray("a\xe9\x80\r\n")
                                 << QStringLiteral("a\u00e9\u20ac\r\n") << true;
        QTest::newRow("lone surrogate") << utf8 << QString(QChar(0xD800)) + "x" << QByteArray("x")
                                        << QStringLiteral("x") << true;
    }
    void encode() {
        QFETCH(int, page);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kept);
        QFETCH(bool, dropped);
        const TextEncoder::Encoded encoded = TextEncoder::Encode(text, TextCodePage(page));
        QCOMPARE(encoded.bytes, bytes);
        QCOMPARE(encoded.kept, kept);
        QCOMPARE(encoded.dropped, dropped);
    }
};

QTEST_APPLESS_MAIN(PartyTextTest)
#include "tst_partytext.moc"
