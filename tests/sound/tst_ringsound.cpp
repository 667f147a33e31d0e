// The running program rings while the sound system is stuck (a server that never answers, one
// that cannot be reached, a FIFO as the ring file): its daemon keeps answering at once, and
// it ends promptly when told to.

#include "soundserver.h"
#include "support/enginerig.h"
#include "support/programenvironment.h"
#include "support/udpprobe.h"
#include "unreachableserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace {

const QByteArray kKey = "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\";
const QByteArray kCalled = "ringtester";

bool WriteRing(const QString& path) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> samples(24000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 240) % 2 ? 0.7f : 0.3f;
    const bool ok = sf_writef_float(file, samples.data(), sf_count_t(samples.size())) ==
                    sf_count_t(samples.size());
    sf_close(file);
    return ok;
}

} // namespace

class RingSoundTest : public QObject {
    Q_OBJECT
private slots:
    void stuckSoundLeavesTheProgramAlone_data();
    void stuckSoundLeavesTheProgramAlone();
};

void RingSoundTest::stuckSoundLeavesTheProgramAlone_data() {
    QTest::addColumn<QString>("sound"); // "stopped", "unreachable" or "fifo"
    QTest::addColumn<int>("soundMode"); // 0 the beep, 1 the ring file
    QTest::newRow("stopped server, ring file") << "stopped" << 1;
    QTest::newRow("stopped server, beep") << "stopped" << 0;
    QTest::newRow("unreachable TCP server, ring file") << "unreachable" << 1;
    QTest::newRow("unreachable TCP server, beep") << "unreachable" << 0;
    QTest::newRow("FIFO as the ring file") << "fifo" << 1;
}

void RingSoundTest::stuckSoundLeavesTheProgramAlone() {
    QFETCH(QString, sound);
    QFETCH(int, soundMode);
    const QString binary = ProgramBinary();
    QVERIFY2(!binary.isEmpty(), "KESTROVA_BINARY is not set");
    QTemporaryDir config;
    QTemporaryDir runtime;
    QVERIFY(config.isValid() && runtime.isValid());

    SoundServer server;
    QVERIFY2(server.Start(), "pulseaudio did not start");
    UnreachableServer unreachable;
    QString ring = config.filePath("ring.wav");
    if (sound == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(ring).constData(), 0600), 0);
    else
        QVERIFY(WriteRing(ring));
    QVERIFY(QDir().mkpath(config.path() + "/Veskaro's Software"));
    QFile settings(config.path() + "/Veskaro's Software/Kestrova!.reg");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("REGEDIT4\r\n\r\n" + kKey + "UserSetting]\r\n\"defaultuser\"=\"" + kCalled +
                   "\"\r\n" + kKey + "ServerSetting]\r\n\"sound_play\"=dword:00000001\r\n" +
                   "\"sound_mode\"=dword:0000000" + QByteArray::number(soundMode) +
                   "\r\n\"sound_name\"=\"" + QFile::encodeName(ring) +
                   "\"\r\n\"sound_loop\"=dword:00000001\r\n");
    settings.close();

    const quint16 port = FreeUdpPort();
    QProcessEnvironment env =
        ProgramEnvironment(runtime.path(), config.path(), port, FreeUdpPort());
    env.insert("PULSE_SERVER", sound == "unreachable" ? unreachable.Address() : server.Address());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(binary);
    QVERIFY(program.waitForStarted(30000));
    UdpProbe probe;
    uint32_t id = 1;
    auto lookUp = [&] {
        return WireRequest(LOOK_UP, "caller", kCalled, QHostAddress::LocalHost, probe.Port(), id++);
    };
    // Up once it answers a look-up; start-up under the sanitizers takes a while.
    bool up = false;
    for (int attempt = 0; attempt < 300 && !up; ++attempt) {
        probe.Send(lookUp(), QHostAddress::LocalHost, port);
        up = probe.Receive(200).has_value();
    }
    QVERIFY2(up, "the program did not come up");
    while (probe.Receive(100)) {
    }
    if (sound == "stopped")
        server.Hang();

    // It rings: the dialog plays the sound, and the answer waits for the user.
    probe.Send(
        WireRequest(ANNOUNCE, "caller", kCalled, QHostAddress::LocalHost, probe.Port(), id++),
        QHostAddress::LocalHost, port);
    QList<qint64> latencies;
    QElapsedTimer ringing;
    ringing.start();
    while (ringing.elapsed() < 4000) {
        QElapsedTimer trip;
        trip.start();
        probe.Send(lookUp(), QHostAddress::LocalHost, port);
        qint64 ms = -1;
        while (const auto reply = probe.Receive(5000)) {
            if (reply->data.size() == kCtlResponseSize &&
                ResponseFromBytes(reply->data).type == LOOK_UP) {
                ms = trip.elapsed();
                break;
            }
        }
        latencies.append(ms < 0 ? 5000 : ms);
        QTest::qWait(20);
    }
    std::sort(latencies.begin(), latencies.end());
    const qint64 p99 = latencies[qsizetype(latencies.size() * 99 / 100)];
    qInfo("while ringing: %d look-ups, median %lld ms, p99 %lld ms, max %lld ms",
          int(latencies.size()), latencies[latencies.size() / 2], p99, latencies.back());
    // Meant: 50 ms; this bound leaves room for a loaded machine and the sanitizers.
    QVERIFY2(p99 <= 500, qPrintable(QString::number(p99)));

    QElapsedTimer exit;
    exit.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(30000), "the program did not end");
    qInfo("ended %lld ms after SIGTERM", exit.elapsed());
    // About a second for the sound system at most; the rest is the program's own shutdown.
    QVERIFY2(exit.elapsed() < 8000, qPrintable(QString::number(exit.elapsed())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    server.Resume();
}

QTEST_GUILESS_MAIN(RingSoundTest)
#include "tst_ringsound.moc"
