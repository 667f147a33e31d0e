// An ANNOUNCE flood against the running program: ANNOUNCEs from distinct caller names on eight
// loopback hosts at a steady rate, a LOOK_UP every 20 ms throughout (one at a time, its round
// trip timed), then a DELETE for every caller. Prints the LOOK_UP round trips and the
// program's resident memory (VmRSS from /proc) before, at its peak and after the DELETEs.
//
//   announce_flood_bench [path/to/kestrova] [announces, 10000] [per second, 250]
//
// The program runs on 127.0.0.1 with free ports, offscreen, with its own settings and lock
// directories; all traffic stays on loopback.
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
#include <cstdio>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Caller i sends from host i % 8, both for its ANNOUNCE and for its DELETE, so the two loops in
// main must keep using the same mapping.
constexpr int kHosts = 8;
constexpr int kLookUpEveryMs = 20;

// A bind to port 0 makes the kernel pick a free port. The socket closes on return, which leaves
// the number for the started program to bind.
quint16 FreePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress);
    return probe.localPort();
}

// The socket's own address and port go into ctl_addr, so it must already be bound when this is
// called. Fields of more than one byte are stored big-endian.
QByteArray Request(uint8_t type, const QByteArray& lName, const QByteArray& rName,
                   const QUdpSocket& from) {
    CTL_MSG r;
    r.vers = 1;
    r.type = type;
    r.id_num = qToBigEndian<uint32_t>(1);
    r.addr.family = qToBigEndian<uint16_t>(2);
    r.ctl_addr.family = qToBigEndian<uint16_t>(2);
    r.ctl_addr.port = qToBigEndian(from.localPort());
    const quint32 ip = qToBigEndian(from.localAddress().toIPv4Address());
    std::memcpy(r.ctl_addr.address, &ip, 4);
    SetField(r.l_name, lName);
    SetField(r.r_name, rName);
    return RequestBytes(r);
}

// Gives 0 when the process is gone or the line is absent, so a 0 in the report means no reading
// rather than no memory.
qint64 ResidentKilobytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:   51234 kB", mid(6) drops the label, trimmed the padding, and the first
        // word, 51234, is the value in kilobytes.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The LOOK_UPs of the run: one in flight at a time.
struct LookUps {
    QUdpSocket socket;
    // Restarted with each send; it serves both the round trip and the one-second limit.
    QElapsedTimer inFlight;
    bool waiting = false;
    // One interval before zero, so that the first Poll at 0 ms already sends: 0 - (-20) >= 20.
    qint64 lastSentMs = -kLookUpEveryMs;
    int sent = 0;
    int unanswered = 0; // given up on after a second
    std::vector<qint64> roundTripsUs;

