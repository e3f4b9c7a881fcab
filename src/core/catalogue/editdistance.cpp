/*
 * Finds how many unit edits separate two texts. Empty texts are answered first, as the
 * bit-parallel method needs a pattern of at least one unit; then the shorter text becomes that
 * pattern, unless it exceeds PatternMasks::maxLength.
 */
#include "core/catalogue/editdistance.h"

#include <algorithm>
#include <vector>

namespace search {

namespace {

// Edit distance with two rows of the table, for texts too long for the bit-parallel method.
int rowDistance(QStringView a, QStringView b) {
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 0; i < a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i) + 1;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const int above = row[std::size_t(j) + 1];
            const int substitution = diagonal + (a[i] == b[j] ? 0 : 1);
            // Until this write, row[j + 1] holds the value for the previous unit of a, while
            // row[j] already holds this one's; diagonal keeps the value overwritten one step
            // before.
            row[std::size_t(j) + 1] = std::min({above + 1, row[std::size_t(j)] + 1, substitution});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

int editDistance(QStringView a, QStringView b) {
    if (a.isEmpty())
        return int(b.size());
    if (b.isEmpty())
        return int(a.size());
    const QStringView shorter = a.size() <= b.size() ? a : b;
    const QStringView longer = a.size() <= b.size() ? b : a;
    if (shorter.size() > PatternMasks::maxLength)
        return rowDistance(a, b);
    PatternMasks masks;
    masks.assign(shorter);
    return bitParallelDistance(masks, shorter.size(), longer);
}

} // namespace search
