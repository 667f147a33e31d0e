#pragma once

#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringList>

// The dotted IPv4 addresses of this machine's up, non-loopback interfaces, found through Qt
// rather than the program's own look-up, so that tests can check that look-up against them.
inline QStringList InterfaceAddresses() {
    QStringList addresses;
    for (const QNetworkInterface& each : QNetworkInterface::allInterfaces()) {
        if (!(each.flags() & QNetworkInterface::IsUp) ||
            (each.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : each.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses.append(entry.ip().toString());
        }
    }
    return addresses;
}
