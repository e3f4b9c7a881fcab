/*
 * Picks launch arguments: none for type "app", one switch otherwise.
 */
#include "core/services/launcharguments.h"

QStringList launchArgumentsFor(const Game& game) {
    if (game.type() == QStringLiteral("app"))
        return {};
    return {QStringLiteral("-diag-job-temp-memory-leak-validation")};
}
