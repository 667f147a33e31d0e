#pragma once

#include <QAbstractSocket>

// The number shown in "(error #n)" for a failed connection: that of Windows Sockets for the
// failures it names (10061 refused, 10060 timed out, 10065 host unreachable, ...), so that it
// reads as users of talk programs know it; a failure with no such counterpart shows Qt's
// SocketError value.
int SocketErrorNumber(QAbstractSocket::SocketError error);