    // Never blocks, so the flood keeps its pace. Replies are taken first, then the time limit is
    // checked, then the next request is sent; in this order a reply frees the slot for a new
    // LOOK_UP within the same call.
    void Poll(const QByteArray& request, quint16 port, qint64 nowMs) {
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            if (waiting) {
                roundTripsUs.push_back(inFlight.nsecsElapsed() / 1000);
                waiting = false;
            }
        }
        if (waiting && inFlight.elapsed() > 1000) {
            ++unanswered;
            waiting = false;
        }
        // The interval runs from the last send, not from the reply. If a reply takes 35 ms, the
        // next request leaves in the Poll that reads it.
        if (!waiting && nowMs - lastSentMs >= kLookUpEveryMs) {
            socket.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), port);
            inFlight.start();
            waiting = true;
            lastSentMs = nowMs;
            ++sent;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString binary =
        args.value(1, QCoreApplication::applicationDirPath() + QStringLiteral("/../src/kestrova"));
    const int count = args.value(2, QStringLiteral("10000")).toInt();
    const int rate = args.value(3, QStringLiteral("250")).toInt();
    const passwd* account = getpwuid(geteuid());
    // The child inherits this process's user, so the called name is the account the program runs
    // under, cut to 11 bytes.
    const QByteArray called = QByteArray(account ? account->pw_name : "root").left(11);

    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    const quint16 newPort = FreePort();
    const quint16 oldPort = FreePort();
    // Starts from the current environment, so that only the variables set below differ for the
    // child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    env.insert("XDG_CONFIG_HOME", configDir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTROVA_TALK_ADDRESS", "127.0.0.1");
    env.insert("KESTROVA_TALK_PORT", QString::number(newPort));
    env.insert("KESTROVA_OTALK_PORT", QString::number(oldPort));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(binary);
    if (!program.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(binary));
        return 1;
    }
    const qint64 pid = program.processId();

    LookUps lookUps;
    lookUps.socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    // Built once and reused, after the bind because it carries the socket's port. The flood's
    // callers are named f0, f1 and so on, so none of them is "nobody".
    const QByteArray lookUp = Request(LOOK_UP, "nobody", called, lookUps.socket);
    bool up = false;
    // A started process may not have bound its port yet, so the LOOK_UP is repeated until
    // something comes back: 200 tries of 100 ms, about 20 s at most.
    for (int attempt = 0; attempt < 200 && !up; ++attempt) {
        lookUps.socket.writeDatagram(lookUp, QHostAddress(QHostAddress::LocalHost), newPort);
        up = lookUps.socket.waitForReadyRead(100);
        while (lookUps.socket.hasPendingDatagrams())
            lookUps.socket.receiveDatagram();
    }
    if (!up) {
        std::fprintf(stderr, "the program does not answer\n");
        return 1;
    }
    // Lets start-up work settle, so that its memory belongs to the baseline and not to the flood.
    QThread::msleep(500);
    const qint64 baseline = ResidentKilobytes(pid);

    std::vector<std::unique_ptr<QUdpSocket>> hosts;
    for (int i = 0; i < kHosts; ++i) {
        hosts.push_back(std::make_unique<QUdpSocket>());
        hosts.back()->bind(QHostAddress(0x7f000003u + quint32(i)), 0);
    }
    auto callerName = [](int i) { return "f" + QByteArray::number(i); };

    // The flood, paced by the clock; LOOK_UPs and memory samples in between.
    QElapsedTimer clock;
    clock.start();
    qint64 peak = baseline;
    qint64 lastSampleMs = 0;
    int announced = 0;
    while (announced < count) {
        const qint64 nowMs = clock.elapsed();
        // How many should have left by now: at 250 per second, 1000 ms gives 251, and 0 ms gives
        // 1, so the first goes at once. A pass that comes late catches up in a burst, and min
        // stops it at count.
        const qint64 due = std::min<qint64>(count, nowMs * rate / 1000 + 1);
        for (; announced < due; ++announced) {
            QUdpSocket& from = *hosts[size_t(announced % kHosts)];
            from.writeDatagram(Request(ANNOUNCE, callerName(announced), called, from),
                               QHostAddress(QHostAddress::LocalHost), newPort);
        }
        lookUps.Poll(lookUp, newPort, nowMs);
        // Reading /proc takes time from the flood, so it is done at most every 100 ms; a shorter
        // spike can be missed.
        if (nowMs - lastSampleMs >= 100) {
            peak = std::max(peak, ResidentKilobytes(pid));
            lastSampleMs = nowMs;
        }
        // The replies are not evaluated, only read so that they don't pile up in the sockets.
        for (const auto& host : hosts) {
            while (host->hasPendingDatagrams())
                host->receiveDatagram();
        }
        // Leaves the processor to the program under test. A reply is noticed at the next Poll, so
        // this pause is also part of the measured round trips.
        QThread::usleep(200);
    }
    // Taken before the half-second tail, so the printed duration covers the sending alone.
    const qint64 floodMs = clock.elapsed();
    // The last LOOK_UPs, then every caller withdraws.
    while (clock.elapsed() < floodMs + 500)
        lookUps.Poll(lookUp, newPort, clock.elapsed());
    const qint64 afterFlood = ResidentKilobytes(pid);
    for (int i = 0; i < count; ++i) {
        QUdpSocket& from = *hosts[size_t(i % kHosts)];
        from.writeDatagram(Request(DELETE, callerName(i), called, from),
                           QHostAddress(QHostAddress::LocalHost), newPort);
        // Breaks the burst up: 10000 DELETEs pause 100 times, 200 ms in all.
        if (i % 100 == 99)
            QThread::msleep(2);
    }
    // Time for the program to work through the queued DELETEs before its memory is read.
    QThread::msleep(2000);
    const qint64 afterDeletes = ResidentKilobytes(pid);
    // The two later readings can exceed the last sample of the flood loop, so they count towards
    // the peak as well.
    peak = std::max({peak, afterFlood, afterDeletes});

    program.terminate();
    program.waitForFinished(30000);

    std::vector<qint64>& trips = lookUps.roundTripsUs;
    std::sort(trips.begin(), trips.end());
    // Needs the sorted vector. With 1000 round trips, 0.99 picks index 990; min keeps the index
    // inside the vector, and an empty run gives 0.
    auto at = [&](double q) {
        return trips.empty() ? 0 : trips[std::min(trips.size() - 1, size_t(q * trips.size()))];
    };
    std::printf("announces: %d in %lld ms (%d/s asked) from %d hosts\n", count,
                static_cast<long long>(floodMs), rate, kHosts);
    std::printf("look-ups: %d sent, %zu answered, %d unanswered after 1 s\n", lookUps.sent,
                trips.size(), lookUps.unanswered);
    std::printf("look-up round trip: median %.2f ms, p99 %.2f ms, max %.2f ms\n", at(0.5) / 1000.0,
                at(0.99) / 1000.0, (trips.empty() ? 0 : trips.back()) / 1000.0);
    std::printf("resident memory: %lld KB before, %lld KB peak (+%lld KB), %lld KB after the "
                "flood, %lld KB after the deletes\n",
                static_cast<long long>(baseline), static_cast<long long>(peak),
                static_cast<long long>(peak - baseline), static_cast<long long>(afterFlood),
                static_cast<long long>(afterDeletes));
    return 0;
}
