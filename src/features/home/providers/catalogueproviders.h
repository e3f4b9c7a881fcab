#pragma once

#include "core/models/game.h"
#include "features/home/providers/cataloguefocusrefresh.h"
#include "features/home/providers/fuzzysearch.h"
#include "state/asyncvalue.h"
#include "state/futureprovider.h"
#include "state/provider.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The cells through which the screens see the catalogue.

// The interface language the catalogue is loaded in: "en" or "pt".
extern const state::StateProvider<QString> languageCodeProvider;
// The catalogue, fetched through the catalogue client in the current language.
extern const state::FutureProvider<QList<Game>> gamesProvider;
// Whether a focus of the window fetches the catalogue again; told when the first load ended.
extern const state::Provider<std::shared_ptr<CatalogueFocusRefresh>> catalogueFocusRefreshProvider;
// The text of the search field.
extern const state::StateProvider<QString> searchQueryProvider;
// The game whose details are shown.
extern const state::StateProvider<std::optional<Game>> selectedGameProvider;
// The id of the game selected last.
extern const state::StateProvider<std::optional<QString>> lastSelectedGameIdProvider;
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
