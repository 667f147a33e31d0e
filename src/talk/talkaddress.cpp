#include "talk/talkaddress.h"

#include "platform/latin1.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

QHostAddress HostOf(const TalkSockAddr& address) {
    return QHostAddress(address.address);
}

QByteArray AddressBytes(const TalkSockAddr& address) {
    return Ipv4Bytes(address.address);
}

TalkSockAddr MakeTalkSockAddr(const QByteArray& address4, quint16 port, uint16_t family) {
    TalkSockAddr result;
    result.family = family;
    result.port = port;
    result.address = Ipv4FromBytes(address4);
    return result;
}

QByteArray AddressBytes(const QHostAddress& host) {
    bool ok = false;
    const quint32 ip = host.toIPv4Address(&ok);
    if (!ok)
        return QByteArray();
    return Ipv4Bytes(ip);
}

std::optional<QByteArray> DottedAddress(const QByteArray& address4) {
    if (address4.size() != 4)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, address4.constData(), text, sizeof text))
        return std::nullopt;
    return QByteArray(text);
}

std::optional<QByteArray> ParseDottedAddress(const QByteArray& text) {
    in_addr parsed{};
    if (text.isEmpty() || inet_pton(AF_INET, text.constData(), &parsed) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(&parsed.s_addr), 4);
}

sockaddr_in SocketAddress(quint32 address, quint16 port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = htonl(address);
    return result;
}

quint32 SocketAddressHost(const sockaddr_in& address) {
    return ntohl(address.sin_addr.s_addr);
}

quint16 SocketAddressPort(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}

bool SameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

QByteArray LocalAddressToward(const QHostAddress& host) {
    const QByteArray target = AddressBytes(host);
    if (target.isEmpty())
        return QByteArray();
    // A connected datagram socket sends nothing; it only asks the kernel for its route.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return QByteArray();
    const sockaddr_in to = SocketAddress(Ipv4FromBytes(target), 9);
    QByteArray local;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&from), &length) == 0)
        local = Ipv4Bytes(SocketAddressHost(from));
    ::close(fd);
    return local;
}

QString AddressForMessage(const QByteArray& address) {
    if (address.size() <= kShownAddressLength)
        return BytesToText(address);
    return BytesToText(address.left(kShownAddressLength)) + QChar(0x2026);
}

// Address lines.

AddressLine ParseAddressLine(const QByteArray& text) {
    AddressLine parsed;
    const QByteArray line = text.trimmed();
    if (line == "/new") {
        parsed.newConversation = true;
        return parsed;
    }
    parsed.address = line;
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return parsed;
    parsed.address = line.left(space);
    // Every single space cuts: two spaces in a row make an empty token, which is ignored.
    const QList<QByteArray> tokens = line.mid(space + 1).split(' ');
    for (const QByteArray& token : tokens) {
        if (token == "/old")
            parsed.oldForm = true;
        else if (token.startsWith("/tty:"))
            parsed.terminal = token.mid(5);
        else if (token.startsWith("/user:"))
            parsed.localName = token.mid(6);
    }
    return parsed;
}

bool IsAddressPageUrl(const QByteArray& address) {
    return address.toLower().startsWith("http://");
}

std::optional<UserAtHost> SplitUserAtHost(const QByteArray& address) {
    const qsizetype at = address.indexOf('@');
    if (at < 0)
        return std::nullopt;
    return UserAtHost{address.left(at), address.mid(at + 1)};
}
