// A party connection fed by a raw TCP peer: the editing characters, the parameter block, the
// text rules over a real socket, and input that must not hurt.

#include "support/enginerig.h"
#include "support/recordingpane.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/peerparams.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace {

// The stored request of a party on this host's daemon.
CTL_MSG PeerRequest() {
    CTL_MSG request;
    SetField(request.l_name, "peer");
    request.ctl_addr = WireSockAddr(QHostAddress::LocalHost, 518);
    return request;
}

// Records the longest run the pane was handed at once.
class MeasuringPane final : public RecordingPane {
public:
    // Measures the run first and then hands it on unchanged, so the text and the counters are
    // still recorded by the base class.
    void AppendRun(QByteArrayView run) override {
        longestRun = std::max(longestRun, run.size());
        RecordingPane::AppendRun(run);
    }
    // Has the type that size() returns, because std::max needs two arguments of one type. It is 0
    // until a run arrives.
    qsizetype longestRun = 0;
};

// Builds a peer's parameter block by hand, zero except for the bytes set here. Both 16-bit numbers
// go out in network order: Block(3, 123) puts 00 03 at offset 4 and 00 7B at offset 6.
// parameterBlock() reads these fields back through the engine, so the offsets must match its
// layout.
QByteArray Block(uint16_t version, uint16_t marker) {
    QByteArray block(kPeerParamsSize, '\0');
    block[0] = 25;
    block[1] = 80;
    qToBigEndian(version, block.data() + 4);
    qToBigEndian(marker, block.data() + 6);
    block[16] = 0x12; // the peer's identity, kept as received
    block[19] = 0x34;
    return block;
}

// The peer's erase, line kill and word erase characters, in that order. A peer that opens with
// these gets no parameter block, and from then on these three bytes edit its text.
const QByteArray kClassic("\x7f\x15\x17", 3);
// Opening with these three bytes makes the engine send its parameter block and wait for the
// peer's. Our own side opens with the same three, which Connect() checks.
const QByteArray kMultiParty("\xFE\x01\x02", 3);

} // namespace

class StreamTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void textRules_data();
    void textRules();
    void parameterBlock_data();
    void parameterBlock();
    void commandPacketsOfEveryLength_data();
    void commandPacketsOfEveryLength();
    void commandPacketAcrossReceives();
    void badInput_data();
    void badInput();
    void severalMegabytesAtOnceLeaveOtherConversationsAlone();
    void disconnectInTheMiddleOfAPacket();
    void connectionRefused();
    void hangUpClosesTheConnection();
    void anEndedConnectionIsFreedByThePartyLater_data();
    void anEndedConnectionIsFreedByThePartyLater();
    void editingCharactersAnswerThePeer_data();
    void editingCharactersAnswerThePeer();

private:
    // The party owns the pane and the server owns the peer socket, so both raw pointers are
    // borrowed. A null peer means the connection was not set up, and tests check for that before
    // they go on.
    struct Link {
        std::unique_ptr<CParty> party;
        MeasuringPane* pane = nullptr;
        QTcpSocket* peer = nullptr;
    };
    // A party connected to a raw peer; the peer has read our three editing characters.
    Link Connect();
    // Waits until the peer has read exactly this many bytes more from us.
    QByteArray ReadFromUs(QTcpSocket* peer, qint64 count);

    std::unique_ptr<EngineRig> rig;
    std::unique_ptr<QTcpServer> server;
};

void StreamTest::init() {
    rig = std::make_unique<EngineRig>("127.0.0.1", 1, 2, "alice"); // daemons not needed
    server = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose a free port, which Connect() reads back with serverPort().
    QVERIFY(server->listen(QHostAddress::LocalHost, 0));
}

// A test's Link is a local and already destroyed when this runs, even after a failed check. The
// party's socket is therefore gone before the engine it was given.
void StreamTest::cleanup() {
    rig.reset();
    server.reset();
}

StreamTest::Link StreamTest::Connect() {
    Link link;
    link.party = std::make_unique<CParty>(PeerRequest());
    auto pane = std::make_unique<MeasuringPane>();
    link.pane = pane.get();
    link.party->SetPane(std::move(pane));
    link.party->SetPartySocket(std::make_unique<CPartySocket>(*rig->engine, *link.party));
    link.party->PartySocket()->Connect(QHostAddress::LocalHost, server->serverPort());
    if (!server->waitForNewConnection(10000))
        return link;
    link.peer = server->nextPendingConnection();
    if (!QTest::qWaitFor([&] { return link.party->Connected(); }, 10000)) {
        link.peer = nullptr;
        return link;
    }
    if (ReadFromUs(link.peer, 3) != kMultiParty)
        link.peer = nullptr;
    return link;
}

