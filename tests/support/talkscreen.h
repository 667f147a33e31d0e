#pragma once

#include <QString>
#include <QStringList>

// A talk client's screen split into its parts. netkit talk and GNU talk both draw a status
// line on top, the user's own window, a dividing rule ("qqqq..." or "m----j" as tmux shows the
// line-drawing characters) and the other party's window below it.
class TalkScreen {
public:
    static TalkScreen Parse(const QString& screen);

    bool IsSplit() const { return divider >= 0; } // the conversation layout is up
    QString status;                               // first line, e.g. "[Connection established]"
    QStringList local;                            // rows of the own window, below the status line
    QStringList remote;                           // rows of the other party's window
    int divider = -1;

    // A window's text: its rows with trailing blanks dropped, outer empty rows removed, joined
    // by '\n'. netkit talk writes from the window's bottom row, GNU talk from its top row.
    QString LocalText() const { return Text(local); }
    QString RemoteText() const { return Text(remote); }

    static QString Text(const QStringList& rows);
};
