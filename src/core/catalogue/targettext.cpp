/*
 * Lowers a text into a buffer that is reused from call to call and marks, one bit per position,
 * its word separators and the places of one chosen unit. With SSE2, blocks of 16 units are lowered
 * and marked together; elsewhere a table lowers them one by one and a second pass marks them. A
 * unit without a one-unit lower case makes the whole text start over with Qt's result. Marking
 * only adds bits, so the masks must be cleared first. The returned view points into the object and
 * lasts until its next use.
 */
#include "core/catalogue/targettext.h"

#include "core/catalogue/lowertables.h"
#include "core/catalogue/textunits.h"

#include <array>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace search {

QStringView TargetText::prepare(QStringView text, char16_t unit) {
    const qsizetype size = text.size();
    // The buffer only grows and may be longer than the text, so the length is taken from the view.
    if (m_units.size() < std::size_t(size))
        m_units.resize(std::size_t(size));
    resetMasks(size);
    // The unit is compared with lowered text, so an upper-case one would not be found.
    if (lowerAndMark(text, unit)) {
        m_text = QStringView(m_units.data(), size);
    } else {
        // Some unit lowers to more than one unit: Qt lowers the whole text.
        m_fallback = text.toString().toLower();
        m_text = m_fallback;
        // Qt's result can differ in length, and the abandoned attempt may have left marks.
        resetMasks(m_text.size());
        markFrom(0, unit);
    }
    // One more position than the text: the end counts as a separator.
    m_separators.back() |= ~std::uint64_t(0) << (m_text.size() % 64);
    return m_text;
}

void TargetText::resetMasks(qsizetype size) {
    // One block more than the full ones, so the position after the text has a bit too: 63 units
    // take one block, 64 take two.
    const std::size_t blocks = std::size_t(size) / 64 + 1;
    m_separators.assign(blocks, 0);
    m_occurrences.assign(blocks, 0);
}

// Lowers `text` into m_units and marks it. False when a unit has no lower case of one unit.
bool TargetText::lowerAndMark(QStringView text, char16_t unit) {
    const LowerTables& tables = lowerTables();
    const char16_t* in = text.utf16();
    char16_t* out = m_units.data();
    const qsizetype size = text.size();
    qsizetype i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    const __m128i upperA = _mm_set1_epi16(u'A');
    const __m128i letterSpan = _mm_set1_epi16(25);
    const __m128i upperAGrave = _mm_set1_epi16(0xC0);
    const __m128i accentedSpan = _mm_set1_epi16(0x1E);
    const __m128i times = _mm_set1_epi16(0xD7);
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i blank = _mm_set1_epi16(0x20);
    const __m128i tab = _mm_set1_epi16(0x09);
    const __m128i controlSpan = _mm_set1_epi16(0x04);
    const __m128i wanted = _mm_set1_epi16(short(unit));
    // v - low <= span, unsigned, for each lane.
    const auto within = [&zero](__m128i v, __m128i low, __m128i span) {
        return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, low), span), zero);
    };
    // latin1Lower for lanes below U+0100.
    const auto lowerLatin1 = [&](__m128i v) {
        const __m128i letter = within(v, upperA, letterSpan);
        // The multiplication sign U+00D7 lies among the accented capitals but has no lower case.
        const __m128i accented =
            _mm_andnot_si128(_mm_cmpeq_epi16(v, times), within(v, upperAGrave, accentedSpan));
        return _mm_add_epi16(v, _mm_and_si128(_mm_or_si128(letter, accented), caseBit));
    };
    // These lanes and isWordSeparator() must agree, or a text would split differently depending on
    // the path it takes.
    const auto separatorLanes = [&](__m128i v) {
        return _mm_or_si128(within(v, tab, controlSpan), _mm_cmpeq_epi16(v, blank));
    };
    // Packing narrows each 16-bit lane to a byte, so the mask has one bit per unit, the first unit
    // lowest.
    const auto bitsOf = [](__m128i low, __m128i high) {
        return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high))));
    };
    // Lowers and marks the 16 units at `source` into `target`; `count` of them belong to the text.
    const auto block = [&](const char16_t* source, char16_t* target, qsizetype position, qsizetype count) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
        // True when the high byte of all 16 units is zero.
        const bool latin1 =
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi16(_mm_or_si128(low, high), 8), zero)) == 0xFFFF;
        if (latin1 && tables.latin1Arithmetic) {
            low = lowerLatin1(low);
            high = lowerLatin1(high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 8), high);
        } else {
            for (int k = 0; k < 16; ++k) {
                const char16_t lowered = tables.units[source[k]];
                // Part of the block may already be written; prepare() then discards the attempt.
                if (lowered == kNoSimpleLower)
                    return false;
                target[k] = lowered;
            }
            low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
            high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + 8));
        }
        // Keeps padding from being marked, even if the wanted unit is 0: a count of 3 gives binary
        // 111.
        const std::uint64_t used = (std::uint64_t(1) << count) - 1;
        const std::size_t word = std::size_t(position / 64);
        // Positions are multiples of 16, so a block's bits never straddle two mask words: position
        // 80 goes to word 1, shifted by 16.
        m_separators[word] |= (bitsOf(separatorLanes(low), separatorLanes(high)) & used) << (position % 64);
        m_occurrences[word] |= (bitsOf(_mm_cmpeq_epi16(low, wanted), _mm_cmpeq_epi16(high, wanted)) & used)
                               << (position % 64);
        return true;
    };
    for (; i + 16 <= size; i += 16) {
        if (!block(in + i, out + i, i, 16))
            return false;
    }
    // Of 35 units, two blocks cover 32 and three remain. Loading 16 from there would read past the
    // text.
    if (i < size) {
        // The last units go through the same code, padded with zeros (neither separators nor
        // letters) up to a whole block.
        std::array<char16_t, 16> source{};
        std::array<char16_t, 16> target{};
        std::copy(in + i, in + size, source.begin());
        if (!block(source.data(), target.data(), i, size - i))
            return false;
        std::copy(target.begin(), target.begin() + (size - i), out + i);
    }
    m_text = QStringView(out, size);
    return true;
#else
    for (; i < size; ++i) {
        const char16_t lowered = tables.units[in[i]];
        if (lowered == kNoSimpleLower)
            return false;
        out[i] = lowered;
    }
    // markFrom() reads m_text, so it has to be set before the call.
    m_text = QStringView(out, size);
    markFrom(0, unit);
    return true;
#endif
}

// Marks the units of m_text from `from` on, one at a time.
void TargetText::markFrom(qsizetype from, char16_t unit) {
    const char16_t* units = m_text.utf16();
    for (qsizetype i = from; i < m_text.size(); ++i) {
        // Position 70 is bit 6 of element 1.
        const std::uint64_t bit = std::uint64_t(1) << (i % 64);
        if (isWordSeparator(units[i]))
            m_separators[std::size_t(i / 64)] |= bit;
        if (units[i] == unit)
            m_occurrences[std::size_t(i / 64)] |= bit;
    }
}

QString TargetText::lowered(QStringView text) {
    TargetText prepared;
    // Copied into a string because the view points into `prepared`, which ends here. Scorer lowers
    // its query this way, so query and targets follow the same rules.
    return prepared.prepare(text, u' ').toString();
}

} // namespace search
