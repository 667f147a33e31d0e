// A full conversation of real programs: N instances of the binary (64 by default, the bound of
// one conversation), each its own process with its own daemon on 127.0.0.k, all on one X server
// of the benchmark's own (Xvfb). The first calls a speed-dial group of all the others into one
// conversation through its New Conversation dialog; each callee answers its ringing dialog with
// Enter (through xdotool, as a user would). The multi-party extension then has to connect
// everyone with everyone: N(N-1)/2 talk connections. Measured: the time from the last
// acceptance to the full mesh, counted as established TCP connections between the instances'
// addresses (ss) from the moment every ring has had its Enter, and the resident memory of each
// instance, against a bare Qt program showing one window on the same display.
//
//   mesh_bench [path/to/kestrova] [instances, 64]
//
// All traffic stays on loopback; run it in a network namespace of its own when other programs
// may hold the talk ports.
#include "benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMainWindow>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QString AddressOf(int index) {
    return QStringLiteral("127.0.0.%1").arg(index + 1);
}

// A port free for UDP on every instance's address.
quint16 FreePortOnAll(int instances, quint16 from) {
    for (quint16 port = from; port < from + 2000; ++port) {
        bool free = true;
        for (int i = 0; i < instances && free; ++i) {
            QUdpSocket probe;
            free = probe.bind(QHostAddress(AddressOf(i)), port, QAbstractSocket::DontShareAddress);
        }
        if (free)
            return port;
    }
    return 0;
}

// Established TCP connections with both ends on instance addresses, each counted once.
int MeshLinks(int instances) {
    QProcess ss;
    ss.start(QStringLiteral("ss"),
             {QStringLiteral("-tnH"), QStringLiteral("state"), QStringLiteral("established")});
    ss.waitForFinished(5000);
    QSet<QByteArray> links;
    for (const QByteArray& line : ss.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        const QByteArray& local = fields[2];
        const QByteArray& peer = fields[3];
        auto instanceAddress = [instances](const QByteArray& endpoint) {
            const QByteArray host = endpoint.left(endpoint.lastIndexOf(':'));
            const QHostAddress address(QString::fromLatin1(host));
            const quint32 ip = address.toIPv4Address();
            return (ip >> 8) == 0x7f0000 && int(ip & 0xff) >= 1 && int(ip & 0xff) <= instances;
        };
        if (!instanceAddress(local) || !instanceAddress(peer))
            continue;
        links.insert(local < peer ? local + ' ' + peer : peer + ' ' + local);
    }
    return int(links.size());
}

QByteArray Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
               int timeoutMs = 20000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.waitForFinished(timeoutMs);
    return process.readAllStandardOutput();
}

// The first visible window of a process whose title matches, through xdotool.
QByteArray FindWindow(const QProcessEnvironment& env, qint64 pid, const QString& title,
                      int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    do {
        const QByteArray found =
            Run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), title},
                env)
                .trimmed();
        if (!found.isEmpty())
            return found.split('\n').front();
        if (timeoutMs > 0)
            QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return {};
}

void Keys(const QProcessEnvironment& env, const QByteArray& window, const QStringList& keys) {
    QStringList arguments{QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                          QString::fromLatin1(window), QStringLiteral("key"),
                          QStringLiteral("--clearmodifiers")};
    Run(QStringLiteral("xdotool"), arguments + keys, env);
}

