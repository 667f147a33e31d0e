#include "talk/partystream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

void PartyStream::PrepareClasses(const Peer& peer) {
    if (m_classesValid && m_classesPeer.erase == peer.erase && m_classesPeer.kill == peer.kill &&
        m_classesPeer.wordErase == peer.wordErase &&
        m_classesPeer.hasPeerParams == peer.hasPeerParams) {
        return;
    }
    // Assigned from the weakest rule to the strongest, so that the first matching rule wins
    // when the peer's characters coincide with each other or with the fixed ones.
    m_classes.fill(Ordinary);
    m_classes[peer.wordErase] = WordErase;
    m_classes[peer.kill] = Kill;
    m_classes[0x0A] = LineFeed;
    m_classes[peer.erase] = Erase;
    m_classes[0x07] = Beep;
    if (peer.hasPeerParams) {
        m_classes[kEscape] = Escape;
    }
    m_classesPeer = peer;
    m_classesValid = true;
    m_printableOrdinary = true;
    for (int byte = 0x20; byte < 0x7F; ++byte)
        m_printableOrdinary = m_printableOrdinary && m_classes[size_t(byte)] == Ordinary;
    // Inside a run the pane is not empty, so a line feed there is kept: it goes on with the run.
    m_runClasses = m_classes;
    m_lineFeedInRuns = m_classes[0x0A] == LineFeed;
    if (m_lineFeedInRuns)
        m_runClasses[0x0A] = Ordinary;
}

qsizetype PartyStream::OrdinaryEnd(const uint8_t* data, qsizetype at, qsizetype size,
                                   bool& ascii) const {
#if defined(__SSE2__)
    // Sixteen bytes at a time while they are printable ASCII or line feeds, when none of them is
    // one of the peer's editing characters.
    if (m_printableOrdinary) {
        const __m128i below = _mm_set1_epi8(0x20);
        const __m128i above = _mm_set1_epi8(0x7E);
        const __m128i lineFeed = _mm_set1_epi8(m_lineFeedInRuns ? 0x0A : 0x20);
        for (;;) {
            while (at + 16 <= size) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
                // Signed: bytes from 0x80 up are negative and fall below 0x20.
                const __m128i outside = _mm_or_si128(
                    _mm_andnot_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmplt_epi8(bytes, below)),
                    _mm_cmpgt_epi8(bytes, above));
                const int mask = _mm_movemask_epi8(outside);
                if (mask != 0) {
                    at += __builtin_ctz(unsigned(mask));
                    break;
                }
                at += 16;
            }
            // Past a lone letter of another kind (one not ASCII, a tab), the fast scan goes on.
            if (at + 16 > size || m_runClasses[data[at]] != Ordinary)
                break;
            ascii = ascii && data[at] < 0x80;
            ++at;
        }
    }
#endif
    for (; at < size && m_runClasses[data[at]] == Ordinary; ++at)
        ascii = ascii && data[at] < 0x80;
    return at;
}

