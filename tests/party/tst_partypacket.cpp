// The packets of the multi-party extension, byte for byte: party packets of both versions and
// the font packet, what is sent and what a received one decodes to, malformed ones included.
#include "talk/partypacket.h"
#include "talk/fontpacket.h"

#include <QTest>

#include <cstring>

namespace {

QByteArray Zeros(int count) {
    return QByteArray(count, '\0');
}

// A NUL-padded text field.
QByteArray Field(const QByteArray& text, int size) {
    return text + Zeros(size - int(text.size()));
}

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

LOGFONT Font(int32_t height, int32_t weight, const char* face) {
    LOGFONT font;
    font.lfHeight = height;
    font.lfWidth = 7;
    font.lfEscapement = -1;
    font.lfOrientation = 0x01020304;
    font.lfWeight = weight;
    font.lfItalic = 1;
    font.lfUnderline = 0;
    font.lfStrikeOut = 1;
    font.lfCharSet = 0xEE;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 2;
    font.lfQuality = 1;
    font.lfPitchAndFamily = 0x31;
    std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName);
    return font;
}

bool SameFont(const LOGFONT& a, const LOGFONT& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class PartyPacketTest : public QObject {
    Q_OBJECT
private slots:
    void v3PacketBytes_data();
    void v3PacketBytes();
    void v2PacketBytes_data();
    void v2PacketBytes();
    void v3Decodes_data();
    void v3Decodes();
    void v2Decodes_data();
    void v2Decodes();
    void wrongSizesDecodeToNothing_data();
    void wrongSizesDecodeToNothing();
    void callableNames_data();
    void callableNames();
    void hostTexts_data();
    void hostTexts();
    void callableAddresses_data();
    void callableAddresses();
    void fontPacketBytes();
    void fontPacketDecodes();
    void fontPacketOfWrongSizeOrCode_data();
    void fontPacketOfWrongSizeOrCode();
    void showableFonts_data();
    void showableFonts();
};

void PartyPacketTest::v3PacketBytes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray carl = Hex("7f000003");
    QTest::newRow("import to an instance of this program: no host")
        << 102 << QByteArray("carol") << carl << Hex("00000000") << QByteArray()
        << Hex("66000000") + carl + Hex("00000000") + Field("carol", 12) + Zeros(4) + Zeros(64);
    QTest::newRow("export with identity and host")
        << 101 << QByteArray("bob") << Hex("0a000102") << Hex("deadbeef") << QByteArray("b.example")
        << Hex("65000000") + Hex("0a000102") + Hex("deadbeef") + Field("bob", 12) + Zeros(4) +
               Field("b.example", 64);
    QTest::newRow("accept; a long name and host are cut to 11 and 63")
        << 103 << QByteArray("abcdefghijklmnop") << carl << Hex("01020304") << QByteArray(70, 'h')
        << Hex("67000000") + carl + Hex("01020304") + Field("abcdefghijk", 12) + Zeros(4) +
               Field(QByteArray(63, 'h'), 64);
    QTest::newRow("no address is sent as zero")
        << 102 << QByteArray("x") << QByteArray() << Hex("00000000") << QByteArray()
        << Hex("66000000") + Zeros(4) + Zeros(4) + Field("x", 12) + Zeros(4) + Zeros(64);
}

void PartyPacketTest::v3PacketBytes() {
    QFETCH(int, code);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, identity);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, bytes);
    PartyIdentity id{};
    std::memcpy(id.data(), identity.constData(), 4);
    const QByteArray packet = EncodeV3PartyPacket(uint8_t(code), name, address, id, host);
    QCOMPARE(packet.size(), kV3PartyPacketSize);
    QCOMPARE(packet.toHex(), bytes.toHex());
}

void PartyPacketTest::v2PacketBytes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("import with a dotted host")
        << 131 << QByteArray("carol") << QByteArray("127.0.0.3")
        << Hex("8300") + Field("carol", 12) + Field("127.0.0.3", 64);
    QTest::newRow("export with a host name")
        << 130 << QByteArray("bob") << QByteArray("b.example")
        << Hex("8200") + Field("bob", 12) + Field("b.example", 64);
    QTest::newRow("accept, cut texts")
        << 132 << QByteArray("abcdefghijklmnop") << QByteArray(80, 'h')
        << Hex("8400") + Field("abcdefghijk", 12) + Field(QByteArray(63, 'h'), 64);
}

void PartyPacketTest::v2PacketBytes() {
    QFETCH(int, code);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, bytes);
    const QByteArray packet = EncodeV2PartyPacket(uint8_t(code), name, host);
    QCOMPARE(packet.size(), kV2PartyPacketSize);
    QCOMPARE(packet.toHex(), bytes.toHex());
}

