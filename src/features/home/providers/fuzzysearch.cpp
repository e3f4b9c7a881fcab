#include "features/home/providers/fuzzysearch.h"

#include <QFuture>
#include <QHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QChar>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// Marks a UTF-16 code unit whose lower case is not one code unit of its own (a surrogate, or a
// character such as U+0130 that lowers to two units). A single code unit never lowers to a surrogate.
constexpr char16_t kNoSimpleLower = 0xD800;

// Lower case of the units below U+0100 by arithmetic: A-Z and U+00C0-U+00DE except U+00D7.
constexpr char16_t latin1Lower(char16_t unit) {
    const bool upper = char16_t(unit - u'A') < 26 || (char16_t(unit - 0xC0) < 0x1F && unit != 0xD7);
    return upper ? char16_t(unit + 0x20) : unit;
}

bool sameUnits(const char16_t* a, const char16_t* b, qsizetype count) {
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
qsizetype findUnit(QStringView text, qsizetype from, char16_t unit) {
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
qsizetype findPair(QStringView text, qsizetype from, char16_t first, char16_t second) {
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

struct LowerTables {
    // The lower case of every BMP code unit, or kNoSimpleLower.
    std::array<char16_t, 0x10000> units{};
    // Whether latin1Lower agrees with QString::toLower for every unit below U+0100.
    bool latin1Arithmetic = false;
};

// Builds the tables from QString::toLower itself. Lowering in Qt maps each character on its own,
// so a block that keeps its length maps unit by unit.
std::unique_ptr<LowerTables> buildLowerTables() {
    auto tables = std::make_unique<LowerTables>();
    auto& units = tables->units;
    constexpr int blockSize = 256;
    for (int start = 0; start < 0x10000; start += blockSize) {
        if (start >= 0xD800 && start < 0xE000) {
            std::fill_n(units.begin() + start, blockSize, kNoSimpleLower);
            continue;
        }
        QString block(blockSize, Qt::Uninitialized);
        for (int i = 0; i < blockSize; ++i)
            block[i] = QChar(char16_t(start + i));
        const QString lowered = block.toLower();
        if (lowered.size() == blockSize) {
            for (int i = 0; i < blockSize; ++i)
                units[start + i] = lowered[i].unicode();
            continue;
        }
        for (int i = 0; i < blockSize; ++i) {
            const QString one = QString(QChar(char16_t(start + i))).toLower();
            units[start + i] = one.size() == 1 ? one[0].unicode() : kNoSimpleLower;
        }
    }
    tables->latin1Arithmetic = true;
    for (char16_t unit = 0; unit < 0x100; ++unit)
        tables->latin1Arithmetic = tables->latin1Arithmetic && units[unit] == latin1Lower(unit);
    return tables;
}

const LowerTables& lowerTables() {
    static const std::unique_ptr<LowerTables> tables = buildLowerTables();
    return *tables;
}

// Values of texts that recur within one ranking (words of synopses, engines, tags), keyed by the
// text's units. Open addressing; the texts are kept in one block.
class TextMemo {
public:
    // The length, the first four and the last four units (which may overlap; zero-padded below
    // four units). For texts of up to eight units the key is the whole text.
    struct Key {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::size_t length = 0;

        explicit Key(QStringView text)
            : length(std::size_t(text.size())) {
            const char16_t* units = text.utf16();
            if (length >= 4) {
                std::memcpy(&first, units, sizeof first);
                std::memcpy(&last, units + length - 4, sizeof last);
            } else {
                for (std::size_t i = 0; i < length; ++i)
                    first |= std::uint64_t(units[i]) << (16 * i);
            }
        }

        std::size_t hash() const {
            std::uint64_t h =
                (first ^ std::rotl(last, 23) ^ (std::uint64_t(length) << 58)) * 0xFF51AFD7ED558CCDULL;
            return std::size_t(h ^ (h >> 32));
        }

        bool operator==(const Key&) const = default;
    };

    // The value stored for `text` (not empty, with key `key`), or nullptr.
    const double* find(QStringView text, const Key& key) const {
        if (m_slots.empty())
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t index = key.hash() & mask;; index = (index + 1) & mask) {
            const Slot& slot = m_slots[index];
            if (slot.key.length == 0)
                return nullptr;
            if (slot.key == key &&
                (key.length <= 8 || sameUnits(m_text.data() + slot.offset, text.utf16(), text.size())))
                return &slot.value;
        }
    }

    void insert(QStringView text, const Key& key, double value) {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        Slot slot{key, m_text.size(), value};
        if (key.length > 8)
            m_text.insert(m_text.end(), text.utf16(), text.utf16() + text.size());
        place(slot);
        ++m_count;
    }

private:
    struct Slot {
        Key key{QStringView()}; // length 0: the slot is free
        std::size_t offset = 0;
        double value = 0.0;
    };

    void place(const Slot& slot) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t index = slot.key.hash() & mask;
        while (m_slots[index].key.length != 0)
            index = (index + 1) & mask;
        m_slots[index] = slot;
    }

    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(256, old.size() * 2), Slot{});
        for (const Slot& slot : old) {
            if (slot.key.length != 0)
                place(slot);
        }
    }

    std::vector<Slot> m_slots;
    std::vector<char16_t> m_text;
    std::size_t m_count = 0;
};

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

