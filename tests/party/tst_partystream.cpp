#include "support/recordingpane.h"
#include "talk/partystream.h"

#include <QTest>

namespace {

// Byte strings with embedded NULs and escapes: B("\xfd" "\x05" "12345").
template <size_t N> QByteArray B(const char (&bytes)[N]) {
    return QByteArray(bytes, N - 1);
}

enum PeerKind {
    ClassicTalk,          // netkit talk: 0x7F, 0x15, 0x17, no parameter block
    KestrovaPeer,         // another instance: 0xFE, 0x01, 0x02, version 3
    YTalkVersion2,        // ytalk speaking version 2 of the extension
    MultiPartyNoBlockYet, // erase 0xFE, parameter block not received
    PrintableEditing,     // a peer whose editing characters are '#', '%' and '&'
};

PartyStream::Peer PeerOf(int kind) {
    switch (kind) {
    case ClassicTalk:
        return {0x7F, 0x15, 0x17, false, 0};
    case KestrovaPeer:
        return {0xFE, 0x01, 0x02, true, 3};
    case YTalkVersion2:
        return {0xFE, 0x15, 0x17, true, 2};
    case PrintableEditing:
        return {'#', '%', '&', false, 0};
    default:
        return {0xFE, 0x15, 0x17, false, 0};
    }
}

struct Outcome {
    QByteArray text;
    int beeps = 0;
    QByteArrayList packets;
    int appends = 0;
};

Outcome Run(const QByteArrayList& chunks, const PartyStream::Peer& peer) {
    PartyStream stream;
    RecordingPane pane;
    Outcome outcome;
    stream.onBeep = [&] { ++outcome.beeps; };
    stream.onCommandPacket = [&](QByteArrayView packet) {
        outcome.packets.append(packet.toByteArray());
    };
    for (const QByteArray& chunk : chunks) {
        stream.Feed(chunk, peer, pane);
    }
    outcome.text = pane.text;
    outcome.appends = pane.appendCount;
    return outcome;
}

// A packet payload that would do a lot if it were interpreted as text.
QByteArray Payload(int length) {
    static const char noisy[] = {'\x07', '\n',   '\x7f', '\xfe', '\xfd', '\x01', '\x02',
                                 '\x15', '\x17', 'p',    '\0',   '\xff', '\r'};
    QByteArray payload;
    for (int at = 0; at < length; ++at) {
        payload.append(noisy[at % sizeof(noisy)]);
    }
    return payload;
}

} // namespace

Q_DECLARE_METATYPE(PartyStream::Peer)

