// A second launch's hand-over that opens a dialog (a message box, an address-page fetch): the
// daemon keeps answering while it is open, and a shutdown inside it ends in order.

#include "app/talkapp.h"
#include "app/widgetmessagebox.h"
#include "dialogs/chatrequestdlg.h"
#include "platform/singleinstancelock.h"
#include "res/resource.h"
#include "settings/settingsstore.h"
#include "support/enginerig.h"
#include "support/programenvironment.h"
#include "support/udpprobe.h"
#include "support/whenmodal.h"
#include "talk/talkmessages.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);
// carl's host: the daemon there is a pair of probes.
const QHostAddress kRemoteHost("127.0.0.3");

void SendHandOverFrom(UdpProbe& from, const QByteArray& line, quint16 oldFormPort) {
    from.Send(BuildHandOverPacket(uint32_t(line.size())), kLoopback, oldFormPort);
    if (!line.isEmpty())
        from.Send(line, kLoopback, oldFormPort);
}

// Hands a line over and waits for the running program's acknowledgement.
bool HandOverTaken(UdpProbe& from, const QByteArray& line, quint16 oldFormPort) {
    SendHandOverFrom(from, line, oldFormPort);
    while (const auto reply = from.Receive(10000)) {
        if (reply->senderPort == oldFormPort &&
            reply->data == BuildHandOverAcknowledgement(uint32_t(line.size())))
            return true;
    }
    return false;
}

// A LOOK_UP for a stranger, in either form: always answered NOT_HERE.
QByteArray StrangerLookUp(const UdpProbe& from, bool oldForm) {
    const QByteArray request =
        WireRequest(LOOK_UP, "nobody", "nobody", from.Address(), from.Port());
    return oldForm ? EncodeOldRequest(RequestFromBytes(request)) : request;
}

// Whether the daemon answers a LOOK_UP at the port within the time.
bool Answers(UdpProbe& from, quint16 port, bool oldForm, int timeoutMs = 5000) {
    from.Send(StrangerLookUp(from, oldForm), kLoopback, port);
    const auto reply = from.Receive(timeoutMs);
    // From the port asked: a late reply to an earlier try would read as anything.
    if (!reply || reply->data.size() != kCtlResponseSize || reply->senderPort != port)
        return false;
    const CTL_RESPONSE response =
        oldForm ? DecodeOldResponse(reply->data) : ResponseFromBytes(reply->data);
    return response.type == LOOK_UP && response.answer == NOT_HERE;
}

// Collects the requests reaching carl's daemon until one of the type names carl.
bool SeenFor(UdpProbe& newForm, UdpProbe& oldForm, uint8_t type, int timeoutMs = 30000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (UdpProbe* probe : {&newForm, &oldForm}) {
            for (const auto& datagram : probe->ReceiveAll(20)) {
                const CTL_MSG request = DecodeAnyRequest(datagram.data);
                if (request.type == type && FieldText(request.r_name) == "carl")
                    return true;
            }
        }
    }
    return false;
}

// Shutdown ends every loop and leaves the request to quit set, which would end at once every
// modal loop opened later in this process; a run of the application loop clears it.
void ClearQuitRequest() {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace

class HandOverTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void dialogOfAHandOverLeavesTheDaemonAnswering_data();
    void dialogOfAHandOverLeavesTheDaemonAnswering();
    void shutdownInsideAMessageBoxEndsInOrder_data();
    void shutdownInsideAMessageBoxEndsInOrder();
    void secondInstanceEndsByTheAcknowledgement_data();
    void secondInstanceEndsByTheAcknowledgement();

private:
    std::unique_ptr<QTemporaryDir> runtimeDir;
    std::unique_ptr<QTemporaryDir> configDir;
};

void HandOverTest::init() {
    runtimeDir = std::make_unique<QTemporaryDir>();
    configDir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir->path().toLocal8Bit());
}

void HandOverTest::dialogOfAHandOverLeavesTheDaemonAnswering_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("fetches");
    // "Unable to figure out how to reach nobody" stays up.
    QTest::newRow("address that cannot be reached") << QByteArray("nobody") << false;
    // The "Download Status" dialog waits for a server that never answers.
    QTest::newRow("URL") << QByteArray("http://127.0.0.1/~bob/talk.txt") << true;
}

