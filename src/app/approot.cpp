/*
 * Connects the window, incoming links and running work. start() installs the event filter, the
 * window signals and the provider subscriptions, and dispose() takes them down. Links from the
 * command line or from another instance are only stored in lastProtocolUrlProvider; the listener
 * set up in start() then looks up the game and asks for its download. Closing while work runs
 * hides the window and sets m_closePending, which the listeners for running work and shutdown
 * later act on or clear. Coroutines that use members after a wait first check a weak copy of
 * m_alive, because this object may be gone by then.
 */
#include "app/approot.h"

#include "app/appproviders.h"
#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/gamestatus.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/launcheroptionsnotifier.h"
#include "core/providers/serviceproviders.h"
#include "l10n/applocalizations.h"
#include "l10n/localeresolution.h"
#include "platform/windowmanager.h"
#include "ui/downloadrequest.h"
#include "ui/transientmessages.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QLocale>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QString boolText(bool value) {
    return value ? u"true"_s : u"false"_s;
}

// A command-line argument read as a link: none when it does not parse as an absolute address.
std::optional<QUrl> parseUri(const QString& text) {
    const QUrl uri(text, QUrl::StrictMode);
    // Validity alone is not enough: a word such as "--verbose" is a valid relative address, and
    // only the missing scheme gives it away.
    if (!uri.isValid() || uri.scheme().isEmpty())
        return std::nullopt;
    return uri;
}

// A link as written in a log line: encoded as links are written, never decoded into another text.
QString linkText(const QUrl& uri) {
    return uri.toString(QUrl::FullyEncoded);
}

// The path's segments, each percent-decoded on its own (an encoded "/" stays inside its segment).
QStringList pathSegments(const QUrl& uri) {
    QStringList segments;
    // The path is split while still encoded: "/a%2Fb//c" gives "a/b" and "c". Empty parts are
    // skipped, so a doubled or trailing slash adds no segment.
    const QString encoded = uri.path(QUrl::FullyEncoded);
    for (const QString& part : encoded.split(u'/', Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(part.toUtf8()));
    return segments;
}

QString listText(const QStringList& items) {
    return u'[' + items.join(u", "_s) + u']';
}

// Declared ahead because mapText and variantText call each other for maps inside maps.
QString variantText(const QVariant& value);

QString mapText(const QVariantMap& map) {
    QStringList members;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        members.append(it.key() + u": "_s + variantText(it.value()));
    return u'{' + members.join(u", "_s) + u'}';
}

QString variantText(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap)
        return mapText(value.toMap());
    // A plain string also converts to a string list; without the second test it would be printed
    // in brackets as a list of one.
    if (value.canConvert<QStringList>() && value.typeId() != QMetaType::QString)
        return listText(value.toStringList());
    return value.toString();
}

} // namespace

AppRoot::AppRoot(state::Container& container, WindowManager& windowManager, TransientMessages& messages,
                 QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_windowManager(windowManager)
    , m_messages(messages) {}

AppRoot::~AppRoot() {
    *m_alive = false;
}

void AppRoot::start() {
    // The filter sits on the application object because that is where eventFilter expects the
    // language change.
    QCoreApplication::instance()->installEventFilter(this);
    connect(&m_windowManager, &WindowManager::closeRequested, this, &AppRoot::onWindowClose);
    connect(&m_windowManager, &WindowManager::focused, this, &AppRoot::onWindowFocus);
    const std::shared_ptr<AnalyticsService> analytics = m_container.read(analyticsServiceProvider);
    detach(analytics->trackView(AnalyticsEvents::homeScreen), u"the home screen's view event"_s, analytics);
    // Listening for other instances and the first frame belong to the caller, which owns both.
    m_protocolSubscription = m_container.listen(
        lastProtocolUrlProvider, [this](const std::optional<QUrl>& uri) { onProtocolUrl(uri); });
    // Read before listening, because onTaskRunningChanged compares every change with the value
    // before it. Work already running at this point is thus noticed when it ends.
    m_taskRunning = m_container.read(isTaskRunningProvider);
    m_taskSubscription =
        m_container.listen(isTaskRunningProvider, [this](bool running) { onTaskRunningChanged(running); });
    m_shutdownSubscription = m_container.listen(
        isShuttingDownProvider, [this](bool shuttingDown) { onShuttingDownChanged(shuttingDown); });
}

QCoro::Task<> AppRoot::dispose() {
    if (m_disposed)
        co_return;
    // Set before the wait below, so a second call made in the meantime returns at once, without
    // waiting for the tracker.
    m_disposed = true;
    QCoreApplication::instance()->removeEventFilter(this);
    disconnect(&m_windowManager, nullptr, this, nullptr);
    // The listeners are let go before the tracker is waited for, since changes during that wait no
    // longer concern this object.
    m_protocolSubscription = state::Subscription();
    m_taskSubscription = state::Subscription();
    m_shutdownSubscription = state::Subscription();
    std::shared_ptr<PlaytimeTracker> tracker;
    try {
        // If the provider throws, the tracker stays null and the disposal ends without it.
        tracker = m_container.read(playtimeTrackerProvider);
    } catch (...) {
    }
    if (tracker) {
        // The shared pointer lives in the coroutine's frame, which keeps the tracker alive until
        // its own disposal has finished.
        QCoro::Task<> disposing = tracker->dispose();
        co_await disposing;
    }
}

bool AppRoot::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, hence the test of
    // the receiver. The event is passed on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        onLocalesChanged(QLocale::system().uiLanguages());
    return QObject::eventFilter(watched, event);
}

