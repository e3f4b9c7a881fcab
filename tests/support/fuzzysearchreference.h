#pragma once

#include "core/catalogue/game.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

// The search scoring written out plainly, step by step, with no shortcuts: lower-cased copies,
// a regular expression for the word split and the full edit-distance table for every word pair.
// Tests and the search benchmark compare FuzzySearch with it bit for bit.
namespace FuzzySearchReference {

// Counts the single-character insertions, deletions and replacements that turn a into b. Cell
// [i][j] holds the count for the first i characters of a and the first j of b, so the last cell is
// the answer: "cat" to "cart" gives 1.
inline int levenshteinDistance(const QString& a, const QString& b) {
    if (a.isEmpty())
        return int(b.size());
    if (b.isEmpty())
        return int(a.size());
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<std::vector<int>> table(std::size_t(n) + 1, std::vector<int>(std::size_t(m) + 1));
    // Reaching an empty text from i characters takes i deletions; the first row likewise holds j
    // insertions.
    for (qsizetype i = 0; i <= n; ++i)
        table[std::size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        table[0][std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            const auto row = std::size_t(i);
            const auto column = std::size_t(j);
            // The three candidates are a deletion, an insertion, and a replacement, which is free
            // when the characters agree.
            table[row][column] = std::min(
                {table[row - 1][column] + 1, table[row][column - 1] + 1, table[row - 1][column - 1] + cost});
        }
    }
    return table[std::size_t(n)][std::size_t(m)];
}

inline double levenshteinSimilarity(const QString& a, const QString& b) {
    if (a == b)
        return 1.0;
    if (a.isEmpty() && b.isEmpty())
        return 1.0;
    const int distance = levenshteinDistance(a, b);
    const qsizetype maxLength = std::max(a.size(), b.size());
    // "zelda" and "zelta" differ by 1 in 5, giving 0.8. "abcd" and "abxy" give exactly 0.5, which
    // the strict bound below turns into 0.
    const double similarity = 1.0 - double(distance) / double(maxLength);
    return similarity > 0.5 ? similarity : 0.0;
}

// Tries equality, containment, word pairs and finally scattered characters, and returns at the
// first stage that yields a score.
inline double fuzzyScore(const QString& query, const QString& target) {
    if (query.isEmpty() || target.isEmpty())
        return 0.0;
    const QString q = query.toLower();
    const QString t = target.toLower();
    if (q == t)
        return 1.0;
    // The closer the lengths, the higher the score: "port" in "portal" gives 0.85 + 0.15 * 4/6 =
    // 0.95.
    if (t.contains(q))
        return 0.85 + 0.15 * (double(q.size()) / double(t.size()));

    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QStringList queryWords = q.split(whiteSpace, Qt::SkipEmptyParts);
    const QStringList targetWords = t.split(whiteSpace, Qt::SkipEmptyParts);
    double best = 0.0;
    for (const QString& queryWord : queryWords) {
        for (const QString& targetWord : targetWords) {
            double value = 0.0;
            // For the query "port two" and the target "portal game", the pair "port" and "portal"
            // gives 0.7 + 0.3 * 4/6 = 0.9. Only the best pair counts, so unmatched words cost
            // nothing.
            if (targetWord.contains(queryWord))
                value = 0.7 + 0.3 * (double(queryWord.size()) / double(targetWord.size()));
            else
                value = levenshteinSimilarity(queryWord, targetWord);
            if (value > best)
                best = value;
        }
    }
    if (best > 0)
        return best;

    // Last resort: looks for the query's characters in order, with gaps allowed, and counts those
    // that directly follow another match.
    qsizetype queryIndex = 0;
    int consecutive = 0;
    bool previousMatched = false;
    for (qsizetype i = 0; i < t.size() && queryIndex < q.size(); ++i) {
        if (t[i] == q[queryIndex]) {
            ++queryIndex;
            if (previousMatched)
                ++consecutive;
            previousMatched = true;
        } else {
            previousMatched = false;
        }
    }
    // "abc" in "ab12c345" has one consecutive match, giving (1 + 0.3 * 1/3) * 0.7 = 0.77; in
    // "a1b2c345" it has none and gets 0.7.
    if (queryIndex == q.size())
        return (1 + 0.3 * consecutive / q.size()) * 0.7;
    return 0.0;
}

inline double bestFuzzyScore(const QString& query, const QString& title, const QString& tags,
                             const QString& engine, const QString& synopsis, const QString& id) {
    const double titleScore = fuzzyScore(query, title);
    const double engineScore = fuzzyScore(query, engine);
    const double synopsisScore = fuzzyScore(query, synopsis);
    const double idScore = fuzzyScore(query, id);
    double tagsScore = 0.0;
    // Tags are rated word by word and the best one counts, so a long tag list does not dilute a
    // match.
    for (const QString& word : tags.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const double wordScore = fuzzyScore(query, word);
        if (wordScore > tagsScore)
            tagsScore = wordScore;
    }
    // The weights add up to 11, which keeps the result within 0 to 1. A perfect title with no
    // other match gives 4/11, about 0.36.
    return (4 * titleScore + 2.5 * synopsisScore + 2 * engineScore + 1.5 * tagsScore + 1 * idScore) / 11;
}

// The score of one game for an already prepared query.
inline double gameScore(const QString& query, const Game& game) {
    return bestFuzzyScore(query, game.title(), game.tags().join(QLatin1Char(' ')),
                          game.engine().value_or(QString()), game.synopsis(), game.id());
}

// The words of a text, split at blanks, tabs and line ends.
inline QStringList wordsOf(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("[ \\t-\\r]")), Qt::SkipEmptyParts);
}

// Whether the title holds the query: as a part of it, or each query word as a title word's beginning.
inline bool titleHolds(const QString& query, const QString& title) {
    const QString lowered = title.toLower();
    if (lowered.contains(query))
        return true;
    const QStringList titleWords = wordsOf(lowered);
    for (const QString& word : wordsOf(query)) {
        if (std::none_of(titleWords.cbegin(), titleWords.cend(),
                         [&word](const QString& titleWord) { return titleWord.startsWith(word); }))
            return false;
    }
    return true;
}

// The games with a score above 0 and their scores: those whose title holds the query first, each
// group best first; empty for an empty or blank text.
inline std::vector<std::pair<Game, double>> search(const QList<Game>& games, const QString& searchText) {
    const QString query = searchText.toLower().trimmed();
    std::vector<std::pair<Game, double>> results;
    if (query.isEmpty())
        return results;
    for (const Game& game : games) {
        const double score = gameScore(query, game);
        if (score > 0)
            results.emplace_back(game, score);
    }
    std::vector<std::pair<bool, std::pair<Game, double>>> keyed;
    for (auto& result : results)
        keyed.emplace_back(titleHolds(query, result.first.title()), std::move(result));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first : a.second.second > b.second.second;
    });
    results.clear();
    for (auto& entry : keyed)
        results.push_back(std::move(entry.second));
    return results;
}

// Unlike search(), a blank text yields the whole list in its given order.
inline QList<Game> rank(const QList<Game>& games, const QString& searchText) {
    if (searchText.toLower().trimmed().isEmpty())
        return games;
    QList<Game> ranked;
    for (const auto& result : search(games, searchText))
        ranked.append(result.first);
    return ranked;
}

} // namespace FuzzySearchReference
