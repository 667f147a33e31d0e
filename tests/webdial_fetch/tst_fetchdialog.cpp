// The "Download Status" dialog and WidgetUi::StartAddressPageFetch: a URL given as an address
// is fetched from a real HTTP server on loopback (Python's http.server), and the call named on
// the page reaches the remote daemon. Nothing waits for the page: the call follows when it
// arrives.
#include "app/widgetmessagebox.h"
#include "app/widgetui.h"
#include "dialogs/addressfetchdlg.h"
#include "dialogs/newpartydlg.h"
#include "pageserver.h"
#include "res/resource.h"
#include "scriptedhttpserver.h"
#include "support/enginerig.h"
#include "support/recordingmessagebox.h"
#include "support/udpprobe.h"
#include "talk/party.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const QHostAddress kBobHost("127.0.0.3");
const QHostAddress kCarlHost("127.0.0.4");
// Compared character by character with the message shown, so the wording has to match the
// program's, grammar included.
const QString kTooDeep = QStringLiteral(
    "Error: The URLs has repeatly refer to a new set of URLs too many times.  Kestrova! has "
    "stopped processing them just in case they are recursively calling each other.");

// The windows of an engine rig, but the address pages are fetched by the program's own dialog.
class WebUi final : public TalkUi {
public:
    // The frames belong to the rig and are only referred to, so the rig has to live as long as
    // they are used through this object.
    explicit WebUi(FakeUi& frames) : frames(frames), widgets([](int) {}) {}

    void ShowNewConversation() override { frames.ShowNewConversation(); }
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                               const QString& title) override {
        return frames.CreateConversationFrame(session, title);
    }
    RingingDialog* CreateRingingDialog(CSession& session) override {
        return frames.CreateRingingDialog(session);
    }
    void StartAddressPageFetch(const QByteArray& url, PageFetched done) override {
        ++fetches;
        widgets.StartAddressPageFetch(url, std::move(done));
    }

    FakeUi& frames;
    WidgetUi widgets;
    int fetches = 0;
};

// A fetch through the program's own dialog, followed to its end from here (the events run
// meanwhile, as in the program). ended says whether it ended within a minute.
std::optional<QByteArray> Fetch(WidgetUi& widgets, const QByteArray& url, bool* ended = nullptr) {
    auto result = std::make_shared<std::optional<std::optional<QByteArray>>>();
    widgets.StartAddressPageFetch(
        url, [result](const std::optional<QByteArray>& line) { *result = line; });
    const bool done = QTest::qWaitFor([&] { return result->has_value(); }, 60000);
    if (ended)
        *ended = done;
    return done ? **result : std::nullopt;
}

// The fetch dialog that is up (it blocks no other window, so it is not the active modal one).
CAddressFetchDlg* OpenFetchDialog() {
    // When two fetch dialogs are visible, the one that comes first in Qt's list is returned, so a
    // test that nests fetches should hold on to the pointer it was given.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<CAddressFetchDlg*>(top);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs action once a fetch dialog is up and ready says so; the caller then starts the fetch.
// Whatever is still up after a minute is cancelled, so that a
// failing test cannot hang.
void WhenFetchDialogIs(std::function<bool(CAddressFetchDlg*)> ready,
                       std::function<void(CAddressFetchDlg*)> action) {
    // Both objects outlive this function, which returns before the dialog exists; the callback
    // frees them on the one tick that ends the polling.
    auto* poll = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [poll, clock, ready, action] {
        CAddressFetchDlg* dialog = OpenFetchDialog();
        const bool timedOut = clock->elapsed() > 60000;
        // Keeps polling while there is no dialog or ready refuses it; ready is never called with a
        // null dialog.
        if (!timedOut && !(dialog && ready(dialog)))
            return;
        // Polling stops before the action runs, because an action may spin the event loop itself
        // (a nested fetch, a wait for a datagram) and another tick would then enter it again. The
        // timer is deleted later since this code runs inside its own signal.
        poll->stop();
        poll->deleteLater();
        delete clock;
        // The action is skipped here, so a flag that it would have set stays false and the check
        // after the fetch fails.
        if (timedOut) {
            if (dialog)
                dialog->reject();
            return;
        }
        action(dialog);
    });
    poll->start(10);
}

