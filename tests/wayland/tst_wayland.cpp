// The program on Wayland: Debian's weston, started headless by this test, is the compositor.
// The built program runs on it with QT_QPA_PLATFORM=wayland and no DISPLAY, so nothing can fall
// back to X; libwayland's own protocol trace (WAYLAND_DEBUG=client) shows which windows it
// made, whether it drew them and whether they name a parent. The options sheet and the About
// command need the tray menu, which only input reaches, and weston's headless backend has no
// seat: they are opened in this process, on the same compositor, through the application object.

#include "app/notraywindow.h"
#include "app/talkapp.h"
#include "app/traymaindlg.h"
#include "app/widgetmessagebox.h"
#include "dialogs/chatrequestdlg.h"
#include "options/setuppropertysheet.h"
#include "platform/localidentity.h"
#include "res/resource.h"
#include "support/enginerig.h"
#include "support/programenvironment.h"
#include "support/udpprobe.h"
#include "support/whenmodal.h"
#include "talk/talkmessages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace {

constexpr int kWait = 30000;
const QHostAddress kLoopback(QHostAddress::LocalHost);

// The headless compositor has no seat, and Qt's own Wayland input context reads the missing
// seat when a focused line edit draws its cursor; a client-side input method, as desktops set
// one, keeps Qt from using it.
constexpr char kInputMethod[] = "compose";

// The absolute path of the compositor's socket, set by main().
QString compositorSocket;

// The toplevel windows a client made, read from its WAYLAND_DEBUG=client lines.
class ProtocolTrace {
public:
    struct Toplevel {
        QString title;
        bool hasParent = false;
        bool drawn = false; // a buffer attached to its surface
    };

    void Feed(const QByteArray& bytes) {
        pending += bytes;
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            Line(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    }
    bool SawRequests() const { return requests > 0; }
    QList<Toplevel> toplevels;

    // The newest toplevel with the title, or null.
    const Toplevel* Titled(const QString& title) const {
        for (auto it = toplevels.crbegin(); it != toplevels.crend(); ++it) {
            if (it->title == title)
                return &*it;
        }
        return nullptr;
    }

private:
    void Line(const QString& line) {
        static const QRegularExpression request(
            QStringLiteral(R"(-> (\w+)@(\d+)\.(\w+)\((.*)\)$)"));
        const QRegularExpressionMatch m = request.match(line);
        if (!m.hasMatch())
            return;
        ++requests;
        const QString interface = m.captured(1);
        const int id = m.captured(2).toInt();
        const QString name = m.captured(3);
        const QString args = m.captured(4);
        static const QRegularExpression idArg(QStringLiteral(R"(@(\d+))"));
        QList<int> ids;
        for (const auto& arg : idArg.globalMatch(args))
            ids.append(arg.captured(1).toInt());
        if (interface == u"xdg_wm_base" && name == u"get_xdg_surface" && ids.size() == 2) {
            surfaceOf[ids[0]] = ids[1];
        } else if (interface == u"xdg_surface" && name == u"get_toplevel" && ids.size() == 1) {
            toplevels.append(Toplevel());
            toplevelOf[ids[0]] = int(toplevels.size()) - 1;
            onSurface[surfaceOf.value(id)] = int(toplevels.size()) - 1;
        } else if (interface == u"xdg_toplevel" && toplevelOf.contains(id)) {
            Toplevel& toplevel = toplevels[toplevelOf[id]];
            if (name == u"set_title")
                toplevel.title = args.mid(1, args.size() - 2);
            else if (name == u"set_parent")
                toplevel.hasParent = !ids.isEmpty();
            else if (name == u"destroy")
                toplevelOf.remove(id);
        } else if (interface == u"wl_surface" && name == u"attach" && onSurface.contains(id) &&
                   args.startsWith(QStringLiteral("wl_buffer@"))) {
            toplevels[onSurface[id]].drawn = true;
        } else if (interface == u"wl_surface" && name == u"destroy") {
            onSurface.remove(id);
        }
    }

    QByteArray pending;
    int requests = 0;
    QHash<int, int> surfaceOf;  // xdg_surface → wl_surface
    QHash<int, int> toplevelOf; // xdg_toplevel → index
    QHash<int, int> onSurface;  // wl_surface → index
};

// The program's environment on the compositor: Wayland only, X out of reach.
QProcessEnvironment WaylandEnvironment(const QString& runtimeDir, const QString& configDir,
                                       const PortPair& ports) {
    QProcessEnvironment env =
        ProgramEnvironment(runtimeDir, configDir, ports.newForm, ports.oldForm);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), compositorSocket);
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    env.insert(QStringLiteral("QT_IM_MODULE"), QString::fromLatin1(kInputMethod));
    return env;
}

