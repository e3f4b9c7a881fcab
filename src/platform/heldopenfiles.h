#pragma once

#include <QString>

#include <optional>

// Files that another program holds open in a way that makes Windows refuse to rename or remove
// them (a running game, an editor): found before a game's folder is moved aside, so that a removal
// or an update is refused whole instead of stopping half-way.
namespace HeldOpenFiles {

// The first file at or below `path` (links are not followed) that another program holds open
// without letting it be removed; none when there is none. Always none outside Windows, where an
// open file can be renamed and removed.
std::optional<QString> firstIn(const QString& path);

} // namespace HeldOpenFiles
