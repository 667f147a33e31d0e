// Received text end to end: a peer thread floods a real loopback TCP connection; the party
// connection (CPartySocket and its stream) puts the text into a real remote pane, shown under the
// offscreen platform. Against it, a plain socket sink on the same path in the same run. Two text
// shapes: classic talk lines of 66 bytes, and text with no line break at all.
//
// Then, while a pane receives at full speed: the daemon's LOOK_UP round trip, measured from
// another thread, and how long another conversation's text takes to be painted. And the work at
// the end of a pane on a line of 1 MB against a short line.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen receive_bench [seconds per rate, default 2]
#include "conversation/panehandle.h"
#include "conversation/panehost.h"
#include "conversation/partyview.h"
#include "platform/localidentity.h"
#include "platform/talkendpoint.h"
#include "settings/settings.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/session.h"
#include "talk/talkengine.h"
#include "talk/talkmessages.h"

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

// The far end: a listening socket on loopback whose one connection gets the editing characters
// (when asked) and then the pattern over and over until stopped, from a thread of its own.
class Flood {
public:
    // Binds to port 0 and reads the chosen port back before the thread starts, so port is valid
    // once the constructor returns. The socket also listens by then, so a client may connect
    // before Run reaches accept.
    Flood(QByteArray pattern, bool editing, quint32 host = INADDR_LOOPBACK)
        : pattern(std::move(pattern)), editing(editing) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(host);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::listen(listener, 1);
        thread = std::thread([this] { Run(); });
    }
    // The thread must have ended before the listener is closed, since Run polls and accepts on
    // that descriptor.
    ~Flood() {
        Stop();
        ::close(listener);
    }
    // May be called more than once: after the first join the thread is no longer joinable. The
    // measurements call it themselves and the destructor calls it again.
    void Stop() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    quint16 port = 0;
    // Written by the flood's thread and read from the main thread while it runs, hence atomic. It
    // counts what the kernel accepted, which can be ahead of what the receiver has read.
    std::atomic<long long> sent{0};

