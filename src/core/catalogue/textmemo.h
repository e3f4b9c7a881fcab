#pragma once

#include "core/catalogue/textunits.h"

#include <QStringView>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace search {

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

} // namespace search
