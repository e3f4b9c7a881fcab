#pragma once

#include "core/launch/playtimerecord.h"

#include <optional>

// What the screens show of one game's playtime: its record, whether the tracker supervises a
// process of it, and the whole seconds of the open session (none when there is none or it has not
// been read yet).
struct GamePlaytimeState {
    PlaytimeRecord record;
    bool isRunning = false;
    std::optional<qint64> activeSessionSeconds;
};
