// Eight instances of the program, each with its own daemon on 127.0.0.1 to .8 and real
// conversation windows, join one conversation one at a time: a member calls the newcomer, or the
// newcomer calls a member who accepts it into the open conversation. The multi-party extension
// must then connect everyone with everyone (28 connections) within 15 seconds of the last
// acceptance, with one window each, nobody rung twice and no stray pane, and what each one types
// must reach the seven others.

#include "../conversation/framerig.h"
#include "conversation/inputedit.h"
#include "support/recordingmessagebox.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kInstances = 8;
constexpr int kWaitMs = 60000;
constexpr qint64 kMeshWithinMs = 15000;

const char* const kNames[kInstances] = {"alice", "bob",  "carol", "dave",
                                        "erin",  "fred", "gina",  "hank"};

QByteArray AddressOf(int index) {
    return "127.0.0." + QByteArray::number(index + 1);
}

QByteArray NameAt(int index) {
    return QByteArray(kNames[index]) + '@' + AddressOf(index);
}

} // namespace

class MeshTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eightInstancesEndConnectedToAll();

private:
    // Waits for the condition while every engine's one-second tick goes on.
    bool Until(const std::function<bool()>& condition, int ms = kWaitMs);
    CParty* Member(int rig, int other) const;
    CSession* OpenSession(int rig) const;
    int ConnectedPairs() const;
    // Rings of the callee's ringing dialogs so far.
    size_t Rings(int rig) const { return rigs[rig]->ui.dialogs.size(); }

    std::unique_ptr<RecordingMessageBox> messages;
    std::vector<std::unique_ptr<FrameRig>> rigs;
};

void MeshTest::init() {
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    messages = std::make_unique<RecordingMessageBox>();
    for (int i = 0; i < kInstances; ++i) {
        rigs.push_back(std::make_unique<FrameRig>(ports, QString::fromLatin1(AddressOf(i)),
                                                  QString::fromLatin1(kNames[i])));
        QVERIFY(rigs.back()->rig.Start());
    }
}

void MeshTest::cleanup() {
    rigs.clear();
    messages.reset();
}

bool MeshTest::Until(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    int waits = 0;
    while (timer.elapsed() < ms) {
        if (condition())
            return true;
        QTest::qWait(50);
        if (++waits % 10 == 0) {
            for (const auto& rig : rigs)
                rig->rig.Tick();
        }
    }
    return condition();
}

CSession* MeshTest::OpenSession(int rig) const {
    return rigs[rig]->rig.OnlyOpenSession();
}

CParty* MeshTest::Member(int rig, int other) const {
    CSession* session = OpenSession(rig);
    if (!session)
        return nullptr;
    for (const auto& party : session->Parties()) {
        if (NameOf(party.get()) == NameAt(other))
            return party.get();
    }
    return nullptr;
}

int MeshTest::ConnectedPairs() const {
    int pairs = 0;
    for (int i = 0; i < kInstances; ++i) {
        for (int j = i + 1; j < kInstances; ++j) {
            const CParty* ij = Member(i, j);
            const CParty* ji = Member(j, i);
            if (ij && ji && ij->Connected() && ji->Connected() && ij->PeerParams() &&
                ji->PeerParams() && ij->PartySocket() &&
                ij->PartySocket()->CurrentState() == CPartySocket::State::Text &&
                ji->PartySocket() && ji->PartySocket()->CurrentState() == CPartySocket::State::Text)
                ++pairs;
        }
    }
    return pairs;
}

