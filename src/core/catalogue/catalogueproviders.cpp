/*
 * Defines the cells that supply the catalogue and hold the selection. A load in gamesProvider
 * takes the client, the language and the two shared trackers from ref, waits for the fetch, then
 * reports the outcome to both trackers before it hands on the games. The trackers are defined
 * further down, which is fine because the lambda touches them only when it runs.
 */
#include "core/catalogue/catalogueproviders.h"

#include "core/catalogue/apiservice.h"
#include "core/providers/serviceproviders.h"

using namespace Qt::StringLiterals;

const state::StateProvider<QString> languageCodeProvider{u"languageCodeProvider"_s,
                                                         [](state::Ref&) { return u"pt"_s; }};

const state::FutureProvider<QList<Game>> gamesProvider{
    u"gamesProvider"_s, [](state::Ref ref) -> QCoro::Task<QList<Game>> {
        const std::shared_ptr<ApiService> api = ref.watch(apiServiceProvider);
        const QString languageCode = ref.watch(languageCodeProvider);
        const std::shared_ptr<CatalogueFocusRefresh> focusRefresh = ref.read(catalogueFocusRefreshProvider);
        const std::shared_ptr<CatalogueReach> reach = ref.read(catalogueReachProvider);
        QCoro::Task<ApiService::Fetched> fetching = api->fetchGames(languageCode);
        ApiService::Fetched fetched = co_await fetching;
        // Reached only when the fetch gave a catalogue, be it the stored copy. An exception from
        // co_await skips both reports, so the first load stays unrecorded and the reach keeps its
        // earlier value.
        focusRefresh->noteLoaded();
        reach->note(!fetched.fromStoredCopy);
        co_return std::move(fetched.games);
    }};

const state::Provider<std::shared_ptr<CatalogueReach>> catalogueReachProvider{
    u"catalogueReachProvider"_s, [](state::Ref&) { return std::make_shared<CatalogueReach>(); }};

const state::Provider<std::shared_ptr<CatalogueFocusRefresh>> catalogueFocusRefreshProvider{
    u"catalogueFocusRefreshProvider"_s,
    [](state::Ref&) { return std::make_shared<CatalogueFocusRefresh>(); }};

const state::StateProvider<std::optional<Game>> selectedGameProvider{
    u"selectedGameProvider"_s, [](state::Ref&) { return std::optional<Game>(); }};

const state::StateProvider<std::optional<QString>> lastSelectedGameIdProvider{
    u"lastSelectedGameIdProvider"_s, [](state::Ref&) { return std::optional<QString>(); }};
