/*
 * Derives the list behind the search field from the catalogue, the secret mode and the search text
 * through a chain of providers. Each provider watches its own inputs, so a keystroke reruns the
 * ranking alone, over a visible list and an index that do not depend on the text. The index comes
 * from a worker thread and may lag behind the list, which is why the ranking also works without
 * one.
 */
#include "features/home/providers/searchproviders.h"

#include "core/catalogue/catalogueproviders.h"
#include "core/providers/settingsproviders.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

const state::StateProvider<QString> searchQueryProvider{u"searchQueryProvider"_s,
                                                        [](state::Ref&) { return QString(); }};

const state::FutureProvider<std::shared_ptr<const FuzzySearch::Index>> searchIndexProvider{
    u"searchIndexProvider"_s, [](state::Ref ref) -> QCoro::Task<std::shared_ptr<const FuzzySearch::Index>> {
        const state::AsyncValue<QList<Game>>& games = ref.watch(gamesProvider);
        // Both tests count: during a reload the previous list can still be there, and indexing it
        // would be work for a list about to be replaced.
        if (games.isLoading() || !games.hasValue())
            co_return std::shared_ptr<const FuzzySearch::Index>();
        // The worker gets a list of its own; the records it shares are immutable.
        QFuture<std::shared_ptr<const FuzzySearch::Index>> making =
            QtConcurrent::run([catalogue = games.value()] { return FuzzySearch::index(catalogue); });
        std::shared_ptr<const FuzzySearch::Index> index = co_await making;
        co_return index;
    }};

// Watches nothing, so a new search text does not replace the object and successive rankings share
// it.
const state::Provider<std::shared_ptr<FuzzySearch::Continuation>> searchContinuationProvider{
    u"searchContinuationProvider"_s, [](state::Ref&) { return FuzzySearch::continuation(); }};

const state::Provider<QList<Game>> visibleGamesProvider{
    u"visibleGamesProvider"_s, [](state::Ref& ref) {
        const bool secretMode = ref.watch(secretModeProvider);
        const state::AsyncValue<QList<Game>>& games = ref.watch(gamesProvider);
        QList<Game> visible;
        // Loading is not tested here, so a previous list stays visible during a refresh.
        if (!games.hasValue())
            return visible;
        visible.reserve(games.value().size());
        for (const Game& game : games.value()) {
            if (secretMode || game.status() != u"secret"_s)
                visible.append(game);
        }
        return visible;
    }};

const state::Provider<state::AsyncValue<QList<Game>>> filteredGamesProvider{
    u"filteredGamesProvider"_s, [](state::Ref& ref) {
        using Result = state::AsyncValue<QList<Game>>;
        const state::AsyncValue<QList<Game>>& games = ref.watch(gamesProvider);
        const QList<Game>& visible = ref.watch(visibleGamesProvider);
        const QString searchText = ref.watch(searchQueryProvider);
        // Without an index (yet) the ranking reads the records themselves: same result, slower.
        const state::AsyncValue<std::shared_ptr<const FuzzySearch::Index>>& indexed =
            ref.watch(searchIndexProvider);
        // This copy of the shared pointer keeps the index alive while the ranking uses the raw
        // pointer.
        const std::shared_ptr<const FuzzySearch::Index> index =
            indexed.hasValue() ? indexed.value() : nullptr;

        // Loading for the first time, or again because the language changed: loading. Loading
        // again because the catalogue was invalidated: the previous list (or error) stays.
        if (games.isLoading() && !games.isRefreshing())
            return Result::loading();
        // Reached during a refresh too, which is how an earlier error stays on show until the new
        // result arrives.
        if (games.hasError())
            return Result::error(games.error());

        // Read rather than watched: it is working memory of the ranking, not an input that should
        // cause another one.
        const std::shared_ptr<FuzzySearch::Continuation> continuation = ref.read(searchContinuationProvider);
        return Result::data(FuzzySearch::rank(visible, searchText, index.get(), continuation.get()));
    }};
