/*
 * Turns the selected game into the texts, figures and link buttons of its detail column. Each new
 * selection goes through watchGame, which drops what was known of the previous game, subscribes to
 * the new one's status and playtime and asks for its download size. Answers land in cached members
 * that the getters read, and changed() tells the view to read them again. Lookups that finish late
 * compare m_generation with the value they started with, so an answer about an earlier game is
 * dropped. Pressing a button goes the other way: openLink finds it by kind and open reports and
 * opens its address.
 */
#include "features/home/detail/metadatasectionstate.h"

#include "base/buildsettings.h"
#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/detail/externalurl.h"
#include "features/home/providers/playtimenotifier.h"
#include "l10n/applocalizations.h"
#include "state/family.h"
#include "ui/appscope.h"
#include "ui/themecolors.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Text of blanks alone counts as missing, so "  " gives the same result as no value at all.
bool present(const std::optional<QString>& text) {
    return text && !text->trimmed().isEmpty();
}

} // namespace

MetadataSectionState::MetadataSectionState(QObject* parent)
    : SelectedGameViewState(parent) {}

MetadataSectionState::~MetadataSectionState() = default;

// The previous game is not needed, because watchGame resets everything whichever game was shown
// before.
void MetadataSectionState::gameShown(const std::optional<Game>&) {
    Q_EMIT gameChanged();
    watchGame();
}

QStringList MetadataSectionState::tags() const {
    return m_game ? m_game->tags() : QStringList();
}

// Only what the view draws is handed out. The target, source and log prefix stay in m_buttons, and
// the view names a button by its kind when it is pressed.
QVariantList MetadataSectionState::linkButtons() const {
    QVariantList list;
    for (const LinkButton& button : m_buttons)
        list.append(QVariantMap{{u"kind"_s, button.kind},
                                {u"label"_s, button.label},
                                {u"color"_s, button.color},
                                {u"icon"_s, button.icon}});
    return list;
}

QVariantList MetadataSectionState::figures() const {
    QVariantList list;
    for (const Figure& figure : m_figures)
        list.append(QVariantMap{{u"label"_s, figure.label}, {u"value"_s, figure.value}});
    return list;
}

// Formatted at each read from the stored byte count, so a language change needs no new lookup:
// refresh emits changed() and the view reads the text again in the new language.
QString MetadataSectionState::downloadSizeText() const {
    if (!m_scope || !m_downloadSize)
        return QString();
    return lookupAppLocalizations(m_scope->container().read(languageCodeProvider)).byteSize(*m_downloadSize);
}

QString MetadataSectionState::installedSizeText() const {
    if (!m_scope || !m_installedSize)
        return QString();
    return lookupAppLocalizations(m_scope->container().read(languageCodeProvider)).byteSize(*m_installedSize);
}

QString MetadataSectionState::installedVersionText() const {
    return m_installedVersion.value_or(QString());
}

// Surrounding blanks are cut, so " 1.2 " is shown as "1.2" and a blank version as "".
QString MetadataSectionState::latestVersionText() const {
    return m_game && present(m_game->latestVersion()) ? m_game->latestVersion()->trimmed() : QString();
}

void MetadataSectionState::start() {
    if (m_started || !m_scope)
        return;
    // Set only once a scope is there, so a call without one leaves a later start possible, while a
    // second start cannot subscribe twice.
    m_started = true;
    // A new language only needs refresh: the status, sizes and versions already held do not depend
    // on it.
    m_languageSubscription =
        m_scope->container().listen(languageCodeProvider, [this](const QString&) { refresh(); });
    watchGame();
    // The selected game comes once the rest has started, so the first one is taken like any later one.
    followSelection();
}

