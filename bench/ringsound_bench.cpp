// The running program rings while the sound system is stuck: LOOK_UP round trips (one every
// 20 ms, one at a time) while the ringing dialog plays to a sound server that never answers
// (a PulseAudio of the bench's own, stopped with SIGSTOP) or cannot be reached (a TCP listener
// whose queue is full), against the same program not ringing, and the time from SIGTERM to its
// end. Prints median, p99 and max (a LOOK_UP not answered within 1 s counting as 1 s), and p99
// against the idle program's.
//
//   ringsound_bench [path/to/kestrova] [seconds per case, 5]
#include "benchsupport.h"
#include "talk/talkmessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <sndfile.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kKey = "[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!\\";
const QByteArray kCalled = "ringbench";

QByteArray Request(uint8_t type, const QUdpSocket& from, uint32_t id) {
    CTL_MSG r;
    r.vers = 1;
    r.type = type;
    r.id_num = id;
    r.addr.family = 2;
    r.ctl_addr.family = 2;
    r.ctl_addr.port = from.localPort();
    r.ctl_addr.address = from.localAddress().toIPv4Address();
    SetField(r.l_name, "caller");
    SetField(r.r_name, kCalled);
    return RequestBytes(r);
}

bool WriteRing(const QString& path) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> samples(24000, 0.5f);
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return true;
}

struct Result {
    std::vector<qint64> tripsUs; // the unanswered as 1 s
    int Answered() const { return int(tripsUs.size()) - unanswered; }
    int unanswered = 0;
    qint64 exitMs = -1;
    qint64 At(double q) const {
        return tripsUs.empty() ? 0
                               : tripsUs[std::min(tripsUs.size() - 1, size_t(q * tripsUs.size()))];
    }
};