class PartyStreamTest : public QObject {
    Q_OBJECT

private slots:
    void stream_data() {
        QTest::addColumn<int>("peer");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QByteArrayList>("packets");
        const QByteArrayList none;

        // Ordinary bytes, including CR, TAB, other controls and bytes of 128 and above.
        QTest::newRow("plain") << int(ClassicTalk) << QByteArrayList{"hello"} << B("hello") << 0
                               << none;
        QTest::newRow("controls and high bytes shown")
            << int(ClassicTalk) << QByteArrayList{B("a\r\tb\x01\x02\x80\xff\0")}
            << B("a\r\tb\x01\x02\xe2\x82\xac\xc3\xbf\0") << 0 << none;
        QTest::newRow("classic peer shows FD and FE") << int(ClassicTalk)
                                                      << QByteArrayList{B("\xfd\xfe"
                                                                          "x"
                                                                          "\xfd")}
                                                      << B("\xc3\xbd\xc3\xbe"
                                                           "x"
                                                           "\xc3\xbd")
                                                      << 0 << none;
        QTest::newRow("multi-party peer before its block shows FD") << int(MultiPartyNoBlockYet)
                                                                    << QByteArrayList{B("a\xfd\x03"
                                                                                        "bc")}
                                                                    << B("a\xc3\xbd\x03"
                                                                         "bc")
                                                                    << 0 << none;

        // Editing characters among printable letters, deep inside long runs.
        QTest::newRow("printable editing characters in long runs")
            << int(PrintableEditing)
            << QByteArrayList{"abcdefghijklmnopqrstuvwxyz#0123456789abcdefghij#",
                              "\nsecond line with very many letters%tail of it all and more "
                              "words&"}
            // The recording pane's word erase takes the blank before the word too.
            << B("abcdefghijklmnopqrstuvwxy0123456789abcdefghi\r\ntail of it all and more") << 0
            << none;

        // Erase.
        QTest::newRow("erase inside a run") << int(ClassicTalk)
                                            << QByteArrayList{B("abc\x7f"
                                                                "d")}
                                            << B("abd") << 0 << none;
        QTest::newRow("erase first in a chunk") << int(ClassicTalk)
                                                << QByteArrayList{"abc", B("\x7f"
                                                                           "d")}
                                                << B("abd") << 0 << none;
        QTest::newRow("erase more than the run") << int(ClassicTalk)
                                                 << QByteArrayList{"abc", B("x\x7f\x7f\x7f"
                                                                            "d")}
                                                 << B("ad") << 0 << none;
        QTest::newRow("erases and text interleaved")
            << int(ClassicTalk) << QByteArrayList{B("abc\x7f\x7fxy\x7fz")} << B("axz") << 0 << none;
        QTest::newRow("erase after a line break removes CR LF")
            << int(ClassicTalk) << QByteArrayList{B("x\n\x7f")} << B("x") << 0 << none;
        QTest::newRow("erase after a line break in the next chunk")
            << int(ClassicTalk) << QByteArrayList{"one\n", B("\x7f\x7f")} << B("on") << 0 << none;
        QTest::newRow("erase into an empty pane") << int(ClassicTalk)
                                                  << QByteArrayList{B("\x7f\x7f"
                                                                      "a")}
                                                  << B("a") << 0 << none;
        QTest::newRow("FE erases for a multi-party peer") << int(KestrovaPeer)
                                                          << QByteArrayList{B("ab\xfe"), B("\xfe"
                                                                                           "c")}
                                                          << B("c") << 0 << none;
        QTest::newRow("classic 0x7F is text for a multi-party peer")
            << int(KestrovaPeer) << QByteArrayList{B("a\x7f")} << B("a\x7f") << 0 << none;

        // Line feed.
        QTest::newRow("line feed into an empty pane")
            << int(ClassicTalk) << QByteArrayList{"\n"} << QByteArray() << 0 << none;
        QTest::newRow("line feeds first then text")
            << int(ClassicTalk) << QByteArrayList{"\n\n", "x"} << B("x") << 0 << none;
        QTest::newRow("x then line feed")
            << int(ClassicTalk) << QByteArrayList{"x\n"} << B("x\r\n") << 0 << none;
        QTest::newRow("two lines") << int(ClassicTalk) << QByteArrayList{"ab\ncd\n\n"}
                                   << B("ab\r\ncd\r\n\r\n") << 0 << none;
        QTest::newRow("CR LF from the peer")
            << int(ClassicTalk) << QByteArrayList{"a\r\n"} << B("a\r\r\n") << 0 << none;

        // Bell.
        QTest::newRow("bell") << int(ClassicTalk)
                              << QByteArrayList{B("a\x07"
                                                  "b\x07\x07")}
                              << B("ab") << 3 << none;
        QTest::newRow("bell into an empty pane")
            << int(KestrovaPeer) << QByteArrayList{B("\x07")} << QByteArray() << 1 << none;

        // Line kill and word erase.
        QTest::newRow("classic kill")
            << int(ClassicTalk) << QByteArrayList{B("one\ntwo\x15")} << B("one\r\n") << 0 << none;
        QTest::newRow("classic kill then text") << int(ClassicTalk)
                                                << QByteArrayList{"two", B("\x15"
                                                                           "three")}
                                                << B("three") << 0 << none;
        QTest::newRow("kill right after a line break")
            << int(ClassicTalk) << QByteArrayList{B("one\n\x15")} << B("one\r\n") << 0 << none;
        QTest::newRow("classic word erase")
            << int(ClassicTalk) << QByteArrayList{B("hello world\x17")} << B("hello") << 0 << none;
        QTest::newRow("word erase of a trailing space")
            << int(ClassicTalk) << QByteArrayList{B("hello \x17")} << B("hello") << 0 << none;
        QTest::newRow("word erase stops at a line break")
            << int(ClassicTalk) << QByteArrayList{"a b\n", B("cd\x17")} << B("a b\r\n") << 0
            << none;
        QTest::newRow("kestrova kill and word erase") << int(KestrovaPeer)
                                                      << QByteArrayList{B("x\nab cd\x02"
                                                                          "e\x01"
                                                                          "f")}
                                                      << B("x\r\nf") << 0 << none;
        QTest::newRow("classic 0x01 and 0x02 are text")
            << int(ClassicTalk) << QByteArrayList{B("a\x01\x02")} << B("a\x01\x02") << 0 << none;

        // Escape and command packets.
        QTest::newRow("FD FD shows one FD") << int(KestrovaPeer)
                                            << QByteArrayList{B("a\xfd\xfd"
                                                                "b")}
                                            << B("a\xc3\xbd"
                                                 "b")
                                            << 0 << none;
        QTest::newRow("FD FE and FD FF show FD")
            << int(KestrovaPeer) << QByteArrayList{B("\xfd\xfe\xfd\xff")} << B("\xc3\xbd\xc3\xbd")
            << 0 << none;
        QTest::newRow("literal FD can be erased")
            << int(KestrovaPeer) << QByteArrayList{B("ab\xfd\xfd\xfe")} << B("ab") << 0 << none;
        QTest::newRow("escape split from its second byte") << int(KestrovaPeer)
                                                           << QByteArrayList{B("a\xfd"), B("\xfd"
                                                                                           "b")}
                                                           << B("a\xc3\xbd"
                                                                "b")
                                                           << 0 << none;
        QTest::newRow("packet of five") << int(KestrovaPeer)
                                        << QByteArrayList{B("a\xfd\x05"
                                                            "12345"
                                                            "b")}
                                        << B("ab") << 0 << QByteArrayList{"12345"};
        QTest::newRow("packet of five across two chunks")
            << int(KestrovaPeer)
            << QByteArrayList{B("a\xfd\x05"
                                "12"),
                              B("345"
                                "b")}
            << B("ab") << 0 << QByteArrayList{"12345"};
        QTest::newRow("length in the next chunk") << int(KestrovaPeer)
                                                  << QByteArrayList{B("a\xfd"), B("\x05"
                                                                                  "12345"
                                                                                  "b")}
                                                  << B("ab") << 0 << QByteArrayList{"12345"};
        QTest::newRow("packet bytes are not interpreted")
            << int(KestrovaPeer) << QByteArrayList{B("x\xfd\x06\x07\n\xfe\xfd\x01\x02")} << B("x")
            << 0 << QByteArrayList{B("\x07\n\xfe\xfd\x01\x02")};
        QTest::newRow("length 0 starts nothing") << int(KestrovaPeer)
                                                 << QByteArrayList{B("a\xfd\0"
                                                                     "b")}
                                                 << B("ab") << 0 << none;
        QTest::newRow("two packets back to back") << int(KestrovaPeer)
                                                  << QByteArrayList{B("\xfd\x01"
                                                                      "A"
                                                                      "\xfd\x02"
                                                                      "BC")}
                                                  << QByteArray() << 0 << QByteArrayList{"A", "BC"};
        QTest::newRow("version 2 FD FD is a length")
            << int(YTalkVersion2) << QByteArrayList{B("a\xfd\xfd") + Payload(253) + "b"} << B("ab")
            << 0 << none;
        QTest::newRow("version 2 packet of 78")
            << int(YTalkVersion2) << QByteArrayList{B("\xfd\x4e") + Payload(78)} << QByteArray()
            << 0 << QByteArrayList{Payload(78)};
    }
    void stream() {
        QFETCH(int, peer);
        QFETCH(QByteArrayList, chunks);
        QFETCH(QByteArray, text);
        QFETCH(int, beeps);
        QFETCH(QByteArrayList, packets);
        const Outcome outcome = Run(chunks, PeerOf(peer));
        QCOMPARE(outcome.text, text);
        QCOMPARE(outcome.beeps, beeps);
        QCOMPARE(outcome.packets, packets);
    }