void WriteSettings(const QString& configDir, int index, const QStringList& members) {
    QDir(configDir).mkpath(QStringLiteral("Veskaro's Software"));
    QFile file(configDir + QStringLiteral("/Veskaro's Software/Kestrova!.reg"));
    file.open(QIODevice::WriteOnly);
    const QString key =
        QStringLiteral("[HKEY_CURRENT_USER\\Software\\Veskaro's Software\\Kestrova!");
    QString text = QStringLiteral("REGEDIT4\r\n\r\n") + key + QStringLiteral("\\Override]\r\n") +
                   QStringLiteral("\"setting_address\"=\"%1\"\r\n\r\n").arg(AddressOf(index));
    if (!members.isEmpty()) {
        text += key +
                QStringLiteral("\\SessionSetting]\r\n\"SpeedDialCount\"=dword:00000001\r\n"
                               "\"SpeedDialEntry0\"=\"mesh\"\r\n\"SpeedDialMembers0\"=\"") +
                members.join(QStringLiteral(";;")) + QStringLiteral(";;\"\r\n");
    }
    file.write(text.toLatin1());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--reference") == 0) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.resize(300, 120);
        window.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString binary =
        args.value(1, QCoreApplication::applicationDirPath() + QStringLiteral("/../src/kestrova"));
    const int instances = std::clamp(args.value(2, QStringLiteral("64")).toInt(), 2, 250);
    const int expectedLinks = instances * (instances - 1) / 2;
    const QByteArray login = LoginName();

    const ScratchXServer xserver(320);
    if (!xserver.IsRunning()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert("DISPLAY", xserver.Display());
    base.insert("QT_QPA_PLATFORM", "xcb");

    const quint16 newPort = FreePortOnAll(instances, 21000);
    const quint16 oldPort = FreePortOnAll(instances, quint16(newPort + 1));
    QTemporaryDir root;
    QStringList members;
    for (int i = 1; i < instances; ++i)
        members.append(QString::fromLatin1(login) + '@' + AddressOf(i));

    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < instances; ++i) {
        const QString dir = root.path() + QStringLiteral("/%1").arg(i);
        QDir().mkpath(dir + QStringLiteral("/run"));
        QFile::setPermissions(dir + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                QFileDevice::WriteOwner |
                                                                QFileDevice::ExeOwner);
        QDir().mkpath(dir + QStringLiteral("/config"));
        WriteSettings(dir + QStringLiteral("/config"), i, i == 0 ? members : QStringList{});
        QProcessEnvironment env = base;
        env.insert("XDG_RUNTIME_DIR", dir + QStringLiteral("/run"));
        env.insert("XDG_CONFIG_HOME", dir + QStringLiteral("/config"));
        env.insert("KESTROVA_TALK_ADDRESS", AddressOf(i));
        env.insert("KESTROVA_TALK_PORT", QString::number(newPort));
        env.insert("KESTROVA_OTALK_PORT", QString::number(oldPort));
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->setProcessEnvironment(env);
        programs.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The first opens its New Conversation dialog at once.
        programs.back()->start(binary,
                               i == 0 ? QStringList{QStringLiteral("/new")} : QStringList{});
        if (!programs.back()->waitForStarted()) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(binary));
            return 1;
        }
    }
    for (int i = 0; i < instances; ++i) {
        if (!DaemonAnswers(AddressOf(i), newPort, login)) {
            std::fprintf(stderr, "instance %d does not answer\n", i + 1);
            return 1;
        }
    }
    QProcess reference;
    reference.setProcessEnvironment(base);
    reference.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--reference")});
    reference.waitForStarted();
    const QByteArray newConversation =
        FindWindow(base, programs[0]->processId(), QStringLiteral("New Conversation"), 20000);
    if (newConversation.isEmpty()) {
        std::fprintf(stderr, "the New Conversation dialog did not show\n");
        return 1;
    }
    // Speed Dial, the one group, OK.
    Keys(base, newConversation, {QStringLiteral("alt+d")});
    QThread::msleep(300);
    Keys(base, newConversation,
         {QStringLiteral("Tab"), QStringLiteral("Home"), QStringLiteral("space")});
    QThread::msleep(300);
    Keys(base, newConversation, {QStringLiteral("Return")});

    // Every callee answers its ring with Enter (Chat) as soon as it shows; a ring counts as
    // answered when its dialog has gone, and is pressed again if a key came too early.
    // Once every ring has had its Enter, the mesh is counted between the searches: a search
    // takes tens of milliseconds on a display this busy, so a round of them confirming the
    // last answers would add up to seconds to the figure. A full mesh means that every ring was
    // answered (each callee's link to the caller follows its acceptance).
    QElapsedTimer clock;
    clock.start();
    const QString ringTitle = QStringLiteral("^(Chat Requested|Chat request for)");
    std::vector<qint64> pressedAt(size_t(instances), -1);
    std::vector<bool> answered(size_t(instances), false);
    answered[0] = true;
    int answeredCount = 1;
    int pressedCount = 1;
    int links = 0;
    qint64 meshMs = -1;
    auto meshIsFull = [&] {
        links = MeshLinks(instances);
        if (links >= expectedLinks)
            meshMs = clock.elapsed();
        return meshMs >= 0;
    };
    while (answeredCount < instances && meshMs < 0 && clock.elapsed() < 120000) {
        for (int i = 1; i < instances; ++i) {
            if (answered[size_t(i)])
                continue;
            const QByteArray ring =
                FindWindow(base, programs[size_t(i)]->processId(), ringTitle, 0);
            if (ring.isEmpty()) {
                if (pressedAt[size_t(i)] >= 0) {
                    answered[size_t(i)] = true;
                    ++answeredCount;
                }
            } else if (pressedAt[size_t(i)] < 0 || clock.elapsed() - pressedAt[size_t(i)] > 500) {
                Keys(base, ring, {QStringLiteral("Return")});
                if (pressedAt[size_t(i)] < 0)
                    ++pressedCount;
                pressedAt[size_t(i)] = clock.elapsed();
                if (qEnvironmentVariableIsSet("MESH_BENCH_VERBOSE"))
                    std::fprintf(stderr, "%.2f s: Enter on instance %d's ring\n",
                                 pressedAt[size_t(i)] / 1000.0, i + 1);
            }
            if (pressedCount == instances && meshIsFull())
                break;
        }
    }
    // The last Enter that took: a key pressed again replaced the one that came too early.
    const qint64 lastAcceptanceMs = *std::max_element(pressedAt.begin(), pressedAt.end());
    while (meshMs < 0 && clock.elapsed() < lastAcceptanceMs + 60000) {
        if (meshIsFull())
            break;
        QThread::msleep(20);
    }
    QThread::msleep(2000);
    const int settledLinks = MeshLinks(instances);

    std::vector<qint64> resident;
    for (const auto& program : programs)
        resident.push_back(ResidentKilobytes(program->processId()));
    std::sort(resident.begin(), resident.end());
    qint64 total = 0;
    for (qint64 kb : resident)
        total += kb;
    const qint64 referenceKb = ResidentKilobytes(reference.processId());

    std::printf("%d instances, %d links expected; the last of %d rings answered %.2f s after "
                "the speed-dial call\n",
                instances, expectedLinks, instances - 1, lastAcceptanceMs / 1000.0);
    if (meshMs >= 0)
        std::printf("full mesh %.3f s after the last acceptance (target 3 s: %.2f of it)\n",
                    (meshMs - lastAcceptanceMs) / 1000.0, (meshMs - lastAcceptanceMs) / 3000.0);
    else
        std::printf("no full mesh within 60 s of the last acceptance: %d links\n", links);
    std::printf("links 2 s later: %d\n", settledLinks);
    std::printf("resident memory per instance: median %lld KB, min %lld KB, max %lld KB; a bare "
                "Qt window: %lld KB (median %.2f x)\n",
                static_cast<long long>(resident[resident.size() / 2]),
                static_cast<long long>(resident.front()), static_cast<long long>(resident.back()),
                static_cast<long long>(referenceKb),
                referenceKb > 0 ? double(resident[resident.size() / 2]) / double(referenceKb)
                                : 0.0);

    for (const auto& program : programs)
        program->terminate();
    for (const auto& program : programs) {
        if (!program->waitForFinished(10000))
            program->kill();
    }
    reference.terminate();
    reference.waitForFinished(5000);
    return meshMs >= 0 ? 0 : 1;
}
