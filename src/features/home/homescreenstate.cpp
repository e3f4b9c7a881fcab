/*
 * Feeds the home screen from the container: subscriptions made once at start turn provider changes
 * into plain fields, and one shared signal tells QML to read them again. The filtered list drives
 * most of this, deciding between loading, error and list, and then which game is selected. A
 * change of the search text also reaches the selection directly, and a flag shared by the two
 * handlers makes the order in which they run irrelevant. User actions only write to or invalidate
 * providers; the fields then follow through the subscriptions.
 */
#include "features/home/homescreenstate.h"

#include "base/detach.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/providers/connectivityprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/providers/appversionprovider.h"
#include "features/home/providers/searchproviders.h"
#include "platform/windowmanager.h"
#include "ui/appscope.h"

using namespace Qt::StringLiterals;

HomeScreenState::HomeScreenState(QObject* parent)
    : ScopedViewState(parent) {}

// QObject would drop the connection too, but only after this class's members are destroyed.
// Without a window manager the connection is empty and disconnecting it does nothing.
HomeScreenState::~HomeScreenState() {
    disconnect(m_focusConnection);
}

void HomeScreenState::start() {
    // A second call must not subscribe twice. A call without a scope leaves m_started false, so a
    // later one can still start.
    if (m_started || !m_scope)
        return;
    m_started = true;
    state::Container& container = m_scope->container();

    if (WindowManager* windowManager = m_scope->windowManager())
        m_focusConnection =
            connect(windowManager, &WindowManager::focused, this, &HomeScreenState::onWindowFocus);
    const std::shared_ptr<AnalyticsService> analytics = container.read(analyticsServiceProvider);
    detach(analytics->trackView(AnalyticsEvents::homeScreen), u"the home screen's view event"_s, analytics);

    m_subscriptions.push_back(container.listen(
        connectivityProvider,
        [this](const state::AsyncValue<bool>& connected) {
            // Only a report of no connection shows the notice; unknown or failed monitors do not.
            const bool offline = connected.hasValue() && !connected.value();
            if (offline != m_offline) {
                m_offline = offline;
                Q_EMIT changed();
            }
        },
        true));
    m_subscriptions.push_back(container.listen(
        appVersionProvider,
        [this](const state::AsyncValue<QString>& version) {
            // A failed lookup blanks the text, even if an older version is still held.
            m_versionText = version.hasValue() && !version.hasError() ? version.value() : QString();
            Q_EMIT changed();
        },
        true));
    m_subscriptions.push_back(container.listen(
        isShuttingDownProvider,
        [this](bool shuttingDown) {
            m_shuttingDown = shuttingDown;
            Q_EMIT changed();
        },
        true));
    m_subscriptions.push_back(
        container.listen(searchQueryProvider, [this](const QString&) { onSearchQueryChanged(); }));
    // The catalogue itself tells whether it is being fetched again after an error; the filtered list
    // keeps showing the error meanwhile.
    m_subscriptions.push_back(
        container.listen(gamesProvider, [this](const state::AsyncValue<QList<Game>>& games) {
            const bool retrying = !games.hasValue() && games.hasError() && games.isRefreshing();
            if (retrying == m_retrying)
                return;
            m_retrying = retrying;
            Q_EMIT changed();
        }));
    m_subscriptions.push_back(container.listen(
        filteredGamesProvider, [this](const state::AsyncValue<QList<Game>>&) { onFilteredGamesChanged(); },
        true));
}

// Only the provider is written; m_shuttingDown follows through the subscription made in start().
void HomeScreenState::keepOpen() {
    if (m_scope)
        m_scope->container().set(isShuttingDownProvider, false);
}

void HomeScreenState::onFilteredGamesChanged() {
    state::Container& container = m_scope->container();
    const state::AsyncValue<QList<Game>> games = container.read(filteredGamesProvider);
    // A list kept during a refresh counts as a list.
    m_hasList = games.hasValue();
    const bool failed = !games.hasValue() && games.hasError();
    // An error outranks loading: with no value, an error and a fetch under way, m_loading is false
    // and the error text stays.
    m_loading = !games.hasValue() && games.isLoading() && !failed;
    m_errorText = failed ? playerErrorText(games.error().text) : QString();
    m_gameCount = games.hasValue() ? static_cast<int>(games.value().size()) : 0;
    Q_EMIT changed();

    // Leaving here keeps the selection and also m_searchChanged, so a search that passes through
    // an empty or loading list still counts when games arrive.
    if (!games.hasValue() || games.value().isEmpty())
        return;
    const QList<Game>& list = games.value();
    const std::optional<QString> lastId = container.read(lastSelectedGameIdProvider);
    Game chosen = list.first();
    // After a change of the search text the best match wins, whichever of the two listeners ran
    // first.
    const bool afterSearch = std::exchange(m_searchChanged, false);
    // With games A, B, C and last id C, C is chosen; after a search, or when the last id is not in
    // the list, A is.
    if (lastId && !afterSearch) {
        const auto found =
            std::find_if(list.cbegin(), list.cend(), [&](const Game& g) { return g.id() == *lastId; });
        if (found != list.cend())
            chosen = *found;
    }
    container.set(selectedGameProvider, std::optional<Game>(chosen));
}

void HomeScreenState::onSearchQueryChanged() {
    state::Container& container = m_scope->container();
    m_searchChanged = true;
    const state::AsyncValue<QList<Game>> games = container.read(filteredGamesProvider);
    if (games.hasValue() && !games.value().isEmpty())
        container.set(selectedGameProvider, std::optional<Game>(games.value().first()));
}

void HomeScreenState::retry() {
    if (m_scope)
        m_scope->container().invalidate(gamesProvider);
}

void HomeScreenState::onWindowFocus() {
    if (!m_scope)
        return;
    state::Container& container = m_scope->container();
    if (const std::optional<Game> selected = container.read(selectedGameProvider)) {
        // Stored before the catalogue refresh below, so that onFilteredGamesChanged() can find the
        // same game in the new list.
        container.set(lastSelectedGameIdProvider, std::optional<QString>(selected->id()));
        container.invalidate(gameStatusProvider(*selected));
    }
    container.read(catalogueFocusRefreshProvider)->onWindowFocus(container);
}
