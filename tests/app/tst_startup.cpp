#include "app/talkapp.h"
#include "platform/nestedloopguard.h"
#include "platform/singleinstancelock.h"
#include "res/resource.h"
#include "res/strings.h"
#include "settings/dataprotection.h"
#include "settings/profile.h"
#include "settings/settingsstore.h"
#include "support/enginerig.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/talkmessages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <csignal>
#include <cstring>

namespace {

// The path of the program to start comes from the environment; without it no child process can
// run.
QString Binary() {
    return qEnvironmentVariable("KESTROVA_BINARY");
}

QByteArray LookUpFor(const UdpProbe& replyTo, const QByteArray& name) {
    CTL_MSG r;
    r.vers = 1;
    r.type = LOOK_UP;
    r.addr.family = 2;
    r.ctl_addr.family = 2;
    r.ctl_addr.port = replyTo.Port();
    r.ctl_addr.address = replyTo.Address().toIPv4Address();
    SetField(r.r_name, name);
    return RequestBytes(r);
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void secondLaunchHandsOver_data();
    void secondLaunchHandsOver();
    void firstInstanceAnswersAndEndsOnSignal();
    void portsInUse_data();
    void portsInUse();
    void addressOverrideHoldsFromStartUp_data();
    void addressOverrideHoldsFromStartUp();
    void startUpMessageLeavesTheDaemonAnswering();
    void qtOptionsAreNotTheAddress_data();
    void qtOptionsAreNotTheAddress();
    void nestedLoopInsideAHandlerFailsTheRun_data();
    void nestedLoopInsideAHandlerFailsTheRun();

private:
    QProcessEnvironment Environment(quint16 newPort, quint16 oldPort) const;
    std::unique_ptr<QTemporaryDir> runtimeDir;
    std::unique_ptr<QTemporaryDir> configDir;
};

void StartupTest::init() {
    runtimeDir = std::make_unique<QTemporaryDir>();
    configDir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir->path().toLocal8Bit());
}

QProcessEnvironment StartupTest::Environment(quint16 newPort, quint16 oldPort) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir->path());
    env.insert("XDG_CONFIG_HOME", configDir->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTROVA_TALK_PORT", QString::number(newPort));
    env.insert("KESTROVA_OTALK_PORT", QString::number(oldPort));
    // A value from the tester's shell must not decide the address; a test that wants one puts it
    // in afterwards.
    env.remove("KESTROVA_TALK_ADDRESS");
    return env;
}

void StartupTest::secondLaunchHandsOver_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no arguments") << QStringList() << QByteArray();
    // The expected text is the arguments joined by single blanks, 28 bytes here.
    QTest::newRow("address and directives") << QStringList{"bob@somehost", "/tty:ttyp1", "/old"}
                                            << QByteArray("bob@somehost /tty:ttyp1 /old");
}

void StartupTest::secondLaunchHandsOver() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, text);
    SingleInstanceLock running; // this test plays the running instance
    QVERIFY(!running.AnotherInstanceRuns());
    // Holding both daemon ports: an instance that went on past the hand-over could bind
    // neither and would stop at its message box instead of ending at once.
    UdpProbe oldPort(QHostAddress(QHostAddress::LocalHost), FreeUdpPort());
    UdpProbe newPort(QHostAddress(QHostAddress::AnyIPv4), FreeUdpPort());
    QVERIFY(oldPort.IsBound() && newPort.IsBound());

    QProcess second;
    second.setProcessEnvironment(Environment(newPort.Port(), oldPort.Port()));
    second.start(Binary(), arguments);
    QVERIFY(second.waitForStarted());
    // As the running instance, acknowledge once the whole line is in.
    QList<UdpProbe::Datagram> datagrams;
    const int expected = text.isEmpty() ? 1 : 2;
    const QDeadlineTimer deadline(30000);
    while (second.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        const int before = int(datagrams.size());
        datagrams += oldPort.ReceiveAll(20);
        if (before < expected && datagrams.size() >= expected)
            oldPort.Send(BuildHandOverAcknowledgement(uint32_t(text.size())), datagrams[0].sender,
                         datagrams[0].senderPort);
    }
    QVERIFY2(second.state() == QProcess::NotRunning, "the second instance did not end at once");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardError(), QByteArray());

    datagrams += oldPort.ReceiveAll(300);
    QCOMPARE(datagrams.size(), expected);
    QCOMPARE(datagrams[0].data, BuildHandOverPacket(uint32_t(text.size())));
    QCOMPARE(datagrams[0].sender, QHostAddress(QHostAddress::LocalHost));
    if (!text.isEmpty()) {
        QCOMPARE(datagrams[1].data, text);
        QCOMPARE(datagrams[1].senderPort, datagrams[0].senderPort);
    }
    QVERIFY(newPort.ReceiveAll(50).isEmpty());
}