// A LOOK_UP for a stranger is answered NOT_HERE at the port asked.
bool Answers(UdpProbe& from, quint16 port, bool oldForm) {
    const QByteArray request =
        WireRequest(LOOK_UP, "nobody", "nobody", from.Address(), from.Port());
    from.Send(oldForm ? EncodeOldRequest(RequestFromBytes(request)) : request, kLoopback, port);
    const auto reply = from.Receive(5000);
    if (!reply || reply->data.size() != kCtlResponseSize || reply->senderPort != port)
        return false;
    const CTL_RESPONSE response =
        oldForm ? DecodeOldResponse(reply->data) : ResponseFromBytes(reply->data);
    return response.type == LOOK_UP && response.answer == NOT_HERE;
}

QString Titles(const ProtocolTrace& trace) {
    QStringList titles;
    for (const auto& toplevel : trace.toplevels)
        titles.append(toplevel.title + (toplevel.drawn ? QString() : QStringLiteral(" (undrawn)")));
    return titles.join(QStringLiteral(", "));
}

template <typename T> T* TopLevel() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(top); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// The compositor has configured the window: it is mapped, not just asked for.
bool Exposed(QWidget* widget) {
    return widget && widget->windowHandle() && widget->windowHandle()->isExposed();
}

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT
private slots:
    void theProgramRunsNatively();
    void windowsOpenOnTheCompositor();
};

void WaylandTest::theProgramRunsNatively() {
    QVERIFY2(!ProgramBinary().isEmpty(), "KESTROVA_BINARY is not set");
    QTemporaryDir runtimeDir, configDir;
    const PortPair ports = FreePortPair();
    const QProcessEnvironment env = WaylandEnvironment(runtimeDir.path(), configDir.path(), ports);

    QProcess program;
    ProtocolTrace trace;
    QByteArray otherOutput;
    connect(&program, &QProcess::readyReadStandardError, this, [&] {
        const QByteArray bytes = program.readAllStandardError();
        trace.Feed(bytes);
        for (const QByteArray& line : bytes.split('\n')) {
            if (!line.startsWith('['))
                otherOutput += line + '\n';
        }
    });
    program.setProcessEnvironment(env);
    program.start(ProgramBinary(), {});
    QVERIFY(program.waitForStarted());

    // No tray on this desktop: the window that stands in for it shows, drawn.
    QTRY_VERIFY2_WITH_TIMEOUT(trace.Titled(QStringLiteral("Kestrova!")) &&
                                  trace.Titled(QStringLiteral("Kestrova!"))->drawn,
                              qPrintable(Titles(trace)), kWait);
    UdpProbe client;
    QVERIFY(Answers(client, ports.newForm, false));
    QVERIFY(Answers(client, ports.oldForm, true));

    // A second start without arguments hands over and opens New Conversation in the first.
    QProcess second;
    QProcessEnvironment quiet = env;
    quiet.remove(QStringLiteral("WAYLAND_DEBUG"));
    second.setProcessEnvironment(quiet);
    second.start(ProgramBinary(), {});
    QVERIFY(second.waitForFinished(kWait));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(trace.Titled(QStringLiteral("New Conversation...")) &&
                                  trace.Titled(QStringLiteral("New Conversation..."))->drawn,
                              qPrintable(Titles(trace)), kWait);

    // A scripted caller rings: the ringing dialog shows with the caller's name.
    const QString account = LocalIdentity::ReadAccountName().value_or(QString());
    QVERIFY(!account.isEmpty());
    const QString ringing = QStringLiteral("Chat request for ") + account;
    UdpProbe caller;
    caller.Send(
        WireRequest(ANNOUNCE, "erin", account.toLatin1(), caller.Address(), caller.Port(), 7),
        kLoopback, ports.newForm);
    QTRY_VERIFY2_WITH_TIMEOUT(trace.Titled(ringing) && trace.Titled(ringing)->drawn,
                              qPrintable(Titles(trace)), kWait);
    QVERIFY(Answers(client, ports.newForm, false));

    program.terminate();
    QVERIFY(program.waitForFinished(kWait));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Every window came through libwayland, and nothing went looking for X.
    QVERIFY(trace.SawRequests());
    QVERIFY2(!otherOutput.contains("xcb"), otherOutput.constData());
}

