#pragma once

#include "platform/hostlookup.h"
#include "talk/talkmessages.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

#include <netinet/in.h>

// Conversions between the socket addresses inside talk messages and Qt's. (The blocking
// host-name services are in platform/hostlookup.h.)

// The IPv4 address of a talk socket address.
QHostAddress HostOf(const TalkSockAddr& address);
// The 4 address bytes, network order.
QByteArray AddressBytes(const TalkSockAddr& address);
// A talk socket address from 4 address bytes (network order), a port and a family.
TalkSockAddr MakeTalkSockAddr(const QByteArray& address4, quint16 port, uint16_t family);
// The socket address that sendto, bind and connect take (network order inside) for an IPv4
// address and a port, and back: the daemon's plain socket is an edge like the codecs.
sockaddr_in SocketAddress(quint32 address, quint16 port);
quint32 SocketAddressHost(const sockaddr_in& address);
quint16 SocketAddressPort(const sockaddr_in& address);
// The 4 bytes (network order) of an IPv4 QHostAddress; empty for anything else.
QByteArray AddressBytes(const QHostAddress& host);
// Dotted IPv4 text of exactly four bytes, nullopt otherwise.
std::optional<QByteArray> DottedAddress(const QByteArray& address4);
// Strict dotted IPv4 text (a.b.c.d) to 4 bytes; nullopt when the text is not one.
std::optional<QByteArray> ParseDottedAddress(const QByteArray& text);
// Two IPv4 hosts are the same, whether or not one is written IPv4-mapped.
bool SameHost(const QHostAddress& a, const QHostAddress& b);

// The local address from which the kernel would reach a host: the stand-in when the local
// identity could not be determined. Empty when no route is known.
QByteArray LocalAddressToward(const QHostAddress& host);

// An address as a message names it: its first kShownAddressLength characters, then "…" when
// there is more (an address line may be of any length).
constexpr qsizetype kShownAddressLength = 80;
QString AddressForMessage(const QByteArray& address);

// Address lines: an address, then directives separated by spaces.

// One address line taken apart.
struct AddressLine {
    // The whole line is "/new" (letter case counts): open the "New Conversation..." dialog.
    bool newConversation = false;
    // A user at a host, or an address-page URL.
    QByteArray address;
    // "/tty:": the remote terminal to ring; empty for none.
    QByteArray terminal;
    // "/user:": the name the local user goes by toward this party.
    std::optional<QByteArray> localName;
    // "/old": old-form requests only.
    bool oldForm = false;
};
// White space at both ends is dropped; the address ends at the first space, and the rest is
// cut at every single space. A later "/tty:" or "/user:" replaces an earlier one; anything
// else (empty tokens too) is ignored.
AddressLine ParseAddressLine(const QByteArray& text);
// An address page: the address begins with "http://", whatever the letter case.
bool IsAddressPageUrl(const QByteArray& address);
// An address cut at its first "@"; either part may be empty. Nullopt without an "@".
struct UserAtHost {
    QByteArray user;
    QByteArray host;
};
std::optional<UserAtHost> SplitUserAtHost(const QByteArray& address);
