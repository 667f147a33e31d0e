#pragma once

class CSession;
struct Settings;

// The font exchange of a conversation after the options sheet's OK: the local pane takes
// UserFont, remote panes ServerFont unless the peer sent its own (and sound_use_remote lets
// it show), and instances of this program are sent the local font again. A font whose height
// is 0 is not set and changes nothing.
class ConversationFonts {
public:
    static void Apply(const CSession& session, const Settings& settings);
};
