/*
 * Connects the window, the running-task state, the system language and "pavlora" links to the
 * container's providers. initState() installs the hooks and subscriptions, and dispose() removes
 * them and closes the playtime tracker. Links from the start arguments or from another instance
 * are written to lastProtocolUrlProvider, whose listener processes them and then empties it. A
 * close during a task only hides the window and marks the close as pending; the end of the task
 * destroys the window if it is still hidden. Coroutines test a weak pointer to m_alive after a
 * wait, before they touch the object again.
 */
#include "app/myappstate.h"

#include "app/appproviders.h"
#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/providers/catalogueproviders.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/services/analyticsevents.h"
#include "core/services/analyticsservice.h"
#include "core/services/backgroundreports.h"
#include "core/services/gameinstallationservice.h"
#include "core/services/playtimetracker.h"
#include "core/services/playtimetrackerprovider.h"
#include "l10n/localeresolution.h"
#include "platform/windowmanager.h"
#include "ui/transientmessages.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QLocale>
#include <QTimer>

#include <chrono>

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A command-line argument read as a link: none when it does not parse as an absolute address.
std::optional<QUrl> parseUri(const QString& text) {
    // Strict mode refuses malformed text instead of repairing it. A bare word such as "abc" is
    // still valid as a relative address, so it is the scheme test that turns it away.
    const QUrl uri(text, QUrl::StrictMode);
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
    // The split comes before the decoding: "/a%2Fb/c" gives "a/b" and "c", where decoding first
    // would give three segments. Empty parts, such as the one before the leading slash, are
    // dropped.
    const QString encoded = uri.path(QUrl::FullyEncoded);
    for (const QString& part : encoded.split(u'/', Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(part.toUtf8()));
    return segments;
}

QString listText(const QStringList& items) {
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

// Declared ahead because mapText() and variantText() call each other, which lets nested maps be
// written out to any depth.
QString variantText(const QVariant& value);

QString mapText(const QVariantMap& map) {
    QStringList members;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        members.append(it.key() + QStringLiteral(": ") + variantText(it.value()));
    return u'{' + members.join(QStringLiteral(", ")) + u'}';
}

QString variantText(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap)
        return mapText(value.toMap());
    // A QString also converts to a string list, of one item, so it is excluded here; otherwise
    // plain text would be printed in brackets.
    if (value.canConvert<QStringList>() && value.typeId() != QMetaType::QString)
        return listText(value.toStringList());
    return value.toString();
}

} // namespace

// Only stores the references, so the container, window manager and messages must outlive this
// object. Nothing is registered before initState().
MyAppState::MyAppState(state::Container& container, WindowManager& windowManager, TransientMessages& messages,
                       QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_windowManager(windowManager)
    , m_messages(messages) {}

// Waiting coroutines test whether their weak pointer has expired, not the value set here; it
// expires when m_alive is destroyed along with this object.
MyAppState::~MyAppState() {
    *m_alive = false;
}

void MyAppState::initState() {
    // 1. and 2.
    QCoreApplication::instance()->installEventFilter(this);
    connect(&m_windowManager, &WindowManager::closeRequested, this, &MyAppState::onWindowClose);
    connect(&m_windowManager, &WindowManager::focused, this, &MyAppState::onWindowFocus);
    // 3.
    const std::shared_ptr<AnalyticsService> analytics = m_container.read(analyticsServiceProvider);
    // The service is passed as a parameter, which the coroutine's frame keeps; a capture would be
    // lost with the temporary lambda at the first suspension. The task is not awaited and its
    // failures are swallowed, so tracking cannot hold up or break the start.
    [](std::shared_ptr<AnalyticsService> service) -> QCoro::Task<> {
        try {
            QCoro::Task<> tracking = service->trackView(AnalyticsEvents::homeScreen);
            co_await tracking;
        } catch (...) {
        }
    }(analytics);
    // 4. and 5. belong to the caller, who owns the single-instance service and the first frame.
    // 6.
    m_protocolSubscription = m_container.listen(
        lastProtocolUrlProvider, [this](const std::optional<QUrl>& uri) { onProtocolUrl(uri); });
    // 7.
    m_taskRunning = m_container.read(isTaskRunningProvider);
    // The current value was read just before, so the end of a task that was already running here
    // is still seen as a change from true to false.
    m_taskSubscription =
        m_container.listen(isTaskRunningProvider, [this](bool running) { onTaskRunningChanged(running); });
}

QCoro::Task<> MyAppState::dispose() {
    if (m_disposed)
        co_return;
    // Set before the first wait, so a second call made while the tracker is still closing returns
    // at once. That second call does not wait for the sessions to be stored.
    m_disposed = true;
    QCoreApplication::instance()->removeEventFilter(this);
    disconnect(&m_windowManager, nullptr, this, nullptr);
    // Dropping the subscriptions before the wait below keeps link and task changes from starting
    // new work during the disposal.
    m_protocolSubscription = state::Subscription();
    m_taskSubscription = state::Subscription();
    std::shared_ptr<PlaytimeTracker> tracker;
    // Reading the provider may throw; the tracker then stays null and there is nothing to close.
    try {
        tracker = m_container.read(playtimeTrackerProvider);
    } catch (...) {
    }
    if (tracker) {
        QCoro::Task<> disposing = tracker->dispose();
        co_await disposing;
    }
}

// A filter on the application object sees the events of other objects too, so the watched object
// is compared as well as the type. The event is passed on, not consumed.
bool MyAppState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        didChangeLocales(QLocale::system().uiLanguages());
    return QObject::eventFilter(watched, event);
}

