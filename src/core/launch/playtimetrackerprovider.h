#pragma once

#include "state/provider.h"

#include <memory>

class PlaytimeTracker;

// The one playtime tracker of the run. It has no value of its own: start-up overrides it with
// the tracker it created and loaded; reading it without an override fails.
extern const state::Provider<std::shared_ptr<PlaytimeTracker>> playtimeTrackerProvider;
