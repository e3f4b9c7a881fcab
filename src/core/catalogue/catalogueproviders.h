#pragma once

#include "core/catalogue/cataloguefocusrefresh.h"
#include "core/catalogue/cataloguereach.h"
#include "core/catalogue/game.h"
#include "state/asyncvalue.h"
#include "state/futureprovider.h"
#include "state/provider.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The cells through which the screens see the catalogue and the selected game.

// The interface language the catalogue is loaded in: "en" or "pt".
extern const state::StateProvider<QString> languageCodeProvider;
// The catalogue, fetched through the catalogue client in the current language.
extern const state::FutureProvider<QList<Game>> gamesProvider;
// Whether a focus of the window fetches the catalogue again; told when the first load ended.
extern const state::Provider<std::shared_ptr<CatalogueFocusRefresh>> catalogueFocusRefreshProvider;
// Whether the catalogue's last fetch reached the content server; the connectivity cell reads it.
extern const state::Provider<std::shared_ptr<CatalogueReach>> catalogueReachProvider;
// The game whose details are shown.
extern const state::StateProvider<std::optional<Game>> selectedGameProvider;
// The id of the game selected last.
extern const state::StateProvider<std::optional<QString>> lastSelectedGameIdProvider;