// Gives up after 1000 rounds of 10 ms, about ten seconds, and returns what it has. A short result
// then fails the caller's comparison.
QByteArray StreamTest::ReadFromUs(QTcpSocket* peer, qint64 count) {
    QByteArray got;
    for (int i = 0; i < 1000 && got.size() < count; ++i) {
        if (peer->bytesAvailable() == 0)
            QTest::qWait(10);
        // Asks for no more than is missing: with 2 of 3 bytes in hand it reads 1. Bytes beyond the
        // count stay in the socket for the next call.
        got += peer->read(count - got.size());
    }
    return got;
}

// Entry i of "shown" is the whole text after chunk i, not what that chunk added, so both lists
// must be equally long. The beeps are counted over the entire row.
void StreamTest::textRules_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("shown"); // the pane's text after each chunk
    QTest::addColumn<int>("beeps");
    // The literal is in two parts because a hex escape takes in all hex digits that follow, and
    // "\x7fd" would be one escape. The bell row is split for the same reason.
    QTest::newRow("erase inside a chunk") << QByteArrayList{"abc\x7f"
                                                            "d"}
                                          << QByteArrayList{"abd"} << 0;
    QTest::newRow("erase first in a chunk")
        << QByteArrayList{"abc", "\x7fX"} << QByteArrayList{"abc", "abX"} << 0;
    // The line break is stored as two bytes but counts as one character, so one erase removes
    // both.
    QTest::newRow("erase after a line break")
        << QByteArrayList{"x\n", "\x7f"} << QByteArrayList{"x\r\n", "x"} << 0;
    QTest::newRow("line feed into an empty pane")
        << QByteArrayList{"\n", "x\n"} << QByteArrayList{"", "x\r\n"} << 0;
    QTest::newRow("line kill") << QByteArrayList{"one\ntwo\x15"} << QByteArrayList{"one\r\n"} << 0;
    // The blank before the word goes as well: "one two" becomes "one", not "one" and a space.
    QTest::newRow("word erase") << QByteArrayList{"one two\x17"} << QByteArrayList{"one"} << 0;
    QTest::newRow("bell") << QByteArrayList{"a\x07"
                                            "b"}
                          << QByteArrayList{"ab"} << 1;
    QTest::newRow("0xFD and 0xFE are characters here")
        << QByteArrayList{"\xFD\xFE"} << QByteArrayList{"\xC3\xBD\xC3\xBE"} << 0;
    // 0xC3 opens a two-byte sequence, so it is held back and the pane shows "h" until 0xA9
    // completes it.
    QTest::newRow("a character split across two sends")
        << QByteArrayList{"h\xC3", "\xA9"} << QByteArrayList{"h", "h\xC3\xA9"} << 0;
    QTest::newRow("one erase after a two-byte and a three-byte character")
        << QByteArrayList{"a\xC3\xA9\xE2\x82\xAC", "\x7f", "\x7f"}
        << QByteArrayList{"a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9", "a"} << 0;
    // What may start a UTF-8 sequence is, from an 8-bit peer, its last letter.
    QTest::newRow("an 8-bit letter at the end shows after a moment")
        << QByteArrayList{"caf\xE9"} << QByteArrayList{"caf\xC3\xA9"} << 0;
    // 0x01 and 0x02 are in the greeting we send, but this peer announced other characters, and
    // what it announced decides.
    QTest::newRow("our own editing characters are text from this peer")
        << QByteArrayList{"a\x01\x02"} << QByteArrayList{"a\x01\x02"} << 0;
}

