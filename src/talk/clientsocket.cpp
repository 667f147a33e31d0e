#include "talk/clientsocket.h"

#include "platform/latin1.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

namespace {

// More datagrams than this in one notification wait for the next one.
constexpr int kMaxDatagramsPerNotification = 64;
constexpr int32_t kAnnouncePeriod = 10;
constexpr int kAcceptedCallerLookUpRepeats = 2;
// What WSAETIMEDOUT reads as in a status text: the host did not answer.
constexpr int kNoAnswerError = 10060;

QByteArray Number(int value) {
    return QByteArray::number(value);
}

} // namespace

CClientSocket::CClientSocket(CTalkEngine& engine, CParty& party)
    : QObject(&engine), party(&party), engine(engine) {
    // Set first, so that ending early clears it again.
    party.clientSocket = this;
    channel.daemonSocket = party.daemonSocket;
    channel.formFixed = party.daemonSocket != nullptr;
    if (!channel.daemonSocket)
        channel.daemonSocket = engine.NewFormDaemon();
    lastSend = engine.Now();

    const QByteArray remoteUser = FieldText(party.request.l_name);
    if (party.hostText)
        name = remoteUser + '@' + *party.hostText;
    else
        name = engine.Sessions().FormatPartyName(party.request);

    udp = new QUdpSocket(this);
    if (!udp->bind(engine.endpoint.bindAddress, 0)) {
        // No request can be sent for this party (out of descriptors, for one): say why, and
        // end the call, so that the party does not count as a live one.
        ShowStatus(name + " failed! (" + TextToBytes(udp->errorString()) + ')');
        delete udp;
        udp = nullptr;
        DeleteSelf();
        return;
    }
    channel.socket = udp;

    request.vers = 1;
    request.type = 0;
    request.id_num = 0;
    SetField(request.l_name, EffectiveLocalName(&party, engine.settings, engine.identity), 11);

    SetField(request.r_name, remoteUser, 11);
    SetField(request.r_tty, FieldText(party.request.r_tty), 15);

    // A failed refresh has shown its message; the call goes on all the same.
    engine.identity.RefreshIdentity();
    localAddress = engine.identity.address;
    if (localAddress.size() != 4)
        localAddress = LocalAddressToward(HostOf(party.request.ctl_addr));
    request.ctl_addr =
        MakeTalkSockAddr(localAddress, udp->localPort(), qToBigEndian(AF_INET_FAMILY));
    request.addr = MakeTalkSockAddr(QByteArray(), 0, qToBigEndian(AF_INET_FAMILY));

    listEntry = engine.AddOutgoingCall(this);
    listed = true;

    destination = party.request.ctl_addr;
    destination.family = AF_INET_FAMILY;
    peerHost = HostOf(destination);
    connect(udp, &QUdpSocket::readyRead, this, &CClientSocket::OnReadyRead);

    // The stored request of an accepted caller is its ANNOUNCE; a placed call's record has none.
    if (party.request.type == ANNOUNCE)
        lookUpRepeatsLeft = kAcceptedCallerLookUpRepeats;
    oneRound = party.byPacket;

    if (party.importing) {
        if (!OpenInvitation())
            return;
        party.inviteOpen = true;
        ShowStatus("Waiting to import " + name);
        return;
    }
    SendLookUp();
}

CClientSocket::~CClientSocket() {
    if (listed)
        engine.RemoveOutgoingCall(listEntry);
    if (party && party->clientSocket == this)
        party->clientSocket = nullptr;
}

void CClientSocket::Detach() {
    party = nullptr;
}

void CClientSocket::Begin(uint8_t type) {
    if (request.type != type)
        requestStart = engine.Now();
    request.type = type;
}

void CClientSocket::SendLookUp() {
    if (ended)
        return;
    Begin(LOOK_UP);
    retryPeriod = 1;
    Transmit();
}

void CClientSocket::CallInsteadOfWaiting() {
    if (ended || !party || retryPeriod != 0)
        return;
    SendLookUp();
}

void CClientSocket::SendAnnounce() {
    if (ended)
        return;
    Begin(ANNOUNCE);
    retryPeriod = 1;
    // Open only while its listener still listens.
    if (party && party->partySocket && party->partySocket->ListenPort() != 0)
        party->inviteOpen = true;
    Transmit();
}

void CClientSocket::SendDelete() {
    if (ended)
        return;
    Begin(DELETE);
    retryPeriod = 1;
    Transmit();
}

void CClientSocket::Transmit() {
    if (request.type == LOOK_UP)
        ShowStatus("Checking for invitation from " + name);
    else if (request.type == ANNOUNCE)
        ShowStatus("Calling " + name);

    const qint64 sent = channel.daemonSocket
                            ? channel.daemonSocket->SendRequest(channel, request, destination)
                            : -1;
    if (sent < 0) {
        if (party)
            ShowStatus(name + " failed! (Send Error)");
        else
            DeleteSelf();
        return;
    }
    if (!channel.formFixed) {
        // Until a response tells, alternate: new form to 518, old form to 517, ...
        channel.daemonSocket = channel.daemonSocket == engine.NewFormDaemon()
                                   ? engine.OldFormDaemon()
                                   : engine.NewFormDaemon();
    }
}