void PartyPacketTest::v3Decodes_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("well formed") << Hex("66000000") + Hex("7f000003") + Hex("0a0b0c0d") +
                                        Field("carol", 12) + Zeros(4) + Field("c.example", 64)
                                 << 102 << Hex("7f000003") << Hex("0a0b0c0d") << QByteArray("carol")
                                 << QByteArray("c.example");
    // Bytes the layout leaves zero are not looked at.
    QTest::newRow("junk in the zero bytes")
        << Hex("65ffffff") + Hex("01020304") + Hex("00000000") + Field("bob", 12) +
               Hex("ffffffff") + Zeros(64)
        << 101 << Hex("01020304") << Hex("00000000") << QByteArray("bob") << QByteArray();
    // Texts without their NUL stop at the longest length the layout allows.
    QTest::newRow("unterminated texts")
        << Hex("67000000") + Hex("7f000001") + Hex("00000001") + QByteArray(12, 'n') + Zeros(4) +
               QByteArray(64, 'h')
        << 103 << Hex("7f000001") << Hex("00000001") << QByteArray(11, 'n') << QByteArray(63, 'h');
    QTest::newRow("a NUL inside the name ends it")
        << Hex("66000000") + Hex("7f000003") + Zeros(4) + QByteArray("ab\0cd", 5) + Zeros(7) +
               Zeros(4) + Zeros(64)
        << 102 << Hex("7f000003") << Hex("00000000") << QByteArray("ab") << QByteArray();
}

void PartyPacketTest::v3Decodes() {
    QFETCH(QByteArray, packet);
    QFETCH(int, code);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, identity);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, host);
    QCOMPARE(packet.size(), kV3PartyPacketSize);
    const std::optional<PartyPacket> decoded = DecodeV3PartyPacket(packet);
    QVERIFY(decoded);
    QCOMPARE(int(decoded->code), code);
    QCOMPARE(decoded->address.toHex(), address.toHex());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(decoded->identity.data()), 4).toHex(),
             identity.toHex());
    QCOMPARE(decoded->name, name);
    QCOMPARE(decoded->host, host);
}

void PartyPacketTest::v2Decodes_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("well formed") << Hex("8300") + Field("carol", 12) + Field("127.0.0.3", 64) << 131
                                 << QByteArray("carol") << QByteArray("127.0.0.3");
    QTest::newRow("unterminated texts") << Hex("82ff") + QByteArray(12, 'n') + QByteArray(64, 'h')
                                        << 130 << QByteArray(11, 'n') << QByteArray(63, 'h');
}

void PartyPacketTest::v2Decodes() {
    QFETCH(QByteArray, packet);
    QFETCH(int, code);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, host);
    QCOMPARE(packet.size(), kV2PartyPacketSize);
    const std::optional<PartyPacket> decoded = DecodeV2PartyPacket(packet);
    QVERIFY(decoded);
    QCOMPARE(int(decoded->code), code);
    QVERIFY(decoded->address.isEmpty());
    QCOMPARE(decoded->name, name);
    QCOMPARE(decoded->host, host);
}

void PartyPacketTest::wrongSizesDecodeToNothing_data() {
    QTest::addColumn<int>("size");
    for (int size : {0, 1, 77, 79, 91, 93, 252})
        QTest::addRow("%d bytes", size) << size;
}

void PartyPacketTest::wrongSizesDecodeToNothing() {
    QFETCH(int, size);
    QByteArray packet(size, 'x');
    if (size > 0)
        packet[0] = char(102);
    QCOMPARE(DecodeV3PartyPacket(packet).has_value(), size == kV3PartyPacketSize);
    if (size > 0)
        packet[0] = char(131);
    QCOMPARE(DecodeV2PartyPacket(packet).has_value(), size == kV2PartyPacketSize);
}

void PartyPacketTest::callableNames_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("callable");
    QTest::newRow("login name") << QByteArray("carol") << true;
    QTest::newRow("with digits, dot, dash") << QByteArray("c.ol-2_x") << true;
    QTest::newRow("Latin-1 letters") << QByteArray("j\xf6rg") << true;
    QTest::newRow("eleven characters") << QByteArray(11, 'a') << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("twelve characters") << QByteArray(12, 'a') << false;
    QTest::newRow("an @ picks another host") << QByteArray("x@10.0.0.1") << false;
    QTest::newRow("a URL would be fetched") << QByteArray("http://evil") << false;
    QTest::newRow("space") << QByteArray("a b") << false;
    QTest::newRow("control character") << QByteArray("a\x07") << false;
    QTest::newRow("DEL") << QByteArray("a\x7f") << false;
}

void PartyPacketTest::callableNames() {
    QFETCH(QByteArray, name);
    QFETCH(bool, callable);
    QCOMPARE(IsCallableName(name), callable);
}

void PartyPacketTest::hostTexts_data() {
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("dotted") << QByteArray("127.0.0.3") << true;
    QTest::newRow("name") << QByteArray("b-1.example_x.org") << true;
    QTest::newRow("63 characters") << QByteArray(63, 'h') << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("64 characters") << QByteArray(64, 'h') << false;
    QTest::newRow("space") << QByteArray("a b") << false;
    QTest::newRow("at sign") << QByteArray("u@h") << false;
    QTest::newRow("slash") << QByteArray("h/x") << false;
    QTest::newRow("8-bit") << QByteArray("h\xe9") << false;
}