// A target text prepared for scoring: its lower case in a reused buffer, with bit masks of its word
// separators and of the positions of one unit (the query's first). Where SSE2 is available one pass
// lowers and marks 16 units at a time; words and candidate positions then cost a few bit
// operations each instead of a branch per unit.
class TargetText {
public:
    // Prepares `text` and returns its lower case, valid until the next call.
    QStringView prepare(QStringView text, char16_t unit) {
        const qsizetype size = text.size();
        if (m_units.size() < std::size_t(size))
            m_units.resize(std::size_t(size));
        resetMasks(size);
        if (lowerAndMark(text, unit)) {
            m_text = QStringView(m_units.data(), size);
        } else {
            // Some unit lowers to more than one unit: Qt lowers the whole text.
            m_fallback = text.toString().toLower();
            m_text = m_fallback;
            resetMasks(m_text.size());
            markFrom(0, unit);
        }
        // One more position than the text: the end counts as a separator.
        m_separators.back() |= ~std::uint64_t(0) << (m_text.size() % 64);
        return m_text;
    }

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
    void resetMasks(qsizetype size) {
        const std::size_t blocks = std::size_t(size) / 64 + 1;
        m_separators.assign(blocks, 0);
        m_occurrences.assign(blocks, 0);
    }

    // Lowers `text` into m_units and marks it. False when a unit has no lower case of one unit.
    bool lowerAndMark(QStringView text, char16_t unit) {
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
            const __m128i accented =
                _mm_andnot_si128(_mm_cmpeq_epi16(v, times), within(v, upperAGrave, accentedSpan));
            return _mm_add_epi16(v, _mm_and_si128(_mm_or_si128(letter, accented), caseBit));
        };
        const auto separatorLanes = [&](__m128i v) {
            return _mm_or_si128(within(v, tab, controlSpan), _mm_cmpeq_epi16(v, blank));
        };
        const auto bitsOf = [](__m128i low, __m128i high) {
            return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high))));
        };
        // Lowers and marks the 16 units at `source` into `target`; `count` of them belong to the text.
        const auto block = [&](const char16_t* source, char16_t* target, qsizetype position,
                               qsizetype count) {
            __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
            __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
            const bool latin1 = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi16(_mm_or_si128(low, high), 8),
                                                                  zero)) == 0xFFFF;
            if (latin1 && tables.latin1Arithmetic) {
                low = lowerLatin1(low);
                high = lowerLatin1(high);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(target), low);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 8), high);
            } else {
                for (int k = 0; k < 16; ++k) {
                    const char16_t lowered = tables.units[source[k]];
                    if (lowered == kNoSimpleLower)
                        return false;
                    target[k] = lowered;
                }
                low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
                high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + 8));
            }
            const std::uint64_t used = (std::uint64_t(1) << count) - 1;
            const std::size_t word = std::size_t(position / 64);
            m_separators[word] |= (bitsOf(separatorLanes(low), separatorLanes(high)) & used)
                                  << (position % 64);
            m_occurrences[word] |=
                (bitsOf(_mm_cmpeq_epi16(low, wanted), _mm_cmpeq_epi16(high, wanted)) & used)
                << (position % 64);
            return true;
        };
        for (; i + 16 <= size; i += 16) {
            if (!block(in + i, out + i, i, 16))
                return false;
        }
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
        m_text = QStringView(out, size);
        markFrom(0, unit);
        return true;
