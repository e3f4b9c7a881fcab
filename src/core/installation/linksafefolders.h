#pragma once

#include <QString>

#include <optional>

// File-system steps for replacing and removing game folders that never follow a link: a path that
// is a link (or a Windows junction) is renamed or removed as the link itself, and nothing inside a
// folder is followed either, so a game folder that points elsewhere never costs the player what
// lies at the other end. Failures carry the system's own text (for example "No space left on
// device"). Blocking; large removals belong on a worker thread.
namespace LinkSafeFolders {

// Whether the path can be handed to the system as it is: not empty and free of control characters.
// A NUL would cut it short at the system call, so that it named a parent folder instead.
bool isPlainPath(const QString& path);

// Whether anything (a file, a folder or a link, even a dangling one) is at the path; never for a
// path that is not plain.
bool exists(const QString& path);
// Whether the path is a real folder, not a link to one.
bool isRealFolder(const QString& path);

// Removes whatever is at `path`, a folder with everything in it, but only when `path` names an entry
// directly inside the folder `root` (a games folder): plain paths, the same parent once both are
// cleaned, a name of its own (not "." or ".."). Anything else is refused and nothing is removed.
// Nothing there is no error. Yields the failure's text, or none on success.
std::optional<QString> removeTree(const QString& root, const QString& path);

// Removes a file or a link at a plain path, never a folder. Nothing there is no error. Yields the
// failure's text, or none on success.
std::optional<QString> removeFile(const QString& path);

// Renames a file, folder or link within one volume; the destination must not exist and both paths
// must be plain. Yields the failure's text, or none on success; `inUse`, when given, tells whether
// the system refused because something inside is in use (Windows' sharing and access refusals).
std::optional<QString> rename(const QString& from, const QString& to, bool* inUse = nullptr);

// Makes `destination` a link with the same target text as the link `source` (a relative one stays
// relative), replacing a file or link there, never a folder. Yields the failure's text, or none.
std::optional<QString> copyLink(const QString& source, const QString& destination);

} // namespace LinkSafeFolders