// A talk message field has a fixed size and its text ends at the first NUL or, when it is full, at
// the field's end. In 12 bytes, "bob" and nine NULs give "bob", while twelve letters without a NUL
// give all twelve.
QString Cell(const QByteArray& field) {
    return QString::fromLatin1(field.constData(), qstrnlen(field.constData(), field.size()));
}

// Taking the array by reference keeps its size N, which bounds the search for the NUL.
template <size_t N> QString Cell(const char (&field)[N]) {
    return QString::fromLatin1(field, qstrnlen(field, N));
}

} // namespace

class FetchDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void urlGivenAsAddressPlacesTheCallOnThePage_data();
    void urlGivenAsAddressPlacesTheCallOnThePage();
    void failuresAreToldWithTheirMessages_data();
    void failuresAreToldWithTheirMessages();
    void redirectLoopStopsAtTheDepthLimit();
    void pageCallFindsItsConversationAgain_data();
    void pageCallFindsItsConversationAgain();
    void failureIsToldInRealBoxesOneAfterAnother();
    void cancelEndsTheFetch();
    void modalLoopKeepsTheProgramWorking();
    void dialogLooksRight();
    void secondOkWhileThePageIsFetchedPlacesNothingMore();
    void defaultPortIs80();

private:
    // The URLs in these tests name no port, so this variable leads them to the test's server. It
    // holds for the whole process until it is changed, which lets a test send one fetch to a
    // different server than the next.
    void UsePort(quint16 port) { qputenv("KESTROVA_HTTP_PORT", QByteArray::number(port)); }

    std::unique_ptr<PageServer> pages;
    std::unique_ptr<RecordingMessageBox> messages;
    PortPair ports;
    std::unique_ptr<EngineRig> rig;
    std::unique_ptr<WebUi> ui;
};

// The pages and redirects cover the cases of the data tables below; the files are in place before
// the server starts.
void FetchDialogTest::initTestCase() {
    pages = std::make_unique<PageServer>();
    pages->AddPage(QStringLiteral("alice.txt"), "bob@127.0.0.3 /tty:pts/4\r\n");
    // The second line must not reach the call: the row for this page expects just "bob" and an
    // empty tty.
    pages->AddPage(QStringLiteral("lf.txt"), "bob@127.0.0.3\nsecond line\n");
    pages->AddPage(QStringLiteral("dir/index.html"), "carl@127.0.0.4\r\n");
    pages->AddRedirect("/moved", 302, "/alice.txt");
    // The absolute location names no port either, so following it relies on the same environment
    // variable as the first request.
    pages->AddRedirect("/elsewhere", 301, "http://127.0.0.1/lf.txt");
    pages->AddRedirect("/loop", 302, "http://127.0.0.1/loop");
    pages->AddRedirect("/secure", 302, "https://127.0.0.1/alice.txt");
    QVERIFY2(pages->Start(), pages->Log().constData());
}

void FetchDialogTest::init() {
    UsePort(pages->Port());
    messages = std::make_unique<RecordingMessageBox>();
    ports = FreePortPair();
    QVERIFY(ports.newForm != 0);
    rig = std::make_unique<EngineRig>("127.0.0.1", ports.newForm, ports.oldForm, "alice");
    ui = std::make_unique<WebUi>(rig->ui);
    rig->engine->SetUi(ui.get());
    QVERIFY(rig->Start());
}

void FetchDialogTest::cleanup() {
    // The rig goes first because its engine still points to ui. The reference that ui holds into
    // the rig is not used by its destruction.
    rig.reset();
    ui.reset();
    messages.reset();
    // Otherwise the port of this test's server would still steer a later fetch that expects the
    // default.
    qunsetenv("KESTROVA_HTTP_PORT");
}

