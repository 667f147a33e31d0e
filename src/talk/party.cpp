#include "talk/party.h"

#include "platform/latin1.h"
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/clientsocket.h"
#include "talk/partysocket.h"
#include "talk/serversocket.h"

#include <cstring>

CParty::CParty() = default;

CParty::CParty(const CTL_MSG& request, CServerSocket* daemonSocket)
    : daemonSocket(daemonSocket), request(request) {}

CParty::~CParty() {
    Release();
}

void CParty::DescribeCall(const std::optional<QByteArray>& host, bool importsItself,
                          bool askedByPacket) {
    hostText = host;
    importing = importsItself;
    byPacket = askedByPacket;
}

void CParty::SetLocalName(const std::optional<QByteArray>& name) {
    localName = name;
}

void CParty::SetPane(std::unique_ptr<PartyPane> newPane) {
    pane = std::move(newPane);
}

void CParty::SetPartySocket(std::unique_ptr<CPartySocket> connection) {
    partySocket = std::move(connection);
}

void CParty::ClosePartySocket() {
    partySocket.reset();
}

void CParty::MarkConnected() {
    connected = true;
    hasConnected = true;
}

void CParty::MarkDisconnected() {
    connected = false;
}

void CParty::ListenAt(const TalkSockAddr& address) {
    request.addr = address;
}

void CParty::OpenInvitation() {
    inviteOpen = true;
}

void CParty::CloseInvitation() {
    inviteOpen = false;
}

void CParty::MarkCameToInvitation() {
    inviteOpen = false;
    cameToInvitation = true;
}

void CParty::SetPeerEditingCharacters(uint8_t erase, uint8_t kill, uint8_t wordErase) {
    peerErase = erase;
    peerKill = kill;
    peerWordErase = wordErase;
}

void CParty::SetPeerParams(const std::optional<::PeerParams>& params) {
    peerParams = params;
}

void CParty::SetRemoteFont(const LOGFONT& font, COLORREF textColor, COLORREF backColor) {
    remoteFont = font;
    remoteTextColor = textColor;
    remoteBackColor = backColor;
}

void CParty::SetIntroducedBy(quint64 serial) {
    introducedBy = serial;
}

bool CParty::HangUp() {
    if (!connected || !partySocket)
        return false;
    partySocket->OnClose(0);
    return true;
}

void CParty::SendTyped(const QByteArray& bytes) {
    if (partySocket)
        partySocket->SendShared(bytes);
}

void CParty::SendErase() {
    if (partySocket)
        partySocket->SendErase();
}

void CParty::ForgetTerminal() {
    std::memset(request.r_tty, 0, sizeof request.r_tty);
}

void CParty::ForgetCall(const CClientSocket* call) {
    if (clientSocket == call)
        clientSocket = nullptr;
}

void CParty::Release() {
    request = CTL_MSG();
    pane.reset();
    remoteFont.reset();
    if (clientSocket) {
        CClientSocket* call = clientSocket;
        // Cleared before the calls below, so the party no longer refers to a sequence that may
        // delete itself.
        clientSocket = nullptr;
        call->Detach();
        call->SendDelete();
    }
    // The socket's destructor may write inviteOpen, so it has to run while this party still
    // exists.
    partySocket.reset();
    localName.reset();
    peerParams.reset();
    hostText.reset();
}

void CParty::SendAnswer(uint8_t answer) const {
    if (!daemonSocket)
        return;
    CTL_RESPONSE response;
    response.vers = 1;
    response.type = request.type;
    response.answer = answer;
    response.id_num = 0;
    daemonSocket->SendReply(response, request.ctl_addr);
    daemonSocket->RememberAnswer(request, answer);
}

QByteArray EffectiveLocalName(const CParty* party, const Settings& settings,
                              const LocalIdentity& identity) {
    if (party && party->LocalName())
        return *party->LocalName();
    if (!settings.defaultuser.isEmpty())
        return TextToBytes(settings.defaultuser);
    return TextToBytes(identity.loginName);
}
