// Received text end to end: a peer thread floods a real loopback TCP connection into the
// program's own conversation window (CMainFrame with its local and remote CPartyView, shown
// under the offscreen platform), reached as an imported party reaches it. Against it, a plain
// socket sink on the same path in the same run: one warm-up pair, then five rounds that alternate
// which of the two goes first; the median of the rounds' ratios is printed, with the resident
// memory the window grew by per byte it holds. Three text shapes: classic talk lines of 66
// bytes, text with no line break at all, and two-byte lines ("x" and a line feed).
//
// Then, while a pane receives at full speed: the daemon's LOOK_UP round trip, measured from
// another thread, and how long another conversation's text takes to be painted. And the work at
// the end of a pane on a line of 1 MB against a short line.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen receive_bench [seconds per rate, default 2] [shape]
// Given a shape (lines, nobreak or short), only that shape's rate is measured, for profiling.
#include "benchsupport.h"
#include "conversation/mainframe.h"
#include "conversation/panehandle.h"
#include "conversation/panehost.h"
#include "conversation/partyview.h"
#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/sessionmanager.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"
#include "talk/talkui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Rounds of each rate, after a warm-up pair.
constexpr int kRounds = 5;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The second number in statm counts resident pages, hence the page size. An unreadable file gives
// 0.
long ResidentBytes() {
    long size = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Words and blanks; every 66th byte a line feed when lines are wanted.
QByteArray Pattern(bool lines) {
    static const char* const words[] = {"talk", "to", "me", "about", "the", "weather", "today"};
    QByteArray text;
    int column = 0;
    for (int at = 0; text.size() < 66 * 1024; ++at) {
        const QByteArray word = QByteArray(words[at % 7]) + ' ';
        for (char c : word) {
            if (lines && column == 65) {
                text.append('\n');
                column = 0;
            }
            text.append(c);
            ++column;
        }
    }
    // Cut to exactly 1024 lines of 66 bytes, so that the text stays in step when the flood starts
    // over. Without lines the last word stays whole with its blank, so the repeat doesn't run two
    // words together.
    if (lines)
        text.truncate(66 * 1024);
    return text;
}

// The far end, from a thread of its own: a listening socket on loopback whose one connection
// gets the editing characters (when asked) and then the pattern over and over until stopped; or,
// given a port, the same over a connection it makes to that port on loopback.
class Flood {
public:
    Flood(QByteArray pattern, bool editing, quint32 host = INADDR_LOOPBACK, quint16 connectTo = 0)
        : pattern(std::move(pattern)), editing(editing), connectTo(connectTo) {
        if (!connectTo) {
            listener = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(host);
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
            port = ntohs(address.sin_port);
            ::listen(listener, 1);
        }
        thread = std::thread([this] { Run(); });
    }
    ~Flood() {
        Stop();
        if (listener >= 0)
            ::close(listener);
    }
    // Sends no more; the thread ends on its own.
    void RequestStop() { stop = true; }
    void Stop() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    // When the text began to flow (after the editing characters).
    bool Started() const { return firstSend.load() != 0; }
    Clock::time_point StartedAt() const {
        return Clock::time_point(Clock::duration(firstSend.load()));
    }
    quint16 port = 0;
    std::atomic<long long> sent{0};

private:
    int Connection() {
        if (connectTo) {
            const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(connectTo);
            if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(connection);
                return -1;
            }
            return connection;
        }
        pollfd waiting{listener, POLLIN, 0};
        while (!stop && ::poll(&waiting, 1, 50) == 0) {
        }
        return stop ? -1 : ::accept(listener, nullptr, nullptr);
    }

    void Run() {
        const int connection = Connection();
        if (connection < 0)
            return;
        if (editing)
            (void)::write(connection, "\x7f\x15\x17", 3);
        pollfd writable{connection, POLLOUT, 0};
        qsizetype at = 0;
        while (!stop) {
            if (::poll(&writable, 1, 50) <= 0)
                continue;
            const ssize_t written =
                ::send(connection, pattern.constData() + at, size_t(pattern.size() - at),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
            if (written <= 0)
                continue;
            if (!firstSend.load())
                firstSend = Clock::now().time_since_epoch().count();
            sent += written;
            at = (at + written) % pattern.size();
        }
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }

    QByteArray pattern;
    bool editing;
    quint16 connectTo;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::atomic<long long> firstSend{0};
    std::thread thread;
};

// Drives the event loop by hand, as the benchmark never calls exec(). It returns when the time is
// up or done gives true; with no done it runs the full time. The check comes between passes, so
// one long event can make it overrun.
void RunFor(double seconds, const std::function<bool()>& done = {}) {
    const auto start = Clock::now();
    while (SecondsSince(start) < seconds && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Rate {
    double megabytesPerSecond = 0;
    double residentPerByte = 0;
    long long bytes = 0;
};

// The plain sink: a QTcpSocket on the event loop that reads everything and keeps nothing.
Rate MeasureSink(const QByteArray& pattern, double seconds) {
    Flood flood(pattern, false);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), flood.port);
    long long received = 0;
    std::vector<char> buffer(1 << 16);
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        qint64 count;
        while ((count = socket.read(buffer.data(), qint64(buffer.size()))) > 0)
            received += count;
    });
    RunFor(10, [&] { return flood.Started(); });
    RunFor(seconds);
    Rate rate;
    rate.bytes = received;
    rate.megabytesPerSecond = double(received) / SecondsSince(flood.StartedAt()) / 1e6;
    flood.Stop();
    return rate;
}