void StreamTest::textRules() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, shown);
    QFETCH(int, beeps);
    Link link = Connect();
    QVERIFY(link.peer);
    link.peer->write(kClassic);
    QTRY_COMPARE_WITH_TIMEOUT(link.party->PartySocket()->CurrentState(), CPartySocket::State::Text,
                              10000);
    QCOMPARE(link.pane->header, QStringLiteral("Talking to peer@127.0.0.1"));
    // A classic peer gets no parameter block: the next thing we send is the first it reads.
    QCOMPARE(link.party->PartySocket()->Send("#"), qint64(1));
    QCOMPARE(ReadFromUs(link.peer, 1), QByteArray("#"));
    for (int i = 0; i < chunks.size(); ++i) {
        const int operations = link.pane->appendCount + link.pane->eraseCount +
                               link.pane->killCount + link.pane->wordEraseCount;
        link.peer->write(chunks[i]);
        QTRY_VERIFY_WITH_TIMEOUT(link.pane->text == shown[i] &&
                                     (link.pane->appendCount + link.pane->eraseCount +
                                              link.pane->killCount + link.pane->wordEraseCount >
                                          operations ||
                                      rig->ui.beeps > 0 || shown[i].isEmpty()),
                                 10000);
    }
    // Once a last character has arrived, everything before it has been applied.
    link.peer->write("#");
    QTRY_COMPARE_WITH_TIMEOUT(link.pane->text, shown.back() + "#", 10000);
    QCOMPARE(rig->ui.beeps, beeps);
}

void StreamTest::parameterBlock_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QString>("header");
    // The header depends on both numbers. Version 3 with marker 123 gives the first form, while 2
    // with 0 and 3 with 7 both give the other.
    QTest::newRow("another instance") << 3 << 123 << QStringLiteral("Kestrova with peer@127.0.0.1");
    QTest::newRow("ytalk, version 2") << 2 << 0 << QStringLiteral("Y-Talking to peer@127.0.0.1");
    QTest::newRow("version 3 without our marker")
        << 3 << 7 << QStringLiteral("Y-Talking to peer@127.0.0.1");
}

void StreamTest::parameterBlock() {
    QFETCH(int, version);
    QFETCH(int, marker);
    QFETCH(QString, header);
    Link link = Connect();
    QVERIFY(link.peer);
    link.peer->write(kMultiParty);
    // Our block comes right after the peer's third editing character.
    QCOMPARE(ReadFromUs(link.peer, kPeerParamsSize), LocalPeerParamsBytes());
    QCOMPARE(link.party->PartySocket()->CurrentState(), CPartySocket::State::AwaitingParameters);

    // A block that arrives in pieces is still one block: none of it is shown as text (the
    // final text below holds only what followed it).
    const QByteArray block = Block(uint16_t(version), uint16_t(marker));
    link.peer->write(block.left(40));
    link.peer->flush();
    link.peer->write(block.mid(40) + "hi\xFD\xFD!");
    QTRY_COMPARE_WITH_TIMEOUT(link.pane->header, header, 10000);
    QVERIFY(link.party->PeerParams());
    QCOMPARE(int(link.party->PeerParams()->version), version);
    QCOMPARE(int(link.party->PeerParams()->marker), marker);
    QCOMPARE(int(link.party->PeerParams()->identity[0]), 0x12);
    QCOMPARE(int(link.party->PeerParams()->identity[3]), 0x34);
    // An escaped 0xFD shows one 0xFD, except from version 2 where 0xFD starts a packet.
    const QByteArray expected = version == 2 ? QByteArray("hi") : QByteArray("hi\xC3\xBD!");
    QTRY_COMPARE_WITH_TIMEOUT(link.pane->text, expected, 10000);
}

void StreamTest::commandPacketsOfEveryLength_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("version 3") << 3;
    QTest::newRow("version 2") << 2;
}

void StreamTest::commandPacketsOfEveryLength() {
    QFETCH(int, version);
    Link link = Connect();
    QVERIFY(link.peer);
    link.peer->write(kMultiParty + Block(uint16_t(version), 123));
    QCOMPARE(ReadFromUs(link.peer, kPeerParamsSize).size(), kPeerParamsSize);

    // Every length byte after the escape: 0 starts nothing; from version 3, 253 and above are
    // the escaped 0xFD itself; everything else announces that many bytes of packet.
    QByteArray stream;
    QByteArray expected;
    for (int length = 0; length < 256; ++length) {
        stream += '\xFD';
        stream += char(length);
        if (length >= 253 && version != 2) {
            expected += "\xC3\xBD"; // the Windows-1252 character
            continue;
        }
        for (int i = 0; i < length; ++i)
            stream += char((length + i) & 0xFF); // every byte value, 0x07 and 0x0A included
    }
    stream += "END";
    expected += "END";
    link.peer->write(stream);
    QTRY_VERIFY_WITH_TIMEOUT(link.pane->text.endsWith("END"), 10000);
    QCOMPARE(link.pane->text, expected);
    QCOMPARE(rig->ui.beeps, 0);
    QCOMPARE(link.pane->eraseCount + link.pane->killCount + link.pane->wordEraseCount, 0);
    QVERIFY(link.party->Connected());
}

