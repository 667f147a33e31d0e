#pragma once

#include "talk/talkui.h"

// Stands in for the windows that are not built yet: it tells on standard error what a window
// would have shown, and otherwise does nothing.
class HeadlessUi final : public TalkUi {
public:
    void ShowNewConversation() override;
};
