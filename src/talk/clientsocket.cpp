#include "talk/clientsocket.h"

#include "platform/latin1.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/sessionmanager.h"
#include "talk/talkaddress.h"
#include "talk/talkengine.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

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

CClientSocket::CClientSocket(CTalkEngine& engine, CParty& party) : party(&party), engine(engine) {}

CClientSocket::~CClientSocket() = default;

void CClientSocket::Start() {
    if (state != State::Idle || !party)
        return;
    CParty& party = *this->party;
    channel.daemonSocket = party.DaemonSocket();
    channel.formFixed = party.DaemonSocket() != nullptr;
    if (!channel.daemonSocket)
        channel.daemonSocket = engine.NewFormDaemon();
    lastSend = engine.Now();

    const QByteArray remoteUser = FieldText(party.Request().l_name);
    if (party.HostText())
        name = remoteUser + '@' + *party.HostText();
    else
        name = engine.Sessions().FormatPartyName(party.Request());

    udp = new QUdpSocket(this);
    if (!udp->bind(engine.Endpoint().bindAddress, 0)) {
        // No request can be sent for this party (out of descriptors, for one): say why, and
        // end the call, so that the party does not count as a live one.
        ShowStatus(name + " failed! (" + TextToBytes(udp->errorString()) + ')');
        delete udp;
        udp = nullptr;
        Finish();
        return;
    }
    channel.socket = udp;

    request.vers = 1;
    request.type = 0;
    request.id_num = 0;
    SetField(request.l_name, EffectiveLocalName(&party, engine.Settings(), engine.Identity()), 11);

    SetField(request.r_name, remoteUser, 11);
    SetField(request.r_tty, FieldText(party.Request().r_tty), 15);

    // A failed refresh has shown its message; the call goes on all the same.
    engine.Identity().RefreshIdentity();
    localAddress = engine.Identity().address;
    if (localAddress.size() != 4)
        localAddress = LocalAddressToward(HostOf(party.Request().ctl_addr));
    request.ctl_addr = MakeTalkSockAddr(localAddress, udp->localPort(), AF_INET_FAMILY);
    request.addr = MakeTalkSockAddr(QByteArray(), 0, AF_INET_FAMILY);

    destination = party.Request().ctl_addr;
    destination.family = AF_INET_FAMILY;
    peerHost = HostOf(destination);
    connect(udp, &QUdpSocket::readyRead, this, &CClientSocket::OnReadyRead);

    // The stored request of an accepted caller is its ANNOUNCE; a placed call's record has none.
    if (party.Request().type == ANNOUNCE)
        lookUpRepeatsLeft = kAcceptedCallerLookUpRepeats;
    oneRound = party.ByPacket();

    if (party.Importing()) {
        if (!OpenInvitation())
            return;
        party.OpenInvitation();
        MoveTo(State::WaitingForImport);
        ShowStatus("Waiting to import " + name);
        return;
    }
    SendLookUp();
}

void CClientSocket::Detach() {
    party = nullptr;
}

void CClientSocket::MoveTo(State next) {
    uint8_t type = request.type;
    int32_t period = 0;
    switch (next) {
    case State::Idle:
    case State::WaitingForImport:
        break;
    case State::LookingUp:
        type = LOOK_UP;
        period = 1;
        break;
    case State::Announcing:
        type = ANNOUNCE;
        period = 1;
        break;
    case State::Ringing:
        type = ANNOUNCE;
        period = kAnnouncePeriod;
        break;
    case State::Withdrawing:
        type = DELETE;
        period = 1;
        break;
    case State::Ended:
        break;
    }
    // A request's period without an answer counts from its first send, not from a repeat.
    if (request.type != type)
        requestStart = engine.Now();
    request.type = type;
    retryPeriod = period;
    state = next;
}

void CClientSocket::SendLookUp() {
    if (state == State::Ended)
        return;
    MoveTo(State::LookingUp);
    Transmit();
}

void CClientSocket::CallInsteadOfWaiting() {
    if (state != State::WaitingForImport || !party)
        return;
    SendLookUp();
}

