// A peer's bells over a real socket: they sound, never show as text, and a flood of them rings
// at most once per conversation in any 250 ms.

#include "support/enginerig.h"
#include "support/recordingpane.h"
#include "talk/belllimiter.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {
const QByteArray kClassic("\x7f\x15\x17", 3);
}

class BellsTest : public QObject {
    Q_OBJECT
private slots:
    void limiter_data();
    void limiter();
    void floodRingsOncePerConversationAndQuarterSecond_data();
    void floodRingsOncePerConversationAndQuarterSecond();
};

void BellsTest::limiter_data() {
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<bool>>("sounds");
    QTest::newRow("the first bell sounds, even at time 0") << QList<qint64>{0} << QList<bool>{true};
    QTest::newRow("a quarter second apart")
        << QList<qint64>{1000, 1250, 1500} << QList<bool>{true, true, true};
    QTest::newRow("within a quarter second of the last that sounded")
        << QList<qint64>{1000, 1001, 1249, 1250, 1400, 1499, 1500}
        << QList<bool>{true, false, false, true, false, false, true};
}

void BellsTest::limiter() {
    QFETCH(QList<qint64>, times);
    QFETCH(QList<bool>, sounds);
    BellLimiter limiter;
    for (int i = 0; i < times.size(); ++i)
        QCOMPARE(limiter.Allow(times[i]), sounds[i]);
}

void BellsTest::floodRingsOncePerConversationAndQuarterSecond_data() {
    QTest::addColumn<QList<int>>("conversations"); // the number of flooding peers in each
    QTest::newRow("one peer") << QList<int>{1};
    QTest::newRow("two peers in one conversation") << QList<int>{2};
    QTest::newRow("two conversations") << QList<int>{1, 1};
}

void BellsTest::floodRingsOncePerConversationAndQuarterSecond() {
    QFETCH(QList<int>, conversations);
    EngineRig rig("127.0.0.1", 1, 2, "alice"); // no daemon needed
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> peers;
    QList<RecordingPane*> panes;
    for (int members : conversations) {
        auto session = std::make_unique<CSession>();
        for (int i = 0; i < members; ++i) {
            CTL_MSG request;
            SetField(request.l_name, "peer");
            request.ctl_addr = WireSockAddr(QHostAddress::LocalHost, 518);
            auto party = std::make_unique<CParty>(request);
            auto pane = std::make_unique<RecordingPane>();
            panes.append(pane.get());
            party->SetPane(std::move(pane));
            party->SetPartySocket(std::make_unique<CPartySocket>(*rig.engine, *party));
            party->PartySocket()->Connect(QHostAddress::LocalHost, server.serverPort());
            QVERIFY(server.waitForNewConnection(10000));
            peers.append(server.nextPendingConnection());
            CParty* connecting = party.get();
            QTRY_VERIFY_WITH_TIMEOUT(connecting->Connected(), 10000);
            session->AddParty(std::move(party));
        }
        // The parties have their panes already: opening the window starts no call.
        QVERIFY(rig.Sessions().OpenConversation(std::move(session)));
    }
    const QByteArray flood = "a" + QByteArray(1000000, '\x07') + "b";
    QElapsedTimer elapsed;
    elapsed.start();
    for (QTcpSocket* peer : peers)
        peer->write(kClassic + flood);
    for (RecordingPane* pane : panes)
        QTRY_COMPARE_WITH_TIMEOUT(pane->text, QByteArray("ab"), 60000);
    const qint64 ms = elapsed.elapsed();
    const int beeps = rig.ui.beeps;
    qInfo("%d beeps for %d bells in %lld ms", beeps, int(peers.size()) * 1000000, ms);
    // Every conversation rang, and none more than once in any quarter second.
    QVERIFY(beeps >= conversations.size());
    QVERIFY2(beeps <= conversations.size() * (ms / BellLimiter::kIntervalMs + 1),
             qPrintable(QString::number(beeps)));

    // A bell after a quiet quarter second sounds again.
    QTest::qWait(BellLimiter::kIntervalMs + 50);
    for (QTcpSocket* peer : peers)
        peer->write("\x07"
                    "c");
    for (RecordingPane* pane : panes)
        QTRY_COMPARE_WITH_TIMEOUT(pane->text, QByteArray("abc"), 10000);
    QVERIFY(rig.ui.beeps >= beeps + conversations.size());
    QVERIFY(rig.ui.beeps <= beeps + peers.size());
}

QTEST_GUILESS_MAIN(BellsTest)
#include "tst_bells.moc"
