// The running program on a desktop of the test's own: an X server (Xvfb), a private session
// bus whose org.a11y.Bus starts at-spi2-core's accessibility bus and registry, and the program
// with accessibility on. A real AT-SPI client (pyatspi, atspiclient.py) reads the panes as a
// screen reader does and types as the user would; for input methods the test runs ibus-daemon
// with a small engine of its own (ibusengine.py). The program calls carl at 127.0.0.3, where
// the test's daemon answers the LOOK_UP with the address of a scripted peer.
#include "support/enginerig.h"
#include "support/programenvironment.h"
#include "support/udpprobe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QHostAddress kRemoteHost("127.0.0.3");
constexpr int kWait = 30000;
const QString kPython = QStringLiteral("/usr/bin/python3");

// A helper script: commands in, one JSON object per line out.
class ScriptProcess {
public:
    ScriptProcess(const QProcessEnvironment& env, const QString& script) {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(kPython, {script});
    }
    ~ScriptProcess() {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The next answer holding key (events that come meanwhile are kept apart).
    QJsonObject Next(const QString& key, int timeoutMs = kWait) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            for (qsizetype i = 0; i < answers.size(); ++i) {
                if (answers[i].contains(key))
                    return answers.takeAt(i);
            }
            Read(100);
        }
        QByteArray said;
        for (const QJsonObject& answer : answers)
            said += QJsonDocument(answer).toJson(QJsonDocument::Compact) + ' ';
        qWarning("no answer with %s; the script said %s and on stderr: %s", qPrintable(key),
                 said.constData(), process.readAllStandardError().constData());
        return QJsonObject();
    }
    QJsonObject Ask(const QByteArray& command, const QString& key) {
        process.write(command + '\n');
        return Next(key);
    }
    // The answers holding key so far (text events, say).
    QList<QJsonObject> Events(const QString& key = QStringLiteral("event")) {
        Read(0);
        QList<QJsonObject> events;
        for (qsizetype i = 0; i < answers.size();) {
            if (answers[i].contains(key))
                events.append(answers.takeAt(i));
            else
                ++i;
        }
        return events;
    }
    QProcess process;

private:
    void Read(int waitMs) {
        if (waitMs > 0 && !process.canReadLine())
            process.waitForReadyRead(waitMs);
        while (process.canReadLine()) {
            const QJsonDocument line = QJsonDocument::fromJson(process.readLine());
            if (line.isObject())
                answers.append(line.object());
        }
    }
    QList<QJsonObject> answers;
};

// The party panes the client sees, by whether the user types into them.
QJsonObject PaneWhere(const QJsonObject& answer, bool editable) {
    for (const QJsonValue pane : answer.value(QStringLiteral("panes")).toArray()) {
        if (pane.toObject().value(QStringLiteral("editable")).toBool() == editable)
            return pane.toObject();
    }
    return QJsonObject();
}

QString Field(const QJsonObject& pane, const char* name) {
    return pane.value(QLatin1String(name)).toString();
}

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsThePanesAndHearsTheTextArrive();
    void composesThroughAnInputMethod();

private:
    // Starts the program calling carl, with extra environment; carl's end of the connection
    // once it is up, or null. ibusConfig: where ibus-daemon wrote its address file, copied into
    // the program's settings folder, where Qt's ibus plugin looks for it.
    std::unique_ptr<QTcpSocket> CallCarl(QProcess& program, const QProcessEnvironment& extra,
                                         const QString& ibusConfig = QString());
    std::unique_ptr<UdpProbe> carlsDaemon;
    std::unique_ptr<UdpProbe> carlsOldDaemon;
    std::unique_ptr<QTcpServer> carl;
    std::unique_ptr<QTemporaryDir> runtimeDir;
    std::unique_ptr<QTemporaryDir> configDir;
    QTemporaryDir busDir;
    QProcess xServer;
    QProcess sessionBus;
    QProcessEnvironment desktop = QProcessEnvironment::systemEnvironment();
};

void ScreenReaderTest::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(), "Xvfb");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(),
             "dbus-daemon");
    QVERIFY2(QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")),
             "at-spi2-core's bus launcher");
    QVERIFY2(QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) ==
                 0,
             "python3-pyatspi");
    int display = 0;
    for (display = 260; display < 360; ++display) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            break;
    }
    xServer.start(QStringLiteral("Xvfb"),
                  {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    QVERIFY(xServer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)),
                             kWait);
    desktop.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    // The accessibility bus keeps its socket in the runtime folder the session bus hands on.
    desktop.insert(QStringLiteral("XDG_RUNTIME_DIR"), busDir.path());
    desktop.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    sessionBus.setProcessEnvironment(desktop);
    sessionBus.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1"),
                      QStringLiteral("--address=unix:path=%1/bus").arg(busDir.path())});
    QVERIFY(sessionBus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(sessionBus.canReadLine(), kWait);
    const QString address = QString::fromUtf8(sessionBus.readLine()).trimmed();
    QVERIFY(address.startsWith(QStringLiteral("unix:")));
    desktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
}

