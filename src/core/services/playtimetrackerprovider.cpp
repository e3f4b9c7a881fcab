/*
 * Defines the provider for the shared playtime tracker; its default factory throws, so reading
 * needs an override first.
 */
#include "core/services/playtimetrackerprovider.h"

#include "base/exception.h"

const state::Provider<std::shared_ptr<PlaytimeTracker>> playtimeTrackerProvider{
    QStringLiteral("playtimeTrackerProvider"), [](state::Ref&) -> std::shared_ptr<PlaytimeTracker> {
        throw Exception(QStringLiteral("PlaytimeTracker must be provided via override"));
    }};
