#include "core/launch/gamelauncher.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/launch/playtimetracker.h"
#include "platform/commanderror.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// The game's folder joined with its executable path by the platform's path rules; the folder itself
// when there is none.
QString executablePathIn(const QString& folder, const Game& game) {
    if (!game.executablePath() || game.executablePath()->isEmpty())
        return folder;
    return QDir(folder).filePath(*game.executablePath());
}

// Whether `path`, normalised, lies strictly below `folder`.
bool liesInside(const QString& folder, const QString& path) {
    const auto normalised = [](QString text) { return QDir::cleanPath(text.replace(u'\\', u'/')); };
    const QString base = normalised(folder);
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    const QString target = normalised(path);
    return target.startsWith(prefix) && target.size() > prefix.size();
}

// A game and a Store app count as launched alike, under both names the dashboards read.
void reportLaunch(const std::shared_ptr<AnalyticsService>& analytics, const Game& game) {
    sendEvent(analytics, AnalyticsEvents::gameLaunchedTitled,
              {{AnalyticsKeys::gameIdTitled, game.id()}, {AnalyticsKeys::gameTitleTitled, game.title()}});
    sendEvent(analytics, AnalyticsEvents::gameLaunchAttempt, {{AnalyticsKeys::gameId, game.id()}});
}

} // namespace

GameLauncher::GameLauncher(Sources sources, std::shared_ptr<PlaytimeTracker> playtimeTracker,
                           AnalyticsSource analytics)
    : m_sources(std::move(sources))
    , m_playtimeTracker(std::move(playtimeTracker))
    , m_analytics(std::move(analytics)) {}

QCoro::Task<> GameLauncher::launchGame(Game game) {
    if (game.isStoreManaged()) {
        QCoro::Task<> launching = launchStoreApp(game);
        co_await launching;
        co_return;
    }

    QCoro::Task<QString> resolving = m_sources.gameFolder(game);
    const QString folder = co_await resolving;
    const QString executable = executablePathIn(folder, game);
    // A catalogue path that leads out of the game's folder names no executable of this game.
    bool found = liesInside(folder, executable);
    if (found) {
        QCoro::Task<bool> checking = m_sources.fileExists(executable);
        found = co_await checking;
    }
    if (!found)
        // The player reads the path as the system writes it (backslashes on Windows).
        throw Exception(u"Game executable not found at: %1"_s.arg(QDir::toNativeSeparators(executable)),
                        ErrorKind::missingFile);

    const std::shared_ptr<AnalyticsService> analytics = m_analytics();
    std::exception_ptr failure;
    try {
        reportLaunch(analytics, game);
        if (!m_playtimeTracker)
            throw Exception(u"Nenhum PlaytimeTracker para iniciar o jogo."_s);
        QCoro::Task<> starting = m_playtimeTracker->startSession(game, folder);
        co_await starting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        debugPrint(u"Failed to launch game: %1"_s.arg(errorText(failure)));
        reportFailure(analytics, failure,
                      {{AnalyticsKeys::context, u"game_launch_failed"_s},
                       {AnalyticsKeys::gameId, game.id()},
                       {AnalyticsKeys::path, executable}});
        throw Exception(u"Could not launch the game."_s);
    }
}

QCoro::Task<> GameLauncher::launchStoreApp(Game game) {
    const QString package = game.windowsStorePackage().value_or(QString());
    if (package.isEmpty())
        throw Exception(
            u"Jogo sem windowsStorePackage nao pode ser aberto como app da Store: %1"_s.arg(game.id()));

    QCoro::Task<std::optional<QString>> lookingUp = m_sources.storePackageFamily(package);
    const std::optional<QString> family = co_await lookingUp;
    if (!family)
        throw Exception(u"App da Microsoft Store não instalado: %1"_s.arg(package));

    QCoro::Task<QString> resolving = m_sources.storeAppId(*family, package);
    const QString aumid = co_await resolving;

    const std::shared_ptr<AnalyticsService> analytics = m_analytics();
    reportLaunch(analytics, game);

    // The AUMID holds only the family's checked characters, "!" and the manifest's id, which
    // cannot hold a double quote (it is read up to one).
    const QString target = u"shell:AppsFolder\\"_s + aumid;
    const QString commandLine = u"explorer.exe \"%1\""_s.arg(target);
    try {
        const std::optional<QString> noWorkingDirectory;
        QCoro::Task<QList<CommandResult>> running = m_sources.runCommandLine(commandLine, noWorkingDirectory);
        const QList<CommandResult> results = co_await running;
        for (const CommandResult& result : results) {
            if (result.exitCode != 0)
                debugPrint(u"explorer.exe saiu com exitCode=%1 para %2 (codigo de handoff, "
                           "nao de falha): stderr=%3"_s.arg(QString::number(result.exitCode), target,
                                                            result.stderrText.trimmed()));
        }
    } catch (const CommandError& error) {
        // The runner's own error: a program that ran and ended with a non-zero code (the usual
        // hand-off), or one that could not be started at all.
        if (error.exitCode())
            debugPrint(
                u"explorer.exe saiu com %1 para %2: %3"_s.arg(error.message(), aumid, error.toString()));
        else
            debugPrint(u"explorer.exe não pôde ser executado para %1: %2"_s.arg(aumid, error.toString()));
    }
}
