#pragma once

#include <QStringView>

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// The unit-level helpers the search's scorer and index share: comparing and finding UTF-16 units,
// and splitting texts into words. Inline, because they run for every word of every text.
namespace search {

// Marks a UTF-16 code unit whose lower case is not one code unit of its own (a surrogate, or a
// character such as U+0130 that lowers to two units). A single code unit never lowers to a surrogate.
constexpr char16_t kNoSimpleLower = 0xD800;

// Lower case of the units below U+0100 by arithmetic: A-Z and U+00C0-U+00DE except U+00D7.
constexpr char16_t latin1Lower(char16_t unit) {
    const bool upper = char16_t(unit - u'A') < 26 || (char16_t(unit - 0xC0) < 0x1F && unit != 0xD7);
    return upper ? char16_t(unit + 0x20) : unit;
}

inline bool sameUnits(const char16_t* a, const char16_t* b, qsizetype count) {
    if (count < 4) {
        for (qsizetype i = 0; i < count; ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }
    // Four units at a time; the last four are compared as one more chunk, which may overlap.
    std::uint64_t x;
    std::uint64_t y;
    for (qsizetype i = 0; i + 4 < count; i += 4) {
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y)
            return false;
    }
    std::memcpy(&x, a + count - 4, sizeof x);
    std::memcpy(&y, b + count - 4, sizeof y);
    return x == y;
}

// The first position from `from` where `unit` occurs in `text`, or -1. Sixteen units at a time
// where SSE2 is available; cheaper than QStringView::indexOf for the many short searches here.
inline qsizetype findUnit(QStringView text, qsizetype from, char16_t unit) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i wanted = _mm_set1_epi16(short(unit));
    for (; i + 16 <= size; i += 16) {
        const __m128i low =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)), wanted);
        const __m128i high =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8)), wanted);
        const auto mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        if (mask != 0)
            return i + std::countr_zero(mask);
    }
#endif
    for (; i < size; ++i) {
        if (units[i] == unit)
            return i;
    }
    return -1;
}

// The first position from `from` where `first` is followed by `second` in `text`, or -1; sixteen
// positions at a time where SSE2 is available. Two units rule out far more places than one.
inline qsizetype findPair(QStringView text, qsizetype from, char16_t first, char16_t second) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i wantedFirst = _mm_set1_epi16(short(first));
    const __m128i wantedSecond = _mm_set1_epi16(short(second));
    const auto at = [units](qsizetype position) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + position));
    };
    for (; i + 17 <= size; i += 16) {
        const __m128i low =
            _mm_and_si128(_mm_cmpeq_epi16(at(i), wantedFirst), _mm_cmpeq_epi16(at(i + 1), wantedSecond));
        const __m128i high =
            _mm_and_si128(_mm_cmpeq_epi16(at(i + 8), wantedFirst), _mm_cmpeq_epi16(at(i + 9), wantedSecond));
        const auto mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        if (mask != 0)
            return i + std::countr_zero(mask);
    }
#endif
    for (; i + 1 < size; ++i) {
        if (units[i] == first && units[i + 1] == second)
            return i;
    }
    return -1;
}

// The white space at which texts are split into words: what QRegularExpression's \s matches
// without Unicode properties, that is tab, line feed, vertical tab, form feed, carriage return
// and blank. Other Unicode spaces (no-break space and the like) belong to the word.
constexpr bool isWordSeparator(char16_t unit) {
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

// Calls `visit(word)` for each run of non-separators in `text`; stops when `visit` returns false.
template <typename Visit> void forEachWord(QStringView text, Visit&& visit) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && isWordSeparator(units[i]))
            ++i;
        if (i == size)
            return;
        const qsizetype start = i;
        while (i < size && !isWordSeparator(units[i]))
            ++i;
        if (!visit(QStringView(units + start, i - start)))
            return;
    }
}

// Calls `visit(word)` for each non-empty word of `text` split at single blanks.
template <typename Visit> void forEachBlankSeparated(QStringView text, Visit&& visit) {
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i <= size; ++i) {
        if (i == size || text[i] == u' ') {
            if (i > start)
                visit(text.sliced(start, i - start));
            start = i + 1;
        }
    }
}

inline bool containsText(QStringView haystack, QStringView needle) {
    const qsizetype n = needle.size();
    const qsizetype h = haystack.size();
    if (n > h)
        return false;
    const char16_t* hay = haystack.utf16();
    const char16_t* pattern = needle.utf16();
    const char16_t first = pattern[0];
    for (qsizetype i = 0; i + n <= h; ++i) {
        if (hay[i] != first)
            continue;
        qsizetype k = 1;
        while (k < n && hay[i + k] == pattern[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

} // namespace search
