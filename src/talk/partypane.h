#pragma once

#include "platform/logfont.h"

#include <QByteArrayView>
#include <QString>

// The pane a party connection writes to. Runs are valid UTF-8 (PartyTextDecoder) in which a
// line feed breaks the line; a line break in the pane is the pair CR LF and counts as one
// character, as does every UTF-8 sequence.
class PartyPane {
public:
    virtual ~PartyPane() = default;

    virtual void SetHeaderText(const QString& text) = 0;
    // Puts the caret at the end, scrolls it into view and inserts the run there.
    virtual void AppendRun(QByteArrayView run) = 0;
    // Removes the last character: one whole UTF-8 sequence, or a line break (a CR LF pair
    // counts as one); nothing when empty.
    virtual void EraseLastCharacter() = 0;
    virtual bool IsEmpty() const = 0;
    // Deletes the current (last) line.
    virtual void KillLine() = 0;
    // Deletes the blanks at the end of the last line and the word before them; the blank
    // before that word stays.
    virtual void EraseWord() = 0;
    virtual void EnableDisconnect(bool enable) = 0;
    // A font of height 0 leaves the pane's font unchanged.
    virtual void ApplyFont(const LOGFONT& font) = 0;
    // The party sent its own colours: the text is painted again in the colours the pane
    // answers. Panes without colours of their own have nothing to do.
    virtual void RefreshColours() {}
};