#endif
    }

    // Marks the units of m_text from `from` on, one at a time.
    void markFrom(qsizetype from, char16_t unit) {
        const char16_t* units = m_text.utf16();
        for (qsizetype i = from; i < m_text.size(); ++i) {
            const std::uint64_t bit = std::uint64_t(1) << (i % 64);
            if (isWordSeparator(units[i]))
                m_separators[std::size_t(i / 64)] |= bit;
            if (units[i] == unit)
                m_occurrences[std::size_t(i / 64)] |= bit;
        }
    }

    QStringView m_text;
    std::vector<char16_t> m_units;
    QString m_fallback;
    std::vector<std::uint64_t> m_separators;
    std::vector<std::uint64_t> m_occurrences;
};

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

bool containsText(QStringView haystack, QStringView needle) {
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

// Whether a title in lower case holds the query: as a part of it, or each word of the query as the
// beginning of one of its words (which only a query of several words can add to the first).
bool titleHolds(QStringView title, QStringView query) {
    if (containsText(title, query))
        return true;
    if (std::none_of(query.cbegin(), query.cend(),
                     [](QChar unit) { return isWordSeparator(unit.unicode()); }))
        return false;
    bool every = true;
    forEachWord(query, [&](QStringView word) {
        bool begins = false;
        forEachWord(title, [&](QStringView titleWord) {
            begins = titleWord.startsWith(word);
            return !begins;
        });
        every = begins;
        return every;
    });
    return every;
}

// Orders matches best first, those whose title holds the query ahead of every other whatever the
// scores: a player who types a name finds that game on top, not one that only mentions it.
// `titleOf(position)` gives the lower-case title of the game at that position.
template <typename TitleOf>
void orderMatches(std::vector<std::pair<double, qsizetype>>& matches, QStringView query, TitleOf&& titleOf) {
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::stable_partition(matches.begin(), matches.end(),
                          [&](const auto& match) { return titleHolds(titleOf(match.second), query); });
}

// The similarity that an edit distance gives for texts whose longer length is `longer`.
double similarityFor(qsizetype distance, qsizetype longer) {
    const double similarity = 1.0 - double(distance) / double(longer);
    return similarity > 0.5 ? similarity : 0.0;
}

// The positions of each code unit in a pattern of at most 64 units, one bit per position.
class PatternMasks {
public:
    static constexpr qsizetype maxLength = 64;

    void assign(QStringView pattern) {
        m_ascii.fill(0);
        m_other.clear();
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const char16_t unit = pattern[i].unicode();
            const std::uint64_t bit = std::uint64_t(1) << i;
            if (unit < m_ascii.size()) {
                m_ascii[unit] |= bit;
                continue;
            }
            auto it = std::find_if(m_other.begin(), m_other.end(),
                                   [unit](const auto& entry) { return entry.first == unit; });
            if (it == m_other.end())
                m_other.emplace_back(unit, bit);
            else
                it->second |= bit;
        }
    }

    std::uint64_t operator()(char16_t unit) const {
        if (unit < m_ascii.size())
            return m_ascii[unit];
        for (const auto& entry : m_other) {
            if (entry.first == unit)
                return entry.second;
        }
        return 0;
    }

private:
    std::array<std::uint64_t, 128> m_ascii{};
    std::vector<std::pair<char16_t, std::uint64_t>> m_other;
};

// Edit distance between a pattern of 1 to 64 units (given by its masks) and `text`, by the
// bit-parallel method of Myers in Hyyrö's form for whole-text distance.
int bitParallelDistance(const PatternMasks& masks, qsizetype patternLength, QStringView text) {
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
            row[std::size_t(j) + 1] = std::min({above + 1, row[std::size_t(j)] + 1, substitution});
            diagonal = above;
        }
    }
    return row.back();
}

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

