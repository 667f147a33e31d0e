/* The reference for daemon_echo_bench: the plainest UDP echo server, one blocking receive and
 * one send per datagram, sending every datagram back to its sender.
 *
 *   udp_echo ADDRESS PORT
 *
 * It binds without address sharing, as the program's daemon does, and runs until it is killed. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: udp_echo ADDRESS PORT\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in self = {0};
    self.sin_family = AF_INET;
    self.sin_port = htons((unsigned short)atoi(argv[2]));
    if (fd < 0 || inet_pton(AF_INET, argv[1], &self.sin_addr) != 1 ||
        bind(fd, (const struct sockaddr*)&self, sizeof self) != 0) {
        perror("udp_echo");
        return 1;
    }
    char buffer[2048];
    for (;;) {
        struct sockaddr_in from;
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            recvfrom(fd, buffer, sizeof buffer, 0, (struct sockaddr*)&from, &fromLength);
        if (got < 0)
            continue;
        sendto(fd, buffer, (size_t)got, 0, (const struct sockaddr*)&from, fromLength);
    }
}