// The conversation windows as the running program makes them.
class WindowUi final : public TalkUi {
public:
    void ShowNewConversation() override {}
    std::unique_ptr<ConversationFrame> CreateConversationFrame(CSession& session,
                                                               const QString& title) override {
        return CMainFrame::Create(*engine, session, title, [](int) {});
    }
    CTalkEngine* engine = nullptr;
};

// A conversation in its own window with one party that a peer connects to, as an imported
// party is reached.
struct Conversation {
    Conversation(CTalkEngine& engine, const QByteArray& address) {
        session = engine.Sessions().PlaceCall(nullptr, address, "", nullptr, std::nullopt, true, 0);
        if (session && !session->Parties().empty())
            party = session->Parties().back().get();
        if (party && party->PartySocket())
            port = party->PartySocket()->ListenPort();
        frame = session ? dynamic_cast<CMainFrame*>(session->Frame()) : nullptr;
        if (!frame || !port)
            std::printf("WARNING: no conversation window for %s\n", address.constData());
    }
    CPartyView* View() const { return party ? PaneHandle::ViewOf(party->Pane()) : nullptr; }
    qsizetype Shown() const {
        CPartyView* view = View();
        return view ? view->Text()->Lines().Size() : 0;
    }
    // Closing the window ends the conversation.
    void Close() {
        if (frame)
            frame->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    CSession* session = nullptr;
    CParty* party = nullptr;
    CMainFrame* frame = nullptr;
    quint16 port = 0;
};

// The same flood into the remote pane of a real conversation window. The clock stops once what
// arrived is laid out and painted; the rate counts the bytes the pane holds then.
Rate MeasureWindow(const QByteArray& pattern, double seconds, CTalkEngine& engine) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    const long residentBefore = ResidentBytes();
    Conversation conversation(engine, "peer@127.0.0.3");
    Flood flood(pattern, true, INADDR_LOOPBACK, conversation.port);
    RunFor(10, [&] { return flood.Started(); });
    RunFor(seconds);
    flood.RequestStop();
    QCoreApplication::processEvents();
    Rate rate;
    if (CPartyView* view = conversation.View()) {
        view->Text()->FlushLayout();
        view->Text()->viewport()->repaint();
    }
    rate.bytes = conversation.Shown();
    rate.megabytesPerSecond = double(rate.bytes) / SecondsSince(flood.StartedAt()) / 1e6;
    rate.residentPerByte =
        double(ResidentBytes() - residentBefore) / double(std::max<long long>(1, rate.bytes));
    flood.Stop();
    if (rate.bytes == 0)
        std::printf("WARNING: the window's pane holds nothing\n");
    conversation.Close();
    return rate;
}