void StartupTest::firstInstanceAnswersAndEndsOnSignal() {
    const quint16 newPort = FreeUdpPort();
    const quint16 oldPort = FreeUdpPort();
    QProcessEnvironment env = Environment(newPort, oldPort);
    env.insert("KESTROVA_TALK_ADDRESS", "127.0.0.1");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(Binary());
    QVERIFY(first.waitForStarted());

    UdpProbe client;
    std::optional<UdpProbe::Datagram> reply;
    // A datagram sent before the child has bound its port is lost, so the request is sent anew for
    // each wait: at most 100 times 200 ms, about 20 seconds.
    for (int attempt = 0; attempt < 100 && !reply; ++attempt) {
        client.Send(LookUpFor(client, "nobody"), QHostAddress(QHostAddress::LocalHost), newPort);
        reply = client.Receive(200);
    }
    QVERIFY2(reply, "the running instance never answered");
    QCOMPARE(int(ResponseFromBytes(reply->data).answer), int(NOT_HERE));

    ::kill(pid_t(first.processId()), SIGTERM);
    QVERIFY(first.waitForFinished(30000));
    // A process killed by SIGTERM itself would be reported as CrashExit, so this shows that the
    // program caught the signal and ended on its own.
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    // The ports are free again.
    UdpProbe again(QHostAddress(QHostAddress::LocalHost), newPort);
    QVERIFY(again.IsBound());
}

void StartupTest::portsInUse_data() {
    QTest::addColumn<bool>("holdNew");
    QTest::addColumn<bool>("holdOld");
    QTest::addColumn<int>("message");
    QTest::addColumn<bool>("runs");
    QTest::newRow("518 taken") << true << false << IDS_SOME_PORTS_FAILED << true;
    QTest::newRow("517 taken") << false << true << IDS_SOME_PORTS_FAILED << true;
    // One port is enough to run with a warning; without either the start fails.
    QTest::newRow("both taken") << true << true << IDS_NO_TALK_SERVICES << false;
}

void StartupTest::portsInUse() {
    QFETCH(bool, holdNew);
    QFETCH(bool, holdOld);
    QFETCH(int, message);
    QFETCH(bool, runs);
    TalkEndpoint endpoint;
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    std::unique_ptr<UdpProbe> heldNew, heldOld;
    if (holdNew)
        heldNew = std::make_unique<UdpProbe>(endpoint.bindAddress, endpoint.newFormPort);
    if (holdOld)
        heldOld = std::make_unique<UdpProbe>(endpoint.bindAddress, endpoint.oldFormPort);

    RecordingMessageBox messages;
    CTalkApp app(endpoint);
    const auto result = app.InitInstance(QByteArray());
    QCOMPARE(result, runs ? CTalkApp::StartResult::Running : CTalkApp::StartResult::Failed);
    QCOMPARE(messages.shown, QStringList{LoadString(message)});
    // One port lost is a warning; none bound ends the program with an error.
    QCOMPARE(messages.kinds, QList<MessageKind>{runs ? MessageKind::Warning : MessageKind::Error});
    QCOMPARE(app.startingUp, runs ? false : true);
}

void StartupTest::addressOverrideHoldsFromStartUp_data() {
    QTest::addColumn<QString>("override");
    QTest::addColumn<QByteArray>("address");
    // The length is given because the bytes contain zeros, at the first of which a plain C string
    // would end.
    QTest::newRow("dotted") << "10.0.0.5" << QByteArray("\x0a\x00\x00\x05", 4);
    QTest::newRow("unparsable") << "not.an.address" << QByteArray("\xff\xff\xff\xff", 4);
}

void StartupTest::addressOverrideHoldsFromStartUp() {
    QFETCH(QString, override);
    QFETCH(QByteArray, address);
    Profile profile;
    profile.WriteProfileString(QStringLiteral("Override"), QStringLiteral("setting_address"),
                               override);
    // The directory is new for each row, so the path has to be created before the profile can be
    // saved, and both come before the app that picks up the override.
    QVERIFY(QDir().mkpath(Profile::DefaultDirectory()));
    QVERIFY(profile.Save(Profile::DefaultPath()));

    TalkEndpoint endpoint;
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    RecordingMessageBox messages;
    CTalkApp app(endpoint);
    QCOMPARE(app.InitInstance(QByteArray()), CTalkApp::StartResult::Running);
    // Before any call or window refreshes it, the identity is the override.
    QCOMPARE(app.identity.dottedAddress, override);
    QCOMPARE(app.identity.address, address);
}

