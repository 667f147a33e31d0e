#pragma once

// What the talk core needs of the windows. The widgets implement it; tests record.
class TalkUi {
public:
    virtual ~TalkUi() = default;

    // Opens the "New Conversation..." dialog, or brings the open one to the front, and makes
    // it the foreground window.
    virtual void ShowNewConversation() = 0;
};
