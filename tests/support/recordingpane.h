#pragma once

#include "talk/partypane.h"
#include "talk/partytextdecoder.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A pane over a byte array of UTF-8, for tests: CR LF is the line break and counts as one
// character, as does every UTF-8 sequence;
// line and word deletion work on the end of the text like the real text control's.
class RecordingPane : public PartyPane {
public:
    void SetHeaderText(const QString& header) override { this->header = header; }
    // A line feed in a run is the line break, which the pane holds as CR LF.
    void AppendRun(QByteArrayView run) override {
        for (qsizetype from = 0; from < run.size();) {
            const qsizetype feed = run.indexOf('\n', from);
            const qsizetype end = feed < 0 ? run.size() : feed;
            text.append(run.sliced(from, end - from));
            if (feed < 0)
                break;
            text.append("\r\n");
            from = feed + 1;
        }
        ++appendCount;
    }
    void EraseLastCharacter() override {
        if (text.endsWith("\r\n")) {
            text.chop(2);
        } else {
            text.chop(PartyTextDecoder::LastCharacterLength(text));
        }
        ++eraseCount;
    }
    bool IsEmpty() const override { return text.isEmpty(); }
    // Deletes everything after the last line feed.
    void KillLine() override {
        text.truncate(text.lastIndexOf('\n') + 1);
        ++killCount;
    }
    // Deletes back to the last space (the space goes too) or to just after the last line feed.
    void EraseWord() override {
        qsizetype start = 0;
        for (qsizetype at = text.size() - 1; at >= 0; --at) {
            if (text[at] == '\n') {
                start = at + 1;
                break;
            }
            if (text[at] == ' ') {
                start = at;
                break;
            }
        }
        text.truncate(start);
        ++wordEraseCount;
    }
    void EnableDisconnect(bool enable) override { disconnectEnabled = enable; }
    void ApplyFont(const LOGFONT& font) override { fonts.append(font); }

    QByteArray text;
    QString header;
    bool disconnectEnabled = false;
    QList<LOGFONT> fonts;
    int appendCount = 0;
    int eraseCount = 0;
    int killCount = 0;
    int wordEraseCount = 0;
};
