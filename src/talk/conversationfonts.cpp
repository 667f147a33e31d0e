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
        if (party->PeerParams() && party->Connected() && IsKestrovaPeer(*party->PeerParams()) &&
            party->PartySocket())
            party->PartySocket()->SendFont();
        // Every remote pane shows ServerFont unless it shows the font its peer sent.
        if ((!party->RemoteFont() || !settings.sound_use_remote) && party->Pane() &&
            settings.ServerFont.lfHeight != 0)
            party->Pane()->ApplyFont(settings.ServerFont);
    }
}
