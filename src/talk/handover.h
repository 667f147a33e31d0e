#pragma once

#include "platform/talkendpoint.h"

#include <QByteArray>

// A second instance hands its command line to the running one: the 76-byte hand-over packet
// and, when the line is not empty, its bytes as a second datagram, both from a fresh socket on
// an ephemeral port of 127.0.0.1 to the running daemon's old-form port.
void SendHandOver(const TalkEndpoint& endpoint, const QByteArray& commandLine);
