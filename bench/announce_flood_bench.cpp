// An ANNOUNCE flood against the running program: ANNOUNCEs from distinct caller names on eight
// loopback hosts at a steady rate, a LOOK_UP every 20 ms throughout (one at a time, its round
// trip timed), then a DELETE for every caller. The reference is the same LOOK_UPs to the idle
// program: after a warm-up, idle, flood, flood, idle (each flood half of the announces, with its
// own callers and DELETEs), and the round trips under the floods are set against the idle ones.
// Every reply is read: the ANNOUNCEs' answers are counted by kind, and a call counts as rung
// when the DELETE that withdraws it is answered SUCCESS (the program found it ringing; a caller
// it did not ring is NOT_HERE). Prints those counts, the round trips and the program's resident
// memory (VmRSS from /proc) before, at its peak and at the end.
//
//   announce_flood_bench [path/to/kestrova] [announces, 10000] [per second, 250]
//
// The program runs on 127.0.0.1 with free ports, offscreen, with its own settings and lock
// directories; all traffic stays on loopback.
#include "benchsupport.h"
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
#include <unistd.h>
#include <vector>

namespace {

// Caller i sends from host i % 8, both for its ANNOUNCE and for its DELETE, so the two loops in
// main must keep using the same mapping.
constexpr int kHosts = 8;
constexpr int kLookUpEveryMs = 20;

QByteArray Request(uint8_t type, const QByteArray& lName, const QByteArray& rName,
                   const QUdpSocket& from) {
    CTL_MSG r;
    r.vers = 1;
    r.type = type;
    r.id_num = 1;
    r.addr.family = 2;
    r.ctl_addr.family = 2;
    r.ctl_addr.port = from.localPort();
    r.ctl_addr.address = from.localAddress().toIPv4Address();
    SetField(r.l_name, lName);
    SetField(r.r_name, rName);
    return RequestBytes(r);
}

// The LOOK_UPs of the run: one in flight at a time.
struct LookUps {
    QUdpSocket socket;
    QElapsedTimer inFlight;
    bool waiting = false;
    qint64 lastSentMs = -kLookUpEveryMs;
    int sent = 0;
    int unanswered = 0; // given up on after a second
    std::vector<qint64> roundTripsUs;
    std::vector<qint64>* into = &roundTripsUs;

    void Poll(const QByteArray& request, quint16 port, qint64 nowMs) {
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            if (waiting) {
                into->push_back(inFlight.nsecsElapsed() / 1000);
                waiting = false;
            }
        }
        if (waiting && inFlight.elapsed() > 1000) {
            ++unanswered;
            waiting = false;
        }
        if (!waiting && nowMs - lastSentMs >= kLookUpEveryMs) {
            socket.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), port);
            inFlight.start();
            waiting = true;
            lastSentMs = nowMs;
            ++sent;
        }
    }
};

// The replies the caller hosts get, by request type and answer.
struct Replies {
    int announceAnswers[256] = {};
    int deleteAnswers[256] = {};
    int announces = 0;
    int deletes = 0;

    void Take(QUdpSocket& socket) {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram(kCtlResponseSize + 1);
            if (datagram.data().size() != kCtlResponseSize)
                continue;
            const CTL_RESPONSE response = ResponseFromBytes(datagram.data());
            if (response.type == ANNOUNCE) {
                ++announces;
                ++announceAnswers[response.answer];
            } else if (response.type == DELETE) {
                ++deletes;
                ++deleteAnswers[response.answer];
            }
        }
    }
};

std::vector<qint64> Sorted(std::vector<qint64> trips) {
    std::sort(trips.begin(), trips.end());
    return trips;
}

