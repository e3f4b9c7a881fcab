#pragma once

#include <QString>

#include <optional>

// File-system steps for replacing and removing game folders that never follow a link: a path that
// is a link (or a Windows junction) is renamed or removed as the link itself, and nothing inside a
// folder is followed either, so a game folder that points elsewhere never costs the player what
// lies at the other end. Failures carry the system's own text (for example "No space left on
// device"). Blocking; large removals belong on a worker thread.
namespace LinkSafeFolders {

// Whether anything (a file, a folder or a link, even a dangling one) is at the path.
bool exists(const QString& path);
// Whether the path is a real folder, not a link to one.
bool isRealFolder(const QString& path);

// Removes whatever is at the path; a folder with everything in it. Nothing there is no error.
// Yields the failure's text, or none on success.
std::optional<QString> removeTree(const QString& path);

// Renames a file, folder or link within one volume; the destination must not exist. Yields the
// failure's text, or none on success.
std::optional<QString> rename(const QString& from, const QString& to);

} // namespace LinkSafeFolders
