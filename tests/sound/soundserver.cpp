#include "soundserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstring>

namespace {
constexpr float kSilence = 0.02f;
}

SoundServer::SoundServer() = default;

SoundServer::~SoundServer() {
    recorder.kill();
    recorder.waitForFinished(5000);
    if (server.state() != QProcess::NotRunning) {
        Resume();
        server.kill();
        server.waitForFinished(5000);
    }
}

bool SoundServer::Start() {
    if (!dir.isValid())
        return false;
    const QString path = dir.path();
    QFile script(path + "/server.pa");
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("load-module module-null-sink sink_name=ring format=float32le rate=48000 "
                 "channels=2\n");
    script.write("load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                 QFile::encodeName(path) + "/native\n");
    script.write("set-default-sink ring\n");
    script.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", path);
    env.insert("XDG_RUNTIME_DIR", path);
    env.insert("XDG_CONFIG_HOME", path + "/config");
    env.insert("PULSE_RUNTIME_PATH", path + "/runtime");
    env.remove("PULSE_SERVER");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start("pulseaudio",
                 {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                  "--use-pid-file=no", "--log-level=error", "-F", path + "/server.pa"});
    if (!server.waitForStarted(10000))
        return false;
    // Ready once pactl gets an answer.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QProcess info;
        info.start("pactl", {"--server=" + Address(), "info"});
        if (info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit &&
            info.exitCode() == 0)
            return true;
        if (server.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(100);
    }
    return false;
}

QString SoundServer::Address() const {
    return "unix:" + dir.path() + "/native";
}

void SoundServer::Hang() {
    if (server.processId() > 0 && !hung) {
        ::kill(pid_t(server.processId()), SIGSTOP);
        hung = true;
    }
}

void SoundServer::Resume() {
    if (server.processId() > 0 && hung) {
        ::kill(pid_t(server.processId()), SIGCONT);
        hung = false;
    }
}

bool SoundServer::StartRecording() {
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recorder.start("parec",
                   {"--server=" + Address(), "--device=ring.monitor", "--raw", "--format=float32le",
                    "--rate=48000", "--channels=1", "--latency-msec=20"});
    if (!recorder.waitForStarted(10000))
        return false;
    // A null sink's monitor gives silence all the time: the first bytes say it runs.
    const QDeadlineTimer deadline(10000);
    while (recorded == 0 && !deadline.hasExpired()) {
        recorder.waitForReadyRead(100);
        ReadRecording();
    }
    return recorded > 0;
}

qint64 SoundServer::SoundingFrames() {
    ReadRecording();
    return sounding;
}

qint64 SoundServer::WaitForQuiet(int quietMs, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    qint64 last = -1;
    QDeadlineTimer quiet(quietMs);
    while (!deadline.hasExpired()) {
        QTest::qWait(50);
        const qint64 now = SoundingFrames();
        if (now != last) {
            last = now;
            quiet.setRemainingTime(quietMs);
        } else if (now > 0 && quiet.hasExpired()) {
            break;
        }
    }
    return last;
}

void SoundServer::ReadRecording() {
    partial += recorder.readAllStandardOutput();
    const qsizetype frames = partial.size() / qsizetype(sizeof(float));
    for (qsizetype i = 0; i < frames; ++i) {
        float sample;
        std::memcpy(&sample, partial.constData() + i * sizeof(float), sizeof(float));
        if (std::fabs(sample) > kSilence)
            ++sounding;
    }
    recorded += frames;
    partial.remove(0, frames * qsizetype(sizeof(float)));
}
