#pragma once

#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

// The real netkit talkd, run the way inetd runs it (socket on descriptors 0 and 1) through the
// inetd_udp wrapper. The wrapper holds the socket for the object's lifetime and restarts the
// daemon whenever a request waits after it idled out, so a test never sees the gap.
//
// Debian ships one binary: in.talkd is a link to in.ntalkd. It answers new-form requests on any
// port and, by its QUIRK_OTALK probing, 76-byte old-form requests in the old form; the two ports
// run separate daemons, so an invitation left on one is unknown to the other.
//
// What it answers, as seen here: the reply goes to the request's source address (ctl_addr is
// not used for it); vers is always 1, even for BADVERSION; its reply buffer is reused, so pad,
// addr (family 0x0d00 and stray bytes when nothing was found, or the last successful LOOK_UP's
// address) and the answer of a new LEAVE_INVITE are leftovers. Only addr of a SUCCESS to LOOK_UP
// and the id_num mean anything. An ANNOUNCE with the names and pid of a stored one and an id_num
// not above its id is a duplicate: SUCCESS, no ringing. An r_tty the user is not on rings the
// user's other terminal.
class RealTalkd {
public:
    static constexpr quint16 kNewFormPort = 518;
    static constexpr quint16 kOldFormPort = 517;

    explicit RealTalkd(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    ~RealTalkd();
    RealTalkd(const RealTalkd&) = delete;
    RealTalkd& operator=(const RealTalkd&) = delete;

    static QString DaemonPath();  // /usr/sbin/in.ntalkd
    static QString WrapperPath(); // the built inetd_udp

    // Why the daemon cannot run here at all (binary or wrapper missing, or not root and a
    // port below 1024 asked for); empty when it can. For QSKIP.
    static QString Unavailable(quint16 newFormPort = kNewFormPort);

    // Binds address:newFormPort and, when given, address:oldFormPort, and runs a daemon on
    // each. False when either fails; Error() says why (not root, binary missing, port busy).
    // First takes the machine-wide lock of the talk ports (PortsLockPath()), waiting up to
    // portsLockWaitMs while another test process holds it; the lock is held until Stop().
    bool Start(quint16 newFormPort = kNewFormPort,
               std::optional<quint16> oldFormPort = kOldFormPort);
    void Stop();
    bool IsRunning() const;
    QString Error() const { return error; }

    // The daemons now running under the wrappers (none while they are idle and gone).
    QList<qint64> DaemonProcessIds() const;

    QHostAddress Address() const { return address; }
    quint16 NewFormPort() const { return newFormPort; }
    std::optional<quint16> OldFormPort() const { return oldFormPort; }

    // Every test that binds 127.0.0.1:518/517 or 127.0.0.2:518 runs while holding this lock,
    // through a running RealTalkd, so test processes from different build trees take turns.
    static QString PortsLockPath();
    int portsLockWaitMs = 240000;

    // Extra daemon arguments, e.g. {"-d"} for its debug log in /var/log/talkd.log.
    QStringList daemonArguments;

private:
    std::unique_ptr<QProcess> Launch(quint16 port);

    QHostAddress address;
    quint16 newFormPort = 0;
    std::optional<quint16> oldFormPort;
    std::unique_ptr<QProcess> newFormWrapper;
    std::unique_ptr<QProcess> oldFormWrapper;
    QString error;
    bool holdsPortsLock = false;
};
