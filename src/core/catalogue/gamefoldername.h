#pragma once

#include <QString>

// The folder a game of the catalogue has inside the games folder, named after its id: the one rule
// that the installation, the launch of a game and the move of the games folder follow alike.
class GameFolderName {
public:
    // The folder name for a game id: each of < > : " / \ | ? * becomes "_"; nothing else changes.
    static QString of(const QString& gameId);
    // Whether a folder name names a folder of its own inside the games folder: not empty, "." or
    // "..", which would name the games folder itself or its parent, free of control characters and
    // not ending like the folders an installation keeps beside a game's. Such games are never
    // installed.
    static bool isInstallable(const QString& folderName);

    // What an installation appends to a game's folder for the new version it extracts, for the old
    // version waiting for removal, and for a folder an uninstallation moved aside.
    static inline const QString stagingSuffix = QStringLiteral(".pavlora-staging");
    static inline const QString retiredSuffix = QStringLiteral(".pavlora-old");
    static inline const QString removalSuffix = QStringLiteral(".pavlora-removing");
};
