// Feeds arbitrary bytes through PartyStream and compares the result with a literal byte-at-a-time
// model of the rules, with the same bytes fed as one chunk, and with the pane's invariants.
//
// Input: erase, kill, word erase, flags (bit 0: parameter block received; bits 1-2 choose the
// version 2, 3, 0 or 4), a chunking seed (0: one chunk), then the stream.
#include "../tests/support/recordingpane.h"
#include "talk/partystream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Runs never come empty and never hold a line feed: 0x0A always acts.
class CheckingPane : public RecordingPane {
public:
    void AppendRun(QByteArrayView run) override {
        Check(!run.isEmpty());
        Check(!run.contains('\n') || run == "\r\n");
        RecordingPane::AppendRun(run);
    }
};

struct Model {
    PartyStream::Peer peer;
    std::string text;
    std::string run;
    std::string command;
    int remaining = 0;
    bool skipping = false;
    bool escape = false;
    int beeps = 0;
    std::vector<std::string> packets;

    void Flush() {
        text += run;
        run.clear();
    }
    void Byte(uint8_t b) {
        if (remaining > 0) {
            if (!skipping) {
                command.push_back(char(b));
            }
            if (--remaining == 0) {
                if (!skipping) {
                    packets.push_back(command);
                }
                skipping = false;
            }
            return;
        }
        if (peer.hasPeerParams) {
            if (escape) {
                escape = false;
                if (b >= 253 && peer.version != 2) {
                    run.push_back(char(0xFD));
                } else if (b > 0) {
                    remaining = b;
                    command.clear();
                    skipping = b > 252;
                }
                return;
            }
            if (b == 0xFD) {
                Flush();
                escape = true;
                return;
            }
        }
        if (b == 0x07) {
            Flush();
            ++beeps;
        } else if (b == peer.erase) {
            if (!run.empty()) {
                run.pop_back();
            } else if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
                text.resize(text.size() - 2);
            } else if (!text.empty()) {
                text.pop_back();
            }
        } else if (b == 0x0A) {
            Flush();
            if (!text.empty()) {
                text += "\r\n";
            }
        } else if (b == peer.kill) {
            Flush();
            const size_t lf = text.rfind('\n');
            text.resize(lf == std::string::npos ? 0 : lf + 1);
        } else if (b == peer.wordErase) {
            Flush();
            const size_t at = text.find_last_of(" \n");
            if (at == std::string::npos) {
                text.clear();
            } else {
                text.resize(text[at] == '\n' ? at + 1 : at);
            }
        } else {
            run.push_back(char(b));
        }
    }
};

struct Fed {
    QByteArray text;
    int beeps = 0;
    std::vector<std::string> packets;
};

Fed FeedStream(const std::vector<QByteArrayView>& chunks, const PartyStream::Peer& peer) {
    PartyStream stream;
    CheckingPane pane;
    Fed fed;
    stream.onBeep = [&] { ++fed.beeps; };
    stream.onCommandPacket = [&](QByteArrayView packet) {
        Check(packet.size() >= 1 && packet.size() <= PartyStream::kCommandBufferSize);
        fed.packets.emplace_back(packet.data(), size_t(packet.size()));
    };
    for (QByteArrayView chunk : chunks) {
        stream.Feed(chunk, peer, pane);
    }
    fed.text = pane.text;
    return fed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    static const uint16_t versions[] = {2, 3, 0, 4};
    PartyStream::Peer peer{data[0], data[1], data[2], (data[3] & 1) != 0,
                           versions[(data[3] >> 1) & 3]};
    uint32_t seed = data[4];
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 5), qsizetype(size - 5));

    std::vector<QByteArrayView> chunks;
    if (seed == 0) {
        chunks.push_back(bytes);
    } else {
        for (qsizetype at = 0; at < bytes.size();) {
            seed = seed * 1103515245u + 12345u;
            const qsizetype length = std::min<qsizetype>(1 + (seed >> 16) % 300, bytes.size() - at);
            chunks.push_back(bytes.sliced(at, length));
            at += length;
        }
    }

    Model model;
    model.peer = peer;
    for (QByteArrayView chunk : chunks) {
        for (char c : chunk) {
            model.Byte(uint8_t(c));
        }
        model.Flush();
    }

    const Fed split = FeedStream(chunks, peer);
    Check(split.text == QByteArrayView(model.text.data(), qsizetype(model.text.size())));
    Check(split.beeps == model.beeps);
    Check(split.packets == model.packets);

    // Where the chunks end changes nothing that is shown or dispatched.
    const Fed whole = FeedStream({bytes}, peer);
    Check(whole.text == split.text);
    Check(whole.beeps == split.beeps);
    Check(whole.packets == split.packets);
    return 0;
}
