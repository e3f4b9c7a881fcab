#pragma once

#include "features/settings/providers/moveprogress.h"
#include "features/settings/providers/settingsnotifier.h"
#include "state/notifier.h"
#include "state/provider.h"
#include "state/ref.h"

// The cells of a games folder move.

// How far the running move has come; the empty value when none runs. Anyone may replace it.
extern const state::StateProvider<MoveProgress> moveProgressProvider;
// The holder that moves the games folder; loading while a move runs.
extern const state::NotifierProvider<SettingsNotifier> settingsNotifierProvider;

// Replaces the move's progress through a holder's reference; does nothing once that reference no
// longer reaches a live container.
void setMoveProgress(const state::Ref& ref, MoveProgress progress);
