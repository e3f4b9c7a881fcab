#include "core/launch/playtimetrackerprovider.h"

#include "base/exception.h"

using namespace Qt::StringLiterals;

const state::Provider<std::shared_ptr<PlaytimeTracker>> playtimeTrackerProvider{
    u"playtimeTrackerProvider"_s, [](state::Ref&) -> std::shared_ptr<PlaytimeTracker> {
        throw Exception(u"PlaytimeTracker must be provided via override"_s);
    }};
