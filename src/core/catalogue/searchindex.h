#pragma once

#include "core/catalogue/fuzzysearch.h"
#include "core/catalogue/scorer.h"
#include "core/catalogue/targettext.h"
#include "core/catalogue/textprogress.h"

#include <QList>
#include <QStringView>

#include <cstdint>
#include <unordered_map>
#include <vector>

class FuzzySearch::Index {
public:
    explicit Index(const QList<Game>& games);

    // Where a list of games stands in the index: an entry number for each game, or -1 for a
    // record the index does not hold. A game that follows the previous one in the index is found
    // without a look-up, so the catalogue and any list drawn from it in its order (the catalogue
    // without its hidden entries) cost a look-up per gap at most.
    std::vector<qsizetype> entriesOf(const QList<Game>& games) const;

    // What one ranking computes once from the index: the best word value of each text, and the
    // score of each recurring text (engines and tag words), by text number.
    struct QueryValues {
        std::vector<double> bestWords;
        std::vector<double> recurringScores;
    };

    // A number of its own, so that what a ranking leaves is never taken for another index's.
    quint64 serial() const { return m_serial; }

    std::size_t textCount() const { return m_textStarts.size() - 1; }

    // `progress` has an element per text.
    QueryValues valuesFor(const search::Scorer& scorer, std::vector<search::TextProgress>& progress) const {
        QueryValues values;
        values.bestWords.assign(textCount(), 0.0);
        for (std::size_t word = 0; word < m_wordStarts.size(); ++word) {
            const double value = scorer.wordValueOf(this->word(word));
            // A text with a word that contains the whole query contains the query: it scores as
            // a substring (or an equal text), and its best word value is never asked for.
            if (value <= 0.0 || search::containsText(this->word(word), scorer.query()))
                continue;
            for (std::size_t i = m_postingStarts[word]; i < m_postingStarts[word + 1]; ++i) {
                double& best = values.bestWords[m_postings[i]];
                if (value > best)
                    best = value;
            }
        }
        values.recurringScores.assign(textCount(), 0.0);
        for (const std::uint32_t text : m_recurringTexts)
            values.recurringScores[text] =
                scorer.scoreIndexed(this->text(text), values.bestWords[text], progress[text]);
        return values;
    }
    // The title of an entry in lower case, as the scorer lowers it.
    QStringView loweredTitle(qsizetype entry) const { return text(m_entries[std::size_t(entry)].title); }

    // The score of entry `entry`, as Scorer::gameScore gives it for the record.
    double gameScore(const search::Scorer& scorer, const QueryValues& values,
                     std::vector<search::TextProgress>& progress, qsizetype entry) const {
        const Entry& e = m_entries[std::size_t(entry)];
        const auto scoreOf = [&](std::uint32_t text) {
            return scorer.scoreIndexed(this->text(text), values.bestWords[text], progress[text]);
        };
        const double engineScore = e.engine < 0 ? 0.0 : values.recurringScores[std::size_t(e.engine)];
        double tagsScore = 0.0;
        for (std::size_t i = e.tagsBegin; i < e.tagsEnd; ++i) {
            const double wordScore = values.recurringScores[m_tagTexts[i]];
            if (wordScore > tagsScore)
                tagsScore = wordScore;
        }
        return search::Scorer::combine(scoreOf(e.title), scoreOf(e.synopsis), engineScore, tagsScore,
                                       scoreOf(e.id));
    }

private:
    struct Entry {
        std::uint32_t title = 0;
        std::uint32_t synopsis = 0;
        std::uint32_t id = 0;
        std::int64_t engine = -1; // no engine
        std::size_t tagsBegin = 0;
        std::size_t tagsEnd = 0;
    };

    QStringView text(std::size_t number) const {
        return QStringView(m_units.data() + m_textStarts[number],
                           qsizetype(m_textStarts[number + 1] - m_textStarts[number]));
    }

    QStringView word(std::size_t number) const {
        return QStringView(m_units.data() + m_wordStarts[number], qsizetype(m_wordLengths[number]));
    }
    // Appends the lower case of `text`, exactly as the scorer lowers a target; returns its number.
    std::uint32_t addText(QStringView text);

    // Splits every text into words as the scorer does and lists, for each distinct word, the
    // texts that hold it (each text once).
    void indexWords();

    static quint64 nextSerial();

    quint64 m_serial = nextSerial();
    // Keeps the records alive, so that their addresses stay theirs while they are keys here.
    QList<Game> m_games;
    std::vector<const void*> m_keys;
    std::unordered_map<const void*, qsizetype> m_keyEntries;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_tagTexts;
    std::vector<std::uint32_t> m_recurringTexts;
    // The texts in lower case; text n is units [m_textStarts[n], m_textStarts[n + 1]).
    std::vector<char16_t> m_units;
    std::vector<std::size_t> m_textStarts{0};
    // The distinct words, as places in m_units, and the texts of word n, at
    // [m_postingStarts[n], m_postingStarts[n + 1]) in m_postings.
    std::vector<std::size_t> m_wordStarts;
    std::vector<std::uint32_t> m_wordLengths;
    std::vector<std::size_t> m_postingStarts;
    std::vector<std::uint32_t> m_postings;
    search::TargetText m_lowering;
};
