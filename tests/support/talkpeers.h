#pragma once

// The real UNIX talk peers on loopback, for interop tests: netkit talkd (RealTalkd), the talk
// clients in tmux panes (TalkTerminal), and readers for what they show (TalkScreen,
// TalkAnnouncement).
//
// Layout of an engine test. The host name resolves to 127.0.0.1, so the real talkd and the
// real clients live there; the engine runs in-process with its daemon on 127.0.0.2:
//
//   RealTalkd talkd;                        // 127.0.0.1:518 (and :517, same binary)
//   if (QString why = InteropUnavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
//   QVERIFY2(talkd.Start(), qPrintable(talkd.Error()));
//   qputenv("KESTROVA_TALK_ADDRESS", "127.0.0.2");   // before TalkEndpoint::FromEnvironment()
//   // ports stay 518/517: the numbers are also those of remote daemons, and the real
//   // clients only ever use 518, so KESTROVA_TALK_PORT / KESTROVA_OTALK_PORT stay unset.
//   // The engine's identity address must be 127.0.0.2 too (LocalIdentity::addressOverride),
//   // since its requests carry it in addr and ctl_addr.
//
// A real client calls the engine:  TalkTerminal a; a.Start({NetkitTalkPath(), "root@127.0.0.2"});
//   it sends LOOK_UP (id_num 0) to 127.0.0.2:518; on NOT_HERE it listens, sends ANNOUNCE
//   (id_num 0xFFFFFFFF, addr = 127.0.0.1:<listening port>) there, then LEAVE_INVITE to its own
//   talkd on 127.0.0.1:518; every 30 s it rings again with the last ANNOUNCE reply's id_num + 1.
//   ctl_addr is always 127.0.0.1:<its UDP port>. a.WaitForListeningPort() is where the engine
//   connects; the client then sends DELETE to both daemons and waits for both answers before
//   it sends its editing characters, so the engine's daemon must answer that DELETE.
// The engine calls a real user: TalkTerminal b; b.Start(); then call LocalUserName() + "@127.0.0.1"
//   with "/tty:" + b.TtyName(). The real talkd announces on b (TalkAnnouncement::Find on
//   b.Screen()), and b.Exec({NetkitTalkPath(), ann->respondWith, ...}) answers: that client sends
//   its LOOK_UP to 127.0.0.2:518, the engine's daemon.
// After connecting, TalkScreen::Parse(a.Screen()).RemoteText() is what the engine sent, and
// a.SendText("x") / a.SendBytes("\x7f") type into the real client.
//
// Start the RealTalkd before the engine binds 127.0.0.2: it takes the machine-wide lock of the
// talk ports (RealTalkd::PortsLockPath()), so interop tests from other build trees or a parallel
// ctest wait their turn instead of failing on a busy port. Keep it running for the whole test
// executable (a member started on first use, stopped in cleanupTestCase).
//
// Everything here needs root (ports 518/517, the ttys, /var/run/utmp); without it the test
// QSKIPs with InteropUnavailable()'s reason. Waiting helpers run the event loop while they poll,
// so an in-process engine keeps answering.

#include "support/realtalkd.h"
#include "support/talkannouncement.h"
#include "support/talkscreen.h"
#include "support/talkterminal.h"

#include <QList>
#include <QString>

QString NetkitTalkPath();    // /usr/bin/netkit-ntalk (Debian package talk)
QString InetutilsTalkPath(); // /usr/bin/inetutils-talk (Debian package inetutils-talk)

// The user name talkd matches against utmp: the real user's, as tmux registers panes.
QString LocalUserName();

// Why an interop test with the real daemon and netkit talk cannot run here; empty when it can.
QString InteropUnavailable();

// The TCP ports a process listens on, read from /proc: where a calling talk client waits.
QList<quint16> TcpListeningPorts(qint64 pid);