qint64 Quantile(const std::vector<qint64>& sorted, double q) {
    return sorted.empty() ? 0
                          : sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString binary =
        args.value(1, QCoreApplication::applicationDirPath() + QStringLiteral("/../src/kestrova"));
    const int count = args.value(2, QStringLiteral("10000")).toInt();
    const int rate = args.value(3, QStringLiteral("250")).toInt();
    const QByteArray called = LoginName();

    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    const quint16 newPort = FreeUdpPort();
    const quint16 oldPort = FreeUdpPort();
    const QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), newPort, oldPort);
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
    const QByteArray lookUp = Request(LOOK_UP, "nobody", called, lookUps.socket);
    bool up = false;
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
    QThread::msleep(500);
    const qint64 baseline = ResidentKilobytes(pid);

    std::vector<std::unique_ptr<QUdpSocket>> hosts;
    for (int i = 0; i < kHosts; ++i) {
        hosts.push_back(std::make_unique<QUdpSocket>());
        hosts.back()->bind(QHostAddress(0x7f000003u + quint32(i)), 0);
    }
    auto callerName = [](int i) { return "f" + QByteArray::number(i); };
    Replies replies;
    auto takeReplies = [&] {
        for (const auto& host : hosts)
            replies.Take(*host);
    };
    QElapsedTimer clock;
    clock.start();
    qint64 peak = baseline;
    qint64 lastSampleMs = 0;
    auto sample = [&](qint64 nowMs) {
        if (nowMs - lastSampleMs >= 100) {
            peak = std::max(peak, ResidentKilobytes(pid));
            lastSampleMs = nowMs;
        }
    };
    // LOOK_UPs only, for a while, into the given list.
    auto idle = [&](qint64 ms, std::vector<qint64>* into) {
        lookUps.into = into;
        const qint64 until = clock.elapsed() + ms;
        while (clock.elapsed() < until) {
            lookUps.Poll(lookUp, newPort, clock.elapsed());
            takeReplies();
            QThread::usleep(200);
        }
    };
    // Announces [first, last) at the rate asked, LOOK_UPs in between, then the callers' DELETEs.
    qint64 floodMs = 0;
    std::vector<int> rung;
    auto flood = [&](int first, int last, std::vector<qint64>* into) {
        lookUps.into = into;
        const qint64 startMs = clock.elapsed();
        int announced = first;
        while (announced < last) {
            const qint64 nowMs = clock.elapsed();
            const qint64 due = std::min<qint64>(last, first + (nowMs - startMs) * rate / 1000 + 1);
            for (; announced < due; ++announced) {
                QUdpSocket& from = *hosts[size_t(announced % kHosts)];
                from.writeDatagram(Request(ANNOUNCE, callerName(announced), called, from),
                                   QHostAddress(QHostAddress::LocalHost), newPort);
            }
            lookUps.Poll(lookUp, newPort, nowMs);
            sample(nowMs);
            takeReplies();
            QThread::usleep(200);
        }
        floodMs += clock.elapsed() - startMs;
        // The last LOOK_UPs, then every caller withdraws.
        const qint64 settle = clock.elapsed() + 500;
        while (clock.elapsed() < settle) {
            lookUps.Poll(lookUp, newPort, clock.elapsed());
            takeReplies();
        }
        const int successBefore = replies.deleteAnswers[SUCCESS];
        for (int i = first; i < last; ++i) {
            QUdpSocket& from = *hosts[size_t(i % kHosts)];
            from.writeDatagram(Request(DELETE, callerName(i), called, from),
                               QHostAddress(QHostAddress::LocalHost), newPort);
            if (i % 100 == 99) {
                QThread::msleep(2);
                takeReplies();
            }
        }
        const qint64 drain = clock.elapsed() + 2000;
        while (clock.elapsed() < drain) {
            takeReplies();
            sample(clock.elapsed());
            QThread::msleep(5);
        }
        rung.push_back(replies.deleteAnswers[SUCCESS] - successBefore);
    };

    std::vector<qint64> warmUp;
    std::vector<qint64> idleTrips;
    std::vector<qint64> floodTrips;
    idle(1000, &warmUp);
    idle(2000, &idleTrips);
    flood(0, count / 2, &floodTrips);
    const qint64 afterFirst = ResidentKilobytes(pid);
    flood(count / 2, count, &floodTrips);
    idle(2000, &idleTrips);
    const qint64 atEnd = ResidentKilobytes(pid);
    peak = std::max({peak, afterFirst, atEnd});

    program.terminate();
    program.waitForFinished(30000);

    const std::vector<qint64> calm = Sorted(idleTrips);
    const std::vector<qint64> busy = Sorted(floodTrips);
    const int* answers = replies.announceAnswers;
    std::printf("order: warm-up, idle, flood, flood, idle\n");
    std::printf("announces: %d in %lld ms (%d/s asked) from %d hosts, %d answered (%d NO_REPLY, "
                "%d NOT_HERE, %d PERMISSION_DENIED, %d other)\n",
                count, static_cast<long long>(floodMs), rate, kHosts, replies.announces,
                answers[NO_REPLY], answers[NOT_HERE], answers[PERMISSION_DENIED],
                replies.announces - answers[NO_REPLY] - answers[NOT_HERE] -
                    answers[PERMISSION_DENIED]);
    std::printf("calls that rang: %d in the first flood, %d in the second (their DELETE answered "
                "SUCCESS; %d NOT_HERE; %d of %d DELETEs answered)\n",
                rung.at(0), rung.at(1), replies.deleteAnswers[NOT_HERE], replies.deletes, count);
    std::printf("look-ups: %d sent, %zu answered idle, %zu under the flood, %d unanswered after "
                "1 s\n",
                lookUps.sent, calm.size(), busy.size(), lookUps.unanswered);
    std::printf("look-up round trip idle:  median %.3f ms, p99 %.3f ms\n",
                double(Quantile(calm, 0.5)) / 1000.0, double(Quantile(calm, 0.99)) / 1000.0);
    std::printf("look-up round trip flood: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                double(Quantile(busy, 0.5)) / 1000.0, double(Quantile(busy, 0.99)) / 1000.0,
                double(busy.empty() ? 0 : busy.back()) / 1000.0);
    std::printf("flood : idle round trip: median %.2f, p99 %.2f\n",
                double(Quantile(busy, 0.5)) / double(std::max<qint64>(1, Quantile(calm, 0.5))),
                double(Quantile(busy, 0.99)) / double(std::max<qint64>(1, Quantile(calm, 0.99))));
    std::printf("resident memory: %lld KB before, %lld KB peak (+%lld KB), %lld KB after the "
                "first flood's deletes, %lld KB at the end\n",
                static_cast<long long>(baseline), static_cast<long long>(peak),
                static_cast<long long>(peak - baseline), static_cast<long long>(afterFirst),
                static_cast<long long>(atEnd));
    return 0;
}
