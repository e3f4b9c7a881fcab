#pragma once

#include <QString>

// How far a move of the games folder has come: the game being moved (title, 1-based number among
// the games to move, how many there are) and the file being copied with the fraction copied.
// An immutable value; every update is a new one.
struct MoveProgress {
    QString currentGame;
    int currentGameIndex = 0;
    int totalGames = 0;
    // The file's own name, without its folders; "" before the first file of a game.
    QString currentFile;
    double fileProgress = 0.0;

    // ("", 0, 0, "", 0.0): no move under way.
    static MoveProgress empty();

    friend bool operator==(const MoveProgress&, const MoveProgress&) = default;
};
