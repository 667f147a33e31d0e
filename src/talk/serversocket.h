#pragma once

#include "talk/talkmessages.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>

#include <memory>
#include <vector>

class QSocketNotifier;
class QUdpSocket;
class CTalkEngine;
class CServerSocket;

// What the daemon objects need of an outgoing call: its own UDP socket and the protocol form
// it uses, which the first response of full size fixes.
struct RequestChannel {
    QUdpSocket* socket = nullptr;
    CServerSocket* daemonSocket = nullptr;
    bool formFixed = false;
};

// One of the two talk daemon objects: the new form (CTL_MSG) or the old form (OLD_CTL_MSG).
// It answers requests that arrive on its port and carries the outgoing requests of its form.
class CServerSocket : public QObject {
    Q_OBJECT
public:
    enum class Form { New, Old };

    // Binds the form's port on the engine's daemon address. port is that number on success
    // and 0 when the socket could not be created or bound; the object still selects its form.
    CServerSocket(Form form, CTalkEngine& engine);
    ~CServerSocket() override;

    quint32 port = 0;

    bool IsOldForm() const { return form == Form::Old; }
    // The destination port of requests of this form.
    quint16 WellKnownPort() const;

    // Checks a decoded request and fills the response. An answer of NO_REPLY means that nothing is
    // to be sent now. source is the IPv4 address (host order) the datagram came from: a sender
    // cannot forge it and still receive the replies, so the ringing places and the DELETE of a
    // ringing request go by it rather than by the ctl_addr the request claims.
    void Dispatch(const CTL_MSG& request, CTL_RESPONSE& response, quint32 source);
    bool IsCalledNameAccepted(QByteArrayView name) const;

    // Sends a 24-byte response, in this object's form, to a request's control address. Send
    // failures are ignored.
    void SendReply(const CTL_RESPONSE& response, const TalkSockAddr& destination);
    // The user answered an ANNOUNCE (decoded form) that came through this object: copies of it
    // still on their way get the same answer.
    void RememberAnswer(const CTL_MSG& request, uint8_t answer);

    // Sends an outgoing request in this object's form through the channel's socket to the
    // destination host at this form's port. Returns the bytes sent or -1.
    qint64 SendRequest(RequestChannel& channel, const CTL_MSG& request,
                       const TalkSockAddr& destination);
    // Receives one datagram of up to 24 bytes through the channel's socket; fixes the
    // channel's form on the first 24-byte response. Returns the byte count; an old-form
    // datagram of any other size yields 0. With an expected sender, a datagram from any other
    // host is dropped (yielding 0) before it can fix the form or count as a response: without
    // that check anyone could redirect a call with a forged answer.
    qint64 ReceiveResponse(RequestChannel& channel, CTL_RESPONSE& response,
                           const QHostAddress& expectedSender = QHostAddress());

    // How long the hand-over's packet waits for its text from the same sender, and how many
    // senders may have one waiting at a time (the oldest gives way).
    static constexpr qint64 kHandOverPairingMs = 1000;
    static constexpr size_t kMaxWaitingHandOvers = 16;

signals:
    // A second instance handed over its command line from 127.0.0.1. Both were acknowledged
    // to the sender before they were emitted.
    void handOverText(const QByteArray& text);
    void handOverEmpty();

private:
    struct WaitingHandOver {
        quint16 port = 0; // of the sender on 127.0.0.1
        uint32_t length = 0;
        qint64 sinceMs = 0;
    };

    void OnReadable();
    void Received(qsizetype size, quint32 sourceAddress, quint16 sourcePort);
    // A datagram from 127.0.0.1 on the old-form port: a hand-over packet, the text of one
    // waiting for this sender, or neither (false).
    bool TakeHandOver(qsizetype size, quint16 sourcePort);
    void Acknowledge(uint32_t length, quint16 port);
    void Answer(const CTL_MSG& request, quint32 source);
    void SendBytes(const char* bytes, int size, quint32 address, quint16 port);

    Form form;
    CTalkEngine& engine;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    // One datagram at a time, read in full: the request's size plus one byte for the new form,
    // the largest hand-over text plus one for the old form. A longer datagram is cut short
    // there and so dropped whole by the size check.
    std::unique_ptr<char[]> buffer;
    qsizetype bufferSize = 0;
    std::vector<WaitingHandOver> waitingHandOvers;
    QElapsedTimer monotonic;
    // The called-name settings as last seen, and their bytes.
    mutable QString defaultUserText;
    mutable QString loginText;
    mutable QByteArray defaultUserBytes;
    mutable QByteArray loginBytes;
};