private:
    void Run() {
        pollfd waiting{listener, POLLIN, 0};
        // Waits in steps of 50 ms so that Stop works even when nobody ever connects.
        while (!stop && ::poll(&waiting, 1, 50) == 0) {
        }
        if (stop)
            return;
        const int connection = ::accept(listener, nullptr, nullptr);
        // These must be the first bytes on the connection, ahead of any text. The plain sink has
        // no use for them and asks for none.
        if (editing)
            (void)::write(connection, "\x7f\x15\x17", 3);
        pollfd writable{connection, POLLOUT, 0};
        qsizetype at = 0;
        while (!stop) {
            // A receiver that doesn't keep up leaves the socket unwritable; the 50 ms limit brings
            // the loop back to check stop.
            if (::poll(&writable, 1, 50) <= 0)
                continue;
            // MSG_DONTWAIT keeps a full socket buffer from holding the thread past a Stop.
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the benchmark.
            const ssize_t written =
                ::send(connection, pattern.constData() + at, size_t(pattern.size() - at),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
            if (written <= 0)
                continue;
            sent += written;
            // Continues at the exact byte after a partial send. At 60000 of 67584 bytes, a send of
            // 5000 moves to 65000, and one of 7584 goes back to 0.
            at = (at + written) % pattern.size();
        }
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }

    QByteArray pattern;
    bool editing;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

class BenchHost final : public PaneHost {
public:
    QWidget* ClientView() override { return &clientView; }
    void LayoutPanes(bool) override {}
    void ShowStatusMessage(const QString&) override {}
    void Beep() override {}
    EditFocus& Focus() override { return focus; }
    void FocusChanged() override {}
    QWidget clientView;
    EditFocus focus;
};

// Stands between the connection and the pane's handle, counting what the stream hands over
// (a line break as the one byte it was on the wire).
class CountingPane final : public PartyPane {
public:
    // Takes over the inner pane and passes every call on, so the real pane does its full work
    // while being counted.
    explicit CountingPane(std::unique_ptr<PartyPane> inner) : inner(std::move(inner)) {}
    void SetHeaderText(const QString& text) override { inner->SetHeaderText(text); }
    void AppendRun(QByteArrayView run) override {
        // A break arrives as a run of its own, CR LF, but was one byte on the wire. Counted as 1,
        // a line of 65 characters gives 66, which can be compared with the sink's count.
        bytes += run == QByteArrayView("\r\n") ? 1 : run.size();
        // The clock starts with the first text, so connecting doesn't count against the
        // throughput.
        if (!started) {
            started = true;
            start = Clock::now();
        }
        if (onAppend)
            onAppend();
        inner->AppendRun(run);
    }
    void EraseLastCharacter() override { inner->EraseLastCharacter(); }
    bool IsEmpty() const override { return inner->IsEmpty(); }
    void KillLine() override { inner->KillLine(); }
    void EraseWord() override { inner->EraseWord(); }
    void EnableDisconnect(bool enable) override { inner->EnableDisconnect(enable); }
    void ApplyFont(const LOGFONT& font) override { inner->ApplyFont(font); }
    void RefreshColours() override { inner->RefreshColours(); }

    std::unique_ptr<PartyPane> inner;
    long long bytes = 0;
    bool started = false;
    Clock::time_point start;
    std::function<void()> onAppend;
};

// One remote party of a session, with its real pane in the host and its connection to a flood.
struct Receiver {
    // Builds the party from the inside out: it joins the session, gets its view and pane, and only
    // then connects, so there is a pane before the first byte can arrive. The raw pointers kept
    // here refer to objects owned elsewhere, so they must not be used after the session's
    // Teardown.
    Receiver(CTalkEngine& engine, CSession& session, BenchHost& host, const Settings& settings,
             const LocalIdentity& identity, int top, quint16 port) {
        auto owned = std::make_unique<CParty>();
        party = owned.get();
        std::strcpy(party->request.l_name, "peer");
        party->request.ctl_addr.family = 2;
        session.parties.push_back(std::move(owned));
        view = CPartyView::Create(host, party, session, settings, identity);
        view->setGeometry(-1, top, 642, 240);
        // The counter's address is taken before ownership moves to the party, since the
        // measurements read the count through it later.
        auto counting = std::make_unique<CountingPane>(std::make_unique<PaneHandle>(view));
        counter = counting.get();
        party->pane = std::move(counting);
        party->partySocket = std::make_unique<CPartySocket>(engine, *party);
        party->partySocket->Connect(QHostAddress(QHostAddress::LocalHost), port);
    }
    CParty* party = nullptr;
    CPartyView* view = nullptr;
    CountingPane* counter = nullptr;
};

// Drives the event loop by hand, as the benchmark never calls exec(). It returns when the time is
// up or done gives true; with no done it runs the full time. The check comes between passes, so
// one long event can make it overrun.
void RunFor(double seconds, const std::function<bool()>& done = {}) {
    const auto start = Clock::now();
    while (SecondsSince(start) < seconds && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    bool started = false;
    Clock::time_point start;
    std::vector<char> buffer(1 << 16);
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        // As in CountingPane, time runs from the first data, so both rates are measured alike.
        if (!started) {
            started = true;
            start = Clock::now();
        }
        qint64 count;
        // Reads until the socket is empty, so that nothing collects in Qt's buffer and the sink
        // stays the upper limit for this path.
        while ((count = socket.read(buffer.data(), qint64(buffer.size()))) > 0)
            received += count;
    });
    RunFor(10, [&] { return started; });
    RunFor(seconds);
    Rate rate;
    rate.bytes = received;
    // Divides by the time really elapsed rather than the requested seconds, because RunFor can
    // overrun.
    rate.megabytesPerSecond = double(received) / SecondsSince(start) / 1e6;
    flood.Stop();
    return rate;
}

