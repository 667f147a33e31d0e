#include "floodftpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Waits for fd to be ready for events, a tenth of a second at a time, until stop is set.
bool WaitFor(int fd, short events, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, 100);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

bool SendAll(int fd, const QByteArray& bytes, const std::atomic<bool>& stop) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (!WaitFor(fd, POLLOUT, stop))
            return false;
        const ssize_t sent = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        at += sent;
    }
    return true;
}

} // namespace

FloodFtpServer::FloodFtpServer(Script script) : script(std::move(script)) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port = ntohs(address.sin_port);
    thread = std::thread([this] { Run(); });
}

FloodFtpServer::~FloodFtpServer() {
    stop = true;
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
        ::close(listener);
}

void FloodFtpServer::Run() {
    if (!WaitFor(listener, POLLIN, stop))
        return;
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0)
        return;
    bool flood = script.floodAfter.isEmpty();
    bool open = SendAll(client, script.greeting, stop);
    QByteArray pending;
    while (open && !flood && WaitFor(client, POLLIN, stop)) {
        char buffer[4096];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        pending.append(buffer, got);
        qsizetype end;
        while (!flood && (end = pending.indexOf("\r\n")) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 2);
            if (line.startsWith(script.floodAfter)) {
                flood = true;
                break;
            }
            for (const auto& [prefix, answer] : script.answers) {
                if (line.startsWith(prefix)) {
                    open = SendAll(client, answer, stop);
                    break;
                }
            }
        }
    }
    if (open && flood) {
        flooding = true;
        QByteArray block;
        while (block.size() < 64 * 1024)
            block += script.flood;
        while (!stop) {
            if (!SendAll(client, block, stop)) {
                gone = !stop;
                break;
            }
            flooded += block.size();
        }
    }
    ::close(client);
}
