#pragma once

#include <QPointer>
#include <QString>

class CInputEdit;
class QWidget;

// What a conversation window gives its panes and their text controls. The window implements
// it; tests record.
class PaneHost {
public:
    // The focus bookkeeping that the text controls keep and the window's commands read.
    struct EditFocus {
        // The text control of this window that has the keyboard focus; clears itself when that
        // control is destroyed.
        QPointer<CInputEdit> currentEdit;
        // currentEdit has a non-empty selection.
        bool hasSelection = false;
        // The clipboard offered text when the local editor last gained the focus.
        bool clipboardHasText = false;
        // currentEdit is the local pane's editor.
        bool localEditFocused = false;
    };

    virtual ~PaneHost() = default;

    // The parent of every pane; null while the window has none.
    virtual QWidget* ClientView() = 0;
    // Stacks the panes; markFaces has every pane paint its face once.
    virtual void LayoutPanes(bool markFaces) = 0;
    // Puts a text into the status bar's message pane.
    virtual void ShowStatusMessage(const QString& text) = 0;
    // The system's default beep.
    virtual void Beep() = 0;
    virtual EditFocus& Focus() = 0;
    // The text controls changed Focus(): the window updates the enabling of its commands.
    virtual void FocusChanged() = 0;
    // Gives the keyboard focus to the local pane's editor (after a pane's button was used).
    virtual void FocusLocalEditor() {}
};
