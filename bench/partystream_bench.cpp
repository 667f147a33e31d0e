// Throughput of the party text stream: received text (printable words, line breaks, now and then
// an erase) in 4096-byte chunks, into a pane that keeps the text and into one that only counts.
#include "talk/partystream.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

// Keeps the text in a plain byte array, so the result includes the cost of storing and cutting it
// but no layout or painting.
class AppendingPane : public PartyPane {
public:
    void SetHeaderText(const QString&) override {}
    void AppendRun(QByteArrayView run) override { text.append(run); }
    // A line break is stored as CR LF and has to go as a pair; anything else is one byte.
    void EraseLastCharacter() override { text.chop(text.endsWith("\r\n") ? 2 : 1); }
    bool IsEmpty() const override { return text.isEmpty(); }
    // Keeps the last line feed: "ab\ncd" is cut to 3 bytes. Without one, lastIndexOf gives -1 and
    // the cut at 0 empties the text.
    void KillLine() override { text.truncate(text.lastIndexOf('\n') + 1); }
    void EraseWord() override {
        const qsizetype space = text.lastIndexOf(' ');
        const qsizetype lf = text.lastIndexOf('\n');
        // "one two" is cut at the space to "one". In "a b\ncd" the line feed at 3 comes after the
        // space at 1, so 4 bytes stay and the erase doesn't cross the line.
        text.truncate(space > lf ? space : lf + 1);
    }
    void EnableDisconnect(bool) override {}
    void ApplyFont(const LOGFONT&) override {}
    QByteArray text;
};

// Stores nothing, which leaves the stream's own work as nearly all of the measured time.
class CountingPane : public PartyPane {
public:
    void SetHeaderText(const QString&) override {}
    void AppendRun(QByteArrayView run) override {
        bytes += run.size();
        ++runs;
    }
    void EraseLastCharacter() override {
        if (bytes > 0) {
            --bytes;
        }
    }
    bool IsEmpty() const override { return bytes == 0; }
    void KillLine() override {}
    void EraseWord() override {}
    void EnableDisconnect(bool) override {}
    void ApplyFont(const LOGFONT&) override {}
    long long bytes = 0;
    long long runs = 0;
};

// Words of 1 to 10 letters, a line break after about 60 characters, about one erase per 100
// bytes; with packets, a 72-byte command packet after about one line in twenty.
QByteArray MakeText(qsizetype size, uint8_t erase, bool packets) {
    QByteArray text;
    // The size is checked only between words. The last word can add 10 letters with 10 erases, a
    // line feed and a 74-byte packet, 95 bytes in all, which the spare 128 cover.
    text.reserve(size + 128);
    // A fixed seed makes the text the same in every run, so results can be compared.
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the upper ones are used.
        return (seed >> 16) % range;
    };
    int column = 0;
    while (text.size() < size) {
        const int word = 1 + int(next(10));
        for (int letter = 0; letter < word; ++letter) {
            // Gives 0x21 to 0x7E, the printable characters without the space.
            text.append(char(0x21 + next(94)));
            if (next(100) == 0) {
                text.append(char(erase));
            }
        }
        column += word + 1;
        if (column > 60) {
            text.append('\n');
            column = 0;
            if (packets && next(20) == 0) {
                // A packet is this marker, a length byte and then as many bytes as the length
                // says.
                text.append(char(0xFD));
                text.append(char(72));
                text.append(QByteArray(72, 'f'));
            }
        } else {
            text.append(' ');
        }
    }
    return text;
}

template <typename Pane>
void Measure(const char* label, const QByteArray& text, const PartyStream::Peer& peer) {
    constexpr qsizetype kChunk = 4096;
    using Clock = std::chrono::steady_clock;
    long long fed = 0;
    long long packets = 0;
    const auto start = Clock::now();
    double seconds = 0;
    // Each pass gets a new stream and pane, so kept text never grows beyond one input. Time is
    // checked only after a whole pass, so at least one is completed.
    do {
        PartyStream stream;
        stream.onCommandPacket = [&](QByteArrayView) { ++packets; };
        Pane pane;
        for (qsizetype at = 0; at < text.size(); at += kChunk) {
            stream.Feed(QByteArrayView(text).sliced(at, std::min(kChunk, text.size() - at)), peer,
                        pane);
        }
        fed += text.size();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 2.0);
    std::printf("%-44s %8.1f MB/s  (%lld MB in %.2f s, %lld packets)\n", label,
                double(fed) / seconds / 1e6, fed / 1000000, seconds, packets);
}

} // namespace

int main() {
    const qsizetype size = 32 * 1000 * 1000;
    // The first byte must equal the erase byte given to MakeText for the same peer, 0x7F here and
    // 0xFE below.
    const PartyStream::Peer classic{0x7F, 0x15, 0x17, false, 0};
    const PartyStream::Peer kestrova{0xFE, 0x01, 0x02, true, 3};
    const QByteArray classicText = MakeText(size, 0x7F, false);
    const QByteArray kestrovaText = MakeText(size, 0xFE, true);

    Measure<AppendingPane>("classic peer, text kept in a byte array", classicText, classic);
    Measure<CountingPane>("classic peer, counting sink", classicText, classic);
    Measure<AppendingPane>("kestrova peer with packets, byte array", kestrovaText, kestrova);
    Measure<CountingPane>("kestrova peer with packets, counting sink", kestrovaText, kestrova);
    return 0;
}
