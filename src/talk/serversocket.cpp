#include "talk/serversocket.h"

#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The largest payload a UDP datagram over IPv4 can carry; a longer hand-over can never be
// satisfied and is dropped without reading anything for it.
constexpr uint32_t kMaxHandOverLength = 65507;
// A flood must not hold the event loop: what is waiting is read in turns of this many, and
// the socket reports the rest again at once, after the events that queued up meanwhile.
constexpr int kDatagramsPerTurn = 256;

} // namespace

CServerSocket::CServerSocket(Form form, CTalkEngine& engine) : form(form), engine(engine) {
    monotonic.start();
    bufferSize = IsOldForm() ? qsizetype(kMaxHandOverLength) + 1 : qsizetype(kCtlMsgSize) + 1;
    buffer = std::make_unique<char[]>(size_t(bufferSize));
    // A plain socket of our own rather than a QUdpSocket: the daemon reads everything that is
    // waiting into one buffer and answers each request with one send, without the per-datagram
    // size query, peek and allocations that QUdpSocket costs (the daemon then runs at the
    // speed of a raw echo server).
    const QHostAddress& bindAddress = engine.Endpoint().bindAddress;
    bool isIPv4 = bindAddress.protocol() == QAbstractSocket::AnyIPProtocol;
    const quint32 address = isIPv4 ? INADDR_ANY : bindAddress.toIPv4Address(&isIPv4);
    if (!isIPv4)
        return; // talk is IPv4: nothing else can be bound
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const quint16 wanted = WellKnownPort();
    const sockaddr_in self = SocketAddress(address, wanted);
    // Not shared (no SO_REUSEADDR): a port that another talk daemon holds must count as taken.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        ::close(fd);
        fd = -1;
        return;
    }
    port = wanted;
    notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &CServerSocket::OnReadable);
}

CServerSocket::~CServerSocket() {
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

quint16 CServerSocket::WellKnownPort() const {
    return IsOldForm() ? engine.Endpoint().oldFormPort : engine.Endpoint().newFormPort;
}

void CServerSocket::OnReadable() {
    for (int i = 0; i < kDatagramsPerTurn; ++i) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer.get(), size_t(bufferSize), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return; // none left (or a failed receive, which drops nothing but itself)
        }
        if (fromLength < socklen_t(sizeof from) || from.sin_family != AF_INET)
            continue;
        Received(qsizetype(got), SocketAddressHost(from), SocketAddressPort(from));
    }
}

void CServerSocket::Received(qsizetype size, quint32 sourceAddress, quint16 sourcePort) {
    const char* data = buffer.get();
    if (!IsOldForm()) {
        if (size != kCtlMsgSize)
            return;
        const CTL_MSG request = RequestFromBytes(QByteArrayView(data, kCtlMsgSize));
        Answer(request, sourceAddress);
        return;
    }
    if (sourceAddress == INADDR_LOOPBACK && TakeHandOver(size, sourcePort))
        return;
    if (size != kOldCtlMsgSize)
        return;
    const QByteArrayView bytes(data, size);
    // A hand-over from anywhere but 127.0.0.1 is ignored, and never answered.
    if (IsHandOverPacket(bytes))
        return;
    const CTL_MSG request = DecodeOldRequest(bytes);
    Answer(request, sourceAddress);
}

bool CServerSocket::TakeHandOver(qsizetype size, quint16 sourcePort) {
    const qint64 now = monotonic.elapsed();
    std::erase_if(waitingHandOvers, [&](const WaitingHandOver& waiting) {
        return now - waiting.sinceMs > kHandOverPairingMs;
    });
    const QByteArrayView bytes(buffer.get(), size);
    // The text of a hand-over comes from the socket that sent its packet; whatever else
    // arrives in between is answered as usual and spoils nothing.
    const auto waiting =
        std::find_if(waitingHandOvers.begin(), waitingHandOvers.end(),
                     [&](const WaitingHandOver& w) { return w.port == sourcePort; });
    if (waiting != waitingHandOvers.end()) {
        const uint32_t length = waiting->length;
        waitingHandOvers.erase(waiting);
        // A packet is never a text (a command line holds no NUL): it starts a hand-over anew.
        if (size == qsizetype(length) && !IsHandOverPacket(bytes)) {
            Acknowledge(length, sourcePort);
            emit handOverText(bytes.toByteArray());
            return true;
        }
        // Not its text: that hand-over is dropped, and this datagram counts as it stands.
    }
    if (!IsHandOverPacket(bytes))
        return false;
    const uint32_t length = HandOverLength(bytes);
    if (length == 0) {
        Acknowledge(0, sourcePort);
        emit handOverEmpty();
        return true;
    }
    if (length > kMaxHandOverLength)
        return true;
    if (waitingHandOvers.size() >= kMaxWaitingHandOvers)
        waitingHandOvers.erase(waitingHandOvers.begin());
    waitingHandOvers.push_back({sourcePort, length, now});
    return true;
}

void CServerSocket::Acknowledge(uint32_t length, quint16 port) {
    // Only ever to 127.0.0.1: hand-overs are taken from nowhere else.
    const QByteArray acknowledgement = BuildHandOverAcknowledgement(length);
    SendBytes(acknowledgement.constData(), int(acknowledgement.size()), INADDR_LOOPBACK, port);
}

