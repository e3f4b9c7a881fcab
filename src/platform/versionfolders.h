#pragma once

#include "platform/semanticversion.h"

#include <QDir>
#include <QString>

#include <optional>

// The folders of an installation as the updater lays them out: which version a folder
// "app-<version>" holds, whether a running process holds it, and the steps that replace one
// (clearing its place, the completion marker, the stable entry that points at its executable).
class VersionFolders {
public:
    // The version a folder name "app-<version>" stands for.
    static std::optional<SemanticVersion> folderVersion(const QString& name);
    // Whether both paths name the same existing folder.
    static bool isSameFolder(const QString& a, const QString& b);
    // Whether a process of this version folder holds its running lock.
    static bool isInUse(const QString& versionFolder);
    // Deletes whatever occupies a version folder's place: a link or file itself (never what it
    // points to), a folder with its contents.
    static void removeExisting(const QString& path);
    // Writes the completion marker of a version folder; the folder counts as installed from then on.
    static void writeCompletionMarker(const QString& versionFolder, const QString& version);
    // Points the stable entry "<root>/<executable>" at a version's executable. Only a link is ever
    // replaced, atomically (a new link renamed over the old one); a file of that name stays.
    static void updateEntryLink(const QDir& root, const QString& versionFolder,
                                const QString& executableName);
};
