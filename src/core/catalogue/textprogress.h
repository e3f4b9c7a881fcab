#pragma once

#include <QtGlobal>

namespace search {

// What scoring one text left for a longer query that begins with the same units. An occurrence
// of the longer query is an occurrence of the shorter one, so its first occurrence is not before
// the shorter one's and there is none when the shorter one had none; and the greedy match of the
// longer query as a subsequence goes on from where the shorter one's ended.
struct TextProgress {
    static constexpr qint32 unknown = -2;
    static constexpr qint32 none = -1;

    // Where the query first occurs in the text, none, or unknown.
    qint32 found = unknown;
    // The greedy subsequence match of the first `matched` query units: where the next unit is
    // looked for (none: they are not a subsequence), the last match and the run count.
    qint32 from = unknown;
    qint32 previous = -2;
    qint32 consecutive = 0;
    qint32 matched = 0;
};

} // namespace search
