// Work at the end of a pane: appending a 4 KB run, erasing the last character, erasing the word
// and killing the line, in a pane holding 10 MB of text against an empty one. Each operation
// is timed with the repaint it causes; the median of many rounds is reported. After a warm-up
// of both panes, the rounds alternate which pane goes first. The full pane may cost at most
// twice the empty one.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen pane_bench
#include "conversation/inputedit.h"
#include "conversation/panehandle.h"
#include "conversation/panehost.h"
#include "conversation/partyview.h"
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/party.h"
#include "talk/session.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRounds = 200;
constexpr int kWarmUpRounds = 20;
constexpr qsizetype kFullSize = 10 * 1024 * 1024;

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

// Words and spaces, no line break: one run as a party's chunk brings it.
QByteArray WordRun(qsizetype size) {
    QByteArray run;
    run.reserve(size);
    static const char* const words[] = {"talk", "to", "me", "about", "the", "weather", "today"};
    for (int at = 0; run.size() < size; ++at) {
        run.append(words[at % 7]);
        run.append(' ');
    }
    run.truncate(size - 1);
    run.append('x');
    return run;
}

// Whole lines of text ending in CR LF, about 4000 bytes.
QByteArray LineChunk() {
    QByteArray chunk;
    const QByteArray line = WordRun(78) + "\r\n";
    for (int at = 0; at < 50; ++at)
        chunk.append(line);
    return chunk;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timings {
    std::array<std::vector<double>, 4> micros;
};

// The pane lays out and paints once per display frame; each operation is timed with the layout
// and the repaint it causes, done at once. One round: the four operations once each.
void MeasureRound(PartyPane& pane, CPartyView& view, const QByteArray& run, Timings* timings) {
    QElapsedTimer timer;
    auto timed = [&](int which, auto&& operation) {
        timer.start();
        operation();
        QCoreApplication::processEvents();
        view.Text()->FlushLayout();
        view.Text()->viewport()->repaint();
        if (timings)
            timings->micros[size_t(which)].push_back(double(timer.nsecsElapsed()) / 1000.0);
    };
    timed(0, [&] { pane.AppendRun(run); });
    timed(1, [&] { pane.EraseLastCharacter(); });
    timed(2, [&] { pane.EraseWord(); });
    timed(3, [&] { pane.KillLine(); });
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    BenchHost host;
    host.clientView.resize(640, 640);
    Settings settings;
    LocalIdentity identity;
    CSession session;
    auto makePane = [&](int top) {
        auto party = std::make_unique<CParty>();
        CParty& added = *party;
        session.AddParty(std::move(party));
        CPartyView* view = CPartyView::Create(host, &added, session, settings, identity);
        view->setGeometry(-1, top, 642, 320);
        added.SetPane(std::make_unique<PaneHandle>(view));
        return view;
    };
    CPartyView& emptyView = *makePane(-1);
    CPartyView& fullView = *makePane(319);
    PartyPane& empty = *session.Parties().front()->Pane();
    PartyPane& full = *session.Parties().back()->Pane();
    host.clientView.show();
    QCoreApplication::processEvents();

    QElapsedTimer fillTimer;
    fillTimer.start();
    const QByteArray chunk = LineChunk();
    qsizetype filled = 0;
    while (filled < kFullSize) {
        full.AppendRun(chunk);
        filled += chunk.size();
    }
    QCoreApplication::processEvents();
    fullView.Text()->FlushLayout();
    std::printf("filled the full pane with %lld bytes in %.0f ms\n", (long long)filled,
                double(fillTimer.elapsed()));

    const QByteArray run = WordRun(4096);
    for (int round = 0; round < kWarmUpRounds; ++round) {
        MeasureRound(empty, emptyView, run, nullptr);
        MeasureRound(full, fullView, run, nullptr);
    }
    Timings emptyTimes;
    Timings fullTimes;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            MeasureRound(empty, emptyView, run, &emptyTimes);
            MeasureRound(full, fullView, run, &fullTimes);
        } else {
            MeasureRound(full, fullView, run, &fullTimes);
            MeasureRound(empty, emptyView, run, &emptyTimes);
        }
    }

    static const char* const names[] = {"append a 4 KB run", "erase the last character",
                                        "erase the word", "kill the line"};
    std::printf("median of %d rounds after %d of warm-up, the panes in turn first, microseconds, "
                "each with its repaint\n",
                kRounds, kWarmUpRounds);
    std::printf("%-26s %12s %12s %7s\n", "operation", "empty pane", "10 MB pane", "ratio");
    bool withinBound = true;
    for (size_t which = 0; which < 4; ++which) {
        const double e = Median(emptyTimes.micros[which]);
        const double f = Median(fullTimes.micros[which]);
        const double ratio = f / e;
        withinBound = withinBound && ratio <= 2.0;
        std::printf("%-26s %12.1f %12.1f %7.2f%s\n", names[which], e, f, ratio,
                    ratio <= 2.0 ? "" : "  over twice");
    }
    std::printf(withinBound ? "every operation within twice the empty pane\n"
                            : "SLOW: an operation costs more than twice in the full pane\n");
    return withinBound ? 0 : 1;
}
