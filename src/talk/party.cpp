#include "talk/party.h"

#include "platform/latin1.h"
#include "platform/localidentity.h"
#include "settings/settings.h"
#include "talk/clientsocket.h"
#include "talk/partysocket.h"
#include "talk/serversocket.h"

CParty::CParty() = default;

CParty::~CParty() {
    Release();
}

void CParty::Release() {
    request = CTL_MSG();
    pane.reset();
    remoteFont.reset();
    if (clientSocket) {
        CClientSocket* call = clientSocket;
        clientSocket = nullptr;
        call->Detach();
        call->SendDelete();
    }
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
    if (party && party->localName)
        return *party->localName;
    if (!settings.defaultuser.isEmpty())
        return TextToBytes(settings.defaultuser);
    return TextToBytes(identity.loginName);
}
