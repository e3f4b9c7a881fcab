/*
 * Turns a pattern into bit masks, so that one lookup gives all positions of a code unit. QueryWord
 * calls assign once per word, and only for words that fit into 64 bits.
 */
#pragma once

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace search {

// The positions of each code unit in a pattern of at most 64 units, one bit per position.
class PatternMasks {
public:
    static constexpr qsizetype maxLength = 64;

    void assign(QStringView pattern) {
        m_ascii.fill(0);
        m_other.clear();
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const char16_t unit = pattern[i].unicode();
            // Position i is bit i: "abca" gives 'a' binary 1001, or 9. The caller keeps the
            // pattern within maxLength, since a shift by 64 is undefined.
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
        // Zero means the unit occurs nowhere in the pattern.
        return 0;
    }

private:
    std::array<std::uint64_t, 128> m_ascii{};
    // Units from 128 up, one entry per distinct unit, so at most 64 to search.
    std::vector<std::pair<char16_t, std::uint64_t>> m_other;
};

} // namespace search
