// inetd for one "wait" dgram service, for the interop tests.
//
//   inetd_udp <IPv4 address> <port> <daemon> [arguments...]
//
// Binds a UDP socket (no SO_REUSEADDR, so a busy port is an error, not a shared one), prints
// "ready <port>" on stdout, and runs the daemon with the socket on descriptors 0 and 1. netkit
// talkd exits after some idle time; like inetd, we then wait until the socket is readable again
// and start a fresh daemon, so the port stays ours and no request is lost in between.
// SIGTERM/SIGINT stop the daemon and the wrapper; so does the death of our parent (the test).
//
// Exit status: 0 stopped by a signal, 2 usage, 3 bind failed (message on stderr), 4 other error.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

volatile sig_atomic_t stopRequested = 0;
volatile pid_t daemonPid = 0;
int wakeWrite = -1;

void OnStop(int) {
    stopRequested = 1;
    if (daemonPid > 0)
        kill(daemonPid, SIGTERM);
    const char byte = 0;
    (void)!write(wakeWrite, &byte, 1);
}

// Signals stay blocked from fork until daemonPid is set, so a stop cannot slip in between.
pid_t StartDaemon(int sock, char** argv, const sigset_t& normalMask) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    sigprocmask(SIG_SETMASK, &normalMask, nullptr);
    if (dup2(sock, 0) < 0 || dup2(sock, 1) < 0)
        _exit(127);
    if (sock > 1)
        close(sock);
    execv(argv[0], argv);
    std::fprintf(stderr, "inetd_udp: exec %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: inetd_udp <address> <port> <daemon> [arguments...]\n");
        return 2;
    }
    // Never outlive the test that started us: a stray daemon would hold the port.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 4;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
        std::fprintf(stderr, "inetd_udp: bad address %s\n", argv[1]);
        return 2;
    }
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        std::fprintf(stderr, "inetd_udp: bind %s:%s: %s\n", argv[1], argv[2], std::strerror(errno));
        return 3;
    }
    // The daemon needs the socket across exec; dup2 onto 0/1 clears close-on-exec there.

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) < 0)
        return 4;
    wakeWrite = wake[1];
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigset_t stopSignals, normalMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, nullptr, &normalMask);

    std::printf("ready %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    std::fflush(stdout);

    int quickExits = 0;
    while (!stopRequested) {
        sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
        const pid_t pid = StartDaemon(sock, argv + 3, normalMask);
        daemonPid = pid;
        sigprocmask(SIG_SETMASK, &normalMask, nullptr);
        if (pid < 0) {
            std::fprintf(stderr, "inetd_udp: fork: %s\n", std::strerror(errno));
            return 4;
        }
        if (stopRequested)
            kill(pid, SIGTERM);
        const time_t started = time(nullptr);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        daemonPid = 0;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            return 4; // could not exec: restarting would spin
        // A daemon that keeps failing at once would otherwise be restarted in a tight loop.
        quickExits = time(nullptr) - started < 1 ? quickExits + 1 : 0;
        if (quickExits >= 3)
            sleep(1);
        // Wait mode: restart only when the next request is waiting on the socket.
        pollfd fds[2] = {{sock, POLLIN, 0}, {wake[0], POLLIN, 0}};
        while (!stopRequested && poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
    }
    return 0;
}
