/*
 * Turns a search text into scored matches and those into game lists. Both rank and search
 * normalise the text with queryOf, then score through the index when one is given and directly
 * otherwise. The scoring functions return pairs of score and position, already in display order,
 * so the code here only looks the games up. The remaining functions expose the scoring of single
 * texts and the edit distance.
 */
#include "core/catalogue/fuzzysearch.h"

#include "core/catalogue/editdistance.h"
#include "core/catalogue/ranking.h"
#include "core/catalogue/scorer.h"
#include "core/catalogue/searchcontinuation.h"
#include "core/catalogue/searchindex.h"
#include "core/catalogue/targettext.h"
#include "core/catalogue/textunits.h"

#include <algorithm>

using search::forEachBlankSeparated;
using search::queryOf;
using search::scoreGames;
using search::scoreGamesIndexed;
using search::Scorer;

std::shared_ptr<const FuzzySearch::Index> FuzzySearch::index(const QList<Game>& games) {
    return std::make_shared<const Index>(games);
}

bool FuzzySearch::holds(const Index& index, const Game& game) {
    // The one-game list gets one entry back; a negative one means that the index does not hold the
    // record.
    return index.entriesOf({game}).front() >= 0;
}

std::shared_ptr<FuzzySearch::Continuation> FuzzySearch::continuation() {
    return std::make_shared<Continuation>();
}

QList<Game> FuzzySearch::rank(const QList<Game>& games, const QString& searchText, const Index* index,
                              Continuation* continuation) {
    const QString query = queryOf(searchText);
    if (query.isEmpty()) {
        // A blank text ends the run of keystrokes, so the kept progress is dropped and the next
        // query starts from the beginning of the texts.
        if (continuation)
            continuation->forget();
        return games;
    }
    const auto matches =
        index ? scoreGamesIndexed(games, query, *index, continuation) : scoreGames(games, query);
    QList<Game> ranked;
    ranked.reserve(qsizetype(matches.size()));
    // The second part of a match is a position in games, so games must be the same list that was
    // scored.
    for (const auto& match : matches)
        ranked.append(games[match.second]);
    return ranked;
}

QList<FuzzySearch::Result> FuzzySearch::search(const QList<Game>& games, const QString& searchText,
                                               const Index* index) {
    const QString query = queryOf(searchText);
    if (query.isEmpty())
        return {};
    const auto matches = index ? scoreGamesIndexed(games, query, *index, nullptr) : scoreGames(games, query);
    QList<Result> results;
    results.reserve(qsizetype(matches.size()));
    for (const auto& [score, position] : matches)
        results.append(Result{games[position], score});
    return results;
}

double FuzzySearch::bestFuzzyScore(QStringView query, QStringView title, QStringView tags, QStringView engine,
                                   QStringView synopsis, QStringView id) {
    Scorer scorer(query);
    const auto tagWords = [tags](auto&& visit) { forEachBlankSeparated(tags, visit); };
    return scorer.gameScore(title, tagWords, engine, synopsis, id);
}

double FuzzySearch::fuzzyScore(QStringView query, QStringView target) {
    if (query.isEmpty() || target.isEmpty())
        return 0.0;
    Scorer scorer(query);
    return scorer.score(target);
}

double FuzzySearch::levenshteinSimilarity(QStringView a, QStringView b) {
    // This also answers two empty texts, for which similarityFor would divide 0 by 0.
    if (a == b)
        return 1.0;
    return search::similarityFor(search::editDistance(a, b), std::max(a.size(), b.size()));
}

int FuzzySearch::levenshteinDistance(QStringView a, QStringView b) {
    return search::editDistance(a, b);
}

QString FuzzySearch::toLower(QStringView text) {
    return search::TargetText::lowered(text);
}