// --- Window -----------------------------------------------------------------------------------------

void AppRoot::onWindowClose() {
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would live in the temporary lambda object and be gone after the first wait.
    [](AppRoot* self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
        const bool running = self->m_container.read(isTaskRunningProvider);
        debugPrint(u"Tentativa de fechar janela. Tarefa em execução: %1"_s.arg(boolText(running)));
        QCoro::Task<> hiding = self->m_windowManager.hide();
        co_await hiding;
        if (!alive.lock())
            co_return;
        // The player chose to keep the launcher in the tray: the window only hides, and whatever
        // runs goes on without a pending close.
        const bool toTray =
            self->m_container.read(launcherOptionsProvider).close == LauncherOptions::Close::hideToTray &&
            self->m_container.read(trayAvailableProvider);
        // Both conditions are needed: when the tray is chosen but not available, the close takes
        // one of the ordinary ways below.
        if (toTray) {
            debugPrint(u"Janela escondida na bandeja."_s);
        } else if (running) {
            // From here the window waits hidden. onTaskRunningChanged destroys it when the work
            // ends, unless isShuttingDownProvider goes back to false first and
            // onShuttingDownChanged clears this flag.
            self->m_closePending = true;
            self->m_container.set(isShuttingDownProvider, true);
            self->m_container.read(analyticsServiceProvider)
                ->log(u"Tarefa em execução. Janela escondida, fechamento pendente."_s);
        } else {
            debugPrint(u"Nenhuma tarefa em execução. Destruindo janela."_s);
            QCoro::Task<> destroying = self->m_windowManager.destroy();
            co_await destroying;
        }
    }(this, m_alive);
}

void AppRoot::onTaskRunningChanged(bool running) {
    // Stores the new state and yields the old one in a single step. Only the change from true to
    // false with a close pending gets past the test; work that starts, or ends with no close
    // pending, just updates the stored state.
    const bool wasRunning = std::exchange(m_taskRunning, running);
    if (!wasRunning || running || !m_closePending)
        return;
    // The close the user asked for goes ahead, also when the window was shown again meanwhile:
    // the overlay's way back is what keeps the launcher open.
    debugPrint(u"Tarefa concluída e fechamento solicitado. Destruindo janela."_s);
    detach(m_windowManager.destroy(), u"the window's destruction"_s);
}

void AppRoot::onShuttingDownChanged(bool shuttingDown) {
    // The overlay's "keep open" took the shutdown back: the close no longer waits for the work.
    if (shuttingDown || !m_closePending)
        return;
    // Clearing the flag is enough to keep the window, as onTaskRunningChanged looks at it when the
    // work ends. The work itself is not touched.
    m_closePending = false;
    debugPrint(u"Fechamento pendente cancelado. Janela mantida aberta."_s);
}

