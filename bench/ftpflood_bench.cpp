// The daemon of the running program while its start-up upload talks to a hostile FTP server:
// LOOK_UPs one at a time every 20 ms (a round trip timed; none answered within a second counts
// as lost) against the program with no upload, then under each flood, with the program's
// resident memory (VmRSS) before and at its peak. Prints each run's round trips and their ratio
// to the idle run's.
//
//   ftpflood_bench [path/to/kestrova] [seconds per run, 5]
//
// The floods: "125 keep waiting" to the login without end (the program ends the session after
// 100), a greeting of "220-" continuation lines without end (ended at 64 KB), and "226"/"250"
// replies without end after the login, which fit no step and are read as long as they come.
// Everything runs on 127.0.0.1 with free ports, offscreen, with its own settings.
#include "benchsupport.h"
#include "settings/settingsstore.h"
#include "talk/talkmessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

quint16 FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

// Greets, answers "user" with 331 and "pass" with 230, and after the line starting with
// floodAfter (at once when empty) writes flood without end, from a thread of its own.
class FloodServer {
public:
    FloodServer(QByteArray greeting, QByteArray floodAfter, QByteArray flood)
        : greeting(std::move(greeting)), floodAfter(std::move(floodAfter)) {
        while (block.size() < 64 * 1024)
            block += flood;
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { Run(); });
    }
    ~FloodServer() {
        stop = true;
        thread.join();
        ::close(listener);
    }
    quint16 port = 0;
    std::atomic<bool> flooding{false};
    std::atomic<qint64> flooded{0};
    std::atomic<bool> gone{false};

private:
    bool Ready(int fd, short events) {
        while (!stop) {
            pollfd entry{fd, events, 0};
            if (::poll(&entry, 1, 50) > 0)
                return true;
        }
        return false;
    }
    bool Send(int fd, const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            if (!Ready(fd, POLLOUT))
                return false;
            const ssize_t sent = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent <= 0 && errno != EAGAIN)
                return false;
            at += std::max<ssize_t>(sent, 0);
        }
        return true;
    }
    void Run() {
        if (!Ready(listener, POLLIN))
            return;
        const int fd = ::accept(listener, nullptr, nullptr);
        bool flood = floodAfter.isEmpty();
        bool open = Send(fd, greeting);
        QByteArray pending;
        while (open && !flood && Ready(fd, POLLIN)) {
            char buffer[1024];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            pending.append(buffer, got);
            for (qsizetype end; !flood && (end = pending.indexOf("\r\n")) >= 0;) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 2);
                if (line.startsWith(floodAfter))
                    flood = true;
                else if (line.startsWith("user"))
                    open = Send(fd, "331 pass\r\n");
                else if (line.startsWith("pass"))
                    open = Send(fd, "230 in\r\n");
            }
        }
        flooding = open && flood;
        while (flooding && !stop) {
            if (!Send(fd, block)) {
                gone = !stop;
                break;
            }
            flooded += block.size();
        }
        ::close(fd);
    }

    QByteArray greeting, floodAfter, block;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

struct Run {
    std::vector<double> tripsMs;
    int sent = 0;
    int lost = 0;
    qint64 rssBefore = 0;
    qint64 rssPeak = 0;
    qint64 flooded = 0;
    bool sessionEnded = false;
    double At(double q) const {
        if (tripsMs.empty())
            return 0;
        std::vector<double> sorted = tripsMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
    }
};

QByteArray LookUp(const QUdpSocket& from) {
    CTL_MSG request;
    request.vers = 1;
    request.type = LOOK_UP;
    request.addr.family = 2;
    request.ctl_addr.family = 2;
    request.ctl_addr.port = from.localPort();
    request.ctl_addr.address = from.localAddress().toIPv4Address();
    SetField(request.l_name, "nobody");
    SetField(request.r_name, LoginName());
    return RequestBytes(request);
}

