// A 50 MB paste into the local editor while the only party never reads: the paste is held
// about twice (the bytes sent, the pane's text), the daemon keeps answering, and when the
// party finally reads, every byte arrives in order.
#include "conversationfixture.h"

#include "conversation/inputedit.h"
#include "support/enginerig.h"
#include "support/udpprobe.h"
#include "talk/talkmessages.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

namespace {

constexpr qsizetype kPasteBytes = 50 * 1000 * 1000;

long StatusKilobytes(const char* field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Lines of text with a letter outside ASCII in each, 50 MB as UTF-8.
QString PasteText() {
    const QString line = QString::fromUtf8("line of a long paste, caf\u00e9 no. ");
    QString text;
    text.reserve(kPasteBytes);
    for (int n = 0; text.size() < kPasteBytes - 64; ++n)
        text += line + QString::number(n) + '\n';
    return text;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed memory in quarantine (256 MB by default), and it counts as resident.
constexpr long kAllocatorSlackKb = 300 * 1024;
#else
constexpr long kAllocatorSlackKb = 0;
#endif

} // namespace

class LargePasteTest : public QObject {
    Q_OBJECT
private slots:
    void pasteToAPartyThatNeverReads();
};

void LargePasteTest::pasteToAPartyThatNeverReads() {
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    EngineRig daemon("127.0.0.1", ports.newForm, ports.oldForm, "alice");
    QVERIFY(daemon.Start());
    ConversationFixture fixture;
    CPartyView* local = fixture.MakeLocalPane();
    QVERIFY(local);
    CParty& party = fixture.AddParty(true);
    TestPeer& peer = fixture.Peer(0);
    // From now on the peer reads nothing: its kernel buffer fills, then ours.
    peer.socket->setReadBufferSize(1);

    QString text = PasteText();
    const QByteArray expected = text.toUtf8();
    QGuiApplication::clipboard()->setText(text);
    text.clear();
    QTest::qWait(10);
    // Peak resident size from here on.
    QFile clearRefs("/proc/self/clear_refs");
    QVERIFY(clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1);
    clearRefs.close();
    const long before = StatusKilobytes("VmRSS:");

    local->Text()->Paste();
    const long peak = StatusKilobytes("VmHWM:") - before;
    qInfo("peak RSS %ld kB above the clipboard's text, for a paste of %lld kB", peak,
          qlonglong(expected.size() / 1024));
    // About twice: the bytes sent and the pane's text (with its line index).
    QVERIFY2(peak < 5 * expected.size() / 2 / 1024 + kAllocatorSlackKb,
             qPrintable(QString::number(peak) + " kB"));
    // Shown as sent (the pane gives line breaks as CR LF).
    QCOMPARE(local->Text()->TextBytes().size(), expected.size() + expected.count('\n'));
    // Waiting here, not in the socket nor the kernel.
    CPartySocket* connection = party.PartySocket();
    QVERIFY2(connection->UnsentBytes() > kPasteBytes / 2,
             qPrintable(QString::number(connection->UnsentBytes())));

    // The daemon answers meanwhile.
    UdpProbe probe;
    probe.Send(WireRequest(LOOK_UP, "bob", "alice", probe.Address(), probe.Port()),
               daemon.Address(), ports.newForm);
    const std::optional<UdpProbe::Datagram> answer = probe.Receive(10000);
    QVERIFY(answer);
    QCOMPARE(answer->data.size(), qsizetype(kCtlResponseSize));

    // The party reads at last: every byte, in order.
    peer.socket->setReadBufferSize(0);
    QVERIFY(QTest::qWaitFor([&] { return peer.Typed().size() >= expected.size(); }, 120000));
    QCOMPARE(peer.Typed().size(), expected.size());
    QVERIFY(peer.Typed() == expected);
    QCOMPARE(connection->UnsentBytes(), qint64(0));
    QGuiApplication::clipboard()->clear();
}

QTEST_MAIN(LargePasteTest)
#include "tst_largepaste.moc"
