/*
 * Tabulates the lower case of single UTF-16 code units by running QString::toLower over the whole
 * range in blocks of 256, then shares the unchanging result.
 */
#include "core/catalogue/lowertables.h"

#include "core/catalogue/textunits.h"

#include <QString>

#include <algorithm>
#include <memory>

namespace search {

namespace {

// Builds the tables from QString::toLower itself. Lowering in Qt maps each character on its own,
// so a block that keeps its length maps unit by unit.
std::unique_ptr<LowerTables> buildLowerTables() {
    auto tables = std::make_unique<LowerTables>();
    auto& units = tables->units;
    constexpr int blockSize = 256;
    for (int start = 0; start < 0x10000; start += blockSize) {
        if (start >= 0xD800 && start < 0xE000) {
            // Half of a surrogate pair has no lower case of its own; the range begins and ends on
            // block borders, so whole blocks are skipped.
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
        // A changed length shifts the units that follow: U+0130 lowers to two units, so its block
        // is redone character by character and it gets kNoSimpleLower.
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

} // namespace

const LowerTables& lowerTables() {
    // A local static is initialised once even when several threads make the first call together.
    static const std::unique_ptr<LowerTables> tables = buildLowerTables();
    return *tables;
}

} // namespace search
