#include "talk/conversationfonts.h"

#include "settings/settings.h"
#include "talk/conversationframe.h"
#include "talk/party.h"
#include "talk/partysocket.h"
#include "talk/peerparams.h"
#include "talk/session.h"

void ConversationFonts::Apply(const CSession& session, const Settings& settings) {
    if (session.Frame() && settings.UserFont.lfHeight != 0) {
        if (PartyPane* local = session.Frame()->LocalPane())
            local->ApplyFont(settings.UserFont);
    }
    for (const auto& party : session.Parties()) {
        if (party->peerParams && party->connected && IsKestrovaPeer(*party->peerParams) &&
            party->partySocket)
            party->partySocket->SendFont();
        // Every remote pane shows ServerFont unless it shows the font its peer sent.
        if ((!party->remoteFont || !settings.sound_use_remote) && party->pane &&
            settings.ServerFont.lfHeight != 0)
            party->pane->ApplyFont(settings.ServerFont);
    }
}