void FetchDialogTest::urlGivenAsAddressPlacesTheCallOnThePage_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QHostAddress>("daemon");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("tty");
    // Every redirect that is followed costs one more fetch: a page served directly counts 1, a
    // page behind one redirect 2.
    QTest::addColumn<int>("fetches");
    QTest::newRow("page ended by CR LF, with a directive")
        << QByteArray("http://127.0.0.1/alice.txt") << kBobHost << "bob"
        << "pts/4" << 1;
    QTest::newRow("page ended by LF") << QByteArray("http://127.0.0.1/lf.txt") << kBobHost << "bob"
                                      << "" << 1;
    QTest::newRow("scheme in capitals")
        << QByteArray("HTTP://127.0.0.1/alice.txt") << kBobHost << "bob"
        << "pts/4" << 1;
    QTest::newRow("302 to a relative location")
        << QByteArray("http://127.0.0.1/moved") << kBobHost << "bob"
        << "pts/4" << 2;
    QTest::newRow("301 to an absolute location")
        << QByteArray("http://127.0.0.1/elsewhere") << kBobHost << "bob"
        << "" << 2;
    // Asked for /dir without the final slash, Python's server redirects to /dir/ and serves the
    // index.html there, hence two fetches.
    QTest::newRow("the server's own redirect to its directory")
        << QByteArray("http://127.0.0.1/dir") << kCarlHost << "carl"
        << "" << 2;
}

void FetchDialogTest::urlGivenAsAddressPlacesTheCallOnThePage() {
    QFETCH(QByteArray, url);
    QFETCH(QHostAddress, daemon);
    QFETCH(QString, user);
    QFETCH(QString, tty);
    QFETCH(int, fetches);
    UdpProbe remoteDaemon(daemon, ports.newForm);
    QVERIFY(remoteDaemon.IsBound());
    // Nothing waits for the page: the call follows when it arrives.
    QCOMPARE(rig->Sessions().ProcessAddressText(url, nullptr, 0), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(rig->Sessions().OpenSessions().size(), size_t(1), 30000);
    QCOMPARE(rig->Sessions().OpenSessions().front()->Parties().size(), size_t(1));
    QCOMPARE(messages->shown, QStringList());
    QCOMPARE(ui->fetches, fetches);
    const auto sent = remoteDaemon.Receive(10000);
    QVERIFY(sent);
    const CTL_MSG lookUp = DecodeAnyRequest(sent->data);
    QCOMPARE(int(lookUp.type), int(LOOK_UP));
    QCOMPARE(Cell(lookUp.r_name), user);
    QCOMPARE(Cell(lookUp.r_tty), tty);
    QCOMPARE(Cell(lookUp.l_name), QStringLiteral("alice"));
}

void FetchDialogTest::failuresAreToldWithTheirMessages_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QStringList>("shown");
    // A failure shows two messages, the cause and then this one with the URL as it was given; the
    // lists are compared in order.
    const QString unreachable = QStringLiteral("Unable to figure out how to reach ");
    // The first line of the server's answer is quoted in the message, so this text depends on the
    // reason phrase Python's server sends for a missing file.
    QTest::newRow("404") << QByteArray("http://127.0.0.1/missing.txt")
                         << QStringList{QStringLiteral("Unable to understand the following "
                                                       "information:\r\nHTTP/1.0 404 File not "
                                                       "found"),
                                        unreachable + "http://127.0.0.1/missing.txt"};
    // Nothing listens on 127.0.0.2.
    QTest::newRow("refused") << QByteArray("http://127.0.0.2/alice.txt")
                             << QStringList{QStringLiteral("An error occurred while connecting to "
                                                           "127.0.0.2"),
                                            unreachable + "http://127.0.0.2/alice.txt"};
    QTest::newRow("redirect to https")
        << QByteArray("http://127.0.0.1/secure")
        << QStringList{QStringLiteral("The Server reported that the given page has moved to "
                                      "https://127.0.0.1/alice.txt, which is not an http:// "
                                      "address; it was not followed."),
                       unreachable + "http://127.0.0.1/secure"};
    // A CR sent as part of the URL would start a new header line in the request, so the fetch has
    // to be refused before anything is sent.
    QTest::newRow("line breaks in the URL")
        << QByteArray("http://127.0.0.1/alice.txt\rX-Injected:\r")
        << QStringList{QStringLiteral("Unable to send a request for "
                                      "http://127.0.0.1/alice.txt\rX-Injected:\r"),
                       unreachable + "http://127.0.0.1/alice.txt\rX-Injected:\r"};
}

