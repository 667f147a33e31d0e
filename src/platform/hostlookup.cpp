/*
 * Wraps the system resolver in two blocking calls, name to address and address to name, each
 * returning its own copy of the result. Bad input and resolver failures both come back as nullopt,
 * so callers cannot tell them apart.
 */
#include "platform/hostlookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

std::optional<QByteArray> LookUpHostAddress(const QByteArray& hostName) {
    if (hostName.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    // Restricting the family to IPv4 is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(hostName.constData(), nullptr, &hints, &result) != 0 || !result)
        return std::nullopt;
    const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    // The bytes are copied before freeaddrinfo releases the list they sit in.
    QByteArray address(reinterpret_cast<const char*>(&in->sin_addr.s_addr), 4);
    freeaddrinfo(result);
    return address;
}

std::optional<QByteArray> ReverseLookUpAddress(const QByteArray& address4) {
    if (address4.size() != 4)
        return std::nullopt;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_addr.s_addr, address4.constData(), 4);
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD turns a missing name into an error; without it the call would return the numeric
    // address as text.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof in, host, sizeof host, nullptr,
                    0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return QByteArray(host);
}