// One run of the program; with a server, its start-up upload goes there.
bool Measure(const QString& binary, FloodServer* server, int seconds, Run& run) {
    QTemporaryDir runtimeDir, configDir;
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    Settings settings;
    if (server) {
        settings.webdial_addr = QStringLiteral("127.0.0.1");
        settings.webdial_file = QStringLiteral("me.txt");
        settings.webdial_startup = true;
    }
    if (!SaveSettings(settings))
        return false;
    const quint16 newPort = FreeUdpPort();
    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), newPort, FreeUdpPort());
    if (server)
        env.insert("KESTROVA_FTP_PORT", QString::number(server->port));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(binary);
    if (!program.waitForStarted())
        return false;
    const qint64 pid = program.processId();

    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    const QByteArray request = LookUp(socket);
    const QHostAddress daemon(QHostAddress::LocalHost);
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
        socket.writeDatagram(request, daemon, newPort);
        up = socket.waitForReadyRead(100);
        while (socket.hasPendingDatagrams())
            socket.receiveDatagram();
    }
    for (int i = 0; server && i < 300 && !server->flooding; ++i)
        QThread::msleep(100);
    if (!up || (server && !server->flooding)) {
        program.kill();
        program.waitForFinished();
        return false;
    }
    run.rssBefore = run.rssPeak = ResidentKilobytes(pid);
    const qint64 floodedBefore = server ? server->flooded.load() : 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        QElapsedTimer trip;
        trip.start();
        socket.writeDatagram(request, daemon, newPort);
        ++run.sent;
        if (socket.waitForReadyRead(1000))
            run.tripsMs.push_back(double(trip.nsecsElapsed()) / 1e6);
        else
            ++run.lost;
        while (socket.hasPendingDatagrams())
            socket.receiveDatagram();
        run.rssPeak = std::max(run.rssPeak, ResidentKilobytes(pid));
        QThread::msleep(20);
    }
    if (server) {
        run.flooded = server->flooded - floodedBefore;
        run.sessionEnded = server->gone;
    }
    program.terminate();
    program.waitForFinished(30000);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString binary =
        args.value(1, QCoreApplication::applicationDirPath() + QStringLiteral("/../src/kestrova"));
    const int seconds = args.value(2, QStringLiteral("5")).toInt();

    struct Scenario {
        const char* name;
        QByteArray greeting, floodAfter, flood;
    };
    const std::vector<Scenario> scenarios = {
        {"idle (no upload)", {}, {}, {}},
        {"125 to the login", "220 hi\r\n", "user", "125 keep waiting\r\n"},
        {"220- continuation lines", "220-hi\r\n", "", "220-keep reading\r\n"},
        {"226/250 after the login", "220 hi\r\n", "pasv", "226 a\r\n250 b\r\n"},
    };
    std::printf("%-26s %6s %5s %9s %9s %9s %7s %7s %11s %9s\n", "run", "sent", "lost", "median ms",
                "p99 ms", "max ms", "p99 x", "max x", "flooded MB", "RSS +KB");
    double idleP99 = 0, idleMax = 0;
    for (const Scenario& scenario : scenarios) {
        std::unique_ptr<FloodServer> server;
        if (!scenario.greeting.isEmpty())
            server = std::make_unique<FloodServer>(scenario.greeting, scenario.floodAfter,
                                                   scenario.flood);
        Run run;
        if (!Measure(binary, server.get(), seconds, run)) {
            std::fprintf(stderr, "%s: the program did not start or the flood did not begin\n",
                         scenario.name);
            return 1;
        }
        const double p99 = run.At(0.99);
        const double max =
            run.tripsMs.empty() ? 0 : *std::max_element(run.tripsMs.begin(), run.tripsMs.end());
        if (!server) {
            idleP99 = p99;
            idleMax = max;
        }
        std::printf("%-26s %6d %5d %9.3f %9.3f %9.3f %7.2f %7.2f %11.1f %9lld%s\n", scenario.name,
                    run.sent, run.lost, run.At(0.5), p99, max, idleP99 > 0 ? p99 / idleP99 : 0.0,
                    idleMax > 0 ? max / idleMax : 0.0, double(run.flooded) / (1 << 20),
                    static_cast<long long>(run.rssPeak - run.rssBefore),
                    run.sessionEnded ? "  (session ended by the program)" : "");
    }
    return 0;
}
