#pragma once

#include "core/catalogue/patternmasks.h"

#include <QStringView>

#include <cstdint>

// Edit distances for the search: the bit-parallel method for words of up to 64 units (inline, as it
// runs for every pair of words a ranking compares), two table rows beyond that.
namespace search {

// The similarity that an edit distance gives for texts whose longer length is `longer`.
inline double similarityFor(qsizetype distance, qsizetype longer) {
    const double similarity = 1.0 - double(distance) / double(longer);
    return similarity > 0.5 ? similarity : 0.0;
}

// Edit distance between a pattern of 1 to 64 units (given by its masks) and `text`, by the
// bit-parallel method of Myers in Hyyrö's form for whole-text distance.
inline int bitParallelDistance(const PatternMasks& masks, qsizetype patternLength, QStringView text) {
    std::uint64_t positive = ~std::uint64_t(0);
    std::uint64_t negative = 0;
    const std::uint64_t lastBit = std::uint64_t(1) << (patternLength - 1);
    int distance = int(patternLength);
    for (const QChar unit : text) {
        const std::uint64_t equal = masks(unit.unicode());
        const std::uint64_t xv = equal | negative;
        const std::uint64_t xh = (((equal & positive) + positive) ^ positive) | equal;
        std::uint64_t horizontalPositive = negative | ~(xh | positive);
        std::uint64_t horizontalNegative = positive & xh;
        if (horizontalPositive & lastBit)
            ++distance;
        else if (horizontalNegative & lastBit)
            --distance;
        horizontalPositive = (horizontalPositive << 1) | 1;
        horizontalNegative <<= 1;
        positive = horizontalNegative | ~(xv | horizontalPositive);
        negative = horizontalPositive & xv;
    }
    return distance;
}

// The edit distance with unit costs, over UTF-16 code units.
int editDistance(QStringView a, QStringView b);

} // namespace search
