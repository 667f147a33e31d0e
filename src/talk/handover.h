#pragma once

#include "platform/talkendpoint.h"

#include <QByteArray>

class QNetworkDatagram;
class QUdpSocket;

// A second instance hands its command line to the running one: the 76-byte hand-over packet
// and, when the line is not empty, its bytes as a second datagram, both from one socket on an
// ephemeral port of 127.0.0.1 to the running daemon's old-form port. The daemon answers that
// socket with an acknowledgement once it has taken the whole line.

// Sends through the socket, which it binds first. False when it could not be bound or a
// datagram could not be sent.
bool SendHandOver(QUdpSocket& socket, const TalkEndpoint& endpoint, const QByteArray& commandLine);
// The same from a socket of its own, closed at once: nobody hears the acknowledgement.
void SendHandOver(const TalkEndpoint& endpoint, const QByteArray& commandLine);
// Whether a datagram that reached the sending socket is the acknowledgement of a hand-over of
// this many bytes: its bytes, from the address and port the hand-over went to.
bool IsHandOverAcknowledged(const QNetworkDatagram& reply, const TalkEndpoint& endpoint,
                            uint32_t length);