void StartupTest::startUpMessageLeavesTheDaemonAnswering() {
    // A stored FTP password whose key file is damaged: start-up says so in a box, which nobody
    // closes here.
    Settings stored;
    stored.webdial_pass = QStringLiteral("secret");
    QVERIFY(QDir().mkpath(Profile::DefaultDirectory()));
    QVERIFY(SaveSettings(stored));
    QFile key(DataProtection::DefaultKeyPath());
    QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("damaged");
    key.close();
    {
        RecordingMessageBox messages;
        Settings loaded;
        LoadSettings(loaded);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.shown[0].contains(QStringLiteral("is not a key file")),
                 qPrintable(messages.shown[0]));
    }

    const quint16 newPort = FreeUdpPort();
    const quint16 oldPort = FreeUdpPort();
    QProcessEnvironment env = Environment(newPort, oldPort);
    env.insert("KESTROVA_TALK_ADDRESS", "127.0.0.1");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(Binary());
    QVERIFY(program.waitForStarted());
    // Both forms answer while the box is up.
    UdpProbe client;
    std::optional<UdpProbe::Datagram> reply;
    for (int attempt = 0; attempt < 100 && !reply; ++attempt) {
        client.Send(LookUpFor(client, "nobody"), QHostAddress(QHostAddress::LocalHost), newPort);
        reply = client.Receive(200);
    }
    const bool answered = reply.has_value();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(answered, "the daemon did not answer while the start-up message was up");
    QCOMPARE(int(ResponseFromBytes(reply->data).answer), int(NOT_HERE));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors.constData());
    QCOMPARE(program.exitCode(), 0);
}

void StartupTest::qtOptionsAreNotTheAddress_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-style") << QStringList{"-style", "Fusion", "bob@127.0.0.3"};
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen", "bob@127.0.0.3"};
    QTest::newRow("no Qt option") << QStringList{"bob@127.0.0.3"};
}

void StartupTest::qtOptionsAreNotTheAddress() {
    QFETCH(QStringList, arguments);
    const quint16 newPort = FreeUdpPort();
    const quint16 oldPort = FreeUdpPort();
    // bob's daemon, on the new-form port of this run.
    UdpProbe bobDaemon(QHostAddress("127.0.0.3"), newPort);
    QVERIFY(bobDaemon.IsBound());
    QProcessEnvironment env = Environment(newPort, oldPort);
    env.insert("KESTROVA_TALK_ADDRESS", "127.0.0.1");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(Binary(), arguments);
    QVERIFY(program.waitForStarted());
    const auto lookUp = bobDaemon.Receive(30000);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(lookUp, errors.constData());
    const CTL_MSG request = DecodeAnyRequest(lookUp->data);
    QCOMPARE(int(request.type), int(LOOK_UP));
    QCOMPARE(FieldText(request.r_name), QByteArray("bob"));
    QVERIFY2(!errors.contains("Unable to figure out"), errors.constData());
    QCOMPARE(program.exitCode(), 0);
}

void StartupTest::nestedLoopInsideAHandlerFailsTheRun_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("fails");
    QTest::newRow("timer") << "timer" << true;
    QTest::newRow("socket notification") << "socket" << true;
    QTest::newRow("queued call") << "queued" << true;
    // Where the program rests (the menu's dialogs, main) a loop is allowed.
    QTest::newRow("no handler on the stack") << "rest" << false;
}

void StartupTest::nestedLoopInsideAHandlerFailsTheRun() {
    QFETCH(QString, where);
    QFETCH(bool, fails);
    const QString probe = qEnvironmentVariable("KESTROVA_LOOP_PROBE");
    if (!probe.isEmpty()) {
        // The probe run: a loop of one turn, opened where it says.
        if (probe != where)
            return;
        QVERIFY(NestedLoopGuard::Installed());
        const auto nested = [] {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        };
        bool ran = false;
        const auto run = [&] {
            nested();
            ran = true;
        };
        if (where == "timer") {
            QTimer::singleShot(1, run);
        } else if (where == "queued") {
            QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection);
        } else if (where == "socket") {
            QUdpSocket receiver, sender;
            QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
            QObject::connect(&receiver, &QUdpSocket::readyRead, run);
            sender.writeDatagram("x", QHostAddress::LocalHost, receiver.localPort());
            QTRY_VERIFY(ran);
        } else {
            run();
        }
        QTRY_VERIFY(ran);
        return;
    }
    // The same test function, run again by itself with the probe on.
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTROVA_LOOP_GUARD", "1");
    env.insert("KESTROVA_LOOP_PROBE", where);
    run.setProcessEnvironment(env);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("nestedLoopInsideAHandlerFailsTheRun:") + QTest::currentDataTag()});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray output = run.readAllStandardOutput() + run.readAllStandardError();
    if (fails) {
        QVERIFY2(run.exitStatus() == QProcess::CrashExit || run.exitCode() != 0,
                 output.constData());
        QVERIFY2(output.contains("a nested event loop"), output.constData());
    } else {
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 output.constData());
        QVERIFY2(!output.contains("a nested event loop"), output.constData());
    }
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
