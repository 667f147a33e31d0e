#pragma once

#include "platform/logfont.h"

#include <QString>

#include <optional>

class QWidget;

// The platform's file-open, font and colour dialogs, behind an interface so that tests answer
// instead of a user. Each shows its dialog owned by owner and returns nullopt when the user
// cancelled.
class CommonDialogs {
public:
    struct OpenFileRequest {
        // Added when the user names a file without an extension; without the dot.
        QString defaultExtension;
        // Pairs of description and pattern, '|' between all, "||" at the end:
        // "Sound Files (*.wav)|*.wav|All Files (*.*)|*.*||".
        QString filter;
        // Shown first; empty for none.
        QString initialFile;
        bool fileMustExist = false;
        bool hideReadOnly = false;
    };

    struct FontRequest {
        // The font the dialog starts from; nullopt for the dialog's own default.
        std::optional<LOGFONT> initialFont;
        // The text colour the colour choice starts at.
        COLORREF color = 0;
        // Screen fonts only, with the effects underline, strike-out and text colour.
        bool screenFonts = true;
        bool effects = true;
    };

    struct FontChoice {
        LOGFONT font;
        COLORREF color = 0;
    };

    virtual ~CommonDialogs() = default;

    virtual std::optional<QString> AskOpenFileName(QWidget* owner,
                                                   const OpenFileRequest& request) = 0;
    virtual std::optional<FontChoice> ChooseFont(QWidget* owner, const FontRequest& request) = 0;
    virtual std::optional<COLORREF> ChooseColor(QWidget* owner, COLORREF initial) = 0;
};
