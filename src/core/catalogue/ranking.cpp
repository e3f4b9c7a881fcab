/*
 * Turns a list of games and a query into pairs of score and list position, best first. One path
 * scores the records themselves, on several threads when the list is long; the other reads texts
 * prepared in an index and goes back to the record for a game the index lacks. Both collect
 * matches in list order and end in the same ordering step, which leaves equal scores in that
 * order. The title test compares units as they are, so the query must come in lower case.
 */
#include "core/catalogue/ranking.h"

#include "core/catalogue/scorer.h"
#include "core/catalogue/searchcontinuation.h"
#include "core/catalogue/searchindex.h"
#include "core/catalogue/textunits.h"

#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace search {

namespace {

// Orders matches best first, those whose title holds the query ahead of every other whatever the
// scores: a player who types a name finds that game on top, not one that only mentions it.
// `titleOf(position)` gives the lower-case title of the game at that position.
template <typename TitleOf>
void orderMatches(std::vector<std::pair<double, qsizetype>>& matches, QStringView query, TitleOf&& titleOf) {
    // Both steps must be stable: the sort keeps list order among equal scores, the partition keeps
    // score order within its two groups. A title match at 0.4 thus ends up ahead of a 0.6 found
    // only in a synopsis.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::stable_partition(matches.begin(), matches.end(),
                          [&](const auto& match) { return titleHolds(titleOf(match.second), query); });
}

// Scores games [begin, end) with a scorer of its own; keeps those above 0, in list order.
void scoreRange(const QList<Game>& games, const QString& query, qsizetype begin, qsizetype end,
                std::vector<std::pair<double, qsizetype>>& matches) {
    // Scoring changes the scorer's buffers and memos, so threads cannot share one.
    Scorer scorer(query);
    // An empty engine scores 0 but keeps its weight: a game without one reaches at most 9/11.
    static const QString noEngine;
    for (qsizetype i = begin; i < end; ++i) {
        const Game& game = games[i];
        const auto tagWords = [&game](auto&& visit) {
            for (const QString& tag : game.tags())
                forEachBlankSeparated(tag, visit);
        };
        const double score = scorer.gameScore(
            game.title(), tagWords, game.engine() ? *game.engine() : noEngine, game.synopsis(), game.id());
        if (score > 0.0)
            matches.emplace_back(score, i);
    }
}

} // namespace

QString queryOf(const QString& searchText) {
    // Blanks between words stay, since titleHolds() needs them to recognise a query of several
    // words.
    return searchText.toLower().trimmed();
}

bool titleHolds(QStringView title, QStringView query) {
    if (containsText(title, query))
        return true;
    // A single word that begins a title word would already have been found as a part of the title.
    if (std::none_of(query.cbegin(), query.cend(),
                     [](QChar unit) { return isWordSeparator(unit.unicode()); }))
        return false;
    // Order does not matter: "wars star" is no part of "star wars", yet both its words begin a
    // title word, so the title holds it.
    bool every = true;
    forEachWord(query, [&](QStringView word) {
        bool begins = false;
        forEachWord(title, [&](QStringView titleWord) {
            // Overwritten for each title word, so the walk has to stop at the first hit or the
            // next word would erase it.
            begins = titleWord.startsWith(word);
            return !begins;
        });
        every = begins;
        return every;
    });
    return every;
}

std::vector<std::pair<double, qsizetype>> scoreGames(const QList<Game>& games, const QString& query) {
    constexpr qsizetype gamesPerSlice = 1500;
    // 1,000 games give one slice, 4,000 give two, and the thread count caps the rest. The inner
    // max keeps the upper bound from falling below 1, which std::clamp requires.
    const qsizetype slices =
        std::clamp<qsizetype>(games.size() / gamesPerSlice, 1, std::max(1, QThread::idealThreadCount()));
    // Sized before any task starts and not resized while they run, so the references handed to the
    // tasks stay valid; each task fills its own element without a lock.
    std::vector<std::vector<std::pair<double, qsizetype>>> found(static_cast<std::size_t>(slices));
    const auto sliceBounds = [&](qsizetype slice) {
        // Multiplying before dividing leaves no gap: 3,001 games in two slices give [0, 1500) and
        // [1500, 3001).
        return std::pair{games.size() * slice / slices, games.size() * (slice + 1) / slices};
    };
    QList<QFuture<void>> running;
    for (qsizetype slice = 1; slice < slices; ++slice) {
        const auto [begin, end] = sliceBounds(slice);
        auto& into = found[static_cast<std::size_t>(slice)];
        running.append(QtConcurrent::run(
            [&games, &query, begin, end, &into] { scoreRange(games, query, begin, end, into); }));
    }
    // The calling thread scores the first slice meanwhile.
    const auto [firstBegin, firstEnd] = sliceBounds(0);
    scoreRange(games, query, firstBegin, firstEnd, found.front());
    // The tasks hold references to locals and arguments, so all must end before the results are
    // read or the function returns.
    for (QFuture<void>& future : running)
        future.waitForFinished();

    std::vector<std::pair<double, qsizetype>> matches = std::move(found.front());
    for (std::size_t slice = 1; slice < found.size(); ++slice)
        matches.insert(matches.end(), found[slice].begin(), found[slice].end());
    // Declared outside the lambda because the returned view points into it; the view lasts until
    // the next call.
    QString lowered;
    orderMatches(matches, query, [&](qsizetype position) -> QStringView {
        lowered = FuzzySearch::toLower(games[position].title());
        return lowered;
    });
    return matches;
}

std::vector<std::pair<double, qsizetype>> scoreGamesIndexed(const QList<Game>& games, const QString& query,
                                                            const FuzzySearch::Index& index,
                                                            FuzzySearch::Continuation* continuation) {
    Scorer scorer(query);
    FuzzySearch::Continuation local;
    // The reference points into the caller's continuation or into `local`, which therefore has to
    // live as long as the loop below.
    std::vector<TextProgress>& progress = (continuation ? *continuation : local).progressFor(index, scorer);
    const std::vector<qsizetype> entries = index.entriesOf(games);
    const FuzzySearch::Index::QueryValues values = index.valuesFor(scorer, progress);
    static const QString noEngine;
    std::vector<std::pair<double, qsizetype>> matches;
    for (qsizetype i = 0; i < games.size(); ++i) {
        const qsizetype entry = entries[std::size_t(i)];
        double score = 0.0;
        if (entry >= 0) {
            // A text not scored for one query catches up in a later one, because its progress
            // records how many query units it has matched.
            score = index.gameScore(scorer, values, progress, entry);
        } else {
            const Game& game = games[i];
            const auto tagWords = [&game](auto&& visit) {
                for (const QString& tag : game.tags())
                    forEachBlankSeparated(tag, visit);
            };
            score = scorer.gameScore(game.title(), tagWords, game.engine() ? *game.engine() : noEngine,
                                     game.synopsis(), game.id());
        }
        if (score > 0.0)
            matches.emplace_back(score, i);
    }
    QString lowered;
    orderMatches(matches, query, [&](qsizetype position) -> QStringView {
        const qsizetype entry = entries[std::size_t(position)];
        if (entry >= 0)
            return index.loweredTitle(entry);
        lowered = FuzzySearch::toLower(games[position].title());
        return lowered;
    });
    return matches;
}

} // namespace search
