/*
 * Holds the cells for the catalogue's language, its games and the player's selection; the games
 * cell watches the language and the API service, so a change in either loads the list again.
 */
#include "core/providers/catalogueproviders.h"

#include "core/api/apiservice.h"
#include "core/providers/serviceproviders.h"

const state::StateProvider<QString> languageCodeProvider{QStringLiteral("languageCodeProvider"),
                                                         [](state::Ref&) { return QStringLiteral("pt"); }};

const state::FutureProvider<QList<Game>> gamesProvider{
    QStringLiteral("gamesProvider"), [](state::Ref ref) -> QCoro::Task<QList<Game>> {
        const std::shared_ptr<ApiService> api = ref.watch(apiServiceProvider);
        const QString languageCode = ref.watch(languageCodeProvider);
        // Read instead of watched, so this helper never becomes a reason to reload the list, and
        // fetched before the wait so the pointer is held across it.
        const std::shared_ptr<CatalogueFocusRefresh> focusRefresh = ref.read(catalogueFocusRefreshProvider);
        QList<Game> games = co_await api->getGames(languageCode);
        // Reached only after a successful fetch: when getGames throws, no load is noted.
        focusRefresh->noteLoaded();
        co_return games;
    }};

const state::Provider<std::shared_ptr<CatalogueFocusRefresh>> catalogueFocusRefreshProvider{
    QStringLiteral("catalogueFocusRefreshProvider"),
    [](state::Ref&) { return std::make_shared<CatalogueFocusRefresh>(); }};

const state::StateProvider<std::optional<Game>> selectedGameProvider{
    QStringLiteral("selectedGameProvider"), [](state::Ref&) { return std::optional<Game>(); }};

const state::StateProvider<std::optional<QString>> lastSelectedGameIdProvider{
    QStringLiteral("lastSelectedGameIdProvider"), [](state::Ref&) { return std::optional<QString>(); }};
