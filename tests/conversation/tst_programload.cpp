// The running program while a conversation window receives text at full speed: its daemon still
// answers, and SIGTERM still ends it promptly. The program calls carl at 127.0.0.3, where the
// test's daemon answers the LOOK_UP with the address of a peer that floods the connection.
#include "support/enginerig.h"
#include "support/programenvironment.h"
#include "support/udpprobe.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QHostAddress kRemoteHost("127.0.0.3");

// A peer on 127.0.0.3 that sends classic editing characters and then text without a line
// break, as fast as the connection takes it, from a thread of its own.
class FloodPeer {
public:
    FloodPeer() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(kRemoteHost.toIPv4Address());
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::listen(listener, 1);
        thread = std::thread([this] { Run(); });
    }
    ~FloodPeer() {
        stop = true;
        thread.join();
        ::close(listener);
    }
    quint16 port = 0;
    std::atomic<long long> sent{0};

private:
    void Run() {
        pollfd waiting{listener, POLLIN, 0};
        while (!stop && ::poll(&waiting, 1, 50) == 0) {
        }
        if (stop)
            return;
        const int connection = ::accept(listener, nullptr, nullptr);
        (void)::send(connection, "\x7f\x15\x17", 3, MSG_NOSIGNAL);
        const QByteArray words = QByteArray("many words without an end ").repeated(400);
        pollfd writable{connection, POLLOUT, 0};
        while (!stop) {
            if (::poll(&writable, 1, 50) <= 0)
                continue;
            const ssize_t n = ::send(connection, words.constData(), size_t(words.size()),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0)
                break; // the program has gone
            sent += n;
        }
        ::close(connection);
    }

    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

} // namespace

class ProgramLoadTest : public QObject {
    Q_OBJECT
private slots:
    void answersAndEndsWhileAPaneIsFlooded();
};

void ProgramLoadTest::answersAndEndsWhileAPaneIsFlooded() {
    const QString binary = ProgramBinary();
    if (binary.isEmpty())
        QSKIP("KESTROVA_BINARY is not set");
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    UdpProbe newForm(kRemoteHost, ports.newForm);
    UdpProbe oldForm(kRemoteHost, ports.oldForm);
    QVERIFY(newForm.IsBound() && oldForm.IsBound());
    FloodPeer flood;

    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    const QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), ports.newForm, ports.oldForm);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, {"carl@127.0.0.3"});
    QVERIFY(program.waitForStarted());

    // carl's daemon: the invitation waits at the flood peer.
    bool answered = false;
    const QDeadlineTimer callDeadline(30000);
    while (!answered && !callDeadline.hasExpired()) {
        for (UdpProbe* probe : {&newForm, &oldForm}) {
            for (const auto& datagram : probe->ReceiveAll(20)) {
                const CTL_MSG request = DecodeAnyRequest(datagram.data);
                if (request.type != LOOK_UP || probe != &newForm)
                    continue;
                probe->Send(
                    WireResponse(LOOK_UP, SUCCESS, 0, WireSockAddr(kRemoteHost, flood.port)),
                    datagram.sender, datagram.senderPort);
                answered = true;
            }
        }
    }
    QVERIFY2(answered, program.readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(flood.sent > 20 * 1000 * 1000, 60000);

    // The daemon answers a LOOK_UP while the text pours in.
    UdpProbe caller(QHostAddress("127.0.0.1"));
    qint64 slowest = 0;
    for (int probe = 0; probe < 10; ++probe) {
        QElapsedTimer timer;
        timer.start();
        caller.Send(WireRequest(LOOK_UP, "bob", "nobody", caller.Address(), caller.Port()),
                    QHostAddress("127.0.0.1"), ports.newForm);
        const std::optional<UdpProbe::Datagram> reply = caller.Receive(10000);
        QVERIFY2(reply, "the daemon did not answer under load");
        QCOMPARE(reply->data.size(), 24);
        slowest = std::max(slowest, timer.elapsed());
        QTest::qWait(20);
    }
    qInfo("LOOK_UP under load: slowest of 10 answered after %lld ms", (long long)slowest);
    QVERIFY2(slowest < 2000, qPrintable(QString::number(slowest)));

    // SIGTERM ends the program in order, flood or not.
    const long long before = flood.sent;
    QTRY_VERIFY_WITH_TIMEOUT(flood.sent > before + 1000000, 60000);
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    qInfo("SIGTERM under load: ended after %lld ms", (long long)ending.elapsed());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(ending.elapsed() < 10000, qPrintable(QString::number(ending.elapsed())));
}

QTEST_GUILESS_MAIN(ProgramLoadTest)
#include "tst_programload.moc"
