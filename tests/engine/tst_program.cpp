// The running program: the command line and a second instance's hand-over become calls, and
// shutdown withdraws them while the daemon sockets still exist.

#include "platform/localidentity.h"
#include "support/enginerig.h"
#include "support/programenvironment.h"
#include "support/udpprobe.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QHostAddress kRemoteHost("127.0.0.3");

// Collects requests at both ports of the remote daemon until `done` holds.
bool CollectUntil(UdpProbe& newForm, UdpProbe& oldForm, QList<CTL_MSG>& seen,
                  const std::function<bool()>& done, int timeoutMs = 30000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        for (UdpProbe* probe : {&newForm, &oldForm}) {
            for (const auto& datagram : probe->ReceiveAll(20))
                seen.append(DecodeAnyRequest(datagram.data));
        }
    }
    return true;
}

bool Has(const QList<CTL_MSG>& seen, uint8_t type, const QByteArray& remoteUser) {
    return std::any_of(seen.begin(), seen.end(), [&](const CTL_MSG& m) {
        return m.type == type && FieldText(m.r_name) == remoteUser;
    });
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void commandLineAndHandOverPlaceCalls();
};

void ProgramTest::commandLineAndHandOverPlaceCalls() {
    const QString binary = ProgramBinary();
    if (binary.isEmpty())
        QSKIP("KESTROVA_BINARY is not set");
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    UdpProbe newForm(kRemoteHost, ports.newForm);
    UdpProbe oldForm(kRemoteHost, ports.oldForm);
    QVERIFY(newForm.IsBound() && oldForm.IsBound());

    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    const QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), ports.newForm, ports.oldForm);

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(binary, {"carl@127.0.0.3", "/tty:pts/5"});
    QVERIFY(first.waitForStarted());

    QList<CTL_MSG> seen;
    QVERIFY2(CollectUntil(newForm, oldForm, seen, [&] { return Has(seen, LOOK_UP, "carl"); }),
             first.readAllStandardError().constData());
    const auto carl = std::find_if(seen.begin(), seen.end(),
                                   [](const CTL_MSG& m) { return FieldText(m.r_name) == "carl"; });
    QCOMPARE(FieldText(carl->r_tty), QByteArray("pts/5"));
    const auto account = LocalIdentity::ReadAccountName();
    if (account)
        QCOMPARE(FieldText(carl->l_name), account->left(11).toLatin1());

    // A second instance hands its line over and ends once the running one acknowledged it;
    // the running one places the call.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(binary, {"dave@127.0.0.3"});
    QVERIFY(second.waitForFinished(30000));
    QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
    QVERIFY(CollectUntil(newForm, oldForm, seen, [&] { return Has(seen, LOOK_UP, "dave"); }));

    // Shutdown tears the sessions down first: both calls are withdrawn.
    seen.clear();
    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(CollectUntil(newForm, oldForm, seen,
                         [&] { return Has(seen, DELETE, "carl") && Has(seen, DELETE, "dave"); }));
    // The probes' waits run the event loop, so the program may already have been seen to end;
    // waitForFinished() returns false for a process that has.
    if (first.state() != QProcess::NotRunning)
        QVERIFY2(first.waitForFinished(30000), first.readAllStandardError().constData());
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
