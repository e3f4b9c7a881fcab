#include "features/home/providers/detailproviders.h"

const IsLaunchingFamily isLaunchingProvider{QStringLiteral("isLaunchingProvider"),
                                            [](state::Ref&, const QString&) { return false; }};

const state::StateProvider<std::optional<MediaItem>> selectedMediaItemProvider{
    QStringLiteral("selectedMediaItemProvider"), [](state::Ref&) { return std::optional<MediaItem>(); }};