void ScreenReaderTest::cleanupTestCase() {
    // The accessibility bus and its registry end with the session bus.
    sessionBus.terminate();
    sessionBus.waitForFinished(5000);
    xServer.terminate();
    xServer.waitForFinished(5000);
}

std::unique_ptr<QTcpSocket> ScreenReaderTest::CallCarl(QProcess& program,
                                                       const QProcessEnvironment& extra,
                                                       const QString& ibusConfig) {
    const QString binary = ProgramBinary();
    if (binary.isEmpty()) {
        qWarning("KESTROVA_BINARY is not set");
        return nullptr;
    }
    const PortPair ports = FreePortPair();
    carlsDaemon = std::make_unique<UdpProbe>(kRemoteHost, ports.newForm);
    carlsOldDaemon = std::make_unique<UdpProbe>(kRemoteHost, ports.oldForm);
    carl = std::make_unique<QTcpServer>();
    if (!carlsDaemon->IsBound() || !carlsOldDaemon->IsBound() || !carl->listen(kRemoteHost, 0))
        return nullptr;
    runtimeDir = std::make_unique<QTemporaryDir>();
    configDir = std::make_unique<QTemporaryDir>();
    if (!ibusConfig.isEmpty()) {
        const QString bus = QStringLiteral("/ibus/bus/");
        QDir().mkpath(configDir->path() + bus);
        for (const QString& name : QDir(ibusConfig + bus).entryList(QDir::Files))
            QFile::copy(ibusConfig + bus + name, configDir->path() + bus + name);
    }
    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir->path(), configDir->path(), ports.newForm, ports.oldForm);
    for (const QProcessEnvironment* add :
         {static_cast<const QProcessEnvironment*>(&desktop), &extra}) {
        for (const QString& name : add->keys()) {
            if (name != QLatin1String("XDG_RUNTIME_DIR"))
                env.insert(name, add->value(name));
        }
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(binary, {QStringLiteral("carl@127.0.0.3")});
    if (!program.waitForStarted())
        return nullptr;

    // carl's daemon points the call at carl, who answers with his editing characters.
    bool answered = false;
    const QDeadlineTimer callDeadline(kWait);
    while (!answered && !callDeadline.hasExpired()) {
        for (const auto& datagram : carlsDaemon->ReceiveAll(20)) {
            if (DecodeAnyRequest(datagram.data).type != LOOK_UP)
                continue;
            carlsDaemon->Send(
                WireResponse(LOOK_UP, SUCCESS, 0, WireSockAddr(kRemoteHost, carl->serverPort())),
                datagram.sender, datagram.senderPort);
            answered = true;
        }
    }
    if (!answered || !carl->waitForNewConnection(kWait))
        return nullptr;
    std::unique_ptr<QTcpSocket> connection(carl->nextPendingConnection());
    connection->write("\x7f\x15\x17");
    return connection;
}

