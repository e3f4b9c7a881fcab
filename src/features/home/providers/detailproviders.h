#pragma once

#include "core/catalogue/mediaitem.h"
#include "state/family.h"
#include "state/provider.h"
#include "ui/viewtimer.h"

#include <QString>

#include <chrono>
#include <optional>

// The cells of the game detail pane.

// True while a play or open action of the game (by id) is under way, so that a second one is not
// started. False at the start; a cell lives as long as the container once used.
using IsLaunchingFamily = state::Family<state::StateProvider<bool>, QString>;
extern const IsLaunchingFamily isLaunchingProvider;

// The media item shown large in the gallery; empty at the start. The detail pane sets it to the
// first item of a newly selected game, the gallery to the item chosen. It outlives every screen.
extern const state::StateProvider<std::optional<MediaItem>> selectedMediaItemProvider;

// How the gallery and the full-screen viewer make their timers: on the event loop (tests move a
// clock of their own by hand).
extern const state::Provider<ViewTimer::Factory> viewTimerFactoryProvider;

// How long a play action may keep the game's button disabled when its launch does not end:
// GameActionButtonState::defaultSafetyTimeout.
extern const state::StateProvider<std::chrono::milliseconds> launchSafetyTimeoutProvider;