    // UTF-8 where the bytes are valid UTF-8, Windows-1252 where not; the erase character takes
    // the last whole character.
    void text_data() {
        QTest::addColumn<int>("peer");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QByteArrayList>("packets");
        const QByteArrayList none;
        const int classic = ClassicTalk;
        const int kestrova = KestrovaPeer;

        QTest::newRow("UTF-8 as it stands")
            << classic << QByteArrayList{B("h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")}
            << B("h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80") << 0 << none;
        QTest::newRow("two bytes split across reads")
            << classic << QByteArrayList{B("h\xc3"), B("\xa9llo")} << B("h\xc3\xa9llo") << 0
            << none;
        QTest::newRow("three bytes in three reads")
            << classic << QByteArrayList{B("\xe2"), B("\x82"), B("\xac!")} << B("\xe2\x82\xac!")
            << 0 << none;
        QTest::newRow("four bytes split after three")
            << classic << QByteArrayList{B("\xf0\x9f\x98"), B("\x80")} << B("\xf0\x9f\x98\x80") << 0
            << none;
        QTest::newRow("split by a bell")
            << classic << QByteArrayList{B("\xc3\x07\xa9")} << B("\xc3\xa9") << 1 << none;
        QTest::newRow("split by a command packet") << kestrova
                                                   << QByteArrayList{B("\xe2\x82\xfd\x01"
                                                                       "A\xac")}
                                                   << B("\xe2\x82\xac") << 0 << QByteArrayList{"A"};
        QTest::newRow("Latin-1 letter")
            << classic << QByteArrayList{B("caf\xe9!")} << B("caf\xc3\xa9!") << 0 << none;
        QTest::newRow("Windows-1252 0x80 to 0x9F")
            << classic << QByteArrayList{B("\x80\x81\x8a\x9f")}
            << B("\xe2\x82\xac\xc2\x81\xc5\xa0\xc5\xb8") << 0 << none;
        QTest::newRow("cut-off sequence, each byte a character")
            << classic << QByteArrayList{B("\xe2\x82x")} << B("\xc3\xa2\xe2\x80\x9ax") << 0 << none;
        QTest::newRow("overlong form")
            << classic << QByteArrayList{B("\xc0\xaf\xe0\x80\xaf")}
            << B("\xc3\x80\xc2\xaf\xc3\xa0\xe2\x82\xac\xc2\xaf") << 0 << none;
        QTest::newRow("surrogate") << classic << QByteArrayList{B("\xed\xa0\x80")}
                                   << B("\xc3\xad\xc2\xa0\xe2\x82\xac") << 0 << none;
        QTest::newRow("above U+10FFFF")
            << classic << QByteArrayList{B("\xf4\x90\x80\x80\xf5")}
            << B("\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac\xc3\xb5") << 0 << none;
        QTest::newRow("a lead byte before a line break")
            << classic << QByteArrayList{B("caf\xe9\n")} << B("caf\xc3\xa9\r\n") << 0 << none;
        QTest::newRow("a lead byte before a line kill")
            << classic << QByteArrayList{B("x\nab\xe9\x15")} << B("x\r\n") << 0 << none;
        QTest::newRow("a lead byte before a word erase")
            << classic << QByteArrayList{B("x\nab\xe9"), B("\x17")} << B("x\r\n") << 0 << none;

        QTest::newRow("erase after two bytes")
            << classic << QByteArrayList{B("a\xc3\xa9\x7f")} << B("a") << 0 << none;
        QTest::newRow("erase after three bytes")
            << classic << QByteArrayList{B("a\xe2\x82\xac\x7f")} << B("a") << 0 << none;
        QTest::newRow("erase after four bytes")
            << classic << QByteArrayList{B("a\xf0\x9f\x98\x80\x7f")} << B("a") << 0 << none;
        QTest::newRow("erase in the next read")
            << classic << QByteArrayList{B("a\xc3\xa9"), B("\x7f"), B("\xe2\x82\xac"), B("\x7f")}
            << B("a") << 0 << none;
        QTest::newRow("erase twice after decoded bytes")
            << classic << QByteArrayList{B("ab\xe9\xc3\xa9\x7f\x7f")} << B("ab") << 0 << none;
        QTest::newRow("erase of a held lead byte") << classic
                                                   << QByteArrayList{B("a\xe9"), B("\x7f"
                                                                                   "b")}
                                                   << B("ab") << 0 << none;
        QTest::newRow("FE erases a whole character")
            << kestrova << QByteArrayList{B("x\xe2\x82\xac\xfe"), B("\xc3\xa9\xfe")} << B("x") << 0
            << none;
    }
    void text() { stream(); }

