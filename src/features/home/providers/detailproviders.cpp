/*
 * Defines the detail pane's state cells with fixed starting values.
 */
#include "features/home/providers/detailproviders.h"

using namespace Qt::StringLiterals;

// The id is ignored here, so a game's cell starts false whichever game it is.
const IsLaunchingFamily isLaunchingProvider{u"isLaunchingProvider"_s,
                                            [](state::Ref&, const QString&) { return false; }};

const state::StateProvider<std::optional<MediaItem>> selectedMediaItemProvider{
    u"selectedMediaItemProvider"_s, [](state::Ref&) { return std::optional<MediaItem>(); }};