void HandOverTest::dialogOfAHandOverLeavesTheDaemonAnswering() {
    QFETCH(QByteArray, line);
    QFETCH(bool, fetches);
    const QString binary = ProgramBinary();
    if (binary.isEmpty())
        QSKIP("KESTROVA_BINARY is not set");
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    UdpProbe carlNew(kRemoteHost, ports.newForm);
    UdpProbe carlOld(kRemoteHost, ports.oldForm);
    QVERIFY(carlNew.IsBound() && carlOld.IsBound());
    QTcpServer silentWebServer;
    QVERIFY(silentWebServer.listen(kLoopback, 0));

    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir->path(), configDir->path(), ports.newForm, ports.oldForm);
    env.insert("KESTROVA_HTTP_PORT", QString::number(silentWebServer.serverPort()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary);
    QVERIFY(program.waitForStarted());

    UdpProbe client;
    bool running = false;
    for (int attempt = 0; attempt < 100 && !running; ++attempt)
        running = Answers(client, ports.newForm, false, 200);
    QVERIFY2(running, program.readAllStandardError().constData());
    client.ReceiveAll(100); // late replies to the tries

    UdpProbe secondInstance;
    QVERIFY(HandOverTaken(secondInstance, line, ports.oldForm));
    if (fetches)
        QTRY_VERIFY_WITH_TIMEOUT(silentWebServer.hasPendingConnections(), 30000);
    // A second hand-over is acted upon while the first one's dialog is open: since that dialog
    // never closes by itself, carl's LOOK_UP also shows that it is up now.
    QVERIFY(HandOverTaken(secondInstance, "carl@127.0.0.3", ports.oldForm));
    QVERIFY2(SeenFor(carlNew, carlOld, LOOK_UP), "the second hand-over was not acted upon");
    QVERIFY2(Answers(client, ports.oldForm, true), "the old-form port is deaf");
    QVERIFY2(Answers(client, ports.newForm, false), "the new-form port is deaf");

    // Shutdown inside the dialog, with old-form requests still queued: the call is withdrawn
    // while the daemon still exists, and the program ends cleanly.
    for (int i = 0; i < 200; ++i)
        client.Send(StrangerLookUp(client, true), kLoopback, ports.oldForm);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(SeenFor(carlNew, carlOld, DELETE), "the call was not withdrawn at shutdown");
    if (program.state() != QProcess::NotRunning)
        QVERIFY(program.waitForFinished(30000));
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors.constData());
    QVERIFY2(program.exitCode() == 0, errors.constData());
    QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"),
             errors.constData());
}

void HandOverTest::shutdownInsideAMessageBoxEndsInOrder_data() {
    QTest::addColumn<bool>("fromRingingDialog"); // else from a hand-over
    QTest::addColumn<bool>("bySignal");          // else the tray's "&Close"
    QTest::newRow("hand-over's box, Close") << false << false;
    QTest::newRow("hand-over's box, SIGTERM") << false << true;
    // "Cha&t" into an open conversation with none chosen; the dialog goes on once it is closed.
    QTest::newRow("ringing dialog's box, Close") << true << false;
    QTest::newRow("ringing dialog's box, SIGTERM") << true << true;
}

void HandOverTest::shutdownInsideAMessageBoxEndsInOrder() {
    QFETCH(bool, fromRingingDialog);
    QFETCH(bool, bySignal);
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    UdpProbe carlNew(kRemoteHost, ports.newForm);
    UdpProbe carlOld(kRemoteHost, ports.oldForm);
    TalkEndpoint endpoint;
    endpoint.bindAddress = kLoopback;
    endpoint.newFormPort = ports.newForm;
    endpoint.oldFormPort = ports.oldForm;

    WidgetMessageBox boxes; // real modal boxes, as the program shows them
    InstallMessageBoxService(&boxes);
    auto app = std::make_unique<CTalkApp>(endpoint);
    QCOMPARE(app->InitInstance(QByteArray()), CTalkApp::StartResult::Running);
    app->settings.defaultuser = QStringLiteral("dora");

    // A call in progress: its DELETE at shutdown shows that the sessions went while the daemon
    // still existed.
    UdpProbe client;
    UdpProbe secondInstance; // its acknowledgements are not read
    SendHandOverFrom(secondInstance, "carl@127.0.0.3", ports.oldForm);
    QVERIFY(SeenFor(carlNew, carlOld, LOOK_UP));

    QString shown;
    bool answered = false;
    bool askedInside = false;
    bool done = false;
    WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
            shown = box->text();
            answered =
                Answers(client, ports.oldForm, true) && Answers(client, ports.newForm, false);
            if (bySignal)
                ::raise(SIGTERM);
            else
                app->OnCommand(ID_APP_EXIT);
            // The signal arrives through the event loop, while the box is still up.
            askedInside = QTest::qWaitFor([&] { return app->HasShutDown(); }, 10000);
        },
        &done);
    if (fromRingingDialog) {
        UdpProbe caller(QHostAddress("127.0.0.4"));
        caller.Send(WireRequest(ANNOUNCE, "erin", "dora", caller.Address(), caller.Port(), 1),
                    kLoopback, ports.newForm);
        CChatRequestDlg* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog =
                                      [] {
                                          for (QWidget* top : QApplication::topLevelWidgets()) {
                                              if (auto* found = qobject_cast<CChatRequestDlg*>(top))
                                                  return found;
                                          }
                                          return static_cast<CChatRequestDlg*>(nullptr);
                                      }()),
                                 30000);
        dialog->findChild<QRadioButton*>(QString::number(CChatRequestDlg::IDC_ADD_TO_SESSION))
            ->click();
        dialog->findChild<QPushButton*>(QString::number(CChatRequestDlg::IDC_OK))->click();
    } else {
        SendHandOverFrom(secondInstance, "nobody", ports.oldForm);
    }
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(shown, fromRingingDialog ? QStringLiteral("The selected group is no longer available!")
                                      : QStringLiteral("Unable to figure out how to reach nobody"));
    QVERIFY2(answered, "the daemon did not answer while the box was open");
    QVERIFY(askedInside);
    QTRY_VERIFY_WITH_TIMEOUT(app->HasShutDown() && !app->Engine(), 30000);
    QVERIFY(!app->MainDialog());
    QVERIFY(SeenFor(carlNew, carlOld, DELETE));
    Settings saved; // the settings were saved first
    LoadSettings(saved);
    QCOMPARE(saved.defaultuser, QStringLiteral("dora"));
    app.reset();
    InstallMessageBoxService(nullptr);
    ClearQuitRequest();
}

