#pragma once

#include "core/catalogue/game.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

// The catalogue's fuzzy search: the score of a search text against one text and against one game's
// fields, and the ranking that the game list shows while a search text is entered. Runs on the
// event loop at every keystroke (through an index of the catalogue once there is one, see Index),
// so the scoring works on reused buffers, remembers the value of
// each distinct word within one ranking and skips edit distances that cannot change a result;
// every score is bit for bit what a plain evaluation of the rules gives.
class FuzzySearch {
public:
    // A game that matched a search text, with its score (greater than 0, at most 1).
    struct Result {
        Game game;
        double score = 0.0;
    };

    // What a ranking can keep of a catalogue between keystrokes: each game's texts (title,
    // synopsis, id, engine, tag words) in lower case in catalogue order, and their words by
    // distinct word, so that a search scores each distinct word once and finds the texts that hold
    // it without reading them. Made on a worker thread when a catalogue arrives and immutable from
    // then on, so any thread may read it.
    class Index;

    // What one ranking through an index leaves for the next: a query that begins with the
    // previous one (the next keystroke) goes on from where each text's scan stopped, instead of
    // reading the texts from their start. Any other query starts afresh. Belongs to one thread.
    class Continuation;

    FuzzySearch() = delete;

    // The index of `games`; the records it holds stay alive with it.
    static std::shared_ptr<const Index> index(const QList<Game>& games);

    // Whether `index` holds that record.
    static bool holds(const Index& index, const Game& game);

    // An empty continuation, for the rankings of one search field.
    static std::shared_ptr<Continuation> continuation();

    // The list the game list shows for `searchText`: `games` unchanged when the text is empty or
    // blank, else the games that score above 0: first those whose title holds the text (as a part
    // of it, or each of its words as the beginning of a title word), then the others, each group
    // best first, equal scores in their order in `games`.
    // With an `index`, the games it holds are scored through it and any other game as without
    // it, and a `continuation` carries progress over from the previous ranking: the result is
    // the same either way.
    static QList<Game> rank(const QList<Game>& games, const QString& searchText, const Index* index = nullptr,
                            Continuation* continuation = nullptr);

    // The games that score above 0 for `searchText` with their scores, in the order of rank().
    // Empty when the search text is empty or blank.
    static QList<Result> search(const QList<Game>& games, const QString& searchText,
                                const Index* index = nullptr);

    // The weighted score of one game: (4 title + 2.5 synopsis + 2 engine + 1.5 tags + 1 id) / 11,
    // where the tags score is the best score of the words of `tags` split at single blanks.
    static double bestFuzzyScore(QStringView query, QStringView title, QStringView tags, QStringView engine,
                                 QStringView synopsis, QStringView id);

    // The score of one text, 0 to 1: whole-text equality, substring, best word pair (substring or
    // edit similarity), else the query as a subsequence. Letter case is ignored, accents are not.
    static double fuzzyScore(QStringView query, QStringView target);

    // 1 - distance / longer length when that is above 0.5, else 0; 1 for equal texts.
    static double levenshteinSimilarity(QStringView a, QStringView b);

    // The edit distance with unit costs, over UTF-16 code units.
    static int levenshteinDistance(QStringView a, QStringView b);

    // The text in lower case exactly as QString::toLower gives it.
    static QString toLower(QStringView text);
};