void AppRoot::onWindowFocus() {
    m_container.read(catalogueFocusRefreshProvider)->onWindowFocus(m_container);
    // Only the selected game's status is discarded, to be worked out anew; with no game selected
    // there is nothing to do.
    if (const std::optional<Game> selected = m_container.read(selectedGameProvider))
        m_container.invalidate(gameStatusProvider(*selected));
}

QCoro::Task<> AppRoot::bringWindowToFront() {
    // Copied before the first wait: afterwards m_alive itself could not be read if this object had
    // been destroyed.
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<bool> asking = m_windowManager.isVisible();
    const bool visible = co_await asking;
    if (!alive.lock())
        co_return;
    // A window that is already visible skips this step and is only focused.
    if (!visible) {
        QCoro::Task<> showing = m_windowManager.show();
        co_await showing;
        if (!alive.lock())
            co_return;
    }
    QCoro::Task<> focusing = m_windowManager.focus();
    co_await focusing;
}

void AppRoot::onLocalesChanged(const QStringList& locales) {
    // A language the player chose on the settings page stays whatever the system speaks.
    const LauncherOptions::Language choice = m_container.read(launcherOptionsProvider).language;
    if (choice != LauncherOptions::Language::system)
        return;
    const QString code = LauncherOptions::languageCode(choice, LocaleResolution::platformLocale(locales));
    // Written only when the code differs, so a changed list of system languages that leads to the
    // same language leaves the provider alone.
    if (code != m_container.read(languageCodeProvider))
        m_container.set(languageCodeProvider, code);
}

// --- Links ------------------------------------------------------------------------------------------

void AppRoot::sendLinkEvent(const QString& text, const QUrl& uri, bool initialLaunch) {
    AnalyticsProperties properties{
        {AnalyticsKeys::url, text}, {AnalyticsKeys::host, uri.host()}, {AnalyticsKeys::path, uri.path()}};
    // Links that reach a running instance leave this property out; it is not sent as false.
    if (initialLaunch)
        properties.insert(AnalyticsKeys::initialLaunch, u"true"_s);
    sendEvent(m_container.read(analyticsServiceProvider), AnalyticsEvents::protocolLinkReceived,
              std::move(properties));
}

void AppRoot::processInitialArguments() {
    const QStringList args = m_container.read(initialArgsProvider);
    debugPrint(u"Processando argumentos iniciais: %1"_s.arg(listText(args)));
    if (args.isEmpty())
        return;
    // Only the first argument is looked at; a link in a later position is not found.
    const std::optional<QUrl> uri = parseUri(args.first());
    if (uri && uri->scheme() == u"pavlora"_s) {
        debugPrint(u"Protocolo 'pavlora' detectado nos argumentos iniciais: %1"_s.arg(args.first()));
        sendLinkEvent(args.first(), *uri, true);
        // This only stores the link. The handling is done by the listener that start() registered.
        m_container.set(lastProtocolUrlProvider, uri);
    } else {
        debugPrint(u"Argumento inicial não é uma URL de protocolo válida: %1"_s.arg(args.first()));
    }
}

void AppRoot::onFocusRequest(const QVariantMap& metadata) {
    m_container.read(analyticsServiceProvider)
        ->log(u"Recebido foco de outra instância com metadata: %1"_s.arg(mapText(metadata)));
    const QVariant args = metadata.value(u"args"_s);
    // Both list types are accepted. A single string is refused, although toStringList would turn
    // it into a list of one.
    const bool isList = args.typeId() == QMetaType::QStringList || args.typeId() == QMetaType::QVariantList;
    if (!metadata.contains(u"args"_s) || !isList) {
        debugPrint(u"[onFocus] Metadata não contém 'args' válidos."_s);
    } else if (const QStringList list = args.toStringList(); !list.isEmpty()) {
        const std::optional<QUrl> uri = parseUri(list.first());
        if (uri && uri->scheme() == u"pavlora"_s) {
            debugPrint(u"Protocolo 'pavlora' detectado via onFocus: %1"_s.arg(list.first()));
            sendLinkEvent(list.first(), *uri, false);
            // Set once the current event has been handled.
            QTimer::singleShot(0, this,
                               [this, link = *uri] { m_container.set(lastProtocolUrlProvider, link); });
            // Handling the link brings the window forward too, but that happens in a later turn;
            // this call does not wait for it.
            bringWindowToFront();
            return;
        }
        debugPrint(
            u"Argumento recebido via onFocus não é uma URL de protocolo válida: %1"_s.arg(list.first()));
    }
    // Missing or unusable arguments end here as well: a focus request brings the window forward
    // whatever it carried.
    bringWindowToFront();
}

