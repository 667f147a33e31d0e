/*
 * Picks the newest talkd announcement out of captured terminal text with one pattern that spans
 * its three lines, filling a TalkAnnouncement from the five captures.
 */
#include "support/talkannouncement.h"

#include <QRegularExpression>

std::optional<TalkAnnouncement> TalkAnnouncement::Find(const QString& screen) {
    // Other output may sit between announcements, but not inside one.
    static const QRegularExpression pattern(
        R"(Message from Talk_Daemon@(\S+) at (\d+:\d\d) \.\.\.\s+)"
        R"(talk: connection requested by ([^@\s]+)@(\S+)\.\s+)"
        R"(talk: respond with:\s+talk (\S+))");
    // Each match overwrites the one before, so after a repeated ring the latest stands; without a
    // match this stays empty.
    std::optional<TalkAnnouncement> last;
    auto matches = pattern.globalMatch(screen);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        TalkAnnouncement found;
        found.daemonHost = match.captured(1);
        found.time = match.captured(2);
        found.callerUser = match.captured(3);
        found.callerHost = match.captured(4);
        found.respondWith = match.captured(5);
        last = found;
    }
    return last;
}