// Also run without a game; the resets and the closing refresh then leave the column empty.
void MetadataSectionState::watchGame() {
    m_playtimeSubscription.cancel();
    m_statusSubscription.cancel();
    m_playtime = GamePlaytimeState();
    // Must come before fetchDownloadSize below, which copies the number at its start; counted up
    // afterwards, the new game's own answer would be dropped as outdated.
    ++m_generation;
    m_status.reset();
    m_downloadSize.reset();
    m_installedSize.reset();
    m_installedVersion.reset();
    if (m_game) {
        fetchDownloadSize();
        m_statusSubscription = m_scope->container().listen(
            gameStatusProvider(*m_game),
            [this](const state::AsyncValue<GameStatus>& status) { statusChanged(status); }, true);
        m_playtimeSubscription = m_scope->container().listen(
            playtimeProvider(m_game->id()),
            [this](const GamePlaytimeState& playtime) {
                // Stored before refresh, which builds the figures from m_playtime.
                m_playtime = playtime;
                refresh();
            },
            true);
    }
    refresh();
}

// Rebuilds every language-dependent text and the figures from the current game. Runs on each
// playtime update too, so it does no lookups of sizes or versions.
void MetadataSectionState::refresh() {
    if (!m_scope)
        return;
    const AppLocalizations& texts = lookupAppLocalizations(m_scope->container().read(languageCodeProvider));
    // Stays empty without a game, so the comparison below also removes the last game's buttons.
    QList<LinkButton> buttons;
    if (m_game) {
        m_releaseDateText = formatDate(texts, m_game->releaseDate());
        m_engineText = present(m_game->engine()) ? *m_game->engine() : texts.unknownEngine();
        buttons = buttonsFor(*m_game, texts, BuildSettings::steamStoreUrl());
        m_figures = figuresFor(*m_game, m_playtime, texts);
    } else {
        m_releaseDateText.clear();
        m_engineText.clear();
        m_figures.clear();
    }
    Q_EMIT changed();
    // Labels are part of the comparison, so a language change that alters them announces the
    // buttons again, while a playtime update leaves them alone.
    if (buttons != m_buttons) {
        m_buttons = std::move(buttons);
        Q_EMIT linkButtonsChanged();
    }
}

void MetadataSectionState::statusChanged(const state::AsyncValue<GameStatus>& status) {
    // While a status is loading or has no value, the last settled one stays in m_status, so a pass
    // through loading back to the same status is not taken for a change.
    if (!m_game || !status.hasValue() || status.isLoading())
        return;
    const GameStatus now = status.value();
    // Installed, updated or removed: the server may have another archive, the folder other files.
    if (m_status && *m_status != now) {
        // The service has to forget the size before it is asked again. The first status of a game
        // skips this, since m_status is still empty and watchGame has already asked.
        m_scope->container().read(gameInstallationServiceProvider)->forgetDownloadSize(m_game->id());
        fetchDownloadSize();
    }
    // Set before the folder is read, because fetchInstalledFacts checks m_status before it stores
    // its result.
    m_status = now;
    if (now == GameStatus::installed || now == GameStatus::needsUpdate) {
        // Runs on every settled installed status, even an unchanged one, so the folder's figures
        // are read again.
        fetchInstalledFacts();
    } else if (m_installedSize || m_installedVersion) {
        m_installedSize.reset();
        m_installedVersion.reset();
        Q_EMIT changed();
    }
}

QCoro::Task<> MetadataSectionState::fetchDownloadSize() {
    // The object may be destroyed during the wait; this pointer then turns null and is tested
    // before any member is touched.
    const QPointer<MetadataSectionState> self = this;
    if (!m_scope || !m_game)
        co_return;
    // If this is 3 and another game is selected during the wait, m_generation is 4 and the answer
    // is discarded.
    const quint64 generation = m_generation;
    // The shared pointer keeps the service alive across the wait.
    const std::shared_ptr<GameInstallationService> service =
        m_scope->container().read(gameInstallationServiceProvider);
    QCoro::Task<std::optional<qint64>> asking = service->downloadSize(*m_game);
    const std::optional<qint64> size = co_await asking;
    if (!self || generation != m_generation || size == m_downloadSize)
        co_return;
    m_downloadSize = size;
    Q_EMIT changed();
}