struct Percentiles {
    double median = 0;
    double worst = 0;
    int count = 0;
};

// Works on its own copy, since it sorts. With an even count the median is the upper of the middle
// two: index 2 of 4. No values give zeros and a count of 0.
Percentiles Summarise(std::vector<double> values) {
    Percentiles result;
    if (values.empty())
        return result;
    std::sort(values.begin(), values.end());
    result.median = values[values.size() / 2];
    result.worst = values.back();
    result.count = int(values.size());
    return result;
}

// LOOK_UP round trips from a thread of its own, one every 20 ms, while the event loop is busy.
std::vector<double> ProbeLookUps(quint16 daemonPort, const std::atomic<bool>& stop) {
    std::vector<double> millis;
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length);
    CTL_MSG request;
    request.vers = 1;
    request.type = LOOK_UP;
    request.addr.family = 2;
    request.ctl_addr.family = 2;
    request.ctl_addr.port = ntohs(local.sin_port);
    request.ctl_addr.address = ntohl(local.sin_addr.s_addr);
    request.addr.address = request.ctl_addr.address;
    std::strcpy(request.l_name, "bob");
    std::strcpy(request.r_name, "alice");
    const QByteArray bytes = RequestBytes(request);
    sockaddr_in daemon{};
    daemon.sin_family = AF_INET;
    daemon.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    daemon.sin_port = htons(daemonPort);
    while (!stop) {
        const auto sent = Clock::now();
        ::sendto(probe, bytes.constData(), size_t(bytes.size()), 0,
                 reinterpret_cast<sockaddr*>(&daemon), sizeof daemon);
        pollfd readable{probe, POLLIN, 0};
        if (::poll(&readable, 1, 5000) > 0) {
            char reply[64];
            if (::recv(probe, reply, sizeof reply, 0) > 0)
                millis.push_back(SecondsSince(sent) * 1000.0);
        } else {
            millis.push_back(5000.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(probe);
    return millis;
}

// Counts paint events of a pane's text area.
class PaintWatch final : public QObject {
public:
    // Runs before the widget handles the event, so the noted time is the start of the painting.
    // Returning false lets the paint go on as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && onPaint)
            onPaint();
        return false;
    }
    std::function<void()> onPaint;
};

void MeasureResponsiveness(const QByteArray& pattern, double seconds, CTalkEngine& engine) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    Conversation busy(engine, "busy@127.0.0.3");
    Conversation quiet(engine, "quiet@127.0.0.4");
    Flood flood(pattern, true, INADDR_LOOPBACK, busy.port);

    // The other conversation: a peer that types one letter every 25 ms.
    auto quietPeer = std::make_unique<QTcpSocket>();
    quietPeer->connectToHost(QHostAddress(QHostAddress::LocalHost), quiet.port);
    quietPeer->waitForConnected(5000);
    quietPeer->write("\x7f\x15\x17");
    // Out before the typist writes past Qt's buffer.
    quietPeer->waitForBytesWritten(5000);
    RunFor(10, [&] { return flood.Started() && quiet.View(); });

    std::atomic<bool> stop{false};
    std::vector<double> lookUps;
    std::thread prober([&] { lookUps = ProbeLookUps(engine.Endpoint().newFormPort, stop); });

    // Typed by the quiet peer from a thread, so that the event loop's stalls delay the painting,
    // not the typing. Each letter's latency runs from its typing to the first paint that shows it.
    constexpr int kMaxLetters = 100000;
    std::vector<std::atomic<long long>> typedAt(kMaxLetters);
    std::atomic<int> typedCount{0};
    const int quietDescriptor = int(quietPeer->socketDescriptor());
    std::thread typist([&] {
        while (!stop && typedCount < kMaxLetters) {
            typedAt[size_t(typedCount)] = Clock::now().time_since_epoch().count();
            ++typedCount;
            (void)::send(quietDescriptor, "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    std::vector<double> shownAfter;
    qsizetype painted = 0;
    auto account = [&](qsizetype shown) {
        const auto now = Clock::now().time_since_epoch().count();
        for (; painted < shown && painted < typedCount; ++painted)
            shownAfter.push_back(double(now - typedAt[size_t(painted)]) / 1e6);
    };
    PaintWatch watch;
    watch.onPaint = [&] { account(quiet.Shown()); };
    quiet.View()->Text()->viewport()->installEventFilter(&watch);

    // Event loop stalls, seen from a zero timer.
    std::vector<double> gaps;
    auto lastTick = Clock::now();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back(SecondsSince(lastTick) * 1000.0);
        lastTick = Clock::now();
    });
    ticker.start(0);
    RunFor(seconds);
    ticker.stop();
    if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        std::sort(gaps.begin(), gaps.end());
        for (size_t i = gaps.size() > 30 ? gaps.size() - 30 : 0; i < gaps.size(); ++i)
            std::printf("gap %.1f\n", gaps[i]);
    }
    // A letter not shown by now counts with the time it has waited so far.
    quiet.View()->Text()->viewport()->removeEventFilter(&watch);
    account(typedCount);
    const int typed = typedCount;
    // The last probe and letter are answered while the loop still runs.
    stop = true;
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        typist.join();
        prober.join();
        joined = true;
    });
    RunFor(10, [&] { return bool(joined); });
    joiner.join();
    flood.Stop();

    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        for (size_t i = 0; i < lookUps.size(); ++i)
            std::printf("probe %zu %.1f\n", i, lookUps[i]);
    const Percentiles lookUp = Summarise(lookUps);
    const Percentiles shown = Summarise(shownAfter);
    std::printf(
        "while a pane receives text without line breaks at full speed (%.1f MB in %.1f s):\n",
        double(busy.Shown()) / 1e6, seconds);
    std::printf("  %-44s median %7.1f ms  worst %7.1f ms  (%d probes)\n",
                "daemon LOOK_UP round trip", lookUp.median, lookUp.worst, lookUp.count);
    std::printf("  %-44s median %7.1f ms  worst %7.1f ms  (%d letters of %lld)\n",
                "another conversation's letter painted after", shown.median, shown.worst,
                shown.count, (long long)typed);
    quietPeer.reset();
    busy.Close();
    quiet.Close();
}

