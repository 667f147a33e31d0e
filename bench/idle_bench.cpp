// How often the program wakes up when it has nothing to do: the voluntary context switches of
// all its threads over 20 s of idleness, on an X server of the benchmark's own (Xvfb), with no
// tray (the no-tray window shows) and with a tray host (trayer). The reference is the limit for
// a Qt program on the same display: a bare QApplication showing one main window. Reference and
// subject alternate, each after a warm-up, and the ratio is printed.
//
//   idle_bench [path/to/kestrova] [seconds, 20] [rounds, 2]
//
// The program runs on 127.0.0.1 with free ports and its own settings and lock directories.
#include "benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Voluntary context switches of every thread of a process: each is a wait that ended.
qint64 VoluntarySwitches(qint64 pid) {
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLongLong();
        }
    }
    return total;
}

int Threads(qint64 pid) {
    return int(QDir(QStringLiteral("/proc/%1/task").arg(pid))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

struct Sample {
    qint64 switches = -1;
    int threads = 0;
};

// Starts the command, lets it settle, then counts its wake-ups over the idle period.
Sample Measure(const QString& command, const QStringList& arguments, const QProcessEnvironment& env,
               quint16 daemonPort, int seconds) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command, arguments);
    if (!process.waitForStarted())
        return {};
    if (daemonPort != 0 && !DaemonAnswers(QStringLiteral("127.0.0.1"), daemonPort, LoginName())) {
        std::fprintf(stderr, "the program does not answer\n");
        return {};
    }
    QThread::msleep(3000); // start-up work done, windows mapped
    Sample sample;
    const qint64 before = VoluntarySwitches(process.processId());
    QThread::msleep(unsigned(seconds) * 1000);
    sample.switches = VoluntarySwitches(process.processId()) - before;
    sample.threads = Threads(process.processId());
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(2000);
    return sample;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--reference") == 0) {
        // The limit: Qt's own event loop with one window and nothing to do.
        QApplication app(argc, argv);
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("reference"));
        window.resize(300, 120);
        window.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString binary =
        args.value(1, QCoreApplication::applicationDirPath() + QStringLiteral("/../src/kestrova"));
    const int seconds = args.value(2, QStringLiteral("20")).toInt();
    const int rounds = args.value(3, QStringLiteral("2")).toInt();

    const ScratchXServer xserver(300);
    if (!xserver.IsRunning()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }

    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    const quint16 newPort = FreeUdpPort();
    const quint16 oldPort = FreeUdpPort();
    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), newPort, oldPort);
    env.insert("DISPLAY", xserver.Display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    const QString self = QCoreApplication::applicationFilePath();

    std::printf("voluntary context switches in %d s of idleness (all threads), %d rounds\n",
                seconds, rounds);
    std::printf("%-34s %10s %8s %10s\n", "", "switches", "threads", "per minute");
    auto report = [&](const char* name, const Sample& s) {
        std::printf("%-34s %10lld %8d %10.1f\n", name, static_cast<long long>(s.switches),
                    s.threads, s.switches * 60.0 / seconds);
        std::fflush(stdout);
    };
    // A short warm-up of both, so that neither pays for a cold cache.
    Measure(self, {QStringLiteral("--reference")}, env, 0, 1);
    Measure(binary, {}, env, newPort, 1);

    for (const bool tray : {false, true}) {
        std::unique_ptr<QProcess> trayHost;
        if (tray) {
            trayHost = std::make_unique<QProcess>();
            trayHost->setProcessEnvironment(env);
            trayHost->start(QStringLiteral("trayer"), QStringList{});
            if (!trayHost->waitForStarted()) {
                std::fprintf(stderr, "cannot start trayer\n");
                return 1;
            }
            QThread::msleep(1000);
        }
        qint64 programTotal = 0;
        qint64 referenceTotal = 0;
        for (int round = 0; round < rounds; ++round) {
            // Alternate which goes first.
            for (int turn = 0; turn < 2; ++turn) {
                const bool program = (turn == 0) == (round % 2 == 0);
                if (program) {
                    const Sample s = Measure(binary, {}, env, newPort, seconds);
                    report(tray ? "kestrova, in a tray" : "kestrova, no tray (own window)", s);
                    programTotal += s.switches;
                } else {
                    const Sample s =
                        Measure(self, {QStringLiteral("--reference")}, env, 0, seconds);
                    report("reference (bare Qt window)", s);
                    referenceTotal += s.switches;
                }
            }
        }
        std::printf("%s: %lld against %lld for the reference, ratio %.2f\n",
                    tray ? "in a tray" : "no tray", static_cast<long long>(programTotal),
                    static_cast<long long>(referenceTotal),
                    referenceTotal > 0 ? double(programTotal) / double(referenceTotal)
                                       : (programTotal == 0 ? 1.0 : double(programTotal)));
        if (trayHost) {
            trayHost->terminate();
            trayHost->waitForFinished(5000);
        }
    }
    return 0;
}
