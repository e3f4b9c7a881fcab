#pragma once

#include "core/catalogue/editdistance.h"
#include "core/catalogue/queryword.h"
#include "core/catalogue/targettext.h"
#include "core/catalogue/textmemo.h"
#include "core/catalogue/textprogress.h"
#include "core/catalogue/textunits.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <vector>

namespace search {

// Scores texts against one query. The query is lower-cased and split once; each target is
// lower-cased into a reused buffer. Within one Scorer the best pair value of each target word
// and the score of each recurring field are computed once.
class Scorer {
public:
    explicit Scorer(QStringView query)
        : m_query(TargetText::lowered(query)) {
        forEachWord(m_query, [this](QStringView word) {
            m_words.emplace_back(word);
            return true;
        });
        for (qsizetype length = 1; length <= QueryWord::tabulatedLength; ++length) {
            double bound = 0.0;
            for (const QueryWord& word : m_words) {
                bound = std::max(
                    {bound, word.contained[std::size_t(length)], word.similarityBound[std::size_t(length)]});
            }
            m_wordBound[std::size_t(length)] = bound;
        }
    }

    Scorer(const Scorer&) = delete;
    Scorer& operator=(const Scorer&) = delete;

    // The score of `target`, as fuzzyScore(query, target). Texts whose words are unlikely to
    // recur (ids) are better scored without `rememberWords`.
    double score(QStringView target, bool rememberWords = true) {
        if (m_query.isEmpty() || target.isEmpty())
            return 0.0;
        return scoreLowered(m_target.prepare(target, m_query.front().unicode()), rememberWords);
    }

    // score() for texts that recur from game to game, such as engines and tag words.
    double scoreRecurring(QStringView target) {
        if (m_query.isEmpty() || target.isEmpty())
            return 0.0;
        const TextMemo::Key key(target);
        if (const double* known = m_fieldScores.find(target, key))
            return *known;
        const double value = score(target);
        m_fieldScores.insert(target, key, value);
        return value;
    }

    // The value of one target word in lower case, its best pair over the query words: what the
    // word step of score() takes from that word.
    double wordValueOf(QStringView targetWord) const {
        const qsizetype length = targetWord.size();
        if (m_query.isEmpty() ||
            (length <= QueryWord::tabulatedLength && m_wordBound[std::size_t(length)] <= 0.0))
            return 0.0;
        return bestPairValue(targetWord);
    }

    // score() of a target given as its lower case and the best wordValueOf() of its words.
    // `progress` holds what scoring the text for a query that this one begins with left (or
    // nothing known); it is brought up to this query.
    double scoreIndexed(QStringView lowered, double bestWord, TextProgress& progress) const {
        if (m_query.isEmpty() || lowered.isEmpty())
            return 0.0;
        const QStringView query = m_query;
        const qsizetype queryLength = query.size();
        const qsizetype targetLength = lowered.size();
        // Longer queries are not found in a text that this one fills or exceeds.
        if (queryLength >= targetLength || progress.found == TextProgress::none)
            progress.found = TextProgress::none;
        else
            progress.found = findLowered(lowered, std::max<qint32>(progress.found, 0));
        if (queryLength == targetLength && query == lowered)
            return 1.0;
        if (progress.found >= 0)
            return 0.85 + 0.15 * (double(queryLength) / double(targetLength));
        if (bestWord > 0.0)
            return bestWord;
        return continueSubsequence(lowered, progress);
    }

    const QString& query() const { return m_query; }

    // The weighted score of one game; `forEachTagWord(visit)` visits the tag words.
    template <typename TagWords>
    double gameScore(QStringView title, TagWords&& forEachTagWord, QStringView engine, QStringView synopsis,
                     QStringView id) {
        return gameScoreWith(score(title), forEachTagWord, engine, score(synopsis), id);
    }

    // gameScore() with the title and the synopsis already scored.
    template <typename TagWords>
    double gameScoreWith(double titleScore, TagWords&& forEachTagWord, QStringView engine,
                         double synopsisScore, QStringView id) {
        const double engineScore = scoreRecurring(engine);
        const double idScore = score(id, false);
        double tagsScore = 0.0;
        forEachTagWord([&](QStringView word) {
            const double wordScore = scoreRecurring(word);
            if (wordScore > tagsScore)
                tagsScore = wordScore;
        });
        return combine(titleScore, synopsisScore, engineScore, tagsScore, idScore);
    }

    // The weighted score of a game from the scores of its fields.
    static double combine(double titleScore, double synopsisScore, double engineScore, double tagsScore,
                          double idScore) {
        return (4 * titleScore + 2.5 * synopsisScore + 2 * engineScore + 1.5 * tagsScore + 1 * idScore) / 11;
    }

private:
    static constexpr qsizetype memoisedWordLength = 48;

    double scoreLowered(QStringView target, bool rememberWords) {
        const QStringView query = m_query;
        const qsizetype queryLength = query.size();
        const qsizetype targetLength = target.size();
        if (queryLength == targetLength && query == target)
            return 1.0;
        if (queryLength < targetLength && containsQuery(target))
            return 0.85 + 0.15 * (double(queryLength) / double(targetLength));

        double best = 0.0;
        m_target.forEachWord([&](QStringView targetWord) {
            const qsizetype length = targetWord.size();
            // Words whose length alone keeps every pair at or below the best so far are skipped.
            if (length <= QueryWord::tabulatedLength && m_wordBound[std::size_t(length)] <= best)
                return true;
            const double value = rememberWords ? wordValue(targetWord) : bestPairValue(targetWord);
            if (value > best)
                best = value;
            // No pair scores above 1.
            return best < 1.0;
        });
        if (best > 0.0)
            return best;
        return subsequenceScore(query, target);
    }