// Words, no line break, of the given size.
QByteArray LongLine(qsizetype size) {
    const QByteArray words = Pattern(false);
    QByteArray line;
    line.reserve(size);
    // The last piece is cut to fit, so the result has exactly the asked size: 60 gives the first
    // 60 bytes of the pattern, and 1 MB repeats it many times.
    while (line.size() < size)
        line.append(words.left(size - line.size()));
    return line;
}

// The four operations at the end of a pane whose last line is short or 1 MB long, each timed
// with the repaint it causes. Kill removes the line, which is put back (untimed) for the next
// round.
void MeasureLongLines(CTalkEngine& engine) {
    static const char* const names[] = {"append a 64-byte run", "erase the last character",
                                        "erase the word", "kill the line"};
    std::array<std::array<double, 4>, 2> medians{};
    for (int which = 0; which < 2; ++which) {
        Conversation conversation(engine, "long@127.0.0.3");
        CPartyView* view = conversation.View();
        PartyPane& pane = *conversation.party->Pane();
        const QByteArray line = which == 0 ? LongLine(60) : LongLine(1024 * 1024);
        // Some earlier conversation above the line, in lines that fill their rows as the long
        // line does, so that both cases paint the same amount of text.
        for (int earlier = 0; earlier < 300; ++earlier)
            pane.AppendRun(LongLine(300) + "\r\n");
        pane.AppendRun("\r\n");
        pane.AppendRun(line);
        QCoreApplication::processEvents();
        view->Text()->FlushLayout();
        view->Text()->viewport()->repaint();
        const QByteArray run = LongLine(64);
        std::array<std::vector<double>, 4> micros;
        const auto budget = Clock::now();
        for (int round = 0; round < 200 && (round < 5 || SecondsSince(budget) < 4.0); ++round) {
            auto timed = [&](int op, auto&& operation) {
                const auto start = Clock::now();
                operation();
                QCoreApplication::processEvents();
                view->Text()->viewport()->repaint();
                micros[size_t(op)].push_back(SecondsSince(start) * 1e6);
            };
            timed(0, [&] { pane.AppendRun(run); });
            timed(1, [&] { pane.EraseLastCharacter(); });
            timed(2, [&] { pane.EraseWord(); });
            timed(3, [&] { pane.KillLine(); });
            pane.AppendRun(line);
            QCoreApplication::processEvents();
            view->Text()->FlushLayout();
            view->Text()->viewport()->repaint();
        }
        for (size_t op = 0; op < 4; ++op)
            medians[size_t(which)][op] = Median(micros[op]);
        conversation.Close();
    }
    std::printf("%-28s %14s %14s %7s\n", "operation (with repaint)", "short line us",
                "1 MB line us", "ratio");
    for (size_t op = 0; op < 4; ++op) {
        const double ratio = medians[1][op] / medians[0][op];
        std::printf("%-28s %14.1f %14.1f %7.2f%s\n", names[op], medians[0][op], medians[1][op],
                    ratio, ratio <= 2.0 ? "" : "  over twice");
    }
}