void AppRoot::onProtocolUrl(const std::optional<QUrl>& uri) {
    // The emptying further down comes back through this same listener and stops here.
    if (!uri)
        return;
    debugPrint(u"Nova URL de protocolo detectada pelo listener MANUAL: %1"_s.arg(linkText(*uri)));
    // The coroutine runs up to its first real wait and then returns here, so the link is emptied
    // without waiting for the catalogue or the download.
    processProtocolUrl(*uri);
    // Emptied in a later turn, so the same link can come again.
    QTimer::singleShot(0, this, [this] { m_container.set(lastProtocolUrlProvider, std::optional<QUrl>()); });
}

// The link is taken by value so that the coroutine owns it, whatever happens to the provider's
// value. Failures inside the try block are kept and reported at the end, to the log, to analytics
// and to the player.
QCoro::Task<> AppRoot::processProtocolUrl(QUrl uri) {
    const std::weak_ptr<bool> alive = m_alive;
    bringWindowToFront();
    const QStringList segments = pathSegments(uri);
    if (uri.host() != u"install"_s || segments.isEmpty()) {
        debugPrint(u"Ação de protocolo desconhecida ou formato inválido: %1"_s.arg(linkText(uri)));
        co_return;
    }
    const QString id = segments.first();
    const std::shared_ptr<AnalyticsService> analytics = m_container.read(analyticsServiceProvider);
    analytics->log(u"Processando solicitação de instalação para o jogo ID: %1"_s.arg(id));

    std::exception_ptr failure;
    try {
        // The whole catalogue: a secret game is found whatever the secret mode.
        QCoro::Task<QList<Game>> loading = m_container.future(gamesProvider);
        const QList<Game> games = co_await loading;
        if (!alive.lock())
            co_return;
        // Ids are compared in lower case on both sides, so a link with "Chess" finds the game
        // "chess".
        const QString wanted = id.toLower();
        const auto found = std::find_if(games.cbegin(), games.cend(), [&wanted](const Game& game) {
            return game.id().toLower() == wanted;
        });
        // Thrown into the handler below, so an unknown id is reported in the same way as a
        // catalogue that fails to load.
        if (found == games.cend())
            throw Exception(u"Jogo com ID '%1' não encontrado."_s.arg(id));
        const Game game = *found;

        debugPrint(u"Jogo encontrado: %1. Verificando status e iniciando download..."_s.arg(game.title()));
        // A link is the player's own choice: remembered like a focused selection, so the home
        // screen finds the game again in a catalogue that arrives later instead of the first card.
        m_container.set(lastSelectedGameIdProvider, std::optional<QString>(game.id()));
        m_container.set(selectedGameProvider, std::optional<Game>(game));
        // A wait of zero gives the event loop a turn with the new selection in place before the
        // download is requested.
        QCoro::Task<> turning = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await turning;
        if (!alive.lock())
            co_return;

        DownloadRequest request(m_container, m_messages, game, DownloadRequest::Origin::link);
        // The request gets the weak flag instead of this object, so it can still ask after the
        // object is gone. For a link, reachable and shown have the same answer.
        request.reachable = [alive] { return !alive.expired(); };
        request.shown = request.reachable;
        QCoro::Task<> starting = DownloadRequest::start(std::move(request));
        co_await starting;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure may have come out of a wait during which this object was destroyed; it is then
    // dropped, because the container and the messages are reached through members.
    if (failure && alive.lock()) {
        const QString error = errorText(failure);
        analytics->log(u"Erro ao processar protocolo para %1: %2"_s.arg(id, error));
        reportFailure(analytics, failure,
                      {{AnalyticsKeys::context, u"protocol_process_failed"_s}, {AnalyticsKeys::gameId, id}});
        // The language is read at this moment, so the message follows a change made while the link
        // was being handled. The player gets playerErrorText, the log line above errorText.
        m_messages.showError(lookupAppLocalizations(m_container.read(languageCodeProvider))
                                 .errorStartingInstallation(playerErrorText(failure)));
    }
}