void FetchDialogTest::failuresAreToldWithTheirMessages() {
    QFETCH(QByteArray, url);
    QFETCH(QStringList, shown);
    const qsizetype requestsBefore = pages->Requests().size();
    // PlaceCall, as the dialogs call it: the text is not trimmed or cut at blanks first.
    QCOMPARE(rig->Sessions().PlaceCall(nullptr, url, QByteArray(), nullptr, std::nullopt, false, 0),
             nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(messages->shown, shown, 30000);
    QCOMPARE(ui->fetches, 1);
    QVERIFY(rig->Sessions().OpenSessions().empty());
    if (url.contains('\r')) {
        // The next fetch is the first request the server sees.
        QVERIFY(Fetch(ui->widgets, "http://127.0.0.1/alice.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(pages->Requests().size(), requestsBefore + 1, 30000);
        QCOMPARE(pages->Requests().last(), QByteArray("GET /alice.txt HTTP/1.0"));
    }
}

void FetchDialogTest::redirectLoopStopsAtTheDepthLimit() {
    const qsizetype before = pages->Requests().count("GET /loop HTTP/1.0");
    QCOMPARE(rig->Sessions().ProcessAddressText("http://127.0.0.1/loop", nullptr, 0), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(messages->shown, QStringList{kTooDeep}, 30000);
    // From the command line three pages are followed and the fourth is refused.
    QCOMPARE(ui->fetches, 4);
    QTRY_COMPARE_WITH_TIMEOUT(pages->Requests().count("GET /loop HTTP/1.0"), before + 4, 10000);
}

void FetchDialogTest::pageCallFindsItsConversationAgain_data() {
    QTest::addColumn<bool>("closedWhileWaiting");
    QTest::newRow("conversation still open: the page's call joins it") << false;
    QTest::newRow("conversation closed meanwhile: the call opens its own") << true;
}

void FetchDialogTest::pageCallFindsItsConversationAgain() {
    QFETCH(bool, closedWhileWaiting);
    ScriptedHttpServer slow;
    slow.Script({}, ScriptedHttpServer::KeepOpen);
    UsePort(slow.Port());
    UdpProbe carlDaemon(kCarlHost, ports.newForm);
    QVERIFY(carlDaemon.IsBound());
    // A speed-dial group of bob and a page that names carl, placed as the New Conversation
    // dialog places it: the first member opens the conversation, the page joins it.
    CSession* group = rig->Sessions().CallAddress("bob@127.0.0.3", "", nullptr, std::nullopt);
    QVERIFY(group);
    QCOMPARE(rig->Sessions().PlaceCall(group, "http://127.0.0.1/carl.txt", "", nullptr,
                                       std::nullopt, false, 0),
             group);
    QTRY_VERIFY_WITH_TIMEOUT(slow.request.contains("\r\n\r\n") && OpenFetchDialog(), 30000);
    QCOMPARE(group->Parties().size(), size_t(1));
    if (closedWhileWaiting) {
        // File > Close while Download Status waits: the session is freed.
        FakeFrame* frame = rig->ui.FrameOf(group);
        QVERIFY(frame);
        frame->Close(rig->Sessions());
        group = nullptr;
        QVERIFY(rig->Sessions().OpenSessions().empty());
    }
    slow.Send("HTTP/1.0 200 OK\r\n\r\ncarl@127.0.0.4\n");
    slow.client->disconnectFromHost();
    const auto sent = carlDaemon.Receive(30000);
    QVERIFY2(sent, "carl's call was not placed");
    const CTL_MSG lookUp = DecodeAnyRequest(sent->data);
    QCOMPARE(int(lookUp.type), int(LOOK_UP));
    QCOMPARE(Cell(lookUp.r_name), QStringLiteral("carl"));
    // Placed once, into the conversation that is still there, else into one of its own.
    QCOMPARE(rig->Sessions().OpenSessions().size(), size_t(1));
    CSession* holder = rig->Sessions().OpenSessions().front().get();
    if (!closedWhileWaiting)
        QCOMPARE(holder, group);
    QCOMPARE(holder->Parties().size(), size_t(closedWhileWaiting ? 1 : 2));
    QCOMPARE(Cell(holder->Parties().back()->Request().l_name), QStringLiteral("carl"));
    QVERIFY(rig->ui.FrameOf(holder));
    QCOMPARE(messages->shown, QStringList());
    QCOMPARE(ui->fetches, 1);
    QTRY_VERIFY(!OpenFetchDialog());
}

void FetchDialogTest::failureIsToldInRealBoxesOneAfterAnother() {
    // The program's own boxes: the fetch's failure, then the address that could not be called.
    messages.reset();
    WidgetMessageBox boxes;
    InstallMessageBoxService(&boxes);
    // Nothing listens on 127.0.0.2.
    QCOMPARE(rig->Sessions().PlaceCall(nullptr, "http://127.0.0.2/alice.txt", QByteArray(), nullptr,
                                       std::nullopt, false, 0),
             nullptr);
    QStringList seen;
    for (int i = 0; i < 2; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(boxes.Current() && boxes.Current()->isVisible(), 30000);
        const QPointer<QMessageBox> box(boxes.Current());
        seen.append(box->text());
        QCOMPARE(box->icon(), QMessageBox::Critical);
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(box.isNull());
    }
    QCOMPARE(seen, QStringList({QStringLiteral("An error occurred while connecting to 127.0.0.2"),
                                QStringLiteral("Unable to figure out how to reach "
                                               "http://127.0.0.2/alice.txt")}));
    QVERIFY(!boxes.Busy());
    // The fetch's dialog goes once its boxes are gone.
    QTRY_VERIFY([] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<CAddressFetchDlg*>(top))
                return false;
        }
        return true;
    }());
    QVERIFY(rig->Sessions().OpenSessions().empty());
    InstallMessageBoxService(nullptr);
}

void FetchDialogTest::cancelEndsTheFetch() {
    ScriptedHttpServer server;
    server.Script({}, ScriptedHttpServer::KeepOpen);
    UsePort(server.Port());
    bool cancelled = false;
    WhenFetchDialogIs(
        [&](CAddressFetchDlg* dialog) {
            return server.request.contains("\r\n\r\n") &&
                   dialog->StatusText() == QStringLiteral("Requesting page from 127.0.0.1");
        },
        [&](CAddressFetchDlg* dialog) {
            auto* cancel = dialog->findChild<QPushButton*>(QString::number(IDC_DIALOG_CANCEL));
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            cancelled = true;
        });
    bool ended = false;
    QCOMPARE(Fetch(ui->widgets, "http://127.0.0.1/slow.txt", &ended), std::nullopt);
    QVERIFY(ended);
    QVERIFY(cancelled);
    QTRY_VERIFY_WITH_TIMEOUT(server.clientClosed, 30000);
    QCOMPARE(messages->shown, QStringList());
    // What the server sends now reaches nothing.
    server.Send("HTTP/1.0 200 OK\r\n\r\nbob@127.0.0.3\n");
    QCoreApplication::sendPostedEvents(); // the connection is gone: only what is queued
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void FetchDialogTest::modalLoopKeepsTheProgramWorking() {
    ScriptedHttpServer slow;
    slow.Script({}, ScriptedHttpServer::KeepOpen);
    UsePort(slow.Port());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    // Another window of the program, as a conversation window or the tray menu would be.
    QPushButton other(QStringLiteral("other window"));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    int otherClicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++otherClicks; });
    bool daemonAnswered = false;
    bool nestedFetched = false;
    std::optional<QByteArray> nested;
    WhenFetchDialogIs(
        [&](CAddressFetchDlg* dialog) {
            return slow.request.contains("\r\n\r\n") &&
                   dialog->StatusText().startsWith(QStringLiteral("Requesting page"));
        },
        [&](CAddressFetchDlg* dialog) {
            // The daemon answers while the dialog is up.
            UdpProbe caller(QHostAddress("127.0.0.5"));
            caller.Send(WireRequest(LOOK_UP, "carl", "alice", caller.Address(), caller.Port()),
                        rig->Address(), ports.newForm);
            daemonAnswered = caller.Receive(10000).has_value();
            // It blocks only itself: the other windows take the mouse.
            QVERIFY(!dialog->isModal());
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
            QTest::mouseClick(&other, Qt::LeftButton);
            // A second fetch runs beside this one.
            UsePort(pages->Port());
            nested = Fetch(ui->widgets, "http://127.0.0.1/alice.txt", &nestedFetched);
            QVERIFY(dialog->isVisible());
            dialog->reject();
        });
    const int ticksBefore = ticks;
    QCOMPARE(Fetch(ui->widgets, "http://127.0.0.1/slow.txt"), std::nullopt);
    QVERIFY(ticks > ticksBefore);
    QVERIFY(daemonAnswered);
    QVERIFY(nestedFetched);
    QCOMPARE(otherClicks, 1);
    QCOMPARE(nested, std::optional<QByteArray>("bob@127.0.0.3 /tty:pts/4\r"));
    QTRY_VERIFY_WITH_TIMEOUT(slow.clientClosed, 30000);
}

