#include "talk/talkaddress.h"

#include "platform/latin1.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

QHostAddress HostOf(const TalkSockAddr& address) {
    quint32 ip;
    std::memcpy(&ip, address.address, 4);
    return QHostAddress(qFromBigEndian(ip));
}

QByteArray AddressBytes(const TalkSockAddr& address) {
    return QByteArray(reinterpret_cast<const char*>(address.address), 4);
}

TalkSockAddr MakeTalkSockAddr(const QByteArray& address4, quint16 port, uint16_t family) {
    TalkSockAddr result;
    result.family = family;
    result.port = qToBigEndian(port);
    if (address4.size() == 4)
        std::memcpy(result.address, address4.constData(), 4);
    return result;
}

QByteArray AddressBytes(const QHostAddress& host) {
    bool ok = false;
    const quint32 ip = host.toIPv4Address(&ok);
    if (!ok)
        return QByteArray();
    const quint32 wire = qToBigEndian(ip);
    return QByteArray(reinterpret_cast<const char*>(&wire), 4);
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
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    std::memcpy(&to.sin_addr.s_addr, target.constData(), 4);
    QByteArray local;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&from), &length) == 0)
        local = QByteArray(reinterpret_cast<const char*>(&from.sin_addr.s_addr), 4);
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
