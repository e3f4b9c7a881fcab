#pragma once

#include "core/catalogue/fuzzysearch.h"
#include "core/catalogue/game.h"
#include "state/asyncvalue.h"
#include "state/futureprovider.h"
#include "state/provider.h"

#include <QList>
#include <QString>

#include <memory>

// The cells of the search field and the list it ranks.

// The text of the search field.
extern const state::StateProvider<QString> searchQueryProvider;
// The search index of the catalogue, made on a worker thread each time a catalogue arrives; null
// while the catalogue is loading. An index of an earlier catalogue that is still being made when
// a newer one arrives is dropped.
extern const state::FutureProvider<std::shared_ptr<const FuzzySearch::Index>> searchIndexProvider;
// The catalogue (its current or previous value) without the secret entries unless secret mode is
// on; empty without a catalogue. Kept between keystrokes.
extern const state::Provider<QList<Game>> visibleGamesProvider;
// What the rankings of the search field carry from one keystroke to the next; used on the event
// loop only.
extern const state::Provider<std::shared_ptr<FuzzySearch::Continuation>> searchContinuationProvider;
// What the game list shows: secret entries hidden unless secret mode is on, ranked by the search.
extern const state::Provider<state::AsyncValue<QList<Game>>> filteredGamesProvider;
