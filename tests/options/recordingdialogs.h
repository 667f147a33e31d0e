/*
 * Fakes that let option tests run without a user or a speaker. A test sets the answer fields
 * first, the code under test calls the overrides, and the test then reads the lists in call order.
 * An answer stays until it is changed, so repeated requests get the same one.
 */
#pragma once

#include "widgets/commondialogs.h"
#include "widgets/soundplayer.h"

#include <QList>
#include <QStringList>

#include <optional>

// Answers the file, font and colour dialogs as a test tells it to, and notes every request.
class RecordingDialogs final : public CommonDialogs {
public:
    std::optional<QString> AskOpenFileName(QWidget* owner,
                                           const OpenFileRequest& request) override {
        owners.append(owner);
        fileRequests.append(request);
        return fileAnswer;
    }
    std::optional<FontChoice> ChooseFont(QWidget* owner, const FontRequest& request) override {
        owners.append(owner);
        fontRequests.append(request);
        return fontAnswer;
    }
    std::optional<COLORREF> ChooseColor(QWidget* owner, COLORREF initial) override {
        owners.append(owner);
        colorRequests.append(initial);
        return colorAnswer;
    }

    // nullopt: the user cancels.
    std::optional<QString> fileAnswer;
    std::optional<FontChoice> fontAnswer;
    std::optional<COLORREF> colorAnswer;

    // Shared by the three kinds of request: a file request followed by a font request gives two
    // owners, but one entry in each request list.
    QList<QWidget*> owners;
    QList<OpenFileRequest> fileRequests;
    QList<FontRequest> fontRequests;
    QList<COLORREF> colorRequests;
};

// Notes what would have sounded: "file:<path>:once", "file:<path>:loop", "beep", "stop".
class RecordingSound final : public SoundPlayer {
public:
    void PlayFile(const QString& path, bool loop) override {
        played.append(QStringLiteral("file:") + path +
                      (loop ? QStringLiteral(":loop") : QStringLiteral(":once")));
    }
    void Beep() override { played.append(QStringLiteral("beep")); }
    void StopAll() override { played.append(QStringLiteral("stop")); }
    QStringList played;
};

// A font record with a face and a pixel height.
inline LOGFONT TestFont(const char* face, int pixels, int weight = 400) {
    LOGFONT font;
    // A negative lfHeight means character height, a positive one cell height.
    font.lfHeight = -pixels;
    font.lfWeight = weight;
    font.lfCharSet = 1;
    // Stops after 31 characters and leaves the last of the 32 bytes for the NUL.
    for (int i = 0; face[i] && i < 31; ++i)
        font.lfFaceName[i] = face[i];
    return font;
}

inline bool SameFont(const LOGFONT& a, const LOGFONT& b) {
    // Width and character set don't count, and face names are compared up to their first NUL.
    return a.lfHeight == b.lfHeight && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut &&
           QByteArray(a.lfFaceName) == QByteArray(b.lfFaceName);
}