void CServerSocket::Answer(const CTL_MSG& request, quint32 source) {
    CTL_RESPONSE response;
    Dispatch(request, response, source);
    if (response.answer != NO_REPLY)
        SendReply(response, request.ctl_addr);
}

void CServerSocket::Dispatch(const CTL_MSG& request, CTL_RESPONSE& response, quint32 source) {
    response = CTL_RESPONSE();
    response.vers = request.vers;
    response.type = request.type;
    if (request.vers != 1) {
        response.answer = BADVERSION;
        return;
    }
    if (request.addr.family != AF_INET_FAMILY) {
        response.answer = BADADDR;
        return;
    }
    if (request.ctl_addr.family != AF_INET_FAMILY) {
        response.answer = BADCTLADDR;
        return;
    }

    CSessionManager& sessions = engine.Sessions();
    switch (request.type) {
    case LEAVE_INVITE:
        response.answer = sessions.HandleLeaveInvite(request);
        break;
    case LOOK_UP:
        // A party the program is calling asks for the name the call gave it (a per-call
        // user name), whatever the called-name rule says.
        if (!IsCalledNameAccepted(FieldView(request.r_name)) && !sessions.FindInvitation(request))
            response.answer = NOT_HERE;
        else
            sessions.HandleLookUp(request, response);
        break;
    case DELETE:
        response.answer = sessions.HandleDelete(request, source);
        break;
    case ANNOUNCE:
        if (!IsCalledNameAccepted(FieldView(request.r_name)) && !sessions.FindInvitation(request))
            response.answer = NOT_HERE;
        else if (engine.RequestMode() == RequestMode::NotHere)
            response.answer = NOT_HERE;
        else if (engine.RequestMode() == RequestMode::RefuseAll)
            response.answer = PERMISSION_DENIED;
        else
            response.answer = sessions.HandleAnnounce(request, *this, source);
        break;
    default:
        response.answer = UNKNOWN_REQUEST;
        break;
    }
}

bool CServerSocket::IsCalledNameAccepted(QByteArrayView name) const {
    const Settings& settings = engine.Settings();
    if (settings.allow_any_username)
        return true;
    // The names' bytes are made again only when a name changed, not for every request.
    if (settings.defaultuser != defaultUserText) {
        defaultUserText = settings.defaultuser;
        defaultUserBytes = defaultUserText.toLatin1();
    }
    if (engine.Identity().loginName != loginText) {
        loginText = engine.Identity().loginName;
        loginBytes = loginText.toLatin1();
    }
    if (!loginBytes.isEmpty())
        return name == loginBytes || (name == defaultUserBytes && settings.allow_both_username);
    return name == defaultUserBytes;
}

void CServerSocket::SendReply(const CTL_RESPONSE& response, const TalkSockAddr& destination) {
    if (destination.family != AF_INET_FAMILY)
        return; // no usable control address
    char bytes[kCtlResponseSize];
    if (IsOldForm())
        EncodeOldResponse(response, bytes);
    else
        EncodeResponse(response, bytes);
    SendBytes(bytes, kCtlResponseSize, destination.address, destination.port);
}

void CServerSocket::SendBytes(const char* bytes, int size, quint32 address, quint16 toPort) {
    if (fd < 0)
        return;
    const sockaddr_in to = SocketAddress(address, toPort);
    // Send failures are ignored: the requester retries by its own rules.
    ::sendto(fd, bytes, size_t(size), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void CServerSocket::RememberAnswer(const CTL_MSG& request, uint8_t answer) {
    engine.Sessions().RememberAnswer(request, answer);
}

qint64 CServerSocket::SendRequest(RequestChannel& channel, const CTL_MSG& request,
                                  const TalkSockAddr& destination) {
    if (!channel.socket)
        return -1;
    const QByteArray bytes = IsOldForm() ? EncodeOldRequest(request) : RequestBytes(request);
    return channel.socket->writeDatagram(bytes, HostOf(destination), WellKnownPort());
}

qint64 CServerSocket::ReceiveResponse(RequestChannel& channel, CTL_RESPONSE& response,
                                      const QHostAddress& expectedSender) {
    if (!channel.socket || !channel.socket->hasPendingDatagrams())
        return 0;
    const QNetworkDatagram datagram = channel.socket->receiveDatagram(kCtlResponseSize + 1);
    const QByteArray data = datagram.data();
    if (!expectedSender.isNull() && !SameHost(datagram.senderAddress(), expectedSender))
        return 0;
    if (!channel.formFixed && data.size() == kCtlResponseSize) {
        channel.formFixed = true;
        channel.daemonSocket = datagram.senderPort() == engine.Endpoint().oldFormPort
                                   ? engine.OldFormDaemon()
                                   : engine.NewFormDaemon();
    }
    const CServerSocket* applies = channel.formFixed ? channel.daemonSocket : this;
    if (applies->IsOldForm()) {
        if (data.size() != kOldCtlResponseSize)
            return 0;
        response = DecodeOldResponse(data);
        return kOldCtlResponseSize;
    }
    response = ResponseFromBytes(data);
    return data.size();
}