void PartyStream::Feed(QByteArrayView chunk, const Peer& peer, PartyPane& pane) {
    PrepareClasses(peer);
    const auto* data = reinterpret_cast<const uint8_t*>(chunk.data());
    const qsizetype size = chunk.size();

    // The current run is m_scratch followed by the slice [runStart, runEnd) of the chunk. Both
    // are valid UTF-8; the slice is used only while the decoder holds nothing, so that the bytes
    // held back always come after the whole run.
    qsizetype runStart = 0;
    qsizetype runEnd = 0;
    m_scratch.resize(0);

    auto moveSliceToScratch = [&] {
        m_scratch.append(chunk.sliced(runStart, runEnd - runStart));
        runStart = runEnd = 0;
    };
    // ascii: the bytes are known to be ASCII, which is valid UTF-8 as it stands.
    auto addRange = [&](qsizetype from, qsizetype to, bool ascii) {
        const QByteArrayView bytes = chunk.sliced(from, to - from);
        if (m_decoder.HasHeld() || (!ascii && !PartyTextDecoder::IsValidUtf8(bytes))) {
            moveSliceToScratch();
            m_decoder.Decode(bytes, m_scratch);
            return;
        }
        if (runStart == runEnd) {
            runStart = from;
        } else if (runEnd != from) {
            // Not adjacent (a character was erased in between): keep what we have aside.
            moveSliceToScratch();
            runStart = from;
        }
        runEnd = to;
    };
    auto addLiteral = [&](uint8_t value) {
        moveSliceToScratch();
        const char byte = char(value);
        m_decoder.Decode(QByteArrayView(&byte, 1), m_scratch);
    };
    auto endRun = [&] {
        if (m_scratch.isEmpty()) {
            if (runEnd > runStart) {
                pane.AppendRun(chunk.sliced(runStart, runEnd - runStart));
            }
        } else {
            m_scratch.append(chunk.sliced(runStart, runEnd - runStart));
            pane.AppendRun(m_scratch);
            m_scratch.resize(0);
        }
        runStart = runEnd = 0;
    };
    // Before anything that changes the text: held bytes will not become a character now.
    auto breakText = [&] {
        if (m_decoder.HasHeld()) {
            moveSliceToScratch();
            m_decoder.Flush(m_scratch);
        }
    };

    qsizetype i = 0;
    while (i < size) {
        if (m_commandRemaining > 0) {
            const qsizetype n = std::min<qsizetype>(m_commandRemaining, size - i);
            if (!m_commandSkipping) {
                std::memcpy(m_command.data() + m_commandCount, data + i, size_t(n));
                m_commandCount = uint8_t(m_commandCount + n);
            }
            m_commandRemaining = uint8_t(m_commandRemaining - n);
            i += n;
            if (m_commandRemaining == 0) {
                if (m_commandSkipping) {
                    m_commandSkipping = false;
                } else if (onCommandPacket) {
                    onCommandPacket(QByteArrayView(m_command.data(), m_commandCount));
                }
            }
            continue;
        }

        const uint8_t byte = data[i];
        if (m_escapePending && peer.hasPeerParams) {
            m_escapePending = false;
            if (byte >= 253 && peer.version != 2) {
                addLiteral(kEscape);
            } else if (byte > 0) {
                m_commandRemaining = byte;
                m_commandCount = 0;
                m_commandSkipping = byte > kCommandBufferSize;
            }
            ++i;
            continue;
        }

        switch (m_classes[byte]) {
        case Ordinary: {
            bool ascii = byte < 0x80;
            const qsizetype j = OrdinaryEnd(data, i + 1, size, ascii);
            addRange(i, j, ascii);
            i = j;
            continue;
        }
        case Escape:
            endRun();
            m_escapePending = true;
            break;
        case Beep:
            endRun();
            if (onBeep) {
                onBeep();
            }
            break;
        case Erase:
            // The last whole character goes.
            breakText();
            if (runEnd > runStart) {
                runEnd -= PartyTextDecoder::LastCharacterLength(
                    chunk.sliced(runStart, runEnd - runStart));
            } else if (!m_scratch.isEmpty()) {
                m_scratch.chop(PartyTextDecoder::LastCharacterLength(m_scratch));
            } else {
                pane.EraseLastCharacter();
            }
            break;
        case LineFeed:
            // The line break travels in the run, so that a screenful of lines reaches the pane
            // in one call; a pane that is still empty shows no break.
            breakText();
            if (runEnd > runStart || !m_scratch.isEmpty() || !pane.IsEmpty())
                addRange(i, i + 1, true);
            break;
        case Kill:
            breakText();
            endRun();
            pane.KillLine();
            break;
        case WordErase:
            breakText();
            endRun();
            pane.EraseWord();
            break;
        }
        ++i;
    }
    endRun();
}

void PartyStream::Finish(PartyPane& pane) {
    QByteArray rest;
    m_decoder.Flush(rest);
    if (!rest.isEmpty())
        pane.AppendRun(rest);
}

// The three bytes may be spread over several chunks: with two in the first, received is 2 and the
// next call takes one more. A received of 3 or -1 consumes nothing.
qsizetype PartyStream::TakeEditingCharacters(QByteArrayView data, int& received, Peer& peer) {
    qsizetype taken = 0;
    while (received >= 0 && received < 3 && taken < data.size()) {
        const auto byte = uint8_t(data[taken++]);
        switch (received) {
        case 0:
            peer.erase = byte;
            break;
        case 1:
            peer.kill = byte;
            break;
        default:
            peer.wordErase = byte;
            break;
        }
        ++received;
    }
    return taken;
}