void StreamTest::commandPacketAcrossReceives() {
    Link link = Connect();
    QVERIFY(link.peer);
    link.peer->write(kMultiParty + Block(3, 123) +
                     "a\xFD\x05"
                     "xy");
    QTRY_COMPARE_WITH_TIMEOUT(link.pane->text, QByteArray("a"), 10000);
    // Lets the two bytes after the length be handled first. The packet still lacks 3 of its 5
    // bytes, and that remainder has to last until the next receive: "zzz" completes it and "b" is
    // text.
    QTest::qWait(50);
    link.peer->write("zzzb");
    QTRY_COMPARE_WITH_TIMEOUT(link.pane->text, QByteArray("ab"), 10000);
}

void StreamTest::badInput_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<CPartySocket::State>("state");
    QTest::addColumn<int>("characters");
    QTest::newRow("nothing at all")
        << QByteArray() << CPartySocket::State::ExchangingEditingCharacters << 0;
    QTest::newRow("two editing characters")
        << QByteArray("\x7f\x15") << CPartySocket::State::ExchangingEditingCharacters << 2;
    QTest::newRow("never its parameter block")
        << kMultiParty + QByteArray(63, 'x') << CPartySocket::State::AwaitingParameters << 3;
}

void StreamTest::badInput() {
    QFETCH(QByteArray, sent);
    QFETCH(CPartySocket::State, state);
    QFETCH(int, characters);
    Link link = Connect();
    QVERIFY(link.peer);
    QCOMPARE(link.pane->header, QStringLiteral("Talking to peer@127.0.0.1"));
    QVERIFY(link.pane->disconnectEnabled);
    link.peer->write(sent);
    QTRY_COMPARE_WITH_TIMEOUT(link.party->PartySocket()->EditingCharactersReceived(), characters,
                              10000);
    QCOMPARE(link.party->PartySocket()->CurrentState(), state);

    // The peer goes away: the party stays, not connected, without a socket. The close comes
    // after everything sent before it, none of which was shown or taken as a block.
    link.peer->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(link.pane->header,
                              QStringLiteral("Session with peer@127.0.0.1 ended."), 10000);
    QVERIFY(link.pane->text.isEmpty());
    QVERIFY(!link.party->PeerParams());
    QVERIFY(!link.party->Connected());
    QCOMPARE(link.party->PartySocket(), nullptr);
    QVERIFY(!link.pane->disconnectEnabled);
}

