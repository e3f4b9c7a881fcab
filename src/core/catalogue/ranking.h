#pragma once

#include "core/catalogue/fuzzysearch.h"
#include "core/catalogue/game.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

// The ranking of a catalogue for one query: which games match, with their scores, in the order the
// list shows them.
namespace search {

// The query of a search text: lower case without surrounding white space.
QString queryOf(const QString& searchText);

// Whether a title in lower case holds the query: as a part of it, or each word of the query as the
// beginning of one of its words (which only a query of several words can add to the first).
bool titleHolds(QStringView title, QStringView query);

// The indexes of the games that score above 0 for `query`, with their scores, best first. A
// large list is scored in slices on the processor's cores; each game's score depends on that game
// alone, so the slices joined in order give exactly what one pass gives.
std::vector<std::pair<double, qsizetype>> scoreGames(const QList<Game>& games, const QString& query);

// scoreGames() through an index, on this thread: the whole list takes a few milliseconds, less
// than handing slices to other threads costs on a busy machine. Games that the index does not
// hold are scored as without it. `continuation` (optional) carries progress between queries.
std::vector<std::pair<double, qsizetype>> scoreGamesIndexed(const QList<Game>& games, const QString& query,
                                                            const FuzzySearch::Index& index,
                                                            FuzzySearch::Continuation* continuation);

} // namespace search