namespace {

// What holds the old-form port when a second instance starts.
enum class Holder { RunningProgram, Nothing, SilentProgram, EchoingProgram };

} // namespace

Q_DECLARE_METATYPE(Holder)

void HandOverTest::secondInstanceEndsByTheAcknowledgement_data() {
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said"); // on stderr
    const QByteArray notTaken = "The running Kestrova! did not take the address: no "
                                "acknowledgement came from 127.0.0.1, UDP port ";
    QTest::newRow("the running program takes it")
        << Holder::RunningProgram << QStringList{"carl@127.0.0.3"} << 0 << QByteArray();
    QTest::newRow("nothing listens")
        << Holder::Nothing << QStringList{"carl@127.0.0.3"} << 1 << notTaken;
    QTest::newRow("another program holds the port")
        << Holder::SilentProgram << QStringList{"carl@127.0.0.3"} << 1 << notTaken;
    QTest::newRow("another program echoes on the port")
        << Holder::EchoingProgram << QStringList{"carl@127.0.0.3"} << 1 << notTaken;
    QTest::newRow("nothing listens, no address")
        << Holder::Nothing << QStringList() << 1
        << QByteArray("The running Kestrova! did not take the request for a new conversation");
}

void HandOverTest::secondInstanceEndsByTheAcknowledgement() {
    QFETCH(Holder, holder);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    const QString binary = ProgramBinary();
    if (binary.isEmpty())
        QSKIP("KESTROVA_BINARY is not set");
    const PortPair ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    UdpProbe carlNew(kRemoteHost, ports.newForm);
    UdpProbe carlOld(kRemoteHost, ports.oldForm);
    QVERIFY(carlNew.IsBound() && carlOld.IsBound());
    const QProcessEnvironment env =
        ProgramEnvironment(runtimeDir->path(), configDir->path(), ports.newForm, ports.oldForm);

    QProcess first;
    std::unique_ptr<SingleInstanceLock> lock; // this test plays an instance that runs
    std::unique_ptr<UdpProbe> portHolder;
    if (holder == Holder::RunningProgram) {
        first.setProcessEnvironment(env);
        first.start(binary);
        QVERIFY(first.waitForStarted());
        UdpProbe client;
        bool running = false;
        for (int attempt = 0; attempt < 100 && !running; ++attempt)
            running = Answers(client, ports.newForm, false, 200);
        QVERIFY2(running, first.readAllStandardError().constData());
    } else {
        lock = std::make_unique<SingleInstanceLock>();
        QVERIFY(!lock->AnotherInstanceRuns());
        if (holder != Holder::Nothing) {
            portHolder = std::make_unique<UdpProbe>(kLoopback, ports.oldForm);
            QVERIFY(portHolder->IsBound());
        }
    }

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(binary, arguments);
    QVERIFY(second.waitForStarted());
    QList<QByteArray> heldPortGot;
    const QDeadlineTimer deadline(30000);
    while (second.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (!portHolder) {
            second.waitForFinished(50);
            continue;
        }
        for (const auto& datagram : portHolder->ReceiveAll(20)) {
            heldPortGot.append(datagram.data);
            if (holder == Holder::EchoingProgram)
                portHolder->Send(datagram.data, datagram.sender, datagram.senderPort);
        }
    }
    QVERIFY2(second.state() == QProcess::NotRunning, "the second instance did not end");
    const QByteArray errors = second.readAllStandardError();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == exitCode, errors.constData());
    if (said.isEmpty())
        QVERIFY2(!errors.contains("did not take"), errors.constData());
    else
        QVERIFY2(errors.startsWith(said), errors.constData());
    if (portHolder) // the datagrams did go there
        QCOMPARE(heldPortGot.value(0), BuildHandOverPacket(uint32_t(arguments.join(' ').size())));

    if (holder == Holder::RunningProgram) {
        QVERIFY2(SeenFor(carlNew, carlOld, LOOK_UP), "the call was not placed");
        first.terminate();
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
    }
}

QTEST_MAIN(HandOverTest)
#include "tst_handover.moc"