void FetchDialogTest::secondOkWhileThePageIsFetchedPlacesNothingMore() {
    ScriptedHttpServer slow;
    slow.Script({}, ScriptedHttpServer::KeepOpen);
    UsePort(slow.Port());
    QPointer<CNewPartyDlg> instance;
    CNewPartyDlg* newConversation = CNewPartyDlg::ShowNewConversation(*rig->engine, instance);
    newConversation->findChild<QComboBox*>(QString::number(IDC_NEWPARTY_ADDRESS))
        ->setEditText(QStringLiteral("http://127.0.0.1/slow.txt"));
    auto* ok = newConversation->findChild<QPushButton*>(QString::number(IDC_DIALOG_OK));
    QTest::mouseClick(ok, Qt::LeftButton);
    // The call is on its way: the dialog has done its part and goes, so no second OK can
    // fetch (and call) again.
    QTRY_VERIFY(instance.isNull() || !instance->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(slow.request.contains("\r\n\r\n"), 30000);
    QCOMPARE(ui->fetches, 1);
    CAddressFetchDlg* fetch = OpenFetchDialog();
    QVERIFY(fetch);
    fetch->reject();
    // The fetch was cancelled: the address is called as it stands, and fails, once.
    QTRY_COMPARE(
        messages->shown,
        QStringList{QStringLiteral("Unable to figure out how to reach http://127.0.0.1/slow.txt")});
    QCOMPARE(ui->fetches, 1);
    QVERIFY(rig->Sessions().OpenSessions().empty());
    delete instance.data();
}

void FetchDialogTest::dialogLooksRight() {
    ScriptedHttpServer server;
    server.Script({}, ScriptedHttpServer::KeepOpen);
    UsePort(server.Port());
    WhenFetchDialogIs(
        [&](CAddressFetchDlg* dialog) {
            return server.request.contains("\r\n\r\n") &&
                   dialog->StatusText().startsWith(QStringLiteral("Requesting page"));
        },
        [&](CAddressFetchDlg* dialog) {
            QCOMPARE(dialog->objectName(), QString::number(IDD_ADDRESS_FETCH));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Download Status"));
            auto* status = dialog->findChild<QLabel*>(QString::number(IDC_FETCH_STATUS));
            QVERIFY(status);
            QCOMPARE(status->text(), QStringLiteral("Requesting page from 127.0.0.1"));
            QVERIFY(status->wordWrap());
            auto* cancel = dialog->findChild<QPushButton*>(QString::number(IDC_DIALOG_CANCEL));
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            QCOMPARE(dialog->windowModality(), Qt::NonModal);
            // Centred on its screen.
            const QRect screen = dialog->screen()->availableGeometry();
            QVERIFY(qAbs(dialog->frameGeometry().center().x() - screen.center().x()) < 20);
            QVERIFY(dialog->grab().save(QStringLiteral("/tmp/kestrova-fetch-status.png")));
            dialog->reject();
        });
    QCOMPARE(Fetch(ui->widgets, "http://127.0.0.1/alice.txt"), std::nullopt);

    // A long host name wraps inside the status control (the dialog is only built, not run).
    CAddressFetchDlg longHost(
        "http://talk-pages.a-rather-long-department-name.example.org/~alice/address.txt", 80);
    longHost.adjustSize();
    QCOMPARE(longHost.StatusText(),
             QStringLiteral("Trying to connect to "
                            "talk-pages.a-rather-long-department-name.example.org"));
    QVERIFY(longHost.grab().save(QStringLiteral("/tmp/kestrova-fetch-status-long.png")));
}

void FetchDialogTest::defaultPortIs80() {
    if (::geteuid() != 0)
        QSKIP("port 80 needs root");
    PageServer port80(QStringLiteral("127.0.80.1"), 80);
    port80.AddPage(QStringLiteral("page.txt"), "bob@127.0.0.3\r\n");
    QVERIFY2(port80.Start(), port80.Log().constData());
    qunsetenv("KESTROVA_HTTP_PORT");
    QCOMPARE(Fetch(ui->widgets, "http://127.0.80.1/page.txt"),
             std::optional<QByteArray>("bob@127.0.0.3\r"));
}

QTEST_MAIN(FetchDialogTest)
#include "tst_fetchdialog.moc"