void ScreenReaderTest::readsThePanesAndHearsTheTextArrive() {
    QProcess program;
    const std::unique_ptr<QTcpSocket> connection = CallCarl(program, QProcessEnvironment());
    QVERIFY(connection);
    // A first line, one letter of it two bytes in UTF-8.
    connection->write("h\xc3\xa9llo from carl\r\n");
    QVERIFY(connection->waitForBytesWritten(kWait));

    ScriptProcess reader(desktop, QStringLiteral(KESTROVA_ATSPI_CLIENT));
    QVERIFY(!reader.Next(QStringLiteral("ready")).isEmpty());
    QJsonObject remote;
    const QDeadlineTimer readDeadline(kWait);
    while (Field(remote, "text") != QStringLiteral("h\u00e9llo from carl\n") &&
           !readDeadline.hasExpired()) {
        remote = PaneWhere(reader.Ask("panes", QStringLiteral("panes")), false);
        QTest::qWait(200);
    }
    // The remote pane: what carl sent, counted in characters, named for carl, not editable.
    QCOMPARE(Field(remote, "text"), QStringLiteral("h\u00e9llo from carl\n"));
    QCOMPARE(remote.value(QStringLiteral("count")).toInt(), 16);
    QCOMPARE(remote.value(QStringLiteral("caret")).toInt(), 16);
    QCOMPARE(Field(remote, "firstLine"), QStringLiteral("h\u00e9llo from carl\n"));
    QCOMPARE(Field(remote, "firstChar"), QStringLiteral("h"));
    QVERIFY2(Field(remote, "name").contains(QStringLiteral("carl@127.0.0.3")),
             qPrintable(Field(remote, "name")));

    // An arriving line and a peer's erase are heard as text inserted and removed.
    QVERIFY(!reader.Ask("listen", QStringLiteral("listening")).isEmpty());
    // The program hears of the listener through the registry a moment later: carl types and
    // erases a mark until the reader hears it.
    bool heard = false;
    const QDeadlineTimer listenDeadline(kWait);
    while (!heard && !listenDeadline.hasExpired()) {
        connection->write("~");
        QVERIFY(connection->waitForBytesWritten(kWait));
        const QDeadlineTimer round(1000);
        while (!heard && !round.hasExpired()) {
            QTest::qWait(50);
            for (const QJsonObject& event : reader.Events())
                heard = heard || Field(event, "text") == QStringLiteral("~");
        }
        connection->write("\x7f");
        QVERIFY(connection->waitForBytesWritten(kWait));
    }
    QVERIFY(heard);
    QTRY_COMPARE_WITH_TIMEOUT(
        Field(PaneWhere(reader.Ask("panes", QStringLiteral("panes")), false), "text"),
        QStringLiteral("h\u00e9llo from carl\n"), kWait);
    reader.Events();
    connection->write("second line\r\n");
    QVERIFY(connection->waitForBytesWritten(kWait));
    QString inserted;
    int firstOffset = -1;
    const QDeadlineTimer insertDeadline(kWait);
    while (inserted != QStringLiteral("second line\n") && !insertDeadline.hasExpired()) {
        for (const QJsonObject& event : reader.Events()) {
            if (Field(event, "text") == QStringLiteral("~"))
                continue; // the mark's erasing, heard late
            QVERIFY2(Field(event, "source").contains(QStringLiteral("carl")),
                     qPrintable(Field(event, "source")));
            QCOMPARE(Field(event, "event"), QStringLiteral("insert"));
            if (firstOffset < 0)
                firstOffset = event.value(QStringLiteral("offset")).toInt();
            inserted += Field(event, "text");
        }
        QTest::qWait(50);
    }
    QCOMPARE(inserted, QStringLiteral("second line\n"));
    QCOMPARE(firstOffset, 16);
    connection->write("\x7f\x7f");
    QVERIFY(connection->waitForBytesWritten(kWait));
    QString removed;
    const QDeadlineTimer removeDeadline(kWait);
    while (removed.size() < 2 && !removeDeadline.hasExpired()) {
        for (const QJsonObject& event : reader.Events()) {
            QCOMPARE(Field(event, "event"), QStringLiteral("delete"));
            // Erased from the end: the line break, then the "e" before it.
            QCOMPARE(event.value(QStringLiteral("offset")).toInt(), 27 - int(removed.size()));
            removed.prepend(Field(event, "text"));
        }
        QTest::qWait(50);
    }
    QCOMPARE(removed, QStringLiteral("e\n"));
    remote = PaneWhere(reader.Ask("panes", QStringLiteral("panes")), false);
    QCOMPARE(Field(remote, "text"), QStringLiteral("h\u00e9llo from carl\nsecond lin"));

    // The input editor: named for the local user, editable; what the reader types into it
    // shows there and goes to carl.
    QJsonObject local = PaneWhere(reader.Ask("panes", QStringLiteral("panes")), true);
    QVERIFY2(Field(local, "name").startsWith(QStringLiteral("You are ")),
             qPrintable(Field(local, "name")));
    QCOMPARE(Field(local, "text"), QString());
    QVERIFY(!reader.Ask("type hi", QStringLiteral("typed")).isEmpty());
    const QDeadlineTimer typeDeadline(kWait);
    while (Field(local, "text") != QStringLiteral("hi") && !typeDeadline.hasExpired()) {
        QTest::qWait(200);
        local = PaneWhere(reader.Ask("panes", QStringLiteral("panes")), true);
    }
    QCOMPARE(Field(local, "text"), QStringLiteral("hi"));
    QCOMPARE(local.value(QStringLiteral("caret")).toInt(), 2);
    QByteArray carlGot;
    const QDeadlineTimer sentDeadline(kWait);
    while (!carlGot.endsWith("hi") && !sentDeadline.hasExpired()) {
        connection->waitForReadyRead(100);
        carlGot += connection->readAll();
    }
    QCOMPARE(carlGot.mid(3), QByteArray("hi"));

    program.terminate();
    QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitCode(), 0);
}