// --- Window -----------------------------------------------------------------------------------------

void MyAppState::onWindowClose() {
    // The object and the weak pointer are parameters because the coroutine outlives the lambda
    // itself; captures would dangle after the first wait.
    [](MyAppState* self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
        const bool running = self->m_container.read(isTaskRunningProvider);
        debugPrint(
            QStringLiteral("Tentativa de fechar janela. Tarefa em execução: %1").arg(boolText(running)));
        // The window is hidden in either case, so it disappears at once for the player; only then
        // does the running task decide between waiting and destroying.
        QCoro::Task<> hiding = self->m_windowManager.hide();
        co_await hiding;
        if (!alive.lock())
            co_return;
        if (running) {
            self->_closePending = true;
            self->m_container.set(isShuttingDownProvider, true);
            self->m_container.read(analyticsServiceProvider)
                ->log(QStringLiteral("Tarefa em execução. Janela escondida, fechamento pendente."));
        } else {
            debugPrint(QStringLiteral("Nenhuma tarefa em execução. Destruindo janela."));
            QCoro::Task<> destroying = self->m_windowManager.destroy();
            co_await destroying;
        }
    }(this, m_alive);
}

void MyAppState::onTaskRunningChanged(bool running) {
    const bool wasRunning = std::exchange(m_taskRunning, running);
    // Only the change from running to idle matters, and only after a close was asked for. A task
    // that starts, or a repeated value, ends here.
    if (!wasRunning || running || !_closePending)
        return;
    [](MyAppState* self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
        QCoro::Task<bool> asking = self->m_windowManager.isVisible();
        const bool visible = co_await asking;
        // A link or a focus request may have shown the window again since the close. A visible
        // window is in use, so it is left open.
        if (!alive.lock() || visible)
            co_return;
        debugPrint(QStringLiteral("Tarefa concluída e fechamento solicitado. Destruindo janela."));
        QCoro::Task<> destroying = self->m_windowManager.destroy();
        co_await destroying;
    }(this, m_alive);
}

void MyAppState::onWindowFocus() {
    m_container.read(catalogueFocusRefreshProvider)->onWindowFocus(m_container);
    // Without a selected game only the catalogue is refreshed. With one, its status is invalidated
    // so that it is worked out again.
    if (const std::optional<Game> selected = m_container.read(selectedGameProvider))
        m_container.invalidate(gameStatusProvider(*selected));
}

QCoro::Task<> MyAppState::_bringWindowToFront() {
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<bool> asking = m_windowManager.isVisible();
    const bool visible = co_await asking;
    if (!alive.lock())
        co_return;
    // Showing is skipped for a window already visible, while the focus is requested in both cases
    // and comes last, once the window is shown.
    if (!visible) {
        QCoro::Task<> showing = m_windowManager.show();
        co_await showing;
        if (!alive.lock())
            co_return;
    }
    QCoro::Task<> focusing = m_windowManager.focus();
    co_await focusing;
}

void MyAppState::didChangeLocales(const QStringList& locales) {
    // The system's locales are matched against "en" and "pt" alone, so another language would have
    // to be added to this list.
    const QString resolved = LocaleResolution::_resolveLocale(LocaleResolution::platformLocale(locales),
                                                              {QStringLiteral("en"), QStringLiteral("pt")});
    const QString code = LocaleResolution::canonicalLanguageCode(resolved);
    // Writing only a different code keeps a locale event that leaves the language as it was from
    // touching the provider.
    if (code != m_container.read(languageCodeProvider))
        m_container.set(languageCodeProvider, code);
}

