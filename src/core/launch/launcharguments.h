#pragma once

#include "core/catalogue/game.h"

#include <QStringList>

// The command-line arguments a game's executable is started with: none for an "app", one fixed
// argument for everything else (a game without a type included).
QStringList launchArgumentsFor(const Game& game);
