#include "talk/talkaddress.h"
#include "talk/talkmessages.h"

#include <QTest>
#include <QtEndian>

#include <cstring>

namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

CTL_MSG SampleRequest() {
    CTL_MSG r;
    r.vers = 1;
    r.type = ANNOUNCE;
    r.id_num = 0x01020304;
    r.addr.family = 2;
    r.addr.port = 0x1234;
    r.addr.address = 0x0a000005; // 10.0.0.5
    r.ctl_addr.family = 2;
    r.ctl_addr.port = 0x5678;
    r.ctl_addr.address = 0x7f000001; // 127.0.0.1
    r.pid = 0xA0B0C0D0;
    SetField(r.l_name, "alice");
    SetField(r.r_name, "bob");
    SetField(r.r_tty, "pts/3");
    return r;
}

} // namespace

class TalkMessagesTest : public QObject {
    Q_OBJECT
private slots:
    void newFormRequestIsBigEndianOnTheWire();
    void newFormDecodesToHostOrder();
    void oldRequestEncoding();
    void oldRequestEncodingCutsLongFields();
    void oldRequestDecoding_data();
    void oldRequestDecoding();
    void oldResponseBothWays();
    void handOverPacket_data();
    void handOverPacket();
    void recognisingHandOver_data();
    void recognisingHandOver();
    void setFieldNeverOverruns();
};

void TalkMessagesTest::newFormRequestIsBigEndianOnTheWire() {
    const QByteArray bytes = RequestBytes(SampleRequest());
    QCOMPARE(bytes.size(), 84);
    QCOMPARE(bytes.left(24), Hex("01 03 00 00 01020304  0002 1234 0a000005 0000000000000000"));
    QCOMPARE(bytes.mid(24, 20), Hex("0002 5678 7f000001 0000000000000000 a0b0c0d0"));
    QCOMPARE(bytes.mid(44, 12), QByteArray("alice\0\0\0\0\0\0\0", 12));
    QCOMPARE(bytes.mid(56, 12), QByteArray("bob\0\0\0\0\0\0\0\0\0", 12));
    QCOMPARE(bytes.mid(68, 16), QByteArray("pts/3").leftJustified(16, '\0'));
    QCOMPARE(RequestBytes(RequestFromBytes(bytes)), bytes);
}

void TalkMessagesTest::newFormDecodesToHostOrder() {
    const CTL_MSG r = RequestFromBytes(RequestBytes(SampleRequest()));
    QCOMPARE(r.id_num, 0x01020304u);
    QCOMPARE(r.addr.family, uint16_t(2));
    QCOMPARE(r.addr.port, uint16_t(0x1234));
    QCOMPARE(HostOf(r.addr), QHostAddress(QStringLiteral("10.0.0.5")));
    QCOMPARE(r.ctl_addr.port, uint16_t(0x5678));
    QCOMPARE(HostOf(r.ctl_addr), QHostAddress(QStringLiteral("127.0.0.1")));
    QCOMPARE(r.pid, 0xA0B0C0D0u);

    const CTL_RESPONSE response =
        ResponseFromBytes(Hex("01 01 00 00 00000007 0002 0a0b c0a80001 0000000000000000"));
    QCOMPARE(response.vers, uint8_t(1));
    QCOMPARE(response.type, uint8_t(LOOK_UP));
    QCOMPARE(response.answer, uint8_t(SUCCESS));
    QCOMPARE(response.id_num, 7u);
    QCOMPARE(response.addr.family, uint16_t(2));
    QCOMPARE(response.addr.port, uint16_t(0x0a0b));
    QCOMPARE(HostOf(response.addr), QHostAddress(QStringLiteral("192.168.0.1")));
    // Too short: nothing is read.
    QCOMPARE(ResponseFromBytes(Hex("01 01 00 00")).type, uint8_t(0));
}