Rate MeasurePane(const QByteArray& pattern, double seconds, CTalkEngine& engine,
                 const Settings& settings, const LocalIdentity& identity) {
    // Gives memory freed by earlier measurements back to the system. Otherwise the new pane could
    // reuse it and its resident growth would look too small.
    malloc_trim(0);
    BenchHost host;
    host.clientView.resize(640, 480);
    host.clientView.show();
    CSession session;
    Flood flood(pattern, true);
    // Taken after the window and the flood exist, so that the growth is down to the receiver and
    // its text.
    const long residentBefore = ResidentBytes();
    Receiver receiver(engine, session, host, settings, identity, -1, flood.port);
    RunFor(10, [&] { return receiver.counter->started; });
    RunFor(seconds);
    flood.Stop();
    // What arrived is on the screen before the clock stops.
    QCoreApplication::processEvents();
    // Layout and painting may still be pending. Doing them here charges them to the pane's time,
    // which is read just below.
    receiver.view->Text()->FlushLayout();
    receiver.view->Text()->viewport()->repaint();
    Rate rate;
    rate.bytes = receiver.counter->bytes;
    rate.megabytesPerSecond = double(rate.bytes) / SecondsSince(receiver.counter->start) / 1e6;
    rate.residentPerByte = double(ResidentBytes() - residentBefore) / double(rate.bytes);
    // Compares the pane's content with the count, with a tenth of slack: of 100 MB counted, at
    // least 90 must be there, or the rate is for text that was not kept.
    const QByteArray shown = receiver.view->TextBytes();
    if (shown.size() < rate.bytes * 9 / 10)
        std::printf("WARNING: the pane holds %lld bytes of %lld\n", (long long)shown.size(),
                    rate.bytes);
    session.Teardown();
    // processEvents doesn't deliver deferred deletions, so they are sent explicitly, while the
    // host window still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    // Uses plain blocking sockets, as this thread has no event loop. The result is returned only
    // at the end, so the caller may read it only after joining the thread.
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
    request.addr.family = qToBigEndian<uint16_t>(2);
    request.ctl_addr.family = qToBigEndian<uint16_t>(2);
    // getsockname already gives the port in network order, so it is copied as it is, while the
    // families above are converted.
    request.ctl_addr.port = local.sin_port;
    std::memcpy(request.ctl_addr.address, &local.sin_addr, 4);
    std::memcpy(request.addr.address, &local.sin_addr, 4);
    std::strcpy(request.l_name, "bob");
    std::strcpy(request.r_name, "alice");
    const QByteArray bytes = RequestBytes(request);
    sockaddr_in daemon{};
    daemon.sin_family = AF_INET;
    daemon.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    daemon.sin_port = htons(daemonPort);
    // stop is looked at only between probes, so the thread can take a little over 5 s to end when
    // a reply doesn't come.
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
            // A missing reply is entered as the full 5000 ms, so that it shows up as the worst
            // case instead of vanishing from the figures.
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

quint16 FreeUdpPort() {
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

void MeasureResponsiveness(const QByteArray& pattern, double seconds, CTalkEngine& engine,
                           const Settings& settings, const LocalIdentity& identity) {
    malloc_trim(0);
    BenchHost host;
    host.clientView.resize(640, 480);
    host.clientView.show();
    CSession busySession;
    CSession quietSession;
    Flood flood(pattern, true);

    // The other conversation: a peer that types one letter every 25 ms.
    QTcpServer quietServer;
    quietServer.listen(QHostAddress(QHostAddress::LocalHost), 0);
    Receiver busy(engine, busySession, host, settings, identity, -1, flood.port);
    // The first pane spans -1 to 239, so this one starts at 239: both are visible and get painted,
    // without overlapping.
    Receiver quiet(engine, quietSession, host, settings, identity, 239, quietServer.serverPort());
    // The connection is made through the event loop, which has to run before the server has
    // anything pending.
    RunFor(10, [&] { return quietServer.hasPendingConnections(); });
    std::unique_ptr<QTcpSocket> quietPeer(quietServer.nextPendingConnection());
    // The quiet peer sends these once, before its first letter. After that only letters follow, so
    // the pane's byte count serves as the number of letters shown.
    quietPeer->write("\x7f\x15\x17");
    // Out before the typist writes past Qt's buffer.
    quietPeer->waitForBytesWritten(5000);
    // Probing starts only when the flood reaches the pane, so that idle time doesn't improve the
    // figures.
    RunFor(10, [&] { return busy.counter->started; });

    std::atomic<bool> stop{false};
    std::vector<double> lookUps;
    std::thread prober([&] { lookUps = ProbeLookUps(engine.endpoint.newFormPort, stop); });

    // Typed by the quiet peer from a thread, so that the event loop's stalls delay the painting,
    // not the typing. Each letter's latency runs from its typing to the first paint that shows it.
    constexpr int kMaxLetters = 100000;
    // Allocated in full beforehand, because the typist writes while the main thread reads, and a
    // growing vector would move the entries.
    std::vector<std::atomic<long long>> typedAt(kMaxLetters);
    std::atomic<int> typedCount{0};
    // A QTcpSocket may be used only from its own thread, so the typist writes to the bare
    // descriptor. quietPeer has to stay open until the typist is joined.
    const int quietDescriptor = int(quietPeer->socketDescriptor());
    std::thread typist([&] {
        while (!stop && typedCount < kMaxLetters) {
            // The order matters: first the time, then the count, then the letter. The main thread
            // reads only entries below typedCount, so it never meets one without its time.
            typedAt[size_t(typedCount)] = Clock::now().time_since_epoch().count();
            ++typedCount;
            (void)::send(quietDescriptor, "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    std::vector<double> shownAfter;
    qsizetype painted = 0;
    // Gives each letter one latency, at the first call that finds it shown. With 3 accounted for
    // and 5 shown, letters 3 and 4 get the time since their typing; painted then stands at 5, so
    // later paints skip them.
    auto account = [&](qsizetype shown) {
        const auto now = Clock::now().time_since_epoch().count();
        for (; painted < shown && painted < typedCount; ++painted)
            shownAfter.push_back(double(now - typedAt[size_t(painted)]) / 1e6);
    };
    PaintWatch watch;
    watch.onPaint = [&] { account(quiet.view->TextBytes().size()); };
    quiet.view->Text()->viewport()->installEventFilter(&watch);

    // Event loop stalls, seen from a zero timer.
    std::vector<double> gaps;
    auto lastTick = Clock::now();
    QTimer ticker;
    // A zero timer fires whenever the loop comes round, so the time between two ticks is how long
    // the loop was held up.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back(SecondsSince(lastTick) * 1000.0);
        lastTick = Clock::now();
    });
    ticker.start(0);
    RunFor(seconds);
    ticker.stop();
    if (qEnvironmentVariableIsSet("BENCH_DEBUG")) {
        std::sort(gaps.begin(), gaps.end());
        // Prints the 30 longest gaps. The test keeps the unsigned subtraction from wrapping: 45
        // gaps start at 15, and 12 start at 0.
        for (size_t i = gaps.size() > 30 ? gaps.size() - 30 : 0; i < gaps.size(); ++i)
            std::printf("gap %.1f\n", gaps[i]);
    }
    // A letter not shown by now counts with the time it has waited so far.
    quiet.view->Text()->viewport()->removeEventFilter(&watch);
    account(typedCount);
    const int typed = typedCount;
    // The last probe and letter are answered while the loop still runs.
    stop = true;
    std::atomic<bool> joined{false};
    // Joining on the main thread would stop the event loop that has to answer the prober's last
    // LOOK_UP. A helper thread waits instead, and joined tells RunFor when it may return.
    std::thread joiner([&] {
        typist.join();
        prober.join();
        joined = true;
    });
    RunFor(10, [&] { return bool(joined); });
    joiner.join();
    // The flood runs until both threads are done, so the last samples are taken under the same
    // load.
    flood.Stop();

    if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
        for (size_t i = 0; i < lookUps.size(); ++i)
            std::printf("probe %zu %.1f\n", i, lookUps[i]);
    const Percentiles lookUp = Summarise(lookUps);
    const Percentiles shown = Summarise(shownAfter);
    std::printf(
        "while a pane receives text without line breaks at full speed (%.1f MB in %.1f s):\n",
        double(busy.counter->bytes) / 1e6, seconds);
    std::printf("  %-44s median %7.1f ms  worst %7.1f ms  (%d probes)\n",
                "daemon LOOK_UP round trip", lookUp.median, lookUp.worst, lookUp.count);
    std::printf("  %-44s median %7.1f ms  worst %7.1f ms  (%d letters of %lld)\n",
                "another conversation's letter painted after", shown.median, shown.worst,
                shown.count, (long long)typed);
    busySession.Teardown();
    quietSession.Teardown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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
void MeasureLongLines(const Settings& settings, const LocalIdentity& identity) {
    static const char* const names[] = {"append a 64-byte run", "erase the last character",
                                        "erase the word", "kill the line"};
    std::array<std::array<double, 4>, 2> medians{};
    // Pass 0 has the 60-byte line and pass 1 the 1 MB line. Each pass builds its own window and
    // session, so nothing carries over.
    for (int which = 0; which < 2; ++which) {
        BenchHost host;
        host.clientView.resize(640, 480);
        host.clientView.show();
        CSession session;
        auto owned = std::make_unique<CParty>();
        CParty* party = owned.get();
        session.parties.push_back(std::move(owned));
        CPartyView* view = CPartyView::Create(host, party, session, settings, identity);
        view->setGeometry(-1, -1, 642, 480);
        party->pane = std::make_unique<PaneHandle>(view);
        PartyPane& pane = *party->pane;
        const QByteArray line = which == 0 ? LongLine(60) : LongLine(1024 * 1024);
        // Some earlier conversation above the line, in lines that fill their rows as the long
        // line does, so that both cases paint the same amount of text.
        for (int earlier = 0; earlier < 300; ++earlier)
            pane.AppendRun(LongLine(300) + "\r\n");
        // Leaves an empty line above the measured one.
        pane.AppendRun("\r\n");
        pane.AppendRun(line);
        QCoreApplication::processEvents();
        view->Text()->FlushLayout();
        view->Text()->viewport()->repaint();
        const QByteArray run = LongLine(64);
        std::array<std::vector<double>, 4> micros;
        const auto budget = Clock::now();
        // At least 5 rounds, so that the median means something even when each is slow; after that
        // it ends at 200 rounds or 4 s, whichever comes first.
        for (int round = 0; round < 200 && (round < 5 || SecondsSince(budget) < 4.0); ++round) {
            // Events are processed and the view repainted inside the timed span, so work that an
            // operation only schedules counts as its own.
            auto timed = [&](int op, auto&& operation) {
                const auto start = Clock::now();
                operation();
                QCoreApplication::processEvents();
                view->Text()->viewport()->repaint();
                micros[size_t(op)].push_back(SecondsSince(start) * 1e6);
            };
            // The order is fixed: the erases work on the run just appended, and the kill then
            // takes the whole line. Each round therefore starts from the same text.
            timed(0, [&] { pane.AppendRun(run); });
            timed(1, [&] { pane.EraseLastCharacter(); });
            timed(2, [&] { pane.EraseWord(); });
            timed(3, [&] { pane.KillLine(); });
            pane.AppendRun(line);
            QCoreApplication::processEvents();
            // Lays the restored line out now; otherwise the next round's append would be charged
            // for it.
            view->Text()->FlushLayout();
            view->Text()->viewport()->repaint();
        }
        for (size_t op = 0; op < 4; ++op)
            medians[size_t(which)][op] = Median(micros[op]);
        session.Teardown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("%-28s %14s %14s %7s\n", "operation (with repaint)", "short line us",
                "1 MB line us", "ratio");
    for (size_t op = 0; op < 4; ++op) {
        // Long line against short: 300 us against 100 us gives 3.00 and is marked. The mark is
        // only printed and doesn't change the exit code.
        const double ratio = medians[1][op] / medians[0][op];
        std::printf("%-28s %14.1f %14.1f %7.2f%s\n", names[op], medians[0][op], medians[1][op],
                    ratio, ratio <= 2.0 ? "" : "  over twice");
    }
}

// The running program (when its binary is at hand) calls carl at 127.0.0.3, whose "daemon" here
// answers with the address of a flood; once the text pours in, SIGTERM, and the time to exit.
void MeasureShutdown(const QString& binary) {
    // A missing program is reported and skipped, so the measurements after this one still run.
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
    // Listens at the address the call goes to, since the answer below gives this address together
    // with the flood's port.
    Flood flood(Pattern(false), true, remote.toIPv4Address());
    QTemporaryDir runtimeDir;
    QTemporaryDir configDir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    env.insert("XDG_CONFIG_HOME", configDir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTROVA_TALK_ADDRESS", "127.0.0.1");
    env.insert("KESTROVA_TALK_PORT", QString::number(port));
    env.insert("KESTROVA_OTALK_PORT", QString::number(port + 1));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(binary, {"carl@127.0.0.3"});
    program.waitForStarted();
    bool answered = false;
    RunFor(20, [&] {
        while (newForm.hasPendingDatagrams()) {
            // Room for one byte more than a request, so that a longer datagram shows its wrong
            // size instead of being cut to a fitting one.
            const QNetworkDatagram datagram = newForm.receiveDatagram(kCtlMsgSize + 1);
            // Only a LOOK_UP of the right size is answered; other requests are read and dropped.
            if (datagram.data().size() != kCtlMsgSize ||
                RequestFromBytes(datagram.data()).type != LOOK_UP)
                continue;
            CTL_RESPONSE response;
            response.vers = 1;
            response.type = LOOK_UP;
            response.answer = SUCCESS;
            response.addr.family = qToBigEndian<uint16_t>(2);
            response.addr.port = qToBigEndian<uint16_t>(flood.port);
            const quint32 ip = qToBigEndian(remote.toIPv4Address());
            std::memcpy(response.addr.address, &ip, 4);
            newForm.writeDatagram(ResponseBytes(response), datagram.senderAddress(),
                                  quint16(datagram.senderPort()));
            answered = true;
        }
        // Socket buffers alone don't hold 50 MB, so by then the program must be reading the text.
        return answered && flood.sent > 50 * 1000 * 1000;
    });
    if (flood.sent <= 50 * 1000 * 1000) {
        std::printf("SIGTERM under load: the program did not take the flood\n");
        // Ends the program at once and waits for it, so that no child is left when the function
        // returns.
        program.kill();
        program.waitForFinished();
        return;
    }
    // Started just before the signal, so the figure covers the whole shutdown.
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
    // Anything atof can't read becomes 0 and is raised to 0.2 s, so that each measurement has some
    // time to run.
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
    // Both look-ups give an empty result at once, so no name service can hold up the event loop
    // and distort the round trips.
    engine.reverseLookUp = [](const QByteArray&) { return std::optional<QByteArray>(); };
    engine.lookUpHost = [](const QByteArray&) { return std::optional<QByteArray>(); };
    if (engine.Start() != 2)
        std::printf("WARNING: the daemon could not bind its ports\n");

    struct Shape {
        const char* name;
        bool lines;
    };
    const Shape shapes[] = {{"66-byte lines", true}, {"no line break", false}};
    std::printf("%-16s %12s %12s %10s %14s\n", "text", "sink MB/s", "pane MB/s", "ratio",
                "RSS bytes/byte");
    for (const Shape& shape : shapes) {
        const QByteArray pattern = Pattern(shape.lines);
        // The sink runs just before the pane with the same pattern, so both figures come from the
        // same state of the machine. Half the time is enough for it.
        const Rate sink = MeasureSink(pattern, seconds / 2);
        const Rate pane = MeasurePane(pattern, seconds, engine, settings, identity);
        // How many times faster the plain sink is: 1000 MB/s against 100 prints "1 : 10". Above 20
        // the row is marked.
        const double ratio = sink.megabytesPerSecond / pane.megabytesPerSecond;
        std::printf("%-16s %12.1f %12.2f %7s%-5.0f %14.2f%s\n", shape.name, sink.megabytesPerSecond,
                    pane.megabytesPerSecond, "1 : ", ratio, pane.residentPerByte,
                    ratio <= 20.0 ? "" : "  slower than 1/20");
    }
    MeasureResponsiveness(Pattern(false), seconds, engine, settings, identity);
    // KESTROVA_BINARY overrides the default place, which is relative to the benchmark's own
    // directory.
    const QString binary = qEnvironmentVariable(
        "KESTROVA_BINARY", QCoreApplication::applicationDirPath() + "/../src/kestrova");
    MeasureShutdown(binary);
    MeasureLongLines(settings, identity);
    // The engine runs through all the measurements, because the receivers' sockets refer to it and
    // its daemon answers the probes.
    engine.Stop();
    return 0;
}
