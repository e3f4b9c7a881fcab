#pragma once

#include "core/catalogue/game.h"
#include "ui/appscope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

class RecentsNotifier;

// What the game list, the detail header and its action button do alike with a game, kept in one
// place so that the three report the same events and word the same messages.
class GameActions {
public:
    // Adds the game to the recently played list. Nobody waits for the list to be stored: a
    // failure ends in a debug line.
    static QCoro::Task<> recordPlay(RecentsNotifier& recents, QString id);

    // Reports "game_folder_opened" and opens the game's folder. A failure shows "Error opening
    // folder: {error}" while both `scope` and `owner` (the view that asked) still exist.
    static QCoro::Task<> openFolder(Game game, QPointer<AppScope> scope, QPointer<QObject> owner);
};