    // The start of a character waits for the rest, and shows as it stands when the stream ends.
    void heldBytesWaitForTheRest() {
        PartyStream stream;
        RecordingPane pane;
        const PartyStream::Peer peer = PeerOf(ClassicTalk);
        stream.Feed(B("caf\xc3"), peer, pane);
        QCOMPARE(pane.text, B("caf"));
        QVERIFY(stream.HoldsBytes());
        stream.Feed(B("\xa9 ol\xe9"), peer, pane);
        QCOMPARE(pane.text, B("caf\xc3\xa9 ol"));
        QVERIFY(stream.HoldsBytes());
        stream.Finish(pane);
        QCOMPARE(pane.text, B("caf\xc3\xa9 ol\xc3\xa9"));
        QVERIFY(!stream.HoldsBytes());
        stream.Finish(pane);
        QCOMPARE(pane.appendCount, 3);
    }

    // Every length byte after the escape, for a version 2 and a version 3 peer. The payload would
    // beep, break lines and erase if it were shown.
    void lengthAfterEscape_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("length");
        for (int version : {2, 3}) {
            for (int length = 0; length <= 255; ++length) {
                QTest::addRow("version %d, length %d", version, length) << version << length;
            }
        }
    }
    void lengthAfterEscape() {
        QFETCH(int, version);
        QFETCH(int, length);
        const PartyStream::Peer peer{0xFE, 0x01, 0x02, true, uint16_t(version)};
        const bool literal = length >= 253 && version != 2;
        const QByteArray payload = literal ? QByteArray() : Payload(length);
        const QByteArray bytes = B("a\xfd") + char(length) + payload + "z";

        for (const QByteArrayList& chunks : {QByteArrayList{bytes}, Split(bytes, 1)}) {
            const Outcome outcome = Run(chunks, peer);
            QCOMPARE(outcome.beeps, 0);
            if (literal) {
                QCOMPARE(outcome.text, B("a\xc3\xbd"
                                         "z"));
                QVERIFY(outcome.packets.isEmpty());
            } else if (length == 0 || length > PartyStream::kCommandBufferSize) {
                QCOMPARE(outcome.text, B("az"));
                QVERIFY(outcome.packets.isEmpty());
            } else {
                QCOMPARE(outcome.text, B("az"));
                QCOMPARE(outcome.packets, QByteArrayList{payload});
            }
        }
    }

    // Splitting a stream into chunks anywhere changes nothing that is shown or dispatched.
    void splitAnywhere_data() {
        QTest::addColumn<int>("peer");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QByteArrayList>("packets");
        QTest::newRow("classic editing") << int(ClassicTalk)
                                         << B("ab\x7f"
                                              "c\nde f\x17g\x15hi\x07\n\x7fj")
                                         << B("ac\r\nhij") << 1 << QByteArrayList{};
        QTest::newRow("packets, literals and editing")
            << int(KestrovaPeer)
            << B("hi\xfd\x04\x07\n\xfe\xfd"
                 "a\xfd\xfd\xfe"
                 "b\xfd\0\n\xfd\x02"
                 "xy\xfe"
                 "c")
            << B("hiabc") << 0 << QByteArrayList{B("\x07\n\xfe\xfd"), "xy"};
        QTest::newRow("UTF-8 and Windows-1252") << int(ClassicTalk)
                                                << B("h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x7f!"
                                                     "caf\xe9 \xc3\x07\xa9\xe2\x82x\xc3\xa9\x7f")
                                                << B("h\xc3\xa9\xe2\x82\xac!caf\xc3\xa9 \xc3\xa9"
                                                     "\xc3\xa2\xe2\x80\x9ax")
                                                << 1 << QByteArrayList{};
        QTest::newRow("font-sized packet")
            << int(KestrovaPeer) << B("<\xfd\x48") + Payload(72) + ">" << B("<>") << 0
            << QByteArrayList{Payload(72)};
        QTest::newRow("largest packet") << int(KestrovaPeer) << B("<\xfd\xfc") + Payload(252) + ">"
                                        << B("<>") << 0 << QByteArrayList{Payload(252)};
        QTest::newRow("version 2 oversized packet skipped") << int(YTalkVersion2)
                                                            << B("<\xfd\xff") + Payload(255) +
                                                                   B(">\xfd\x01"
                                                                     "!")
                                                            << B("<>") << 0 << QByteArrayList{"!"};
    }
    void splitAnywhere() {
        QFETCH(int, peer);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QFETCH(int, beeps);
        QFETCH(QByteArrayList, packets);
        const qsizetype size = bytes.size();
        // All pairs of cut points for short streams, every single cut point for long ones.
        const bool pairs = size <= 64;
        for (qsizetype first = 0; first <= size; ++first) {
            for (qsizetype second = pairs ? first : size; second <= size; ++second) {
                const QByteArrayList chunks{bytes.first(first), bytes.sliced(first, second - first),
                                            bytes.sliced(second)};
                const Outcome outcome = Run(chunks, PeerOf(peer));
                const QByteArray where =
                    QByteArray::number(first) + "/" + QByteArray::number(second);
                QVERIFY2(outcome.text == text, where);
                QVERIFY2(outcome.beeps == beeps, where);
                QVERIFY2(outcome.packets == packets, where);
            }
        }
    }

    // A run reaches the pane as one insertion, whatever was erased inside it.
    void runInsertions_data() {
        QTest::addColumn<int>("peer");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<int>("appends");
        QTest::newRow("one run") << int(ClassicTalk) << QByteArrayList{"hello world"} << 1;
        QTest::newRow("erases inside the run") << int(ClassicTalk)
                                               << QByteArrayList{B("abc\x7f"
                                                                   "d\x7f\x7f"
                                                                   "ef")}
                                               << 1;
        QTest::newRow("run ends with the chunk")
            << int(ClassicTalk) << QByteArrayList{"ab", "cd"} << 2;
        QTest::newRow("lines travel in one run")
            << int(ClassicTalk) << QByteArrayList{"ab\ncd\n\nef\n"} << 1;
        QTest::newRow("a line feed on an empty pane starts no run")
            << int(ClassicTalk) << QByteArrayList{"\n", "ab"} << 1;
        QTest::newRow("an unfinished character before a line feed")
            << int(ClassicTalk) << QByteArrayList{B("ab\xc3\ncd")} << 1;
        QTest::newRow("literal FD joins the next run") << int(KestrovaPeer)
                                                       << QByteArrayList{B("ab\xfd\xff"
                                                                           "cd")}
                                                       << 2;
        QTest::newRow("nothing left to append")
            << int(ClassicTalk) << QByteArrayList{B("ab\x7f\x7f"), B("\x07")} << 0;
    }
    void runInsertions() {
        QFETCH(int, peer);
        QFETCH(QByteArrayList, chunks);
        QFETCH(int, appends);
        QCOMPARE(Run(chunks, PeerOf(peer)).appends, appends);
    }

    void stateCarriesBetweenChunks() {
        PartyStream stream;
        RecordingPane pane;
        const PartyStream::Peer peer = PeerOf(KestrovaPeer);
        QCOMPARE(stream.commandCount(), 0);
        QCOMPARE(stream.commandRemaining(), 0);
        QVERIFY(!stream.escapePending());
        stream.Feed(B("a\xfd"), peer, pane);
        QVERIFY(stream.escapePending());
        stream.Feed(B("\x05"
                      "12"),
                    peer, pane);
        QVERIFY(!stream.escapePending());
        QCOMPARE(stream.commandCount(), 2);
        QCOMPARE(stream.commandRemaining(), 3);
        stream.Feed(B("345"), peer, pane);
        QCOMPARE(stream.commandRemaining(), 0);
        QCOMPARE(pane.text, B("a"));
    }

    void severalMegabytesInOneFeed() {
        // Per unit: "hello wor", two erases, "ld", a bell, a line break and a 3-byte packet.
        const QByteArray unit = B("hello wor\xfe\xfe"
                                  "ld\x07\n\xfd\x03"
                                  "abc");
        const int units = 8 * 1024 * 1024 / unit.size();
        const QByteArray bytes = unit.repeated(units);

        PartyStream stream;
        RecordingPane pane;
        int beeps = 0;
        int packets = 0;
        bool packetsRight = true;
        stream.onBeep = [&] { ++beeps; };
        stream.onCommandPacket = [&](QByteArrayView packet) {
            ++packets;
            packetsRight = packetsRight && packet == "abc";
        };
        stream.Feed(bytes, PeerOf(KestrovaPeer), pane);
        QCOMPARE(pane.text, B("hello wld\r\n").repeated(units));
        QCOMPARE(beeps, units);
        QCOMPARE(packets, units);
        QVERIFY(packetsRight);
        QCOMPARE(pane.appendCount, 2 * units);
    }

    void megabytesOfTextAreOneRun() {
        const QByteArray bytes(6 * 1024 * 1024, 'x');
        PartyStream stream;
        RecordingPane pane;
        stream.Feed(bytes, PeerOf(ClassicTalk), pane);
        QCOMPARE(pane.appendCount, 1);
        QCOMPARE(pane.text.size(), bytes.size());
    }

    void takeEditingCharacters() {
        PartyStream::Peer peer;
        int received = 0;
        QCOMPARE(PartyStream::TakeEditingCharacters(QByteArrayView(), received, peer), 0);
        QCOMPARE(PartyStream::TakeEditingCharacters(B("\x7f"), received, peer), 1);
        QCOMPARE(received, 1);
        const QByteArray rest = B("\x15\x17"
                                  "hello");
        QCOMPARE(PartyStream::TakeEditingCharacters(rest, received, peer), 2);
        QCOMPARE(received, 3);
        QCOMPARE(peer.erase, uint8_t(0x7F));
        QCOMPARE(peer.kill, uint8_t(0x15));
        QCOMPARE(peer.wordErase, uint8_t(0x17));
        QCOMPARE(PartyStream::TakeEditingCharacters(B("more"), received, peer), 0);
    }

private:
    static QByteArrayList Split(const QByteArray& bytes, int size) {
        QByteArrayList chunks;
        for (qsizetype at = 0; at < bytes.size(); at += size) {
            chunks.append(bytes.mid(at, size));
        }
        return chunks;
    }
};

QTEST_APPLESS_MAIN(PartyStreamTest)
#include "tst_partystream.moc"
