#include "app/headlessui.h"

#include <cstdio>

void HeadlessUi::ShowNewConversation() {
    std::fprintf(stderr, "Kestrova!: New Conversation... (no dialog in this build)\n");
}