QCoro::Task<> MetadataSectionState::fetchInstalledFacts() {
    const QPointer<MetadataSectionState> self = this;
    if (!m_scope || !m_game)
        co_return;
    const quint64 generation = m_generation;
    const std::shared_ptr<GameInstallationService> service =
        m_scope->container().read(gameInstallationServiceProvider);
    // Keeps its default values when the read fails, and these are then stored like a result,
    // replacing the facts of an earlier read.
    InstalledFolder::Facts facts;
    try {
        QCoro::Task<InstalledFolder::Facts> reading = service->installedFolderFacts(*m_game);
        facts = co_await reading;
    } catch (...) {
        debugPrint(u"Could not measure the game folder: %1"_s.arg(errorText(std::current_exception())));
    }
    if (!self || generation != m_generation)
        co_return;
    // The status may have turned to not installed while the folder was read.
    if (m_status != GameStatus::installed && m_status != GameStatus::needsUpdate)
        co_return;
    m_installedSize = facts.size;
    m_installedVersion = facts.version;
    Q_EMIT changed();
}

QString MetadataSectionState::formatDate(const AppLocalizations& texts,
                                         const std::optional<QDateTime>& date) {
    const QString text = texts.formatReleaseDate(date);
    if (!text.isEmpty())
        return text;
    // The locale could not write this date; the row is never left empty.
    debugPrint(
        u"Erro ao formatar data: %1 - %2"_s.arg(date ? date->toString() : QString(), u"formato vazio"_s));
    // The ISO form starts with the ten characters of the date: "2024-03-05T14:30:00" becomes
    // "2024-03-05".
    return date ? date->toString(Qt::ISODate).left(10) : texts.toBeAnnounced();
}

// Keeps any path the store address has and drops its closing slashes, so none are doubled: "/" or
// "" with id 620 gives "/app/620/", and "/store//" gives "/store/app/620/".
QUrl MetadataSectionState::steamPage(const QUrl& store, const QString& steamId) {
    QUrl page = store;
    QString path = page.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    // The id is one path segment, whatever characters the catalogue put in it.
    path += u"/app/"_s + QString::fromLatin1(QUrl::toPercentEncoding(steamId)) + u'/';
    // The path is already percent-encoded; tolerant mode reads it as such, where decoded mode
    // would encode each percent sign once more.
    page.setPath(path, QUrl::TolerantMode);
    // A null string removes the query, and likewise the fragment below, so nothing of the kind
    // carries over from the store address.
    page.setQuery(QString());
    page.setFragment(QString());
    return page;
}

// A missing or empty value gives no button. The braces fill LinkButton by position and its fields
// are strings, so a changed field order would compile yet mix up their meanings.
QList<MetadataSectionState::LinkButton>
MetadataSectionState::buttonsFor(const Game& game, const AppLocalizations& texts, const QUrl& steamStore) {
    QList<LinkButton> buttons;
    if (game.steamId() && !game.steamId()->isEmpty())
        buttons.append({u"steam"_s, texts.viewOnSteam(), ThemeColors::steamButton,
                        u"qrc:/Pavlora/Ui/icons/store.svg"_s,
                        steamPage(steamStore, *game.steamId()).toString(QUrl::FullyEncoded),
                        u"steam_button"_s, u"Erro ao abrir URL da Steam: "_s});
    if (game.appStoreUrl() && !game.appStoreUrl()->isEmpty())
        buttons.append({u"app_store"_s, texts.viewOnAppStore(), ThemeColors::appStoreButton,
                        u"qrc:/Pavlora/Ui/icons/apple.svg"_s, *game.appStoreUrl(), u"app_store_button"_s,
                        u"Erro ao abrir URL da App Store: "_s});
    if (game.googlePlayUrl() && !game.googlePlayUrl()->isEmpty())
        buttons.append({u"google_play"_s, texts.viewOnGooglePlay(), ThemeColors::googlePlayButton,
                        u"qrc:/Pavlora/Ui/icons/android.svg"_s, *game.googlePlayUrl(),
                        u"google_play_button"_s, u"Erro ao abrir URL do Google Play: "_s});
    if (game.trailerUrl() && !game.trailerUrl()->isEmpty())
        buttons.append({u"trailer"_s, texts.watchTrailer(), ThemeColors::trailerButton,
                        u"qrc:/Pavlora/Ui/icons/play-circle.svg"_s, *game.trailerUrl(), u"trailer_button"_s,
                        u"Erro ao abrir URL do trailer: "_s});
    return buttons;
}

