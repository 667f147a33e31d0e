#include "widgets/eventsound.h"

#include <canberra.h>

namespace {
// Every bell shares one id, so Cancel stops them all.
constexpr uint32_t kBellId = 1;
} // namespace

EventSound::~EventSound() {
    if (context)
        ca_context_destroy(context);
}

bool EventSound::Play() {
    if (!context) {
        if (ca_context_create(&context) != CA_SUCCESS) {
            context = nullptr;
            return false;
        }
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Kestrova!",
                                CA_PROP_APPLICATION_ID, "kestrova", nullptr);
    }
    const int result =
        ca_context_play(context, kBellId, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                        "Bell", CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
    // The user may have turned event sounds off: then nothing sounds, as asked.
    if (result == CA_SUCCESS || result == CA_ERROR_DISABLED)
        return true;
    // A server that went away or a theme without the sound: a fresh context next time, so a
    // server that comes back is found again.
    ca_context_destroy(context);
    context = nullptr;
    return false;
}

void EventSound::Cancel() {
    if (context)
        ca_context_cancel(context, kBellId);
}
