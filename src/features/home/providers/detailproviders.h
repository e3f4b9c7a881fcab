#pragma once

#include "core/catalogue/mediaitem.h"
#include "state/family.h"
#include "state/provider.h"

#include <QString>

#include <optional>

// The cells of the game detail pane.

// True while a play or open action of the game (by id) is under way, so that a second one is not
// started. False at the start; a cell lives as long as the container once used.
using IsLaunchingFamily = state::Family<state::StateProvider<bool>, QString>;
extern const IsLaunchingFamily isLaunchingProvider;

// The media item shown large in the gallery; empty at the start. The detail pane sets it to the
// first item of a newly selected game, the gallery to the item chosen. It outlives every screen.
extern const state::StateProvider<std::optional<MediaItem>> selectedMediaItemProvider;