void TalkMessagesTest::oldRequestEncoding() {
    const QByteArray old = EncodeOldRequest(SampleRequest());
    QCOMPARE(old.size(), 76);
    // Offsets of the old form: type 0, l_name 1 to 9, r_name 10 to 18, filler 19, id_num 20, pid
    // 24, r_tty 28, addr 44, ctl_addr 60. There is no version byte, so type comes first.
    QByteArray expected(76, '\0');
    expected[0] = 3;
    expected.replace(1, 5, "alice");
    expected.replace(10, 3, "bob");
    expected.replace(20, 4, Hex("01020304"));
    expected.replace(24, 4, Hex("a0b0c0d0"));
    expected.replace(28, 5, "pts/3");
    expected.replace(44, 16, Hex("0002 1234 0a000005 0000000000000000"));
    expected.replace(60, 16, Hex("0002 5678 7f000001 0000000000000000"));
    QCOMPARE(old, expected);
}

void TalkMessagesTest::oldRequestEncodingCutsLongFields() {
    CTL_MSG r = SampleRequest();
    // Eleven characters and the terminator just fill the 12-byte field of the record, so the cut
    // to nine that is checked below happens in EncodeOldRequest and not in SetField.
    SetField(r.l_name, "abcdefghijk"); // 11 characters
    SetField(r.r_name, "ABCDEFGHIJK");
    const QByteArray old = EncodeOldRequest(r);
    QCOMPARE(old.mid(1, 9), QByteArray("abcdefghi"));
    QCOMPARE(old.mid(10, 9), QByteArray("ABCDEFGHI"));
    QCOMPARE(old.at(19), '\0'); // filler
}

