#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A terminal for a real talk peer: one tmux pane of a fixed size on a private tmux server
// (tmux -L <unique name>, so parallel tests never meet), registered in utmp so that talkd can
// find and announce to it. It runs a command, or a plain shell when none is given, types keys
// and raw bytes into it and reads its screen back.
//
// The pane stays after its command exits (remain-on-exit), so the last screen can still be read.
class TalkTerminal {
public:
    TalkTerminal() = default;
    ~TalkTerminal();
    TalkTerminal(const TalkTerminal&) = delete;
    TalkTerminal& operator=(const TalkTerminal&) = delete;

    static constexpr int kTimeoutMs = 30000;

    // Why no terminal can be made here (tmux missing, or no utmp and not root to create it);
    // empty when one can. For QSKIP.
    static QString Unavailable();

    // Starts the pane running `command` (argv form; empty: /bin/sh with the prompt "$ ").
    // Waits until the pane's tty is in utmp and, like "mesg y", lets talkd write to it.
    // False with Error() when any step fails.
    bool Start(const QStringList& command = {}, int columns = 80, int rows = 24,
               const QStringList& environment = {});
    // Ends the pane and its tmux server; the pane's utmp record goes with it. A command still
    // running gets ^C first, so a talk client withdraws its invitations.
    void Kill();
    QString Error() const { return error; }

    QString TtyPath() const { return ttyPath; } // "/dev/pts/3"
    QString TtyName() const;                    // "pts/3", as talk and utmp name it
    qint64 ProcessId() const;                   // the pane's process (after Exec: the command)
    bool IsRunning() const;                     // the pane's process has not exited
    std::optional<int> ExitStatus() const;      // once it has exited
    bool IsRegisteredInUtmp() const;

    // Like "mesg y" / "mesg n": whether talkd may write announcements to the pane's tty.
    bool SetMessagesAllowed(bool allowed);

    // In a shell pane: replaces the shell by the command, so ProcessId() is then the command's.
    bool Exec(const QStringList& command);
    // Every byte as it stands (0x7F, 0x15, 0x17, '\r', Latin-1 ...), through send-keys -H.
    bool SendBytes(const QByteArray& bytes);
    bool SendText(const QString& text) { return SendBytes(text.toLatin1()); }
    bool SendEnter() { return SendBytes("\r"); }
    // tmux key names, e.g. "C-c", "Enter", "Left".
    bool SendKeys(const QStringList& keys);

    // The visible screen as text, one line per row, trailing blanks dropped (capture-pane -p).
    QString Screen() const;
    QStringList ScreenLines() const;
    // Polls the screen, the event loop running in between, until the predicate holds.
    bool WaitForScreen(const std::function<bool(const QString& screen)>& predicate,
                       int timeoutMs = kTimeoutMs) const;
    bool WaitForText(const QString& text, int timeoutMs = kTimeoutMs) const;
    bool WaitForExit(int timeoutMs = kTimeoutMs) const;

    // The TCP ports on which the pane's process listens (a calling talk client's invitation).
    QList<quint16> ListeningPorts() const;
    // Waits until the pane's process listens on a port and returns it; 0 on timeout.
    quint16 WaitForListeningPort(int timeoutMs = kTimeoutMs) const;

    QString ServerName() const { return serverName; }
    QString PaneId() const { return paneId; }

private:
    bool Tmux(const QStringList& arguments, QByteArray* output = nullptr) const;
    QString PaneFormat(const QString& format) const;
    bool WriteOwnUtmpRecord(bool alive);

    QString serverName;
    QString paneId;
    QString ttyPath;
    qint64 firstPid = 0;
    bool ownUtmpRecord = false;
    bool runsCommand = false; // not just the shell: Kill interrupts it first
    mutable QString error;
};