// --- Links ------------------------------------------------------------------------------------------

void MyAppState::sendLinkEvent(const QString& text, const QUrl& uri, bool initialLaunch) {
    AnalyticsProperties properties{{QStringLiteral("url"), text},
                                   {QStringLiteral("host"), uri.host()},
                                   {QStringLiteral("path"), uri.path()}};
    // The property is left out for links from a later start, not sent as "false".
    if (initialLaunch)
        properties.insert(QStringLiteral("initial_launch"), QStringLiteral("true"));
    sendEvent(m_container.read(analyticsServiceProvider), AnalyticsEvents::protocolLinkReceived,
              std::move(properties));
}

void MyAppState::processInitialArguments() {
    const QStringList args = m_container.read(initialArgsProvider);
    debugPrint(QStringLiteral("Processando argumentos iniciais: %1").arg(listText(args)));
    if (args.isEmpty())
        return;
    // Only the first argument is considered as a link; further ones appear in the log line alone.
    const std::optional<QUrl> uri = parseUri(args.first());
    if (uri && uri->scheme() == QStringLiteral("pavlora")) {
        debugPrint(
            QStringLiteral("Protocolo 'pavlora' detectado nos argumentos iniciais: %1").arg(args.first()));
        sendLinkEvent(args.first(), *uri, true);
        // Nothing is processed here directly: the listener registered in initState() takes the
        // link from the provider, so initState() has to come first.
        m_container.set(lastProtocolUrlProvider, uri);
    } else {
        debugPrint(
            QStringLiteral("Argumento inicial não é uma URL de protocolo válida: %1").arg(args.first()));
    }
}

void MyAppState::onFocusRequest(const QVariantMap& metadata) {
    m_container.read(analyticsServiceProvider)
        ->log(QStringLiteral("Recebido foco de outra instância com metadata: %1").arg(mapText(metadata)));
    const QVariant args = metadata.value(QStringLiteral("args"));
    // The type is tested because toStringList() would also turn a single string into a list of
    // one. Both list types are accepted.
    const bool isList = args.typeId() == QMetaType::QStringList || args.typeId() == QMetaType::QVariantList;
    if (!metadata.contains(QStringLiteral("args")) || !isList) {
        debugPrint(QStringLiteral("[onFocus] Metadata não contém 'args' válidos."));
    } else if (const QStringList list = args.toStringList(); !list.isEmpty()) {
        const std::optional<QUrl> uri = parseUri(list.first());
        if (uri && uri->scheme() == QStringLiteral("pavlora")) {
            debugPrint(QStringLiteral("Protocolo 'pavlora' detectado via onFocus: %1").arg(list.first()));
            sendLinkEvent(list.first(), *uri, false);
            // Set once the current event has been handled.
            QTimer::singleShot(0, this,
                               [this, link = *uri] { m_container.set(lastProtocolUrlProvider, link); });
            _bringWindowToFront();
            return;
        }
        debugPrint(QStringLiteral("Argumento recebido via onFocus não é uma URL de protocolo válida: %1")
                       .arg(list.first()));
    }
    // Reached when the arguments are missing, of another type, empty or not a link: the window
    // still comes to the front.
    _bringWindowToFront();
}

void MyAppState::onProtocolUrl(const std::optional<QUrl>& uri) {
    // Emptying the provider below calls this listener again with no link, and this return ends
    // that round.
    if (!uri)
        return;
    debugPrint(
        QStringLiteral("Nova URL de protocolo detectada pelo listener MANUAL: %1").arg(linkText(*uri)));
    // Not awaited: it runs up to its first suspension now and continues later. The timer below
    // does not wait for it either, which works because the coroutine holds its own copy of the
    // link.
    _processProtocolUrl(*uri);
    // Emptied in a later turn, so the same link can come again.
    QTimer::singleShot(0, this, [this] { m_container.set(lastProtocolUrlProvider, std::optional<QUrl>()); });
}

