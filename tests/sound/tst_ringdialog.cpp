// The real ringing dialog with the real sound player, while the test's own sound server is
// stopped: the dialog paints and takes the user's answer at once, and the daemon answers.

#include "../dialogs/chatrequestrig.h"
#include "dialogs/chatrequestdlg.h"
#include "soundserver.h"
#include "support/udpprobe.h"
#include "talk/sessionmanager.h"
#include "widgets/soundeffectplayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <algorithm>

namespace {

class PaintCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

bool WriteRing(const QString& path) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> samples(24000, 0.5f);
    const bool ok = sf_writef_float(file, samples.data(), sf_count_t(samples.size())) ==
                    sf_count_t(samples.size());
    sf_close(file);
    return ok;
}

} // namespace

class RingDialogTest : public QObject {
    Q_OBJECT
private slots:
    void dialogAnswersWhileTheServerHangs_data();
    void dialogAnswersWhileTheServerHangs();
};

void RingDialogTest::dialogAnswersWhileTheServerHangs_data() {
    QTest::addColumn<int>("soundMode"); // 0 the beep, 1 the ring file
    QTest::newRow("ring file") << 1;
    QTest::newRow("beep") << 0;
}

void RingDialogTest::dialogAnswersWhileTheServerHangs() {
    QFETCH(int, soundMode);
    QTemporaryDir files;
    SoundServer server;
    QVERIFY2(server.Start(), "pulseaudio did not start");
    qputenv("PULSE_SERVER", server.Address().toLocal8Bit());
    const QString ring = files.filePath("ring.wav");
    QVERIFY(WriteRing(ring));
    server.Hang();

    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    int fallbackBeeps = 0;
    SoundEffectPlayer player([&] { ++fallbackBeeps; });
    {
        EngineRig rig("127.0.0.1", ports.newForm, ports.oldForm, "alice");
        DialogUi ui(rig.ui, player);
        ui.engine = rig.engine.get();
        rig.engine->SetUi(&ui);
        QVERIFY(rig.Start());
        rig.settings.sound_play = true;
        rig.settings.sound_mode = uint32_t(soundMode);
        rig.settings.sound_name = ring;
        rig.settings.sound_loop = true;

        UdpProbe caller;
        caller.Send(WireRequest(ANNOUNCE, "carl", "alice", caller.Address(), caller.Port(), 9),
                    rig.Address(), ports.newForm);
        QTRY_COMPARE_WITH_TIMEOUT(ui.dialogs.size(), 1, 10000);
        QPointer<CChatRequestDlg> dialog = ui.dialogs.first();
        QVERIFY(dialog);
        PaintCounter counter;
        dialog->installEventFilter(&counter);
        dialog->update();
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 5000);

        // The daemon answers while the dialog rings.
        QList<qint64> latencies;
        for (uint32_t id = 100; id < 200; ++id) {
            QElapsedTimer trip;
            trip.start();
            caller.Send(WireRequest(LOOK_UP, "carl", "alice", caller.Address(), caller.Port(), id),
                        rig.Address(), ports.newForm);
            const auto reply = caller.Receive(5000);
            latencies.append(reply ? trip.elapsed() : 5000);
        }
        std::sort(latencies.begin(), latencies.end());
        qInfo("look-ups while ringing: median %lld ms, p99 %lld ms", latencies[50], latencies[99]);
        QVERIFY2(latencies[99] <= 500, qPrintable(QString::number(latencies[99])));

        // Escape ignores the call: the caller hears at once.
        QElapsedTimer answer;
        answer.start();
        QTest::keyClick(dialog, Qt::Key_Escape);
        const auto reply = caller.Receive(5000);
        QVERIFY(reply);
        QCOMPARE(reply->data.size(), qsizetype(kCtlResponseSize));
        QCOMPARE(int(ResponseFromBytes(reply->data).type), int(ANNOUNCE));
        qInfo("answered %lld ms after the key", answer.elapsed());
        QVERIFY2(answer.elapsed() < 1000, qPrintable(QString::number(answer.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        rig.engine.reset();
        ui.engine = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    server.Resume();
}

QTEST_MAIN(RingDialogTest)
#include "tst_ringdialog.moc"
