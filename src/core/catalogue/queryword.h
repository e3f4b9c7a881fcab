#pragma once

#include "core/catalogue/editdistance.h"
#include "core/catalogue/patternmasks.h"

#include <QStringView>

#include <algorithm>
#include <array>

namespace search {

// One word of the query: its masks for the edit distance when it is short enough, and the two
// values of a pair that depend only on the target word's length, for the usual lengths.
struct QueryWord {
    static constexpr qsizetype tabulatedLength = 64;

    explicit QueryWord(QStringView word)
        : text(word)
        , bitParallel(word.size() <= PatternMasks::maxLength) {
        if (bitParallel)
            masks.assign(word);
        for (qsizetype length = 1; length <= tabulatedLength; ++length) {
            contained[std::size_t(length)] = containedValue(length);
            similarityBound[std::size_t(length)] = similarityBoundFor(length);
        }
    }

    // 0.7 + 0.3 * (length of the word / length of the target word); meaningful when the word fits.
    double containedValue(qsizetype targetLength) const {
        return text.size() <= targetLength ? 0.7 + 0.3 * (double(text.size()) / double(targetLength)) : 0.0;
    }

    // The highest similarity to a target word of that length: the distance is at least the
    // difference in length, and the similarity falls as the distance grows.
    double similarityBoundFor(qsizetype targetLength) const {
        const qsizetype longer = std::max(text.size(), targetLength);
        return similarityFor(longer - std::min(text.size(), targetLength), longer);
    }

    QStringView text;
    bool bitParallel = false;
    PatternMasks masks;
    std::array<double, tabulatedLength + 1> contained{};
    std::array<double, tabulatedLength + 1> similarityBound{};
};

} // namespace search