Result RunCase(const QString& binary, const QString& pulseServer, int soundMode, bool ring,
               int seconds, const std::function<void()>& afterStart) {
    Result result;
    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    const QString ringFile = configDir.filePath("ring.wav");
    WriteRing(ringFile);
    QDir().mkpath(configDir.path() + "/Veskaro's Software");
    QFile settings(configDir.path() + "/Veskaro's Software/Kestrova!.reg");
    settings.open(QIODevice::WriteOnly);
    settings.write("REGEDIT4\r\n\r\n" + kKey + "UserSetting]\r\n\"defaultuser\"=\"" + kCalled +
                   "\"\r\n" + kKey + "ServerSetting]\r\n\"sound_play\"=dword:00000001\r\n" +
                   "\"sound_mode\"=dword:0000000" + QByteArray::number(soundMode) +
                   "\r\n\"sound_name\"=\"" + QFile::encodeName(ringFile) +
                   "\"\r\n\"sound_loop\"=dword:00000001\r\n");
    settings.close();
    const quint16 port = FreeUdpPort();
    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), port, FreeUdpPort());
    env.insert("PULSE_SERVER", pulseServer);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(binary);
    if (!program.waitForStarted())
        return result;
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    uint32_t id = 1;
    bool up = false;
    for (int attempt = 0; attempt < 200 && !up; ++attempt) {
        socket.writeDatagram(Request(LOOK_UP, socket, id++), QHostAddress(QHostAddress::LocalHost),
                             port);
        up = socket.waitForReadyRead(100);
        while (socket.hasPendingDatagrams())
            socket.receiveDatagram();
    }
    if (!up)
        return result;
    afterStart();
    if (ring)
        socket.writeDatagram(Request(ANNOUNCE, socket, id++), QHostAddress(QHostAddress::LocalHost),
                             port);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        QElapsedTimer trip;
        trip.start();
        socket.writeDatagram(Request(LOOK_UP, socket, id++), QHostAddress(QHostAddress::LocalHost),
                             port);
        bool answered = false;
        while (!answered && trip.elapsed() < 1000) {
            if (!socket.waitForReadyRead(int(1000 - trip.elapsed())))
                break;
            while (socket.hasPendingDatagrams()) {
                const QByteArray reply = socket.receiveDatagram().data();
                if (reply.size() == kCtlResponseSize && ResponseFromBytes(reply).type == LOOK_UP)
                    answered = true;
            }
        }
        if (answered)
            result.tripsUs.push_back(trip.nsecsElapsed() / 1000);
        else
            ++result.unanswered;
        // An unanswered one counts as a second in the percentiles.
        if (!answered)
            result.tripsUs.push_back(1000000);
        QThread::msleep(20);
    }
    QElapsedTimer exit;
    exit.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    if (program.waitForFinished(30000))
        result.exitMs = exit.elapsed();
    else
        program.kill();
    program.waitForFinished();
    std::sort(result.tripsUs.begin(), result.tripsUs.end());
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString binary =
        args.value(1, QCoreApplication::applicationDirPath() + QStringLiteral("/../src/kestrova"));
    const int seconds = args.value(2, QStringLiteral("5")).toInt();

    // The sound server: a null sink behind a unix socket in a folder of its own.
    QTemporaryDir serverDir;
    QFile script(serverDir.filePath("server.pa"));
    script.open(QIODevice::WriteOnly);
    script.write("load-module module-null-sink sink_name=ring\nload-module "
                 "module-native-protocol-unix auth-anonymous=1 socket=" +
                 QFile::encodeName(serverDir.path()) + "/native\n");
    script.close();
    QProcess server;
    QProcessEnvironment serverEnv = QProcessEnvironment::systemEnvironment();
    serverEnv.insert("HOME", serverDir.path());
    serverEnv.insert("XDG_RUNTIME_DIR", serverDir.path());
    serverEnv.insert("PULSE_RUNTIME_PATH", serverDir.path() + "/runtime");
    server.setProcessEnvironment(serverEnv);
    server.start("pulseaudio",
                 {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                  "--use-pid-file=no", "--log-level=error", "-F", serverDir.filePath("server.pa")});
    if (!server.waitForStarted()) {
        std::fprintf(stderr, "cannot start pulseaudio\n");
        return 1;
    }
    const QString pulse = "unix:" + serverDir.filePath("native");
    for (int i = 0; i < 100 && !QFile::exists(serverDir.filePath("native")); ++i)
        QThread::msleep(100);
    QThread::msleep(300);

    // A TCP sound server that cannot be reached.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    }
    const QString unreachable = QStringLiteral("tcp:127.0.0.1:%1").arg(ntohs(address.sin_port));

    const qint64 serverPid = server.processId();
    auto nothing = [] {};
    auto hang = [&] { ::kill(pid_t(serverPid), SIGSTOP); };
    struct Case {
        const char* name;
        QString pulse;
        int soundMode;
        bool ring;
        bool hang;
    };
    const Case cases[] = {
        {"not ringing (the limit)", pulse, 1, false, false},
        {"ringing a file, server stopped", pulse, 1, true, true},
        {"ringing the beep, server stopped", pulse, 0, true, true},
        {"ringing a file, server unreachable", unreachable, 1, true, false},
        {"ringing the beep, server unreachable", unreachable, 0, true, false},
    };
    qint64 limitP99 = 0;
    for (const Case& c : cases) {
        const Result r = RunCase(binary, c.pulse, c.soundMode, c.ring, seconds,
                                 c.hang ? std::function<void()>(hang) : nothing);
        ::kill(pid_t(serverPid), SIGCONT);
        if (limitP99 == 0)
            limitP99 = std::max<qint64>(1, r.At(0.99));
        std::printf("%-38s look-ups %4d answered, %d not within 1 s; median %.2f ms, p99 %.2f ms "
                    "(%.1fx the limit), max %.2f ms; SIGTERM to end %lld ms\n",
                    c.name, r.Answered(), r.unanswered, r.At(0.5) / 1000.0, r.At(0.99) / 1000.0,
                    double(r.At(0.99)) / double(limitP99),
                    (r.tripsUs.empty() ? 0 : r.tripsUs.back()) / 1000.0,
                    static_cast<long long>(r.exitMs));
    }
    server.kill();
    server.waitForFinished();
    ::close(listener);
    return 0;
}
