/*
 * Picks a game's launch arguments by one exact, case-sensitive type comparison.
 */
#include "core/launch/launcharguments.h"

using namespace Qt::StringLiterals;

QStringList launchArgumentsFor(const Game& game) {
    if (game.type() == u"app"_s)
        return {};
    return {u"-diag-job-temp-memory-leak-validation"_s};
}