void ScreenReaderTest::composesThroughAnInputMethod() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ibus-daemon")).isEmpty(), "ibus");
    QTemporaryDir ibusDir;
    QProcessEnvironment ibus = desktop;
    ibus.insert(QStringLiteral("XDG_CONFIG_HOME"), ibusDir.path());
    ibus.insert(QStringLiteral("HOME"), ibusDir.path());
    QProcess daemon;
    daemon.setProcessEnvironment(ibus);
    daemon.setProcessChannelMode(QProcess::ForwardedChannels);
    daemon.start(QStringLiteral("ibus-daemon"),
                 {QStringLiteral("--single"), QStringLiteral("--panel=disable")});
    QVERIFY(daemon.waitForStarted());
    // Its clients find it by the address file it writes (Qt's ibus plugin only so).
    const QDir addressDir(ibusDir.filePath(QStringLiteral("ibus/bus")));
    QTRY_VERIFY_WITH_TIMEOUT(!addressDir.entryList(QDir::Files).isEmpty(), kWait);
    {
        ScriptProcess engine(ibus, QStringLiteral(KESTROVA_IBUS_ENGINE));
        QVERIFY(!engine.Next(QStringLiteral("ready")).isEmpty());

        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("ibus"));
        QProcess program;
        const std::unique_ptr<QTcpSocket> connection = CallCarl(program, extra, ibusDir.path());
        QVERIFY(connection);
        QVERIFY(connection->waitForBytesWritten(kWait));

        // Typed as the user types: the keys go through ibus, which composes and commits.
        ScriptProcess typist(desktop, QStringLiteral(KESTROVA_ATSPI_CLIENT));
        QVERIFY(!typist.Next(QStringLiteral("ready")).isEmpty());
        QJsonObject editor;
        const QDeadlineTimer shown(kWait);
        while (editor.isEmpty() && !shown.hasExpired()) {
            editor = PaneWhere(typist.Ask("panes", QStringLiteral("panes")), true);
            QTest::qWait(100);
        }
        QVERIFY(!editor.isEmpty());
        // Qt hands keys to the input method only in its focus window, which without a window
        // manager only an explicit X input focus makes.
        QProcess search;
        search.setProcessEnvironment(desktop);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"), QStringLiteral("carl")});
        QVERIFY(search.waitForFinished(kWait));
        const QStringList windows =
            QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!windows.isEmpty());
        QProcess focus;
        focus.setProcessEnvironment(desktop);
        focus.start(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windows.front()});
        QVERIFY(focus.waitForFinished(kWait));
        QCOMPARE(focus.exitCode(), 0);
        QVERIFY(!typist.Ask("type nihon ", QStringLiteral("typed")).isEmpty());
        QVERIFY(!engine.Next(QStringLiteral("committed")).isEmpty());

        const QString kana = QString::fromUtf8("\xe3\x81\xab\xe3\x81\xbb\xe3\x82\x93");
        QByteArray carlGot;
        const QDeadlineTimer sentDeadline(kWait);
        while (!carlGot.endsWith(kana.toUtf8()) && !sentDeadline.hasExpired()) {
            connection->waitForReadyRead(100);
            carlGot += connection->readAll();
        }
        // Only the committed text went to carl, none of the romaji composed before it.
        QCOMPARE(carlGot.mid(3), kana.toUtf8());
        QJsonObject shownText;
        const QDeadlineTimer localDeadline(kWait);
        while (Field(shownText, "text") != kana && !localDeadline.hasExpired()) {
            shownText = PaneWhere(typist.Ask("panes", QStringLiteral("panes")), true);
            QTest::qWait(100);
        }
        QCOMPARE(Field(shownText, "text"), kana);

        // The input method was told where the pre-edit's caret is: inside the editor, further
        // right as the pre-edit grew.
        const QJsonArray box = editor.value(QStringLiteral("extents")).toArray();
        QCOMPARE(box.size(), 4);
        const QRect editorBox(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
        QList<QPoint> carets;
        for (const QJsonObject& told : engine.Events(QStringLiteral("cursor"))) {
            const QJsonArray place = told.value(QStringLiteral("cursor")).toArray();
            if (place.size() == 4)
                carets.append(QPoint(place[0].toInt(), place[1].toInt()));
        }
        // Five letters composed: the caret moved right with each on the same row, inside the
        // editor (the reports from before the editor had the focus aside).
        int steps = 0;
        for (qsizetype i = 1; i < carets.size(); ++i) {
            if (carets[i].y() != carets[i - 1].y() || carets[i].x() <= carets[i - 1].x())
                continue;
            ++steps;
            for (const QPoint& caret : {carets[i - 1], carets[i]}) {
                QVERIFY2(editorBox.contains(caret),
                         qPrintable(QStringLiteral("%1,%2 outside %3,%4 %5x%6")
                                        .arg(caret.x())
                                        .arg(caret.y())
                                        .arg(editorBox.x())
                                        .arg(editorBox.y())
                                        .arg(editorBox.width())
                                        .arg(editorBox.height())));
            }
        }
        QVERIFY2(steps >= 4, qPrintable(QString::number(steps)));

        program.terminate();
        QVERIFY(program.waitForFinished(kWait));
        QCOMPARE(program.exitCode(), 0);
    }
    daemon.terminate();
    daemon.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(ScreenReaderTest)
#include "tst_screenreader.moc"