void TalkMessagesTest::oldRequestDecoding_data() {
    QTest::addColumn<QByteArray>("lName");
    QTest::addColumn<QByteArray>("rName");
    QTest::addColumn<QByteArray>("tty");
    QTest::newRow("short names") << QByteArray("al") << QByteArray("bo") << QByteArray("tty1");
    // A 9-character name has no terminator in its field; the next field must not merge in.
    QTest::newRow("full names") << QByteArray("abcdefghi") << QByteArray("jklmnopqr")
                                << QByteArray("0123456789abcdef");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TalkMessagesTest::oldRequestDecoding() {
    QFETCH(QByteArray, lName);
    QFETCH(QByteArray, rName);
    QFETCH(QByteArray, tty);
    QByteArray old(76, '\0');
    old[0] = 1;
    old.replace(1, lName.size(), lName);
    old.replace(10, rName.size(), rName);
    old[19] = 'X'; // filler is ignored
    old.replace(20, 4, Hex("deadbeef"));
    old.replace(24, 4, Hex("00000042"));
    old.replace(28, tty.size(), tty);
    old.replace(44, 16, Hex("0002 0101 c0a80001 0000000000000000"));
    old.replace(60, 16, Hex("0002 0202 c0a80002 0000000000000000"));

    const CTL_MSG r = DecodeOldRequest(old);
    QCOMPARE(r.vers, uint8_t(1));
    QCOMPARE(r.type, uint8_t(1));
    QCOMPARE(r.answer, uint8_t(0));
    QCOMPARE(RequestBytes(r).at(3), '\0'); // the pad
    QCOMPARE(FieldText(r.l_name), lName);
    QCOMPARE(FieldText(r.r_name), rName);
    QCOMPARE(r.l_name[9], '\0');
    QCOMPARE(FieldText(r.r_tty), tty);
    const QByteArray bytes = RequestBytes(r);
    QCOMPARE(bytes.mid(4, 4), Hex("deadbeef")); // id_num bytes unchanged
    QCOMPARE(bytes.mid(40, 4), Hex("00000042"));
    QCOMPARE(bytes.mid(8, 16), old.mid(44, 16));
    QCOMPARE(bytes.mid(24, 16), old.mid(60, 16));
}

void TalkMessagesTest::oldResponseBothWays() {
    CTL_RESPONSE response;
    response.vers = 1;
    response.type = ANNOUNCE;
    response.answer = PERMISSION_DENIED;
    response.id_num = 0x11223344;
    response.addr.family = 2;
    response.addr.port = 0x0a0b;
    const QByteArray old = EncodeOldResponse(response);
    QCOMPARE(old, Hex("03 04 0000 11223344 0002 0a0b 00000000 0000000000000000"));

    // A daemon's reply may carry junk in the filler; the decode ignores it.
    QByteArray received = old;
    received[2] = char(0x99);
    received[3] = char(0x77);
    const CTL_RESPONSE decoded = DecodeOldResponse(received);
    QCOMPARE(decoded.vers, uint8_t(1));
    QCOMPARE(decoded.type, uint8_t(ANNOUNCE));
    QCOMPARE(decoded.answer, uint8_t(4));
    QCOMPARE(ResponseBytes(decoded).at(3), '\0'); // the pad
    // The id_num (and the address) go back out as the same bytes.
    QCOMPARE(ResponseBytes(decoded).mid(4), old.mid(4));
}

void TalkMessagesTest::handOverPacket_data() {
    QTest::addColumn<uint>("length");
    QTest::addColumn<QByteArray>("lengthBytes");
    QTest::newRow("empty command line") << 0u << Hex("00000000");
    QTest::newRow("short") << 13u << Hex("0000000d");
    QTest::newRow("large") << 0x01020304u << Hex("01020304");
}

void TalkMessagesTest::handOverPacket() {
    QFETCH(uint, length);
    QFETCH(QByteArray, lengthBytes);
    const QByteArray packet = BuildHandOverPacket(length);
    QByteArray expected(76, '\0');
    // The markers lie where an old request has the starts of its two names, at offsets 1 and 10.
    // The length follows big-endian at 20, so 13 gives 00 00 00 0d.
    expected.replace(1, 3, Hex("0a000a"));
    expected.replace(10, 3, Hex("0d000d"));
    expected.replace(20, 4, lengthBytes);
    QCOMPARE(packet, expected);
    QVERIFY(IsHandOverPacket(packet));
    QCOMPARE(HandOverLength(packet), length);
}

void TalkMessagesTest::recognisingHandOver_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("isHandOver");
    const QByteArray packet = BuildHandOverPacket(5);
    QTest::newRow("the packet") << packet << true;
    QTest::newRow("75 bytes") << packet.left(75) << false;
    QTest::newRow("77 bytes") << packet + '\0' << false;
    for (int at : {1, 2, 3, 10, 11, 12}) {
        QByteArray changed = packet;
        // Flipping one bit changes just this byte, 0a to 4a for instance, so each of the six
        // marker bytes is shown to count by itself.
        changed[at] = char(changed[at] ^ 0x40);
        QTest::addRow("marker byte %d changed", at) << changed << false;
    }
    // Has the right size of 76 bytes, so it can be told from a hand-over packet by the marker
    // bytes alone.
    QByteArray request(76, '\0');
    request[0] = LOOK_UP;
    request.replace(1, 3, "bob");
    QTest::newRow("a real request") << request << false;
}

void TalkMessagesTest::recognisingHandOver() {
    QFETCH(QByteArray, datagram);
    QFETCH(bool, isHandOver);
    QCOMPARE(IsHandOverPacket(datagram), isHandOver);
}

void TalkMessagesTest::setFieldNeverOverruns() {
    CTL_MSG r;
    // Fills the field after l_name with a known byte, so that a write past l_name's 12 bytes would
    // show in r_name[0].
    std::memset(r.r_name, 'x', sizeof r.r_name);
    SetField(r.l_name, "a-name-much-longer-than-the-field");
    QCOMPARE(FieldText(r.l_name), QByteArray("a-name-much"));
    QCOMPARE(r.l_name[11], '\0');
    QCOMPARE(r.r_name[0], 'x'); // the neighbour is untouched
    // The text ends at its embedded zero byte: "cd" is not read back although the array is five
    // bytes long.
    SetField(r.r_tty, QByteArray("ab\0cd", 5));
    QCOMPARE(FieldText(r.r_tty), QByteArray("ab"));
    // A field filled to the brim reads without running into the next one.
    std::memset(r.l_name, 'y', sizeof r.l_name);
    QCOMPARE(FieldText(r.l_name), QByteArray(12, 'y'));
}

// These tests need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TalkMessagesTest)
#include "tst_talkmessages.moc"