void PartyPacketTest::hostTexts() {
    QFETCH(QByteArray, host);
    QFETCH(bool, valid);
    QCOMPARE(IsHostText(host), valid);
}

void PartyPacketTest::callableAddresses_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("callable");
    QTest::newRow("loopback") << Hex("7f000003") << true;
    QTest::newRow("private") << Hex("c0a80001") << true;
    QTest::newRow("0.0.0.0") << Hex("00000000") << false;
    QTest::newRow("broadcast") << Hex("ffffffff") << false;
    QTest::newRow("multicast low") << Hex("e0000001") << false;
    QTest::newRow("multicast high") << Hex("efffffff") << false;
    QTest::newRow("just above multicast") << Hex("f0000001") << true;
    QTest::newRow("three bytes") << Hex("7f0000") << false;
    QTest::newRow("five bytes") << Hex("7f00000300") << false;
}

void PartyPacketTest::callableAddresses() {
    QFETCH(QByteArray, address);
    QFETCH(bool, callable);
    QCOMPARE(IsCallableAddress(address), callable);
}

void PartyPacketTest::fontPacketBytes() {
    const LOGFONT font = Font(-13, 700, "DejaVu Sans");
    const QByteArray packet = EncodeFontPacket(font, RGB(0x11, 0x22, 0x33), RGB(0xAA, 0xBB, 0xCC));
    const QByteArray expected = Hex("d3000000")           // 211, three zero bytes
                                + Hex("fffffff3")         // height -13, big-endian
                                + Hex("00000007")         // width
                                + Hex("ffffffff")         // escapement
                                + Hex("01020304")         // orientation
                                + Hex("000002bc")         // weight 700
                                + Hex("010001ee03020131") // the eight byte fields
                                + Field("DejaVu Sans", 32) +
                                Hex("11223300")    // text colour: red, green, blue, 0
                                + Hex("aabbcc00"); // background colour
    QCOMPARE(packet.size(), kFontPacketSize);
    QCOMPARE(packet.toHex(), expected.toHex());
}

void PartyPacketTest::fontPacketDecodes() {
    const LOGFONT font = Font(-20, 400, "Courier");
    const QByteArray packet = EncodeFontPacket(font, RGB(1, 2, 3), RGB(4, 5, 6));
    const std::optional<FontPacket> decoded = DecodeFontPacket(packet);
    QVERIFY(decoded);
    QVERIFY(SameFont(decoded->font, font));
    QCOMPARE(decoded->textColor, RGB(1, 2, 3));
    QCOMPARE(decoded->backColor, RGB(4, 5, 6));

    // A face name that fills its 32 bytes comes through as it was; a fourth colour byte too.
    QByteArray odd = packet;
    std::memset(odd.data() + 32, 'F', 32);
    odd[67] = char(0x7f);
    const std::optional<FontPacket> oddDecoded = DecodeFontPacket(odd);
    QVERIFY(oddDecoded);
    QCOMPARE(QByteArray(oddDecoded->font.lfFaceName, 32), QByteArray(32, 'F'));
    QCOMPARE(oddDecoded->textColor, COLORREF(0x7f030201));
}

void PartyPacketTest::fontPacketOfWrongSizeOrCode_data() {
    QTest::addColumn<QByteArray>("packet");
    const QByteArray good = EncodeFontPacket(Font(-12, 400, "Sans"), 0, 0);
    QTest::newRow("71 bytes") << good.left(71);
    QTest::newRow("73 bytes") << good + '\0';
    QTest::newRow("code only") << good.left(1);
    QByteArray otherCode = good;
    otherCode[0] = char(212);
    QTest::newRow("code 212") << otherCode;
}

void PartyPacketTest::fontPacketOfWrongSizeOrCode() {
    QFETCH(QByteArray, packet);
    QVERIFY(!DecodeFontPacket(packet));
}

void PartyPacketTest::showableFonts_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("showable");
    QTest::newRow("-13") << -13 << true;
    QTest::newRow("16") << 16 << true;
    QTest::newRow("-1000") << -1000 << true;
    QTest::newRow("1000") << 1000 << true;
    QTest::newRow("-1001") << -1001 << false;
    QTest::newRow("1001") << 1001 << false;
    QTest::newRow("most negative") << int(INT32_MIN) << false;
    QTest::newRow("largest") << int(INT32_MAX) << false;
}

void PartyPacketTest::showableFonts() {
    QFETCH(int, height);
    QFETCH(bool, showable);
    LOGFONT font;
    font.lfHeight = height;
    QCOMPARE(IsShowableFont(font), showable);
}

QTEST_APPLESS_MAIN(PartyPacketTest)
#include "tst_partypacket.moc"
