#pragma once

#include <QByteArray>

#include <optional>

// The blocking host-name services, IPv4 only; addresses are 4 bytes in network order.

// First IPv4 address of a host name; nullopt when it does not resolve.
std::optional<QByteArray> LookUpHostAddress(const QByteArray& hostName);
// Host name of an IPv4 address by reverse look-up; nullopt when there is none.
std::optional<QByteArray> ReverseLookUpAddress(const QByteArray& address4);
