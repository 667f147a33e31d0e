// Feeds arbitrary bytes through PartyStream and compares the result with a literal byte-at-a-time
// model of the rules, with the same bytes fed as one chunk, and with the pane's invariants.
//
// Input: erase, kill, word erase, flags (bit 0: parameter block received; bits 1-2 choose the
// version 2, 3, 0 or 4), a chunking seed (0: one chunk), then the stream.
#include "../tests/support/recordingpane.h"
#include "fuzzsupport.h"
#include "talk/partystream.h"
#include "talk/textencoder.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs never come empty, are always valid UTF-8 (as Qt reads it), and a line feed never begins
// an empty pane.
class CheckingPane : public RecordingPane {
public:
    void AppendRun(QByteArrayView run) override {
        Check(!run.isEmpty());
        Check(!(IsEmpty() && run.startsWith('\n')));
        Check(QString::fromUtf8(run).toUtf8() == run);
        RecordingPane::AppendRun(run);
    }
};

std::string Utf8Of(char32_t character) {
    const QByteArray bytes = QString::fromUcs4(&character, 1).toUtf8();
    return std::string(bytes.data(), size_t(bytes.size()));
}

// A sequence of 2 to 4 bytes is valid UTF-8 when its bits make a code point in the range of its
// length that is no surrogate.
bool ValidSequence(const std::string& bytes) {
    const size_t length = bytes.size();
    const auto lead = uint8_t(bytes[0]);
    uint32_t point = 0;
    if (length == 2 && (lead & 0xE0) == 0xC0)
        point = lead & 0x1F;
    else if (length == 3 && (lead & 0xF0) == 0xE0)
        point = lead & 0x0F;
    else if (length == 4 && (lead & 0xF8) == 0xF0)
        point = lead & 0x07;
    else
        return false;
    for (size_t at = 1; at < length; ++at) {
        if ((uint8_t(bytes[at]) & 0xC0) != 0x80)
            return false;
        point = (point << 6) | (uint8_t(bytes[at]) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    return point >= least[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
}

// Whether some continuation of the bytes makes a valid sequence.
bool ValidStart(const std::string& bytes) {
    for (size_t length = bytes.size() + 1; length <= 4; ++length) {
        for (int second = 0x80; second <= 0xBF; ++second) {
            std::string whole = bytes;
            while (whole.size() < length)
                whole.push_back(char(whole.size() == 1 ? second : 0x80));
            if (ValidSequence(whole))
                return true;
        }
    }
    return false;
}

// The rules one byte at a time, on characters: UTF-8 where the bytes are, Windows-1252 where not.
struct Model {
    PartyStream::Peer peer;
    std::string text;             // UTF-8
    std::vector<std::string> run; // its characters, UTF-8 each
    std::string held;             // bytes that may still become a character
    std::string command;
    int remaining = 0;
    bool skipping = false;
    bool escape = false;
    int beeps = 0;
    std::vector<std::string> packets;

    void Flush() {
        for (const std::string& character : run)
            text += character;
        run.clear();
    }
    // Takes characters off the held bytes; with breaking, nothing is held afterwards.
    void Settle(bool breaking) {
        while (!held.empty()) {
            if (uint8_t(held[0]) < 0x80) {
                run.push_back(held.substr(0, 1));
                held.erase(0, 1);
                continue;
            }
            bool taken = false;
            for (size_t length = 2; length <= 4 && length <= held.size(); ++length) {
                if (ValidSequence(held.substr(0, length))) {
                    run.push_back(held.substr(0, length));
                    held.erase(0, length);
                    taken = true;
                    break;
                }
            }
            if (taken)
                continue;
            if (!breaking && held.size() < 4 && ValidStart(held))
                return;
            run.push_back(Utf8Of(TextEncoder::FromWindows1252(uint8_t(held[0]))));
            held.erase(0, 1);
        }
    }
    void Ordinary(uint8_t b) {
        held.push_back(char(b));
        Settle(false);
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
                    Ordinary(0xFD);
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
            Settle(true);
            if (!run.empty()) {
                run.pop_back();
            } else if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
                text.resize(text.size() - 2);
            } else if (!text.empty()) {
                size_t start = text.size() - 1;
                while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80)
                    --start;
                text.resize(start);
            }
        } else if (b == 0x0A) {
            Settle(true);
            Flush();
            if (!text.empty()) {
                text += "\r\n";
            }
        } else if (b == peer.kill) {
            Settle(true);
            Flush();
            const size_t lf = text.rfind('\n');
            text.resize(lf == std::string::npos ? 0 : lf + 1);
        } else if (b == peer.wordErase) {
            Settle(true);
            Flush();
            const size_t at = text.find_last_of(" \n");
            if (at == std::string::npos) {
                text.clear();
            } else {
                text.resize(text[at] == '\n' ? at + 1 : at);
            }
        } else {
            Ordinary(b);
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
