#pragma once

#include <QtGlobal>

// How much of one catalogue the launcher takes in. The catalogue comes from outside: a field or a
// list beyond these sizes is cut (an address, which a cut would change, is dropped), with a debug
// line naming what was cut, so no entry can fill the memory or hold the window for long. The sizes
// are far beyond any real entry's.
namespace CatalogueLimits {

// Entries read from "projects"; later ones are not listed.
inline constexpr qsizetype maxEntries = 20'000;
// An id ("slug") names a folder: an entry with a longer one is refused, since a cut id would name
// another game.
inline constexpr qsizetype maxIdLength = 200;
// Characters of a title, an engine, a tag, a playtime or development time, a status or a type.
inline constexpr qsizetype maxTextLength = 1'000;
// Characters of a synopsis.
inline constexpr qsizetype maxSynopsisLength = 100'000;
// Bytes of an address (cover, links, gallery entries, posters) or of another identifier that is
// used as it is (Steam id, executable path, Store package).
inline constexpr qsizetype maxAddressBytes = 8'192;
// Tags of one entry.
inline constexpr qsizetype maxTags = 100;
// Gallery items of one entry ("media" and "steamScreenshots" together).
inline constexpr qsizetype maxMediaItems = 200;

} // namespace CatalogueLimits
