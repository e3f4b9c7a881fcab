#pragma once

#include <QString>
#include <QStringView>

#include <bit>
#include <cstdint>
#include <vector>

namespace search {

// A target text prepared for scoring: its lower case in a reused buffer, with bit masks of its word
// separators and of the positions of one unit (the query's first). Where SSE2 is available one pass
// lowers and marks 16 units at a time; words and candidate positions then cost a few bit
// operations each instead of a branch per unit.
class TargetText {
public:
    // Prepares `text` and returns its lower case, valid until the next call.
    QStringView prepare(QStringView text, char16_t unit);

    // The text in lower case exactly as QString::toLower gives it.
    static QString lowered(QStringView text);

    // Calls `test(position)` for each position of the unit up to `last`, in order, until it returns true.
    template <typename Test> bool anyOccurrence(qsizetype last, Test&& test) const {
        if (last < 0)
            return false;
        for (std::size_t block = 0; block <= std::size_t(last) / 64; ++block) {
            for (std::uint64_t bits = m_occurrences[block]; bits != 0; bits &= bits - 1) {
                const qsizetype position = qsizetype(block * 64) + std::countr_zero(bits);
                if (position > last)
                    return false;
                if (test(position))
                    return true;
            }
        }
        return false;
    }

    // Calls `visit(word)` for each word in order, as forEachWord does, until it returns false.
    template <typename Visit> void forEachWord(Visit&& visit) const {
        const std::uint64_t* separators = m_separators.data();
        const std::size_t blocks = m_separators.size();
        // A word starts at a unit after a separator and ends at a separator after a unit; the
        // position before the text counts as a separator. Starts and ends alternate.
        const auto before = [separators](std::size_t block) {
            return (separators[block] << 1) | (block == 0 ? 1 : separators[block - 1] >> 63);
        };
        std::size_t endBlock = 0;
        std::uint64_t ends = separators[0] & ~before(0);
        for (std::size_t block = 0; block < blocks; ++block) {
            for (std::uint64_t starts = ~separators[block] & before(block); starts != 0;
                 starts &= starts - 1) {
                const qsizetype start = qsizetype(block * 64) + std::countr_zero(starts);
                while (ends == 0) {
                    ++endBlock;
                    ends = separators[endBlock] & ~before(endBlock);
                }
                const qsizetype end = qsizetype(endBlock * 64) + std::countr_zero(ends);
                ends &= ends - 1;
                if (!visit(m_text.sliced(start, end - start)))
                    return;
            }
        }
    }

private:
    void resetMasks(qsizetype size);

    // Lowers `text` into m_units and marks it. False when a unit has no lower case of one unit.
    bool lowerAndMark(QStringView text, char16_t unit);

    // Marks the units of m_text from `from` on, one at a time.
    void markFrom(qsizetype from, char16_t unit);

    QStringView m_text;
    std::vector<char16_t> m_units;
    QString m_fallback;
    std::vector<std::uint64_t> m_separators;
    std::vector<std::uint64_t> m_occurrences;
};

} // namespace search