void WaylandTest::windowsOpenOnTheCompositor() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QTemporaryDir runtimeDir, configDir;
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    WidgetMessageBox messageBox;
    InstallMessageBoxService(&messageBox);
    const PortPair ports = FreePortPair();
    TalkEndpoint endpoint;
    endpoint.bindAddress = kLoopback;
    endpoint.newFormPort = ports.newForm;
    endpoint.oldFormPort = ports.oldForm;
    auto app = std::make_unique<CTalkApp>(endpoint);
    QCOMPARE(app->InitInstance(QByteArray()), CTalkApp::StartResult::Running);

    CNoTrayWindow* window = app->NoTrayWindow();
    QTRY_VERIFY_WITH_TIMEOUT(Exposed(window), kWait);

    app->OnCommand(ID_NEW_TALK_SESSION);
    QDialog* newConversation = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((newConversation = TopLevel<QDialog>()) &&
                                 newConversation->windowTitle() ==
                                     QStringLiteral("New Conversation...") &&
                                 Exposed(newConversation),
                             kWait);
    newConversation->reject();

    // About from the window that shows its texts raises that window, not a copy of them.
    app->OnCommand(ID_APP_ABOUT);
    QCoreApplication::processEvents();
    QVERIFY(app->MainDialog()->isHidden());
    QVERIFY(Exposed(window));

    app->OnCommand(ID_OPTIONS);
    QTRY_VERIFY_WITH_TIMEOUT(Exposed(app->OptionsSheet()), kWait);
    // A box that belongs to the sheet names it as its parent, so the compositor places it.
    bool parented = false;
    bool exposed = false;
    bool done = false;
    WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
            exposed = QTest::qWaitFor([&] { return Exposed(box); }, kWait);
            parented =
                box->windowHandle()->transientParent() == app->OptionsSheet()->windowHandle();
        },
        &done);
    app->OnCommand(ID_APP_EXIT);
    QTRY_VERIFY_WITH_TIMEOUT(done, kWait);
    QVERIFY(exposed);
    QVERIFY(parented);
    app->OptionsSheet()->close();

    UdpProbe caller;
    const QByteArray account = LocalIdentity::ReadAccountName().value_or(QString()).toLatin1();
    caller.Send(WireRequest(ANNOUNCE, "erin", account, caller.Address(), caller.Port(), 3),
                kLoopback, ports.newForm);
    CChatRequestDlg* ringing = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((ringing = TopLevel<CChatRequestDlg>()) && Exposed(ringing), kWait);

    app->OnCommand(ID_APP_EXIT);
    QTRY_VERIFY_WITH_TIMEOUT(app->HasShutDown(), kWait);
    app.reset();
    InstallMessageBoxService(nullptr);
}

// weston starts before the application object, which connects to it.
int main(int argc, char** argv) {
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
        std::printf("FAIL!  : weston is not installed (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    QTemporaryDir compositorDir;
    compositorDir.setAutoRemove(true);
    QProcess compositor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), compositorDir.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    compositor.setProcessEnvironment(env);
    compositor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    compositor.setStandardOutputFile(QProcess::nullDevice());
    compositor.start(QStringLiteral("weston"),
                     {QStringLiteral("--backend=headless-backend.so"),
                      QStringLiteral("--socket=kestrova-test"), QStringLiteral("--no-config"),
                      QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                      QStringLiteral("--height=768"),
                      QStringLiteral("--log=") + compositorDir.filePath(QStringLiteral("log"))});
    if (!compositor.waitForStarted())
        return 1;
    compositorSocket = compositorDir.filePath(QStringLiteral("kestrova-test"));
    for (int tries = 0; tries < 100 && !QFile::exists(compositorSocket); ++tries)
        QTest::qSleep(100);
    if (!QFile::exists(compositorSocket)) {
        std::printf("FAIL!  : weston did not start\n");
        return 1;
    }
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", compositorSocket.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("QT_IM_MODULE", kInputMethod);
    int result = 0;
    {
        QApplication application(argc, argv);
        application.setQuitOnLastWindowClosed(false);
        WaylandTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    compositor.terminate();
    compositor.waitForFinished(5000);
    return result;
}
#include "tst_wayland.moc"
