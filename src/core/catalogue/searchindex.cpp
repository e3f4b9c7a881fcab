/*
 * Builds the search index of a catalogue in two passes. The first lowers the texts into one block,
 * numbers them and ties each record's key to an entry of text numbers. The second splits that
 * finished block into distinct words and lists the texts holding each, so that a query values a
 * word once and passes the result to those texts. The second pass keeps views into the block, so
 * no text may be added while it runs.
 */
#include "core/catalogue/searchindex.h"

#include "core/catalogue/textunits.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <string_view>

using search::forEachBlankSeparated;
using search::forEachWord;

FuzzySearch::Index::Index(const QList<Game>& games)
    : m_games(games) {
    // First every text in lower case, one after the other in one block: a ranking then reads
    // the catalogue front to back instead of jumping between records. Engines and tag words
    // recur from game to game and are kept once each.
    QHash<QString, std::uint32_t> recurring;
    // Looked up by the original spelling: "RPG" and "rpg" become two texts with the same lower
    // case, which score alike.
    const auto recurringText = [&](const QString& text) {
        const auto known = recurring.constFind(text);
        if (known != recurring.cend())
            return *known;
        const std::uint32_t number = addText(text);
        m_recurringTexts.push_back(number);
        recurring.insert(text, number);
        return number;
    };
    m_entries.reserve(std::size_t(games.size()));
    m_keys.reserve(std::size_t(games.size()));
    for (const Game& game : games) {
        Entry entry;
        entry.title = addText(game.title());
        entry.synopsis = addText(game.synopsis());
        entry.id = addText(game.id());
        // The signed 64-bit type holds any 32-bit text number beside -1 for no engine.
        entry.engine = game.engine() ? std::int64_t(recurringText(*game.engine())) : -1;
        // A game's tag words are appended without a break, so two bounds describe them. A repeated
        // word is listed twice, which changes nothing as only the best one counts.
        entry.tagsBegin = m_tagTexts.size();
        for (const QString& tag : game.tags())
            forEachBlankSeparated(
                tag, [&](QStringView word) { m_tagTexts.push_back(recurringText(word.toString())); });
        entry.tagsEnd = m_tagTexts.size();
        // The size before the push is this entry's number. emplace keeps the first entry if a key
        // comes twice.
        m_keyEntries.emplace(game.instanceKey(), qsizetype(m_entries.size()));
        m_keys.push_back(game.instanceKey());
        m_entries.push_back(entry);
    }
    indexWords();
}

std::vector<qsizetype> FuzzySearch::Index::entriesOf(const QList<Game>& games) const {
    std::vector<qsizetype> entries;
    entries.reserve(std::size_t(games.size()));
    // The entry expected next. With A, B, C, D indexed and A, C, D asked for, A matches at 0, C
    // misses at 1 and is looked up at 2, and D then matches at 3 directly.
    std::size_t next = 0;
    for (const Game& game : games) {
        const void* key = game.instanceKey();
        if (next < m_keys.size() && m_keys[next] == key) {
            entries.push_back(qsizetype(next++));
            continue;
        }
        const auto found = m_keyEntries.find(key);
        if (found == m_keyEntries.end()) {
            // `next` stays where it is, so an indexed game after an unknown one can still match
            // without a look-up.
            entries.push_back(-1);
        } else {
            entries.push_back(found->second);
            next = std::size_t(found->second) + 1;
        }
    }
    return entries;
}

std::uint32_t FuzzySearch::Index::addText(QStringView text) {
    const QStringView lowered = m_lowering.prepare(text, u' ');
    m_units.insert(m_units.end(), lowered.utf16(), lowered.utf16() + lowered.size());
    m_textStarts.push_back(m_units.size());
    // The starts begin with a 0, so after the first text there are two of them and its number is
    // 0.
    return std::uint32_t(m_textStarts.size() - 2);
}

void FuzzySearch::Index::indexWords() {
    std::unordered_map<std::u16string_view, std::uint32_t> numbers;
    std::vector<std::uint32_t> textWords;
    std::vector<std::size_t> textWordStarts{0};
    // For each word, one more than the number of the last text that held it; a repeat within the
    // same text is recognised by it and dropped.
    std::vector<std::size_t> lastText;
    for (std::size_t text = 0; text < textCount(); ++text) {
        forEachWord(this->text(text), [&](QStringView word) {
            const std::u16string_view key(word.utf16(), std::size_t(word.size()));
            const auto [it, added] = numbers.try_emplace(key, std::uint32_t(m_wordStarts.size()));
            if (added) {
                m_wordStarts.push_back(std::size_t(word.utf16() - m_units.data()));
                m_wordLengths.push_back(std::uint32_t(word.size()));
                lastText.push_back(text + 1);
            } else if (lastText[it->second] == text + 1) {
                return true;
            }
            lastText[it->second] = text + 1;
            textWords.push_back(it->second);
            return true;
        });
        textWordStarts.push_back(textWords.size());
    }
    // Counts go one place up so that the running sum turns them into starts: two texts for word 0
    // and one for word 1 give 0, 2, 1 and then 0, 2, 3.
    m_postingStarts.assign(m_wordStarts.size() + 1, 0);
    for (const std::uint32_t word : textWords)
        ++m_postingStarts[word + 1];
    for (std::size_t word = 0; word < m_wordStarts.size(); ++word)
        m_postingStarts[word + 1] += m_postingStarts[word];
    m_postings.resize(textWords.size());
    // The next free place of each word, in a copy because the starts themselves must survive the
    // filling.
    std::vector<std::size_t> filled(m_postingStarts.begin(), m_postingStarts.end() - 1);
    for (std::size_t text = 0; text < textCount(); ++text) {
        for (std::size_t i = textWordStarts[text]; i < textWordStarts[text + 1]; ++i)
            m_postings[filled[textWords[i]]++] = std::uint32_t(text);
    }
}

quint64 FuzzySearch::Index::nextSerial() {
    // Starts at 1 because a Continuation without an index holds 0. Atomic, so indexes built on
    // different threads get different numbers.
    static std::atomic<quint64> next{1};
    return next++;
}
