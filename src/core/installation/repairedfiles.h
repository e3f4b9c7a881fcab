#pragma once

#include <QString>
#include <QStringList>

// Repaired files fetched into a staging folder, put in their places in the game's folder.
class RepairedFiles {
public:
    // Renames each of `paths` (relative, with '/') from `staging` over its place below
    // `installPath`, creating real folders on the way and refusing to pass through a link or a
    // file; the problem, or an empty text when every file is in place.
    static QString moveIntoPlace(const QString& staging, const QString& installPath,
                                 const QStringList& paths);
};