// The running program (when its binary is at hand) calls carl at 127.0.0.3, whose "daemon" here
// answers with the address of a flood; once the text pours in, SIGTERM, and the time to exit.
void MeasureShutdown(const QString& binary) {
    if (!QFile::exists(binary)) {
        std::printf("SIGTERM under load: no program at %s\n", qPrintable(binary));
        return;
    }
    const QHostAddress remote("127.0.0.3");
    QUdpSocket newForm;
    QUdpSocket oldForm;
    quint16 port = 0;
    for (int attempt = 0; attempt < 50 && !port; ++attempt) {
        const quint16 tried = FreeUdpPort();
        if (newForm.bind(remote, tried) && oldForm.bind(remote, tried + 1))
            port = tried;
        else
            newForm.close(), oldForm.close();
    }
    Flood flood(Pattern(false), true, remote.toIPv4Address());
    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    const QProcessEnvironment env =
        ProgramEnvironment(runtimeDir.path(), configDir.path(), port, port + 1);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, {"carl@127.0.0.3"});
    program.waitForStarted();
    bool answered = false;
    RunFor(20, [&] {
        while (newForm.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = newForm.receiveDatagram(kCtlMsgSize + 1);
            if (datagram.data().size() != kCtlMsgSize ||
                RequestFromBytes(datagram.data()).type != LOOK_UP)
                continue;
            CTL_RESPONSE response;
            response.vers = 1;
            response.type = LOOK_UP;
            response.answer = SUCCESS;
            response.addr.family = 2;
            response.addr.port = flood.port;
            response.addr.address = remote.toIPv4Address();
            newForm.writeDatagram(ResponseBytes(response), datagram.senderAddress(),
                                  quint16(datagram.senderPort()));
            answered = true;
        }
        return answered && flood.sent > 50 * 1000 * 1000;
    });
    if (flood.sent <= 50 * 1000 * 1000) {
        std::printf("SIGTERM under load: the program did not take the flood\n");
        program.kill();
        program.waitForFinished();
        return;
    }
    const auto start = Clock::now();
    ::kill(pid_t(program.processId()), SIGTERM);
    program.waitForFinished(30000);
    std::printf("  %-44s %7.1f ms  (after %.0f MB, exit code %d)\n",
                "SIGTERM to the program's exit", SecondsSince(start) * 1000.0,
                double(flood.sent) / 1e6, program.exitCode());
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const double seconds = argc > 1 ? std::max(0.2, std::atof(argv[1])) : 2.0;

    Settings settings;
    LocalIdentity identity;
    identity.loginName = QStringLiteral("alice");
    identity.dottedAddress = QStringLiteral("127.0.0.1");
    TalkEndpoint endpoint;
    endpoint.bindAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.newFormPort = FreeUdpPort();
    endpoint.oldFormPort = FreeUdpPort();
    CTalkEngine engine(endpoint, settings, identity, nullptr);
    engine.SetReverseLookUp([](const QByteArray&) { return std::optional<QByteArray>(); });
    engine.SetLookUpHost([](const QByteArray&) { return std::optional<QByteArray>(); });
    if (engine.Start() != 2)
        std::printf("WARNING: the daemon could not bind its ports\n");

    WindowUi ui;
    ui.engine = &engine;
    engine.SetUi(&ui);

    struct Shape {
        const char* name;
        QByteArray pattern;
    };
    const Shape shapes[] = {{"66-byte lines", Pattern(true)},
                            {"no line break", Pattern(false)},
                            {"2-byte lines", QByteArray("x\n").repeated(33 * 1024)}};
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const char* const keys[] = {"lines", "nobreak", "short"};
    std::printf("median of %d rounds after a warm-up, %.1f s each, sink and window in turn first\n",
                kRounds, seconds);
    std::printf("%-16s %12s %12s %16s %14s\n", "text", "sink MB/s", "window MB/s", "window : sink",
                "RSS bytes/byte");
    for (int which = 0; which < 3; ++which) {
        const Shape& shape = shapes[which];
        if (!only.isEmpty() && only != keys[which])
            continue;
        MeasureSink(shape.pattern, seconds / 4);
        MeasureWindow(shape.pattern, seconds / 4, engine);
        std::vector<double> sinkRates, windowRates, ratios, resident;
        for (int round = 0; round < kRounds; ++round) {
            Rate sink;
            Rate window;
            if (round % 2 == 0) {
                sink = MeasureSink(shape.pattern, seconds);
                window = MeasureWindow(shape.pattern, seconds, engine);
            } else {
                window = MeasureWindow(shape.pattern, seconds, engine);
                sink = MeasureSink(shape.pattern, seconds);
            }
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                std::printf("round %d: sink %.1f MB/s, window %.1f MB/s\n", round,
                            sink.megabytesPerSecond, window.megabytesPerSecond);
            sinkRates.push_back(sink.megabytesPerSecond);
            windowRates.push_back(window.megabytesPerSecond);
            ratios.push_back(window.megabytesPerSecond / sink.megabytesPerSecond);
            resident.push_back(window.residentPerByte);
        }
        const double ratio = Median(ratios);
        std::printf("%-16s %12.1f %12.1f %8.3f (1:%.1f) %14.2f%s\n", shape.name, Median(sinkRates),
                    Median(windowRates), ratio, 1.0 / ratio, Median(resident),
                    ratio >= 0.25 ? "" : "  slower than 1/4");
    }
    if (!only.isEmpty()) {
        engine.Stop();
        engine.SetUi(nullptr);
        return 0;
    }
    MeasureResponsiveness(Pattern(false), seconds, engine);
    const QString binary = qEnvironmentVariable(
        "KESTROVA_BINARY", QCoreApplication::applicationDirPath() + "/../src/kestrova");
    MeasureShutdown(binary);
    MeasureLongLines(engine);
    engine.Stop();
    engine.SetUi(nullptr);
    return 0;
}