// The link is taken by value since the provider's value is emptied while this coroutine may still
// be waiting.
QCoro::Task<> MyAppState::_processProtocolUrl(QUrl uri) {
    const std::weak_ptr<bool> alive = m_alive;
    // 1.
    _bringWindowToFront();
    // 2.
    const QStringList segments = pathSegments(uri);
    if (uri.host() != QStringLiteral("install") || segments.isEmpty()) {
        debugPrint(
            QStringLiteral("Ação de protocolo desconhecida ou formato inválido: %1").arg(linkText(uri)));
        co_return;
    }
    // 3.
    const QString id = segments.first();
    const std::shared_ptr<AnalyticsService> analytics = m_container.read(analyticsServiceProvider);
    analytics->log(QStringLiteral("Processando solicitação de instalação para o jogo ID: %1").arg(id));

    std::exception_ptr failure;
    try {
        // 4. The whole catalogue: a secret game is found whatever the secret mode.
        QCoro::Task<QList<Game>> loading = m_container.future(gamesProvider);
        const QList<Game> games = co_await loading;
        if (!alive.lock())
            co_return;
        // Ids are compared in lower case, so a link with "ABC" finds the game "abc". From the
        // match on, the catalogue's own spelling is used as the key.
        const QString wanted = id.toLower();
        const auto found = std::find_if(games.cbegin(), games.cend(), [&wanted](const Game& game) {
            return game.id().toLower() == wanted;
        });
        // Thrown to the handler in this same function, so an unknown id is logged, reported and
        // shown like any other failure.
        if (found == games.cend())
            throw Exception(QStringLiteral("Jogo com ID '%1' não encontrado.").arg(id));
        const Game game = *found;

        // 5.
        debugPrint(QStringLiteral("Jogo encontrado: %1. Verificando status e iniciando download...")
                       .arg(game.title()));
        // A link is the player's own choice: remembered like a focused selection, so the home
        // screen finds the game again in a catalogue that arrives later instead of the first card.
        m_container.set(lastSelectedGameIdProvider, std::optional<QString>(game.id()));
        m_container.set(selectedGameProvider, std::optional<Game>(game));
        // A sleep of zero length returns to the event loop once, so events already queued get
        // their turn before the download state is read.
        QCoro::Task<> turning = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await turning;
        if (!alive.lock())
            co_return;

        // 6.
        const auto downloads = m_container.read(gameDownloadProvider);
        // No entry, or one in the idle stage, lets the download go on. Any other stage stops here
        // with a message, so a repeated link does not start a second download.
        if (const auto entry = downloads.constFind(game.id());
            entry != downloads.cend() && entry->stage != InstallStage::idle) {
            debugPrint(QStringLiteral("Download/Instalação para %1 já está em progresso.").arg(game.id()));
            m_messages.show(QStringLiteral("Download de '%1' já em andamento.").arg(game.title()));
            co_return;
        }

        // 7.
        const std::shared_ptr<GameInstallationService> service =
            m_container.read(gameInstallationServiceProvider);
        // Checked before the download is started, so a game that does not fit ends with a message
        // and no download state of its own.
        QCoro::Task<bool> checking = service->checkDiskSpaceForGame(game);
        const bool fits = co_await checking;
        if (!alive.lock())
            co_return;
        if (!fits) {
            debugPrint(QStringLiteral("Espaço insuficiente para baixar %1.").arg(game.id()));
            m_messages.showError(QStringLiteral("Espaço insuficiente em disco para baixar este jogo."), 4000);
            co_return;
        }

        // 8. Nobody waits for the download; its end shows in the download state.
        [](GameDownloadNotifier& downloader, Game target) -> QCoro::Task<> {
            // The game is copied into this coroutine because the outer one ends while the download
            // is still going. Exceptions stop here and never reach the handler below.
            try {
                QCoro::Task<> downloading = downloader.downloadGame(target);
                co_await downloading;
            } catch (...) {
            }
        }(m_container.notifier(gameDownloadProvider), game);
        debugPrint(QStringLiteral("Comando de download para %1 enviado.").arg(game.id()));
    } catch (...) {
        failure = std::current_exception();
    }
    // If the object went away during a wait, the failure is dropped, as the messages can no longer
    // be relied on to exist. Otherwise it is logged, reported with the id as written in the link,
    // and shown to the player.
    if (failure && alive.lock()) {
        // 9.
        const QString error = errorText(failure);
        analytics->log(QStringLiteral("Erro ao processar protocolo para %1: %2").arg(id, error));
        reportFailure(analytics, failure,
                      {{QStringLiteral("context"), QStringLiteral("protocol_process_failed")},
                       {QStringLiteral("game_id"), id}});
        m_messages.showError(QStringLiteral("Erro ao iniciar instalação: %1").arg(error));
    }
}
