#pragma once

class CSession;

// Ringing dialogs open at once, ringing or cancelled, in all and for one caller host. While
// either limit holds an ANNOUNCE rings nothing and gets no reply, as while the user decides;
// the caller's program announces again.
constexpr int kMaxRingingDialogs = 8;
constexpr int kMaxRingingDialogsPerHost = 2;

// The dialog that rings the user for one pending session, as the session manager sees it.
// The windows that made it own it (a cancelled dialog outlives its session: it offers to call
// back); the session only points at it. When its window goes, the dialog tells the session
// manager (RingingDialogEnded, or the answer it carries) and its owner frees it; it never
// clears the session's pointer itself. It finds its session again by id.
class RingingDialog {
public:
    // The caller withdrew (its DELETE arrived, or it stopped announcing): the dialog forgets
    // the session, which has left the ringing ones already, and turns into its cancelled form.
    // The session lets go of it afterwards.
    virtual void ShowCancelled(const CSession& session) = 0;
    // Destroys the window at once (shutdown): the dialog forgets the session, and the session
    // lets go of it afterwards; the object itself goes later, by its owner.
    virtual void DestroyWindow() = 0;

protected:
    ~RingingDialog() = default;
};