void StreamTest::severalMegabytesAtOnceLeaveOtherConversationsAlone() {
    Link flooded = Connect();
    Link quiet = Connect();
    QVERIFY(flooded.peer && quiet.peer);
    flooded.peer->write(kClassic);
    quiet.peer->write(kClassic);

    QByteArray flood(6 * 1024 * 1024, '\0');
    // Lowercase letters pass through the text rules unchanged, so the pane must end up equal to
    // the flood byte for byte.
    for (qsizetype i = 0; i < flood.size(); ++i)
        flood[i] = char('a' + i % 26);
    flooded.peer->write(flood);
    quiet.peer->write("hello");
    QTRY_COMPARE_WITH_TIMEOUT(quiet.pane->text, QByteArray("hello"), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(flooded.pane->text.size(), flood.size(), 120000);
    QVERIFY(flooded.pane->text == flood);
    // Read and shown a chunk at a time.
    QVERIFY(flooded.pane->longestRun <= CPartySocket::kReceiveChunk);
    // Follows from the bound on the run length: pieces no longer than one chunk need at least this
    // many calls.
    QVERIFY(flooded.pane->appendCount >= flood.size() / CPartySocket::kReceiveChunk);
    quiet.peer->write(" again");
    QTRY_COMPARE_WITH_TIMEOUT(quiet.pane->text, QByteArray("hello again"), 10000);
}

void StreamTest::disconnectInTheMiddleOfAPacket() {
    Link link = Connect();
    QVERIFY(link.peer);
    link.peer->write(kMultiParty + Block(3, 123) + "ok\xFD" + char(50) + QByteArray(10, 'p'));
    QTRY_COMPARE_WITH_TIMEOUT(link.pane->text, QByteArray("ok"), 10000);
    link.peer->abort();
    QTRY_COMPARE_WITH_TIMEOUT(link.pane->header,
                              QStringLiteral("Session with peer@127.0.0.1 ended."), 10000);
    QCOMPARE(link.pane->text, QByteArray("ok"));
    QCOMPARE(link.party->PartySocket(), nullptr);
}

void StreamTest::connectionRefused() {
    const quint16 closed = server->serverPort();
    server->close();
    CParty party(PeerRequest());
    auto pane = std::make_unique<RecordingPane>();
    RecordingPane* shown = pane.get();
    party.SetPane(std::move(pane));
    party.SetPartySocket(std::make_unique<CPartySocket>(*rig->engine, party));
    QCOMPARE(party.PartySocket()->Send("x"), qint64(-1)); // nothing goes before the connection
    party.PartySocket()->Connect(QHostAddress::LocalHost, closed);
    QTRY_COMPARE_WITH_TIMEOUT(
        shown->header, QStringLiteral("Failed to connect with peer@127.0.0.1 (error #10061)"),
        10000);
    QCOMPARE(party.PartySocket(), nullptr);
    QVERIFY(!party.Connected());
}

void StreamTest::hangUpClosesTheConnection() {
    Link link = Connect();
    QVERIFY(link.peer);
    QSignalSpy gone(link.peer, &QTcpSocket::disconnected);
    link.party->PartySocket()->Send("bye\n");
    link.party->PartySocket()->OnClose(0); // the pane's disconnect button
    QCOMPARE(link.pane->header, QStringLiteral("Session with peer@127.0.0.1 ended."));
    QVERIFY(!link.party->Connected());
    QCOMPARE(link.party->PartySocket(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(
        gone.count() > 0 || link.peer->state() != QAbstractSocket::ConnectedState, 10000);
    // What was typed last still arrived.
    QCOMPARE(link.peer->readAll(), QByteArray("bye\n"));
}

void StreamTest::anEndedConnectionIsFreedByThePartyLater_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("header");
    QTest::newRow("the peer closes") << "peer closes"
                                     << "Session with peer@127.0.0.1 ended.";
    QTest::newRow("the user hangs up") << "hang up"
                                       << "Session with peer@127.0.0.1 ended.";
    QTest::newRow("the connection is refused")
        << "refused"
        << "Failed to connect with peer@127.0.0.1 (error #10061)";
    // An address of the documentation range is never this host's.
    QTest::newRow("the listener cannot listen")
        << "no listener"
        << "Failed to connect with peer@127.0.0.1 (error #10049)";
}

void StreamTest::anEndedConnectionIsFreedByThePartyLater() {
    QFETCH(QString, end);
    QFETCH(QString, header);
    std::unique_ptr<EngineRig> elsewhere;
    Link link;
    if (end == "peer closes" || end == "hang up") {
        link = Connect();
        QVERIFY(link.peer);
    } else {
        link.party = std::make_unique<CParty>(PeerRequest());
        auto pane = std::make_unique<MeasuringPane>();
        link.pane = pane.get();
        link.party->SetPane(std::move(pane));
        if (end == "no listener")
            elsewhere = std::make_unique<EngineRig>("192.0.2.1", 1, 2, "alice");
        CTalkEngine& engine = elsewhere ? *elsewhere->engine : *rig->engine;
        link.party->SetPartySocket(std::make_unique<CPartySocket>(engine, *link.party));
    }
    CParty& party = *link.party;
    const QPointer<CPartySocket> connection(party.PartySocket());
    const QObject* engine = &connection->Engine();
    // When the connection tells of its end, the party has let go of it and the engine holds it
    // until the event loop frees it.
    int finished = 0;
    bool letGo = false;
    bool heldByEngine = false;
    connect(connection, &CPartySocket::finished, this, [&] {
        ++finished;
        letGo = !party.PartySocket();
        heldByEngine = connection && connection->parent() == engine;
    });

    if (end == "peer closes") {
        link.peer->disconnectFromHost();
    } else if (end == "hang up") {
        party.PartySocket()->OnClose(0);
        QCOMPARE(finished, 1);
        QVERIFY(connection); // not freed inside the call that ended it
    } else if (end == "refused") {
        const quint16 closed = server->serverPort();
        server->close();
        party.PartySocket()->Connect(QHostAddress::LocalHost, closed);
    } else {
        QVERIFY(!party.PartySocket()->Listen());
        QCOMPARE(finished, 1);
        QVERIFY(connection);
        QVERIFY(!party.InviteOpen());
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 10000);
    QVERIFY(letGo);
    QVERIFY(heldByEngine);
    QCOMPARE(link.pane->header, header);
    QTRY_VERIFY_WITH_TIMEOUT(!connection, 10000);
    QCOMPARE(finished, 1);
    QVERIFY(!party.PartySocket());
    QVERIFY(!party.Connected());
}

QTEST_GUILESS_MAIN(StreamTest)
void StreamTest::editingCharactersAnswerThePeer_data() {
    QTest::addColumn<bool>("accepting");      // the peer connects to our listening socket
    QTest::addColumn<QByteArray>("first");    // what the peer sends as soon as it is connected
    QTest::addColumn<QByteArray>("later");    // what it sends once it has read our characters
    QTest::addColumn<QByteArray>("expected"); // what it reads from us, all of it in order

    // What the user sends while the peer's kind is unknown: "a", Enter, Backspace, "b".
    const QByteArray ytalk = Block(3, 0);
    const QByteArray kestrova = LocalPeerParamsBytes();
    const QByteArray ours = kestrova;
    for (const bool accepting : {false, true}) {
        const char* side = accepting ? "accepting: " : "connecting: ";
        QTest::newRow(QByteArray(side) + "classic peer") << accepting << kClassic << QByteArray()
                                                         << QByteArray("\x7f\x01\x02"
                                                                       "a\n\x7f"
                                                                       "b");
        QTest::newRow(QByteArray(side) + "ytalk")
            << accepting << kMultiParty + ytalk << QByteArray()
            << kMultiParty + ours +
                   "a\r\n\xFE"
                   "b";
        QTest::newRow(QByteArray(side) + "ytalk, its block after ours")
            << accepting << kMultiParty << ytalk
            << kMultiParty + ours +
                   "a\r\n\xFE"
                   "b";
        QTest::newRow(QByteArray(side) + "another instance")
            << accepting << kMultiParty + kestrova << QByteArray()
            << kMultiParty + ours +
                   "a\n\xFE"
                   "b";
        // The wait runs out: 0xFE as ever, and the text goes.
        QTest::newRow(QByteArray(side) + "silent peer") << accepting << QByteArray() << QByteArray()
                                                        << kMultiParty + "a\n\xFE"
                                                                         "b";
        QTest::newRow(QByteArray(side) + "classic peer that waits for us")
            << accepting << QByteArray() << kClassic
            << kMultiParty + "a\n\xFE"
                             "b";
        // Silent beyond the wait, a peer is taken as it comes until it speaks.
        QTest::newRow(QByteArray(side) + "ytalk that waits for us")
            << accepting << QByteArray() << kMultiParty + ytalk
            << kMultiParty +
                   "a\n\xFE"
                   "b" +
                   ours;
    }
}

void StreamTest::editingCharactersAnswerThePeer() {
    QFETCH(bool, accepting);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, later);
    QFETCH(QByteArray, expected);

    CParty party(PeerRequest());
    party.SetPane(std::make_unique<RecordingPane>());
    party.SetPartySocket(std::make_unique<CPartySocket>(*rig->engine, party));
    std::unique_ptr<QTcpSocket> peer;
    if (accepting) {
        QVERIFY(party.PartySocket()->Listen());
        peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress::LocalHost, party.PartySocket()->ListenPort());
        QVERIFY(peer->waitForConnected(10000));
    } else {
        party.PartySocket()->Connect(QHostAddress::LocalHost, server->serverPort());
        QVERIFY(server->waitForNewConnection(10000));
        peer.reset(server->nextPendingConnection());
        peer->setParent(nullptr);
    }
    peer->write(first);
    peer->flush();
    QTRY_VERIFY_WITH_TIMEOUT(party.Connected(), 10000);
    // Usable at once: what the user sends now is held, none of it lost, until it can go in
    // the peer's form.
    CPartySocket* socket = party.PartySocket();
    QCOMPARE(socket->Send("a\n"), qint64(2));
    QCOMPARE(socket->SendErase(), qint64(1));
    QCOMPARE(socket->Send("b"), qint64(1));

    QByteArray got;
    if (!later.isEmpty()) {
        got = ReadFromUs(peer.get(), 3);
        peer->write(later);
    }
    const QByteArray rest = ReadFromUs(peer.get(), expected.size() - got.size());
    got += rest;
    QCOMPARE(got, expected);
    QCOMPARE(int(socket->AnnouncedErase()), int(uint8_t(expected[0])));
    // Nothing more comes.
    QTest::qWait(50);
    QCOMPARE(peer->readAll(), QByteArray());
}

#include "tst_stream.moc"
