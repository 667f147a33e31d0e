#include "support/talkterminal.h"

#include "support/talkpeers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utmp.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kUtmpPath[] = "/var/run/utmp";
constexpr char kServerPrefix[] = "kestrova-talk-";

// Must match where tmux itself puts the sockets of -L servers, since the sweep below finds servers
// by their socket files.
QString TmuxSocketDirectory() {
    QString base = qEnvironmentVariable("TMUX_TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    return QString("%1/tmux-%2").arg(base).arg(getuid());
}

QProcessEnvironment TmuxEnvironment() {
    // A test started from inside tmux must not talk to that tmux.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("TMUX");
    environment.remove("TMUX_PANE");
    return environment;
}

bool RunTmux(const QString& server, const QStringList& arguments, QByteArray* output) {
    QProcess tmux;
    tmux.setProcessEnvironment(TmuxEnvironment());
    tmux.setProcessChannelMode(QProcess::SeparateChannels);
    tmux.start(QStringLiteral("tmux"), QStringList{"-L", server, "-f", "/dev/null"} + arguments);
    if (!tmux.waitForFinished(10000)) {
        tmux.kill();
        tmux.waitForFinished(2000);
        return false;
    }
    if (output)
        *output = tmux.readAllStandardOutput();
    return tmux.exitStatus() == QProcess::NormalExit && tmux.exitCode() == 0;
}

// Servers of test processes that died before they could kill them: their panes would stay in
// utmp, and talkd might announce to one of them.
void SweepStaleServers() {
    const QDir directory(TmuxSocketDirectory());
    for (const QString& name : directory.entryList({QString(kServerPrefix) + "*"}, QDir::System)) {
        // "kestrova-talk-4711-0" gives "4711", the pid of the test process that made the server.
        const QStringList parts = name.mid(int(std::strlen(kServerPrefix))).split('-');
        bool ok = false;
        const pid_t owner = parts.value(0).toInt(&ok);
        // Only ESRCH proves the owner gone; a refused signal (EPERM) means that it lives under
        // another user, so its server stays.
        if (!ok || owner <= 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        // When kill-server fails, the socket file is removed instead, so that later sweeps do not
        // come back to it.
        if (!RunTmux(name, {"kill-server"}, nullptr))
            QFile::remove(directory.filePath(name));
    }
}

bool EnsureUtmpFile() {
    if (QFileInfo::exists(kUtmpPath))
        return true;
    if (geteuid() != 0)
        return false;
    // As systemd-tmpfiles makes it: root:utmp 0664, so utempter (setgid utmp) can write it.
    QFile file(kUtmpPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    const group* utmpGroup = getgrnam("utmp");
    if (utmpGroup && chown(kUtmpPath, 0, utmpGroup->gr_gid) != 0)
        return false;
    return chmod(kUtmpPath, 0664) == 0;
}

// Each inner quote closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
QString ShellQuote(const QString& word) {
    QString quoted = word;
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// Symbolic links are resolved because Exec compares the result with the process's exe link in
// /proc, which names the real file.
QString ResolveExecutable(const QString& program) {
    const QString path = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

TalkTerminal::~TalkTerminal() {
    Kill();
}

QString TalkTerminal::Unavailable() {
    if (QStandardPaths::findExecutable("tmux").isEmpty())
        return "tmux is missing (Debian package tmux)";
    if (!QFileInfo::exists(kUtmpPath) && geteuid() != 0)
        return QString("%1 is missing and only root may create it").arg(kUtmpPath);
    return {};
}

// Without a server name no tmux is run and the call fails, which is the state before Start and
// after Kill.
bool TalkTerminal::Tmux(const QStringList& arguments, QByteArray* output) const {
    return !serverName.isEmpty() && RunTmux(serverName, arguments, output);
}

QString TalkTerminal::PaneFormat(const QString& format) const {
    QByteArray output;
    if (!Tmux({"display-message", "-p", "-t", paneId, format}, &output))
        return {};
    return QString::fromUtf8(output).trimmed();
}

// A one-word command goes through /usr/bin/env, so that tmux still gets several words; env then
// replaces itself with the command, so the pane's pid stays the same.
bool TalkTerminal::Start(const QStringList& command, int columns, int rows,
                         const QStringList& environment) {
    Kill();
    error.clear();
    const QString reason = Unavailable();
    if (!reason.isEmpty()) {
        error = reason;
        return false;
    }
    SweepStaleServers();
    if (!EnsureUtmpFile()) {
        error = QString("cannot create %1").arg(kUtmpPath);
        return false;
    }
    static std::atomic<int> serial = 0;
    // The pid lets a later sweep tell whether the owner lives; the serial keeps several terminals
    // of one process on separate servers.
    serverName = QString("%1%2-%3").arg(kServerPrefix).arg(getpid()).arg(serial++);

    // Options first, so that a command which exits at once still leaves its screen; no status
    // line, so the pane is the whole columns x rows.
    QStringList arguments{"start-server",
                          ";",
                          "set-option",
                          "-g",
                          "remain-on-exit",
                          "on",
                          ";",
                          "set-option",
                          "-g",
                          "status",
                          "off",
                          ";",
                          "new-session",
                          "-d",
                          "-x",
                          QString::number(columns),
                          "-y",
                          QString::number(rows),
                          "-P",
                          "-F",
                          "#{pane_id} #{pane_tty} #{pane_pid}"};
    arguments += {"-e", "PS1=$ "};
    for (const QString& variable : environment)
        arguments += {"-e", variable};
    // Given as several words tmux runs the command itself, not through "sh -c", so the pane's
    // process is the command (or the shell that a later Exec replaces).
    if (command.isEmpty())
        arguments += {"/bin/sh", "-i"};
    else if (command.size() == 1)
        arguments += {"/usr/bin/env", command.first()};
    else
        arguments += command;
    QByteArray output;
    if (!Tmux(arguments, &output)) {
        error = "tmux new-session failed";
        serverName.clear();
        return false;
    }
    const QStringList fields = QString::fromUtf8(output).trimmed().split(' ');
    // Expected is something like "%0 /dev/pts/3 4711". From here on the server exists, so each
    // failure goes through Kill.
    if (fields.size() != 3 || !fields[1].startsWith("/dev/")) {
        error = "unexpected tmux answer: " + QString::fromUtf8(output);
        Kill();
        return false;
    }
    paneId = fields[0];
    runsCommand = !command.isEmpty();
    ttyPath = fields[1];
    firstPid = fields[2].toLongLong();

    // talkd refuses a terminal without group write permission, the bit that mesg sets.
    if (!SetMessagesAllowed(true)) {
        error = "cannot make " + ttyPath + " writable for talkd";
        Kill();
        return false;
    }
    // tmux registers the pane through utempter when it is built with it; else we do.
    const QDeadlineTimer registered(5000);
    // The record may appear a little after new-session returns, so it gets up to 5 s before our
    // own is written.
    while (!IsRegisteredInUtmp() && !registered.hasExpired())
        QTest::qWait(20);
    if (!IsRegisteredInUtmp() && !WriteOwnUtmpRecord(true)) {
        error = ttyPath + " is not in utmp and writing its record failed";
        Kill();
        return false;
    }
    return true;
}

void TalkTerminal::Kill() {
    if (serverName.isEmpty())
        return;
    // A talk client leaves its invitations in both daemons when it is hung up on; interrupted
    // it deletes them, so the next test's look-up cannot find a stale one.
    if (runsCommand && IsRunning() && SendKeys({"C-c"}))
        WaitForExit(3000);
    if (ownUtmpRecord)
        WriteOwnUtmpRecord(false);
    Tmux({"kill-server"});
    // The tty may be handed to the next pane; let its old record go first.
    const QDeadlineTimer gone(3000);
    while (!ttyPath.isEmpty() && IsRegisteredInUtmp() && !gone.hasExpired())
        QTest::qWait(20);
    serverName.clear();
    paneId.clear();
    ttyPath.clear();
    firstPid = 0;
    runsCommand = false;
}

QString TalkTerminal::TtyName() const {
    return ttyPath.startsWith("/dev/") ? ttyPath.mid(5) : ttyPath;
}

qint64 TalkTerminal::ProcessId() const {
    const qint64 pid = PaneFormat("#{pane_pid}").toLongLong();
    return pid > 0 ? pid : firstPid;
}

bool TalkTerminal::IsRunning() const {
    // A failed query gives an empty string and so counts as not running; ExitStatus below likewise
    // wants a definite "1".
    return !serverName.isEmpty() && PaneFormat("#{pane_dead}") == "0";
}

std::optional<int> TalkTerminal::ExitStatus() const {
    if (serverName.isEmpty() || PaneFormat("#{pane_dead}") != "1")
        return std::nullopt;
    return PaneFormat("#{pane_dead_status}").toInt();
}

// Dead records do not count, which lets Kill wait for a record to be retired. The utmp calls share
// one process-wide read position, so the scan rewinds with setutent first and closes with endutent
// whether or not it found the line.
bool TalkTerminal::IsRegisteredInUtmp() const {
    const QByteArray line = TtyName().toLocal8Bit();
    if (line.isEmpty())
        return false;
    bool found = false;
    utmpname(kUtmpPath);
    setutent();
    while (const utmp* entry = getutent()) {
        if (entry->ut_type == USER_PROCESS &&
            std::strncmp(entry->ut_line, line.constData(), sizeof entry->ut_line) == 0) {
            found = true;
            break;
        }
    }
    endutent();
    return found;
}

// Writes the pane's live or dead record. pututline looks for an entry with the same ut_id and
// replaces it, or appends one, so the dead record takes the place of the live one, since both
// derive the id from the same line.
bool TalkTerminal::WriteOwnUtmpRecord(bool alive) {
    const QByteArray line = TtyName().toLocal8Bit();
    const QByteArray user = LocalUserName().toLocal8Bit();
    utmp entry{};
    entry.ut_type = alive ? USER_PROCESS : DEAD_PROCESS;
    entry.ut_pid = pid_t(firstPid);
    std::strncpy(entry.ut_line, line.constData(), sizeof entry.ut_line);
    // The id is the line's tail, as getty and login write it.
    const QByteArray id = line.right(int(sizeof entry.ut_id));
    // With a four-byte ut_id "pts/12" gives "s/12"; a full field carries no terminating null,
    // which strncpy and utmp both allow.
    std::strncpy(entry.ut_id, id.constData(), sizeof entry.ut_id);
    std::strncpy(entry.ut_user, user.constData(), sizeof entry.ut_user);
    std::strncpy(entry.ut_host, "kestrova-test", sizeof entry.ut_host);
    timeval now{};
    gettimeofday(&now, nullptr);
    entry.ut_tv.tv_sec = int32_t(now.tv_sec);
    entry.ut_tv.tv_usec = int32_t(now.tv_usec);
    utmpname(kUtmpPath);
    setutent();
    const bool written = pututline(&entry) != nullptr;
    endutent();
    // Remembers only a live record written here, so that Kill does not touch one that tmux made.
    ownUtmpRecord = alive && written;
    return written;
}

bool TalkTerminal::SetMessagesAllowed(bool allowed) {
    struct stat status {};
    const QByteArray path = ttyPath.toLocal8Bit();
    if (path.isEmpty() || stat(path.constData(), &status) != 0)
        return false;
    const mode_t mode = allowed ? (status.st_mode | S_IWGRP) : (status.st_mode & ~S_IWGRP);
    // st_mode also holds the file type; the mask keeps the permission bits, so 020600 with group
    // write becomes 020620 and is set as 0620.
    return chmod(path.constData(), mode & 07777) == 0;
}

bool TalkTerminal::Exec(const QStringList& command) {
    if (command.isEmpty())
        return false;
    const qint64 pid = ProcessId();
    const QString image = QString("/proc/%1/exe").arg(pid);
    const QString shell = QFileInfo(image).canonicalFilePath();
    QStringList words;
    for (const QString& word : command)
        words += ShellQuote(word);
    if (!SendText("exec " + words.join(' ')) || !SendEnter())
        return false;
    // Done once the pane's process has left the shell's image: it runs the program, or already
    // what the program went on to run (env execs its command at once).
    runsCommand = true;
    const QString program = ResolveExecutable(command.first());
    const QDeadlineTimer deadline(kTimeoutMs);
    while (!deadline.hasExpired()) {
        const QString running = QFileInfo(image).canonicalFilePath();
        if (running == program || (!running.isEmpty() && running != shell))
            return true;
        QTest::qWait(20);
    }
    error = "the shell did not run " + command.first();
    return false;
}

// Bytes go as hex codes, so control characters and UTF-8 are not read as key names. Chunks of 256
// bound the command line: 600 bytes make three calls of 256, 256 and 88. A failure leaves the
// earlier chunks typed.
bool TalkTerminal::SendBytes(const QByteArray& bytes) {
    for (qsizetype start = 0; start < bytes.size(); start += 256) {
        QStringList arguments{"send-keys", "-t", paneId, "-H"};
        for (const char byte : bytes.mid(start, 256))
            arguments += QString::asprintf("%02x", uchar(byte));
        if (!Tmux(arguments))
            return false;
    }
    return true;
}

bool TalkTerminal::SendKeys(const QStringList& keys) {
    return Tmux(QStringList{"send-keys", "-t", paneId} + keys);
}

QString TalkTerminal::Screen() const {
    QByteArray output;
    if (!Tmux({"capture-pane", "-p", "-t", paneId}, &output))
        return {};
    return QString::fromUtf8(output);
}

QStringList TalkTerminal::ScreenLines() const {
    QStringList lines = Screen().split('\n');
    // The final line feed leaves one empty item after the split; just that one goes, so blank rows
    // of the pane stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TalkTerminal::WaitForScreen(const std::function<bool(const QString&)>& predicate,
                                 int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Checked before the deadline, so a timeout of 0 still looks once. A failed capture
        // reaches the predicate as an empty string.
        if (predicate(Screen()))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}

bool TalkTerminal::WaitForText(const QString& text, int timeoutMs) const {
    return WaitForScreen([&](const QString& screen) { return screen.contains(text); }, timeoutMs);
}

bool TalkTerminal::WaitForExit(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (IsRunning()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

QList<quint16> TalkTerminal::ListeningPorts() const {
    return TcpListeningPorts(ProcessId());
}

// Returns 0 on a time-out, which is no valid listening port; with several ports the first one
// found in the kernel's tables wins.
quint16 TalkTerminal::WaitForListeningPort(int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<quint16> ports = ListeningPorts();
        if (!ports.isEmpty())
            return ports.first();
        if (deadline.hasExpired())
            return 0;
        QTest::qWait(50);
    }
}
