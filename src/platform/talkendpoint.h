#pragma once

#include <QHostAddress>

// Where the local talk daemon listens and which port numbers talk requests use.
//
// By default the daemon binds UDP 518 (new form) and 517 (old form) on all interfaces and
// remote daemons are reached on the same well-known ports. For tests and unprivileged runs the
// environment can move them:
//   KESTROVA_TALK_ADDRESS   IPv4 address the daemon binds (default: all interfaces)
//   KESTROVA_TALK_PORT      port of the new form (default 518)
//   KESTROVA_OTALK_PORT     port of the old form (default 517)
// Requests to remote daemons then use the same port numbers.
struct TalkEndpoint {
    QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
    quint16 newFormPort = 518;
    quint16 oldFormPort = 517;

    static TalkEndpoint FromEnvironment();

    // Where a second instance sends its hand-over: the bound address when it is a loopback
    // address, else 127.0.0.1.
    QHostAddress HandOverAddress() const;
};
