#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

namespace state {

// Decides whether a recomputed value is the same as the previous one, so that watchers are not
// told. Plain values compare by value; everything else (lists, records) counts as new each time,
// since records compare by identity of meaning rather than content.
template <typename T> struct ValueEquality {
    static bool same(const T& a, const T& b) {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, QString> ||
                      std::is_same_v<T, QStringList>)
            return a == b;
        else
            return false;
    }
};

template <typename T> struct ValueEquality<std::optional<T>> {
    static bool same(const std::optional<T>& a, const std::optional<T>& b) {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || ValueEquality<T>::same(*a, *b);
    }
};

} // namespace state