void CClientSocket::SendAnnounce() {
    if (state == State::Ended)
        return;
    MoveTo(State::Announcing);
    // Open only while its listener still listens.
    if (party && party->PartySocket() && party->PartySocket()->ListenPort() != 0)
        party->OpenInvitation();
    Transmit();
}

void CClientSocket::SendDelete() {
    if (state == State::Ended)
        return;
    MoveTo(State::Withdrawing);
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
            Finish();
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
    switch (state) {
    case State::LookingUp:
    case State::Announcing:
    case State::Ringing:
    case State::Withdrawing:
        break;
    default:
        return; // nothing to repeat
    }
    if (oneRound && EndRound(now))
        return;
    if (now - lastSend < retryPeriod)
        return;
    lastSend = now;
    switch (state) {
    case State::LookingUp:
        SendLookUp();
        break;
    case State::Announcing:
    case State::Ringing:
        SendAnnounce();
        break;
    case State::Withdrawing:
        SendDelete();
        break;
    default:
        break;
    }
}

void CClientSocket::OnReadyRead() {
    for (int i = 0;
         i < kMaxDatagramsPerNotification && state != State::Ended && udp->hasPendingDatagrams();
         ++i) {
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
    // Kept as received (it encodes to the same bytes), so that a later DELETE names what the
    // remote daemon reported.
    request.id_num = response.id_num;

    switch (response.type) {
    case LOOK_UP:
        if (!party)
            return;
        if (response.answer == SUCCESS) {
            party->SetPartySocket(std::make_unique<CPartySocket>(engine, *party));
            party->PartySocket()->Connect(HostOf(response.addr), response.addr.port);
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
            party->ClosePartySocket();
            Finish();
        }
        break;
    case ANNOUNCE:
        if (!party)
            return;
        if (response.answer == SUCCESS) {
            // Ring again every ten seconds until the callee connects.
            lastSend = engine.Now();
            MoveTo(State::Ringing);
            return;
        }
        if (response.answer == NOT_HERE)
            ShowStatus(name + " is not available");
        else if (response.answer == PERMISSION_DENIED)
            ShowStatus(name + " is refusing messages");
        else
            ShowStatus("Failed to invite " + name + " (error #" + Number(response.answer) + ")");
        party->ClosePartySocket();
        Finish();
        break;
    case DELETE:
        Finish();
        break;
    default:
        break;
    }
}

bool CClientSocket::EndRound(qint64 now) {
    // Rung once and not answered within the period: no second ring.
    const bool rungOnce = state == State::Ringing && now - lastSend >= kAnnouncePeriod;
    // A request the host has not answered for a whole period.
    const bool unanswered = state != State::Ringing && now - requestStart >= kAnnouncePeriod;
    if (!rungOnce && !unanswered)
        return false;
    if (state == State::Withdrawing || !party) {
        Finish();
        return true;
    }
    if (state == State::LookingUp)
        ShowStatus("Failed to look up " + name + " (error #" + Number(kNoAnswerError) + ")");
    else if (rungOnce)
        ShowStatus(name + " is not available");
    else
        ShowStatus("Failed to invite " + name + " (error #" + Number(kNoAnswerError) + ")");
    // The invitation goes; a ring that was answered is withdrawn at the remote daemon.
    party->CloseInvitation();
    party->ClosePartySocket();
    if (rungOnce) {
        SendDelete();
        return true;
    }
    Finish();
    return true;
}

bool CClientSocket::OpenInvitation() {
    party->SetPartySocket(std::make_unique<CPartySocket>(engine, *party));
    if (!party->PartySocket()->Listen()) {
        // The party socket has shown why and gone; there is nothing to invite to.
        Finish();
        return false;
    }
    party->ListenAt(
        MakeTalkSockAddr(localAddress, party->PartySocket()->ListenPort(), AF_INET_FAMILY));
    return true;
}

void CClientSocket::ShowStatus(const QByteArray& text) {
    if (party && party->Pane())
        party->Pane()->SetHeaderText(BytesToText(text));
}

void CClientSocket::Finish() {
    if (state == State::Ended)
        return;
    MoveTo(State::Ended);
    if (udp)
        disconnect(udp, nullptr, this, nullptr);
    // The owner removes this object; the party's pointer to it is cleared there too.
    emit finished();
    party = nullptr;
}
