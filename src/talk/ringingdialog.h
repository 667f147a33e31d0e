#pragma once

// Ringing dialogs open at once, ringing or cancelled, in all and for one caller host. While
// either limit holds an ANNOUNCE rings nothing and gets no reply, as while the user decides;
// the caller's program announces again.
constexpr int kMaxRingingDialogs = 8;
constexpr int kMaxRingingDialogsPerHost = 2;

// The dialog that rings the user for one pending session, as the session manager sees it.
// It deletes itself after its window is destroyed; the session points at it through
// requestDialog and the dialog at the session, and whichever goes first clears the other.
class RingingDialog {
public:
    // The caller withdrew (its DELETE arrived): the dialog forgets the session and turns into
    // its cancelled form. The session clears its pointer afterwards.
    virtual void ShowCancelled() = 0;
    // Destroys the window at once (shutdown). Before it returns the dialog has forgotten the
    // session and cleared the session's requestDialog; the object itself may go later.
    virtual void DestroyWindow() = 0;

protected:
    ~RingingDialog() = default;
};
