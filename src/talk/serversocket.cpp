#include "talk/serversocket.h"

#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

namespace {

// The largest payload a UDP datagram over IPv4 can carry; a longer hand-over can never be
// satisfied and is dropped without reading anything for it.
constexpr uint32_t kMaxHandOverLength = 65507;
constexpr int kHandOverTextWaitMs = 250;
constexpr int kDatagramsPerBatch = 64;

quint16 PortOf(const TalkSockAddr& address) {
    return qFromBigEndian(address.port);
}

} // namespace

CServerSocket::CServerSocket(Form form, CTalkEngine& engine) : form(form), engine(engine) {
    socket = new QUdpSocket(this);
    const quint16 wanted = WellKnownPort();
    // Not shared: a port that another talk daemon holds must count as taken.
    if (socket->bind(engine.endpoint.bindAddress, wanted, QAbstractSocket::DontShareAddress)) {
        port = wanted;
        connect(socket, &QUdpSocket::readyRead, this, &CServerSocket::OnReadyRead);
    }
}

CServerSocket::~CServerSocket() = default;

quint16 CServerSocket::WellKnownPort() const {
    return IsOldForm() ? engine.endpoint.oldFormPort : engine.endpoint.newFormPort;
}

void CServerSocket::OnReadyRead() {
    // A flood must not hold the event loop: a batch is handled now, and Qt reports the
    // datagrams still waiting again once the events that queued up meanwhile have run.
    for (int i = 0; i < kDatagramsPerBatch && socket->hasPendingDatagrams(); ++i)
        ReceiveOne();
}

void CServerSocket::ReceiveOne() {
    const int expected = IsOldForm() ? kOldCtlMsgSize : kCtlMsgSize;
    // Reading into a buffer of the expected size drops a longer datagram whole.
    QNetworkDatagram datagram = socket->receiveDatagram(expected + 1);
    const QByteArray data = datagram.data();
    if (data.size() != expected)
        return;
    if (!IsOldForm()) {
        CTL_MSG request = RequestFromBytes(data);
        Answer(request);
        return;
    }
    if (IsHandOverPacket(data)) {
        if (datagram.senderAddress() == QHostAddress(QHostAddress::LocalHost))
            HandleHandOver(data);
        return;
    }
    CTL_MSG request = DecodeOldRequest(data);
    Answer(request);
}

void CServerSocket::HandleHandOver(const QByteArray& packet) {
    const uint32_t length = HandOverLength(packet);
    if (length == 0) {
        emit handOverEmpty();
        return;
    }
    if (length > kMaxHandOverLength)
        return;
    // The text leaves the second instance right after the packet, but may not be queued yet
    // when the packet is read; a short wait keeps the hand-over from being lost.
    if (!socket->hasPendingDatagrams() && !socket->waitForReadyRead(kHandOverTextWaitMs))
        return;
    const QNetworkDatagram text = socket->receiveDatagram(qint64(length) + 1);
    if (text.senderAddress() != QHostAddress(QHostAddress::LocalHost) ||
        text.data().size() != qsizetype(length))
        return;
    emit handOverText(text.data());
}

void CServerSocket::Answer(CTL_MSG& request) {
    const TalkSockAddr replyTo = request.ctl_addr; // as received
    CTL_RESPONSE response;
    Dispatch(request, response);
    if (response.answer != NO_REPLY)
        SendReply(response, replyTo);
}

void CServerSocket::Dispatch(CTL_MSG& request, CTL_RESPONSE& response) {
    response = CTL_RESPONSE();
    response.vers = request.vers;
    response.type = request.type;
    if (request.vers != 1) {
        response.answer = BADVERSION;
        return;
    }
    request.id_num = qFromBigEndian(request.id_num);
    request.addr.family = qFromBigEndian(request.addr.family);
    if (request.addr.family != AF_INET_FAMILY) {
        response.answer = BADADDR;
        return;
    }
    request.ctl_addr.family = qFromBigEndian(request.ctl_addr.family);
    if (request.ctl_addr.family != AF_INET_FAMILY) {
        response.answer = BADCTLADDR;
        return;
    }
    request.pid = qFromBigEndian(request.pid);

    CSessionManager& sessions = engine.Sessions();
    switch (request.type) {
    case LEAVE_INVITE:
        response.answer = sessions.HandleLeaveInvite(request);
        break;
    case LOOK_UP:
        // A party the program is calling asks for the name the call gave it (a per-call
        // user name), whatever the called-name rule says.
        if (!IsCalledNameAccepted(FieldText(request.r_name)) && !sessions.FindInvitation(request))
            response.answer = NOT_HERE;
        else
            sessions.HandleLookUp(request, response);
        break;
    case DELETE:
        response.answer = sessions.HandleDelete(request);
        break;
    case ANNOUNCE:
        if (!IsCalledNameAccepted(FieldText(request.r_name)) && !sessions.FindInvitation(request))
            response.answer = NOT_HERE;
        else if (engine.requestMode == RequestMode::NotHere)
            response.answer = NOT_HERE;
        else if (engine.requestMode == RequestMode::RefuseAll)
            response.answer = PERMISSION_DENIED;
        else
            response.answer = sessions.HandleAnnounce(request, *this);
        break;
    default:
        response.answer = UNKNOWN_REQUEST;
        break;
    }
}

bool CServerSocket::IsCalledNameAccepted(const QByteArray& name) const {
    const Settings& settings = engine.settings;
    if (settings.allow_any_username)
        return true;
    const QByteArray defaultUser = settings.defaultuser.toLatin1();
    const QByteArray login = engine.identity.loginName.toLatin1();
    if (!login.isEmpty())
        return name == login || (name == defaultUser && settings.allow_both_username);
    return name == defaultUser;
}

void CServerSocket::SendReply(const CTL_RESPONSE& response, const TalkSockAddr& destination) {
    if (qFromBigEndian(destination.family) != AF_INET_FAMILY)
        return; // no usable control address
    const QByteArray bytes = IsOldForm() ? EncodeOldResponse(response) : ResponseBytes(response);
    socket->writeDatagram(bytes, HostOf(destination), PortOf(destination));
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
        channel.daemonSocket = datagram.senderPort() == engine.endpoint.oldFormPort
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