void MeshTest::eightInstancesEndConnectedToAll() {
    std::vector<size_t> ringsExpected(kInstances, 0);
    QElapsedTimer sinceLastAcceptance;
    for (int newcomer = 1; newcomer < kInstances; ++newcomer) {
        const int member = newcomer - 1;
        FrameRig& m = *rigs[member];
        FrameRig& n = *rigs[newcomer];
        CParty* link = nullptr;
        if (newcomer % 2 == 1) {
            // The member calls the newcomer into its conversation; the newcomer accepts in a
            // window of its own.
            link = m.Call(NameAt(newcomer), OpenSession(member));
            QVERIFY(link);
            ++ringsExpected[newcomer];
            QVERIFY(Until([&] { return Rings(newcomer) == ringsExpected[newcomer]; }));
            n.ui.dialogs.back()->Accept(n.rig.Sessions());
        } else {
            // The newcomer calls the member, who accepts it into the open conversation.
            CSession* open = OpenSession(member);
            QVERIFY(open);
            link = n.Call(NameAt(member));
            QVERIFY(link);
            ++ringsExpected[member];
            QVERIFY(Until([&] { return Rings(member) == ringsExpected[member]; }));
            FakeRingingDialog* dialog = m.ui.dialogs.back().get();
            CSession* ringing = dialog->session;
            QVERIFY(ringing && ringing->FirstParty());
            ringing->FirstParty()->SendAnswer(SUCCESS);
            m.rig.Sessions().RingingDialogEnded(ringing->RequestDialog());
            dialog->session = nullptr;
            dialog->destroyed = true;
            m.rig.Sessions().MergeSessions(open, ringing);
        }
        sinceLastAcceptance.start();
        QVERIFY(Until([&] { return link->Connected() && link->PeerParams(); }));
    }

    QVERIFY(Until([&] { return ConnectedPairs() == kInstances * (kInstances - 1) / 2; },
                  int(kMeshWithinMs)));
    const qint64 meshMs = sinceLastAcceptance.elapsed();
    qInfo("28 connections %lld ms after the last acceptance", meshMs);
    QVERIFY(meshMs <= kMeshWithinMs);

    // One window each with a pane for each of the seven others and nothing else; every pane
    // talks with an instance of this program; nobody was rung but by the calls placed above.
    for (int i = 0; i < kInstances; ++i) {
        FrameRig& rig = *rigs[i];
        QCOMPARE(rig.rig.Sessions().OpenSessions().size(), size_t(1));
        QVERIFY(rig.rig.Sessions().PendingSessions().empty());
        CSession* session = OpenSession(i);
        QCOMPARE(session->Parties().size(), size_t(kInstances - 1));
        for (const auto& party : session->Parties())
            QCOMPARE(ViewOf(party.get())->HeaderBytes(), "Kestrova with " + NameOf(party.get()));
        QCOMPARE(rig.ui.frames.size(), qsizetype(1));
        QCOMPARE(Rings(i), ringsExpected[i]);
    }
    // The calls still running only withdraw their invitations.
    QVERIFY(Until([&] {
        for (const auto& rig : rigs) {
            if (!rig->rig.engine->OutgoingCalls().empty())
                return false;
        }
        return true;
    }));
    for (int i = 0; i < kInstances; ++i) {
        QCOMPARE(OpenSession(i)->Parties().size(), size_t(kInstances - 1));
        QCOMPARE(Rings(i), ringsExpected[i]);
    }

    // What each one types reaches the seven others.
    for (int i = 0; i < kInstances; ++i) {
        CMainFrame* frame = rigs[i]->ui.FrameOf(OpenSession(i));
        QVERIFY(frame);
        TypeInto(LocalEdit(frame), QStringLiteral("hi from %1\n").arg(QLatin1String(kNames[i])));
    }
    for (int i = 0; i < kInstances; ++i) {
        const QByteArray shown = "hi from " + QByteArray(kNames[i]) + "\r\n";
        for (int j = 0; j < kInstances; ++j) {
            if (j == i)
                continue;
            CParty* party = Member(j, i);
            QVERIFY(party);
            QVERIFY2(Until([&] { return TextOf(party)->TextBytes() == shown; }),
                     qPrintable(QStringLiteral("%1 sees %2: %3")
                                    .arg(QLatin1String(kNames[j]), QLatin1String(kNames[i]),
                                         QString::fromLatin1(TextOf(party)->TextBytes()))));
        }
    }
    QVERIFY(messages->shown.isEmpty());
}

QTEST_MAIN(MeshTest)
#include "tst_mesh.moc"
