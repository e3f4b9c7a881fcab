#pragma once

#include "core/catalogue/game.h"
#include "core/installation/installationoperations.h"

#include <QCoro/QCoroTask>

class GameFolders;

// What the player does with a game already on the machine besides starting it: remove it and open
// its folder.
class InstalledGameActions {
public:
    // `operations` and `folders` must outlive the object.
    InstalledGameActions(const InstallationOperations& operations, GameFolders& folders);

    // Removes the game's folder with everything in it; a folder already gone is no error. Store
    // titles are refused.
    QCoro::Task<> uninstallGame(Game game);
    // Opens the game's folder in the file manager; Store titles have none.
    QCoro::Task<> openGameFolder(Game game);

private:
    const InstallationOperations& m_operations;
    GameFolders& m_folders;
};