QList<MetadataSectionState::Figure> MetadataSectionState::figuresFor(const Game& game,
                                                                     const GamePlaytimeState& playtime,
                                                                     const AppLocalizations& texts,
                                                                     const QDateTime& now) {
    QList<Figure> figures;
    const PlaytimeRecord& record = playtime.record;
    if (record.sessionCount() > 0) {
        // The record's total is extended by the session in progress: 3600 recorded seconds and 120
        // active ones show as 3720. Nothing is added when no session runs or its length is
        // unknown.
        const qint64 running = playtime.isRunning ? playtime.activeSessionSeconds.value_or(0) : 0;
        figures.append(
            {texts.totalPlaytime(), PlaytimeRecord::formatDuration(record.totalSeconds() + running)});
        figures.append({texts.sessions(), QString::number(record.sessionCount())});
        figures.append({texts.lastPlayed(),
                        PlaytimeRecord::formatLastPlayed(
                            record.lastPlayed(), [&texts](qint64 days) { return texts.daysAgo(days); },
                            texts.lastPlayedNever(), texts.today(), texts.yesterday(), now)});
    } else if (game.playtime() && !game.playtime()->isEmpty()) {
        figures.append({texts.playtimeEstimated(), *game.playtime()});
    }
    if (game.developmentTime() && !game.developmentTime()->isEmpty())
        figures.append({texts.developmentTime(), *game.developmentTime()});
    return figures;
}

// An unknown kind does nothing. The button is passed by value, so open keeps its own copy even if
// m_buttons is rebuilt meanwhile.
void MetadataSectionState::openLink(const QString& kind) {
    for (const LinkButton& button : std::as_const(m_buttons)) {
        if (button.kind == kind) {
            open(button);
            return;
        }
    }
}

QCoro::Task<> MetadataSectionState::open(LinkButton button) {
    const QPointer<MetadataSectionState> self = this;
    const QPointer<AppScope> scope = m_scope;
    if (!scope || !m_game)
        co_return;
    // Copied along with the scope pointer, so the steps below do not read members of an object
    // that a signal handler or the opener may have destroyed.
    const QString gameId = m_game->id();
    std::exception_ptr failure;
    try {
        // Catalogue addresses leave the launcher only when they are web pages.
        const QUrl address = ExternalUrl::checked(button.target, ExternalUrl::Kind::web);
        state::Container& container = scope->container();
        // Sent after the address check and before opening: an address the check throws on is not
        // reported, while one that then fails to open is.
        sendEvent(container.read(analyticsServiceProvider), AnalyticsEvents::outboundLinkClicked,
                  {{AnalyticsKeys::url, address.toString()},
                   {AnalyticsKeys::gameId, gameId},
                   {AnalyticsKeys::source, button.source}});
        if (button.kind == u"trailer"_s) {
            if (self)
                Q_EMIT self->trailerRequested(address.toString());
        } else {
            container.read(externalUrlOpenerProvider)(address);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString error = errorText(failure);
    // Logged even when the object is gone; the message to the player needs both it and the scope,
    // and uses playerErrorText in place of the logged text.
    debugPrint(button.logPrefix + error);
    if (self && scope) {
        const AppLocalizations& texts = lookupAppLocalizations(scope->container().read(languageCodeProvider));
        const QString shown = playerErrorText(failure);
        scope->messages()->show(button.kind == u"trailer"_s ? texts.couldNotOpenTrailer(shown)
                                                            : texts.couldNotOpenLink(shown));
    }
}
