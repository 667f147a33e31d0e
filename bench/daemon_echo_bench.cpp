// The daemon against the wire: the running program answering LOOK_UPs, and a raw C UDP echo
// server (udp_echo, built beside this benchmark) on the same address and port, in one run.
// A client keeps a fixed number of LOOK_UPs in flight (one socket, its own address as
// ctl_addr, replies read and refilled in batches) and counts the replies; the server's CPU
// time comes from its threads' schedstat. Runs alternate which server goes first, each after
// a warm-up; the medians of the runs give the ratios of replies per second and of CPU per
// request (program / echo).
//
//   daemon_echo_bench [path/to/kestrova] [runs, 5] [seconds per run, 3] [in flight, 64]
//
// The program runs on 127.0.0.1 with free ports, offscreen, with its own settings and lock
// directories; all traffic stays on loopback.
#include "benchsupport.h"
#include "talk/talkmessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxInFlight = 256;
constexpr qint64 kWarmUpMs = 500;
// No reply for this long: what is in flight counts as lost and is sent again.
constexpr int kLossTimeoutMs = 100;

// CPU time of every thread of a process so far, in nanoseconds.
qint64 ProcessCpuNs(qint64 pid) {
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

struct Client {
    int fd = -1;
    sockaddr_in server{};
    QByteArray request;

    Client(quint16 port, const QByteArray& calledName) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self);
        socklen_t length = sizeof self;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
        int buffer = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(port);

        CTL_MSG r;
        r.vers = 1;
        r.type = LOOK_UP;
        r.id_num = 1;
        r.addr.family = 2;
        r.ctl_addr.family = 2;
        r.ctl_addr.port = ntohs(self.sin_port);
        r.ctl_addr.address = ntohl(self.sin_addr.s_addr);
        SetField(r.l_name, "nobody");
        SetField(r.r_name, calledName);
        request = RequestBytes(r);
    }
    ~Client() { ::close(fd); }

    void Send(int count) {
        mmsghdr messages[kMaxInFlight];
        iovec parts[kMaxInFlight];
        count = std::min(count, kMaxInFlight);
        for (int i = 0; i < count; ++i) {
            parts[i] = {const_cast<char*>(request.constData()), size_t(request.size())};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &server;
            messages[i].msg_hdr.msg_namelen = sizeof server;
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        for (int sent = 0; sent < count;) {
            const int n = ::sendmmsg(fd, messages + sent, unsigned(count - sent), 0);
            if (n <= 0)
                break;
            sent += n;
        }
    }

    // Replies waiting now, read in one go; 0 when none came within the time.
    int Receive(int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return 0;
        static char buffers[kMaxInFlight][128];
        mmsghdr messages[kMaxInFlight];
        iovec parts[kMaxInFlight];
        for (int i = 0; i < kMaxInFlight; ++i) {
            parts[i] = {buffers[i], sizeof buffers[i]};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(fd, messages, kMaxInFlight, MSG_DONTWAIT, nullptr);
        return n > 0 ? n : 0;
    }

    void Drain() {
        while (Receive(50) > 0) {
        }
    }

    bool Answers() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            Send(1);
            if (Receive(100) > 0) {
                Drain();
                return true;
            }
        }
        return false;
    }
};

struct Figures {
    double repliesPerSecond = 0;
    double cpuNsPerReply = 0;
};

// Keeps `inFlight` requests out for the time; returns the replies and elapsed time.
Figures Load(Client& client, qint64 pid, int inFlight, qint64 forMs, bool measure) {
    int out = 0;
    qint64 replies = 0;
    const qint64 cpuBefore = measure ? ProcessCpuNs(pid) : 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < forMs) {
        if (out < inFlight) {
            client.Send(inFlight - out);
            out = inFlight;
        }
        const int got = client.Receive(kLossTimeoutMs);
        if (got == 0) {
            out = 0; // lost: send them again
            continue;
        }
        replies += got;
        out = std::max(0, out - got);
    }
    const qint64 elapsedNs = clock.nsecsElapsed();
    Figures f;
    if (measure) {
        const qint64 cpu = ProcessCpuNs(pid) - cpuBefore;
        f.repliesPerSecond = double(replies) * 1e9 / double(elapsedNs);
        f.cpuNsPerReply = replies ? double(cpu) / double(replies) : 0;
    }
    client.Drain();
    return f;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString binary =
        args.value(1, QCoreApplication::applicationDirPath() + QStringLiteral("/../src/kestrova"));
    const int runs = std::max(1, args.value(2, QStringLiteral("5")).toInt());
    const qint64 runMs = qint64(1000 * args.value(3, QStringLiteral("3")).toDouble());
    const int inFlight = std::clamp(args.value(4, QStringLiteral("64")).toInt(), 1, kMaxInFlight);
    const QString echo = QCoreApplication::applicationDirPath() + QStringLiteral("/udp_echo");
    const QByteArray called = LoginName();

    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    const quint16 port = FreeUdpPort();
    quint16 oldPort = FreeUdpPort();
    while (oldPort == port)
        oldPort = FreeUdpPort();
    const QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), port, oldPort);

    std::vector<Figures> program;
    std::vector<Figures> reference;
    std::printf("%d LOOK_UPs in flight, %d runs of %lld ms, warm-up %lld ms each\n", inFlight, runs,
                static_cast<long long>(runMs), static_cast<long long>(kWarmUpMs));
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool isEcho = (run + turn) % 2 == 0;
            QProcess server;
            server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            if (isEcho) {
                server.start(echo, {QStringLiteral("127.0.0.1"), QString::number(port)});
            } else {
                server.setProcessEnvironment(env);
                server.start(binary);
            }
            if (!server.waitForStarted()) {
                std::fprintf(stderr, "cannot start %s\n", qPrintable(isEcho ? echo : binary));
                return 1;
            }
            Client client(port, called);
            if (!client.Answers()) {
                std::fprintf(stderr, "%s does not answer\n", isEcho ? "udp_echo" : "the program");
                return 1;
            }
            Load(client, server.processId(), inFlight, kWarmUpMs, false);
            const Figures f = Load(client, server.processId(), inFlight, runMs, true);
            (isEcho ? reference : program).push_back(f);
            std::printf("run %d %-8s %10.0f replies/s %8.2f us CPU per request\n", run + 1,
                        isEcho ? "echo" : "program", f.repliesPerSecond, f.cpuNsPerReply / 1000);
            std::fflush(stdout);
            server.terminate();
            if (!server.waitForFinished(10000)) {
                server.kill();
                server.waitForFinished(10000);
            }
        }
    }

    auto median = [](const std::vector<Figures>& all, double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : all)
            values.push_back(f.*field);
        return Median(values);
    };
    const double programRate = median(program, &Figures::repliesPerSecond);
    const double echoRate = median(reference, &Figures::repliesPerSecond);
    const double programCpu = median(program, &Figures::cpuNsPerReply);
    const double echoCpu = median(reference, &Figures::cpuNsPerReply);
    std::printf("median: program %.0f replies/s at %.2f us CPU per request; echo %.0f replies/s "
                "at %.2f us\n",
                programRate, programCpu / 1000, echoRate, echoCpu / 1000);
    std::printf("replies/s ratio (program / echo): %.2f\n",
                echoRate > 0 ? programRate / echoRate : 0.0);
    std::printf("CPU per request ratio (program / echo): %.2f\n",
                echoCpu > 0 ? programCpu / echoCpu : 0.0);
    return 0;
}
