#pragma once

#include "res/resource.h"

// The answer mode for incoming announcements, stored as the identifier of its tray command.
// It is Enabled at every start and never saved.
enum class RequestMode : int {
    Enabled = ID_REQUEST_ENABLE,
    RefuseAll = ID_REQUEST_REFUSE_ALL,
    NotHere = ID_REQUEST_NOT_HERE,
};
