#pragma once

struct ca_context;

// The desktop's event sound for a beep: the sound theme's "bell" through libcanberra, the
// library the desktops play their own event sounds with. Used on the sound thread only: a
// call may wait for the sound server.
class EventSound {
public:
    EventSound() = default;
    ~EventSound();
    EventSound(const EventSound&) = delete;
    EventSound& operator=(const EventSound&) = delete;

    // Starts the bell; false when no event sound can be played (no sound server, no theme
    // holding the sound), so that the caller sounds something else.
    bool Play();
    // Stops the bells still playing.
    void Cancel();

private:
    ca_context* context = nullptr;
};
