#pragma once

#include <array>

namespace search {

struct LowerTables {
    // The lower case of every BMP code unit, or kNoSimpleLower.
    std::array<char16_t, 0x10000> units{};
    // Whether latin1Lower agrees with QString::toLower for every unit below U+0100.
    bool latin1Arithmetic = false;
};

// The tables, built once on first use from QString::toLower itself.
const LowerTables& lowerTables();

} // namespace search