// Scores texts against one query. The query is lower-cased and split once; each target is
// lower-cased into a reused buffer. Within one Scorer the best pair value of each target word
// and the score of each recurring field are computed once.
class Scorer {
public:
    explicit Scorer(QStringView query)
        : m_query(FuzzySearch::toLower(query)) {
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

} // namespace

class FuzzySearch::Index {
public:
    explicit Index(const QList<Game>& games)
        : m_games(games) {
        // First every text in lower case, one after the other in one block: a ranking then reads
        // the catalogue front to back instead of jumping between records. Engines and tag words
        // recur from game to game and are kept once each.
        QHash<QString, std::uint32_t> recurring;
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
            entry.engine = game.engine() ? std::int64_t(recurringText(*game.engine())) : -1;
            entry.tagsBegin = m_tagTexts.size();
            for (const QString& tag : game.tags())
                forEachBlankSeparated(
                    tag, [&](QStringView word) { m_tagTexts.push_back(recurringText(word.toString())); });
            entry.tagsEnd = m_tagTexts.size();
            m_keyEntries.emplace(game.instanceKey(), qsizetype(m_entries.size()));
            m_keys.push_back(game.instanceKey());
            m_entries.push_back(entry);
        }
        indexWords();
    }

    // Where a list of games stands in the index: an entry number for each game, or -1 for a
    // record the index does not hold. A game that follows the previous one in the index is found
    // without a look-up, so the catalogue and any list drawn from it in its order (the catalogue
    // without its hidden entries) cost a look-up per gap at most.
    std::vector<qsizetype> entriesOf(const QList<Game>& games) const {
        std::vector<qsizetype> entries;
        entries.reserve(std::size_t(games.size()));
        std::size_t next = 0;
        for (const Game& game : games) {
            const void* key = game.instanceKey();
            if (next < m_keys.size() && m_keys[next] == key) {
                entries.push_back(qsizetype(next++));
                continue;
            }
            const auto found = m_keyEntries.find(key);
            if (found == m_keyEntries.end()) {
                entries.push_back(-1);
            } else {
                entries.push_back(found->second);
                next = std::size_t(found->second) + 1;
            }
        }
        return entries;
    }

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
    QueryValues valuesFor(const Scorer& scorer, std::vector<TextProgress>& progress) const {
        QueryValues values;
        values.bestWords.assign(textCount(), 0.0);
        for (std::size_t word = 0; word < m_wordStarts.size(); ++word) {
            const double value = scorer.wordValueOf(this->word(word));
            // A text with a word that contains the whole query contains the query: it scores as
            // a substring (or an equal text), and its best word value is never asked for.
            if (value <= 0.0 || containsText(this->word(word), scorer.query()))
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

    // The score of entry `entry`, as Scorer::gameScore gives it for the record.
    // The title of an entry in lower case, as the scorer lowers it.
    QStringView loweredTitle(qsizetype entry) const { return text(m_entries[std::size_t(entry)].title); }

    double gameScore(const Scorer& scorer, const QueryValues& values, std::vector<TextProgress>& progress,
                     qsizetype entry) const {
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
        return Scorer::combine(scoreOf(e.title), scoreOf(e.synopsis), engineScore, tagsScore, scoreOf(e.id));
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
    std::uint32_t addText(QStringView text) {
        const QStringView lowered = m_lowering.prepare(text, u' ');
        m_units.insert(m_units.end(), lowered.utf16(), lowered.utf16() + lowered.size());
        m_textStarts.push_back(m_units.size());
        return std::uint32_t(m_textStarts.size() - 2);
    }

    // Splits every text into words as the scorer does and lists, for each distinct word, the
    // texts that hold it (each text once).
    void indexWords() {
        std::unordered_map<std::u16string_view, std::uint32_t> numbers;
        std::vector<std::uint32_t> textWords;
        std::vector<std::size_t> textWordStarts{0};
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
        m_postingStarts.assign(m_wordStarts.size() + 1, 0);
        for (const std::uint32_t word : textWords)
            ++m_postingStarts[word + 1];
        for (std::size_t word = 0; word < m_wordStarts.size(); ++word)
            m_postingStarts[word + 1] += m_postingStarts[word];
        m_postings.resize(textWords.size());
        std::vector<std::size_t> filled(m_postingStarts.begin(), m_postingStarts.end() - 1);
        for (std::size_t text = 0; text < textCount(); ++text) {
            for (std::size_t i = textWordStarts[text]; i < textWordStarts[text + 1]; ++i)
                m_postings[filled[textWords[i]]++] = std::uint32_t(text);
        }
    }

    static quint64 nextSerial() {
        static std::atomic<quint64> next{1};
        return next++;
    }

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
    TargetText m_lowering;
};

class FuzzySearch::Continuation {
public:
    // The progress of each text of `index` for `scorer`'s query: kept when the query begins with
    // the previous query of the same index, else started afresh.
    std::vector<TextProgress>& progressFor(const Index& index, const Scorer& scorer) {
        const bool extends =
            m_serial == index.serial() && !m_query.isEmpty() && scorer.query().startsWith(m_query);
        if (!extends) {
            m_serial = index.serial();
            m_progress.assign(index.textCount(), TextProgress{});
        }
        m_query = scorer.query();
        return m_progress;
    }

    // Nothing carries over to the next query.
    void forget() {
        m_serial = 0;
        m_query.clear();
        m_progress.clear();
    }

private:
    quint64 m_serial = 0;
    QString m_query;
    std::vector<TextProgress> m_progress;
};

namespace {

// The query of a search text: lower case without surrounding white space.
QString queryOf(const QString& searchText) {
    return searchText.toLower().trimmed();
}

// Scores games [begin, end) with a scorer of its own; keeps those above 0, in list order.
void scoreRange(const QList<Game>& games, const QString& query, qsizetype begin, qsizetype end,
                std::vector<std::pair<double, qsizetype>>& matches) {
    Scorer scorer(query);
    static const QString noEngine;
    for (qsizetype i = begin; i < end; ++i) {
        const Game& game = games[i];
        const auto tagWords = [&game](auto&& visit) {
            for (const QString& tag : game.tags())
                forEachBlankSeparated(tag, visit);
        };
        const double score = scorer.gameScore(
            game.title(), tagWords, game.engine() ? *game.engine() : noEngine, game.synopsis(), game.id());
        if (score > 0.0)
            matches.emplace_back(score, i);
    }
}

// The indexes of the games that score above 0 for `query`, with their scores, best first. A
// large list is scored in slices on the processor's cores; each game's score depends on that game
// alone, so the slices joined in order give exactly what one pass gives.
std::vector<std::pair<double, qsizetype>> scoreGames(const QList<Game>& games, const QString& query) {
    constexpr qsizetype gamesPerSlice = 1500;
    const qsizetype slices =
        std::clamp<qsizetype>(games.size() / gamesPerSlice, 1, std::max(1, QThread::idealThreadCount()));
    std::vector<std::vector<std::pair<double, qsizetype>>> found(static_cast<std::size_t>(slices));
    const auto sliceBounds = [&](qsizetype slice) {
        return std::pair{games.size() * slice / slices, games.size() * (slice + 1) / slices};
    };
    QList<QFuture<void>> running;
    for (qsizetype slice = 1; slice < slices; ++slice) {
        const auto [begin, end] = sliceBounds(slice);
        auto& into = found[static_cast<std::size_t>(slice)];
        running.append(QtConcurrent::run(
            [&games, &query, begin, end, &into] { scoreRange(games, query, begin, end, into); }));
    }
    // The calling thread scores the first slice meanwhile.
    const auto [firstBegin, firstEnd] = sliceBounds(0);
    scoreRange(games, query, firstBegin, firstEnd, found.front());
    for (QFuture<void>& future : running)
        future.waitForFinished();

    std::vector<std::pair<double, qsizetype>> matches = std::move(found.front());
    for (std::size_t slice = 1; slice < found.size(); ++slice)
        matches.insert(matches.end(), found[slice].begin(), found[slice].end());
    QString lowered;
    orderMatches(matches, query, [&](qsizetype position) -> QStringView {
        lowered = FuzzySearch::toLower(games[position].title());
        return lowered;
    });
    return matches;
}

// scoreGames() through an index, on this thread: the whole list takes a few milliseconds, less
// than handing slices to other threads costs on a busy machine. Games that the index does not
// hold are scored as without it. `continuation` (optional) carries progress between queries.
std::vector<std::pair<double, qsizetype>> scoreGamesIndexed(const QList<Game>& games, const QString& query,
                                                            const FuzzySearch::Index& index,
                                                            FuzzySearch::Continuation* continuation) {
    Scorer scorer(query);
    FuzzySearch::Continuation local;
    std::vector<TextProgress>& progress = (continuation ? *continuation : local).progressFor(index, scorer);
    const std::vector<qsizetype> entries = index.entriesOf(games);
    const FuzzySearch::Index::QueryValues values = index.valuesFor(scorer, progress);
    static const QString noEngine;
    std::vector<std::pair<double, qsizetype>> matches;
    for (qsizetype i = 0; i < games.size(); ++i) {
        const qsizetype entry = entries[std::size_t(i)];
        double score = 0.0;
        if (entry >= 0) {
            score = index.gameScore(scorer, values, progress, entry);
        } else {
            const Game& game = games[i];
            const auto tagWords = [&game](auto&& visit) {
                for (const QString& tag : game.tags())
                    forEachBlankSeparated(tag, visit);
            };
            score = scorer.gameScore(game.title(), tagWords, game.engine() ? *game.engine() : noEngine,
                                     game.synopsis(), game.id());
        }
        if (score > 0.0)
            matches.emplace_back(score, i);
    }
    QString lowered;
    orderMatches(matches, query, [&](qsizetype position) -> QStringView {
        const qsizetype entry = entries[std::size_t(position)];
        if (entry >= 0)
            return index.loweredTitle(entry);
        lowered = FuzzySearch::toLower(games[position].title());
        return lowered;
    });
    return matches;
}

} // namespace

std::shared_ptr<const FuzzySearch::Index> FuzzySearch::index(const QList<Game>& games) {
    return std::make_shared<const Index>(games);
}

bool FuzzySearch::holds(const Index& index, const Game& game) {
    return index.entriesOf({game}).front() >= 0;
}

std::shared_ptr<FuzzySearch::Continuation> FuzzySearch::continuation() {
    return std::make_shared<Continuation>();
}

QList<Game> FuzzySearch::rank(const QList<Game>& games, const QString& searchText, const Index* index,
                              Continuation* continuation) {
    const QString query = queryOf(searchText);
    if (query.isEmpty()) {
        if (continuation)
            continuation->forget();
        return games;
    }
    const auto matches =
        index ? scoreGamesIndexed(games, query, *index, continuation) : scoreGames(games, query);
    QList<Game> ranked;
    ranked.reserve(qsizetype(matches.size()));
    for (const auto& match : matches)
        ranked.append(games[match.second]);
    return ranked;
}

QList<FuzzySearch::Result> FuzzySearch::search(const QList<Game>& games, const QString& searchText,
                                               const Index* index) {
    const QString query = queryOf(searchText);
    if (query.isEmpty())
        return {};
    const auto matches = index ? scoreGamesIndexed(games, query, *index, nullptr) : scoreGames(games, query);
    QList<Result> results;
    results.reserve(qsizetype(matches.size()));
    for (const auto& [score, position] : matches)
        results.append(Result{games[position], score});
    return results;
}

double FuzzySearch::bestFuzzyScore(QStringView query, QStringView title, QStringView tags, QStringView engine,
                                   QStringView synopsis, QStringView id) {
    Scorer scorer(query);
    const auto tagWords = [tags](auto&& visit) { forEachBlankSeparated(tags, visit); };
    return scorer.gameScore(title, tagWords, engine, synopsis, id);
}

double FuzzySearch::fuzzyScore(QStringView query, QStringView target) {
    if (query.isEmpty() || target.isEmpty())
        return 0.0;
    Scorer scorer(query);
    return scorer.score(target);
}

double FuzzySearch::levenshteinSimilarity(QStringView a, QStringView b) {
    if (a == b)
        return 1.0;
    return similarityFor(editDistance(a, b), std::max(a.size(), b.size()));
}

int FuzzySearch::levenshteinDistance(QStringView a, QStringView b) {
    return editDistance(a, b);
}

QString FuzzySearch::toLower(QStringView text) {
    TargetText prepared;
    return prepared.prepare(text, u' ').toString();
}
