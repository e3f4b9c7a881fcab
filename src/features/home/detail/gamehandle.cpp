/*
 * Packs an optional game into a QVariant and back; no game becomes an invalid QVariant, which
 * unwrap() rejects.
 */
#include "features/home/detail/gamehandle.h"

QVariant GameHandle::wrap(const std::optional<Game>& game) {
    return game ? QVariant::fromValue(GameHandle(*game)) : QVariant();
}

std::optional<Game> GameHandle::unwrap(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<GameHandle>())
        return std::nullopt;
    return value.value<GameHandle>().game();
}
