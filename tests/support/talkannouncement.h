#pragma once

#include <QString>

#include <optional>

// What netkit talkd writes on the called user's terminal:
//
//   Message from Talk_Daemon@vm at 11:45 ...
//   talk: connection requested by root@127.0.0.1.
//   talk: respond with:  talk root@127.0.0.1
class TalkAnnouncement {
public:
    // The last complete announcement on the screen, if any.
    static std::optional<TalkAnnouncement> Find(const QString& screen);

    QString daemonHost;  // "vm": the host name of the announcing daemon
    QString time;        // "11:45"
    QString callerUser;  // "root"
    QString callerHost;  // "127.0.0.1": the caller's address as talkd shows it
    QString respondWith; // "root@127.0.0.1": the argument for the answering talk

    QString Caller() const { return callerUser + '@' + callerHost; }
};