void CClientSocket::OnTimerTick(qint64 now) {
    if (ended || retryPeriod == 0)
        return;
    if (oneRound && EndRound(now))
        return;
    if (now - lastSend < retryPeriod)
        return;
    lastSend = now;
    switch (request.type) {
    case LOOK_UP:
        SendLookUp();
        break;
    case ANNOUNCE:
        SendAnnounce();
        break;
    case DELETE:
        SendDelete();
        break;
    default:
        break;
    }
}

void CClientSocket::OnReadyRead() {
    for (int i = 0; i < kMaxDatagramsPerNotification && !ended && udp->hasPendingDatagrams(); ++i) {
        if (!channel.daemonSocket) {
            udp->receiveDatagram(0);
            continue;
        }
        OnReceive();
    }
}

void CClientSocket::OnReceive() {
    CTL_RESPONSE response;
    if (channel.daemonSocket->ReceiveResponse(channel, response, peerHost) != kCtlResponseSize)
        return;
    // The response's vers is not looked at.
    if (response.type != request.type)
        return;
    // Kept as received, so that a later DELETE names what the remote daemon reported.
    request.id_num = response.id_num;

    switch (response.type) {
    case LOOK_UP:
        if (!party)
            return;
        if (response.answer == SUCCESS) {
            party->partySocket = std::make_unique<CPartySocket>(engine, *party);
            party->partySocket->Connect(HostOf(response.addr), qFromBigEndian(response.addr.port));
            SendDelete();
        } else if (response.answer == NOT_HERE) {
            if (lookUpRepeatsLeft > 0) {
                // Still LOOK_UP in progress: the timer asks again a second from now.
                --lookUpRepeatsLeft;
                lastSend = engine.Now();
                return;
            }
            if (!OpenInvitation())
                return;
            SendAnnounce();
        } else {
            ShowStatus("Failed to look up " + name + " (error #" + Number(response.answer) + ")");
            party->partySocket.reset();
            DeleteSelf();
        }
        break;
    case ANNOUNCE:
        if (!party)
            return;
        if (response.answer == SUCCESS) {
            // Ring again every ten seconds until the callee connects.
            lastSend = engine.Now();
            retryPeriod = kAnnouncePeriod;
            return;
        }
        if (response.answer == NOT_HERE)
            ShowStatus(name + " is not available");
        else if (response.answer == PERMISSION_DENIED)
            ShowStatus(name + " is refusing messages");
        else
            ShowStatus("Failed to invite " + name + " (error #" + Number(response.answer) + ")");
        party->partySocket.reset();
        DeleteSelf();
        break;
    case DELETE:
        DeleteSelf();
        break;
    default:
        break;
    }
}

bool CClientSocket::EndRound(qint64 now) {
    // Rung once and not answered within the period: no second ring.
    const bool rungOnce =
        request.type == ANNOUNCE && retryPeriod == kAnnouncePeriod && now - lastSend >= retryPeriod;
    // A request the host has not answered for a whole period.
    const bool unanswered = retryPeriod == 1 && now - requestStart >= kAnnouncePeriod;
    if (!rungOnce && !unanswered)
        return false;
    if (request.type == DELETE || !party) {
        DeleteSelf();
        return true;
    }
    if (request.type == LOOK_UP)
        ShowStatus("Failed to look up " + name + " (error #" + Number(kNoAnswerError) + ")");
    else if (rungOnce)
        ShowStatus(name + " is not available");
    else
        ShowStatus("Failed to invite " + name + " (error #" + Number(kNoAnswerError) + ")");
    // The invitation goes; a ring that was answered is withdrawn at the remote daemon.
    party->inviteOpen = false;
    party->partySocket.reset();
    if (rungOnce) {
        SendDelete();
        return true;
    }
    DeleteSelf();
    return true;
}

bool CClientSocket::OpenInvitation() {
    party->partySocket = std::make_unique<CPartySocket>(engine, *party);
    if (!party->partySocket->Listen()) {
        // The party socket has shown why and gone; there is nothing to invite to.
        DeleteSelf();
        return false;
    }
    party->request.addr =
        MakeTalkSockAddr(localAddress, party->partySocket->ListenPort(), AF_INET_FAMILY);
    return true;
}

void CClientSocket::ShowStatus(const QByteArray& text) {
    if (party && party->pane)
        party->pane->SetHeaderText(BytesToText(text));
}

void CClientSocket::DeleteSelf() {
    if (ended)
        return;
    ended = true;
    retryPeriod = 0;
    if (listed) {
        engine.RemoveOutgoingCall(listEntry);
        listed = false;
    }
    if (party && party->clientSocket == this)
        party->clientSocket = nullptr;
    party = nullptr;
    if (udp)
        disconnect(udp, nullptr, this, nullptr);
    deleteLater();
}