    // Whether the prepared `target` contains the whole query: each occurrence of the query's first
    // unit is checked for the rest.
    bool containsQuery(QStringView target) const {
        const qsizetype length = m_query.size();
        const char16_t* rest = QStringView(m_query).utf16() + 1;
        const char16_t* units = target.utf16();
        return m_target.anyOccurrence(target.size() - length, [&](qsizetype position) {
            return sameUnits(units + position + 1, rest, length - 1);
        });
    }

    // Where the query first occurs in `target`, in lower case, from `from` on; or none.
    qint32 findLowered(QStringView target, qsizetype from) const {
        const qsizetype length = m_query.size();
        const char16_t* query = QStringView(m_query).utf16();
        const qsizetype last = target.size() - length;
        if (length == 1) {
            const qsizetype position = findUnit(target, from, query[0]);
            return position >= 0 && position <= last ? qint32(position) : TextProgress::none;
        }
        const char16_t* units = target.utf16();
        for (qsizetype position = findPair(target, from, query[0], query[1]);
             position >= 0 && position <= last;
             position = findPair(target, position + 1, query[0], query[1])) {
            if (sameUnits(units + position + 2, query + 2, length - 2))
                return qint32(position);
        }
        return TextProgress::none;
    }

    // subsequenceScore(query, target), going on from the match of a beginning of the query.
    double continueSubsequence(QStringView target, TextProgress& progress) const {
        if (progress.from == TextProgress::none)
            return 0.0;
        if (progress.from == TextProgress::unknown)
            progress = TextProgress{progress.found, 0, -2, 0, 0};
        const QStringView query = m_query;
        for (qsizetype i = progress.matched; i < query.size(); ++i) {
            const qsizetype position = findUnit(target, progress.from, query[i].unicode());
            if (position < 0) {
                progress.from = TextProgress::none;
                return 0.0;
            }
            if (position == progress.previous + 1)
                ++progress.consecutive;
            progress.previous = qint32(position);
            progress.from = qint32(position) + 1;
        }
        progress.matched = qint32(query.size());
        return (1 + 0.3 * progress.consecutive / double(query.size())) * 0.7;
    }

    // The best value of a target word over all query words.
    double wordValue(QStringView targetWord) {
        if (targetWord.size() > memoisedWordLength)
            return bestPairValue(targetWord);
        const TextMemo::Key key(targetWord);
        if (const double* known = m_wordValues.find(targetWord, key))
            return *known;
        const double value = bestPairValue(targetWord);
        m_wordValues.insert(targetWord, key, value);
        return value;
    }

    double bestPairValue(QStringView targetWord) const {
        double best = 0.0;
        for (const QueryWord& word : m_words) {
            best = std::max(best, pairValue(word, targetWord, best));
            if (best >= 1.0)
                break;
        }
        return best;
    }

    // The value of one pair of words when it can exceed `best`; otherwise some value not above `best`.
    static double pairValue(const QueryWord& word, QStringView targetWord, double best) {
        const qsizetype wordLength = word.text.size();
        const qsizetype targetLength = targetWord.size();
        const bool tabulated = targetLength <= QueryWord::tabulatedLength;
        const double containedValue =
            tabulated ? word.contained[std::size_t(targetLength)] : word.containedValue(targetLength);
        const double similarityBound = tabulated ? word.similarityBound[std::size_t(targetLength)]
                                                 : word.similarityBoundFor(targetLength);
        if (containedValue <= best && similarityBound <= best)
            return best;
        if (wordLength <= targetLength && containsText(targetWord, word.text))
            return containedValue;
        if (similarityBound <= best)
            return best;
        const int distance = word.bitParallel ? bitParallelDistance(word.masks, wordLength, targetWord)
                                              : editDistance(word.text, targetWord);
        return similarityFor(distance, std::max(wordLength, targetLength));
    }

    // The query as a subsequence of the target. Matching is greedy, so the next match is the next
    // occurrence of the next query unit, and a match continues a run when it directly follows the
    // previous match.
    static double subsequenceScore(QStringView query, QStringView target) {
        qsizetype from = 0;
        qsizetype previous = -2;
        int consecutive = 0;
        for (const QChar unit : query) {
            const qsizetype position = findUnit(target, from, unit.unicode());
            if (position < 0)
                return 0.0;
            if (position == previous + 1)
                ++consecutive;
            previous = position;
            from = position + 1;
        }
        return (1 + 0.3 * consecutive / double(query.size())) * 0.7;
    }

    QString m_query;
    std::vector<QueryWord> m_words;
    // For each target word length: no pair with a word of that length scores above it.
    std::array<double, QueryWord::tabulatedLength + 1> m_wordBound{};
    TargetText m_target;
    TextMemo m_wordValues;
    TextMemo m_fieldScores;
};

} // namespace search
