/*
 * Defines the cells of the detail pane, each from a name and a function that makes its value
 * without reading another cell.
 */
#include "features/home/providers/detailproviders.h"

#include "features/home/detail/gameactionbuttonstate.h"
#include "ui/eventloopviewtimer.h"

using namespace Qt::StringLiterals;

// The game id is ignored here: the cell of every game starts as false.
const IsLaunchingFamily isLaunchingProvider{u"isLaunchingProvider"_s,
                                            [](state::Ref&, const QString&) { return false; }};

const state::StateProvider<std::optional<MediaItem>> selectedMediaItemProvider{
    u"selectedMediaItemProvider"_s, [](state::Ref&) { return std::optional<MediaItem>(); }};

// Hands out the factory, not a timer, so its users make their own timers.
const state::Provider<ViewTimer::Factory> viewTimerFactoryProvider{
    u"viewTimerFactoryProvider"_s, [](state::Ref&) { return EventLoopViewTimer::factory(); }};

const state::StateProvider<std::chrono::milliseconds> launchSafetyTimeoutProvider{
    u"launchSafetyTimeoutProvider"_s,
    [](state::Ref&) { return GameActionButtonState::defaultSafetyTimeout; }};
