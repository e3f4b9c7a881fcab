/*
 * Spells out the idle value, which equals a default-constructed MoveProgress.
 */
#include "features/settings/providers/moveprogress.h"

MoveProgress MoveProgress::empty() {
    return MoveProgress{QString(), 0, 0, QString(), 0.0};
}
