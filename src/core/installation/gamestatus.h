#pragma once

#include <QString>

// Whether a catalogue entry is installed on this machine and whether its archive changed since.
enum class GameStatus {
    notInstalled, // no complete installation (or, for a Store title, its package is missing)
    installed,    // installed, and no newer archive is known
    needsUpdate,  // installed, but the server's archive carries a different entity tag
};

// "GameStatus." followed by the value's name, e.g. "GameStatus.needsUpdate".
QString gameStatusName(GameStatus status);
