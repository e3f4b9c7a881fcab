// The GameInstallationService members that act on a game already on the machine: starting it,
// starting a Store title, removing it and opening its folder.

#include "core/services/gameinstallationservice.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/providers/serviceproviders.h"
#include "core/services/analyticsevents.h"
#include "core/services/analyticsservice.h"
#include "core/services/backgroundreports.h"
#include "core/services/linksafefolders.h"
#include "core/services/playtimetracker.h"
#include "platform/commanderror.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::Literals::StringLiterals;

namespace {

// The game's folder joined with its executable path by the platform's path rules; the folder itself
// when there is none.
QString executablePathIn(const QString& folder, const Game& game) {
    // With no path the folder itself comes back, which liesInside refuses, so launchGame fails
    // with its not-found message and shows the folder.
    if (!game.executablePath() || game.executablePath()->isEmpty())
        return folder;
    // QDir::filePath joins a relative path but returns an absolute one unchanged; launchGame's
    // liesInside check then turns down one that points elsewhere.
    return QDir(folder).filePath(*game.executablePath());
}

// Whether `path`, normalised, lies strictly below `folder`.
bool liesInside(const QString& folder, const QString& path) {
    // Backslashes become slashes before cleanPath collapses "." and "..", so both spellings of a
    // path compare alike: "C:\Games\a\..\b\x.exe" becomes "C:/Games/b/x.exe".
    const auto normalised = [](QString text) { return QDir::cleanPath(text.replace(u'\\', u'/')); };
    const QString base = normalised(folder);
    // The closing slash keeps a sibling with a longer name out: for "C:/Games/a", the path
    // "C:/Games/ab/x.exe" does not start with "C:/Games/a/".
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    const QString target = normalised(path);
    // The size test matters for a root folder, whose own cleaned path equals the prefix; any other
    // folder's path lacks the closing slash and already fails startsWith.
    return target.startsWith(prefix) && target.size() > prefix.size();
}

// A game and a Store app count as launched alike, under both names the dashboards read.
void reportLaunch(const std::shared_ptr<AnalyticsService>& analytics, const Game& game) {
    // The two events spell the id's key differently, gameId and game_id, and only the first
    // carries the title, so their maps cannot be shared.
    sendEvent(analytics, AnalyticsEvents::gameLaunchedTitled,
              {{u"gameId"_s, game.id()}, {u"gameTitle"_s, game.title()}});
    sendEvent(analytics, AnalyticsEvents::gameLaunchAttempt, {{u"game_id"_s, game.id()}});
}

bool hasStorePackage(const Game& game) {
    return game.windowsStorePackage() && !game.windowsStorePackage()->isEmpty();
}

} // namespace

// Chooses the route by hasStorePackage: a Store title is handed whole to launchStoreApp, outside
// the try below, so its errors reach the caller with their own text. For any other game the
// executable is checked first, then the launch is reported, then the tracker starts it.
QCoro::Task<> GameInstallationService::launchGame(Game game) {
    if (hasStorePackage(game)) {
        QCoro::Task<> launching = launchStoreApp(game);
        co_await launching;
        co_return;
    }

    QCoro::Task<QString> resolving = _getGameInstallPath(game);
    const QString folder = co_await resolving;
    const QString executable = executablePathIn(folder, game);
    // A catalogue path that leads out of the game's folder names no executable of this game.
    bool found = liesInside(folder, executable);
    if (found) {
        QCoro::Task<bool> checking = _operations._fileExists(executable);
        found = co_await checking;
    }
    if (!found)
        throw Exception(QStringLiteral("Game executable not found at: %1").arg(executable));

    const std::shared_ptr<AnalyticsService> analytics = _ref.read(analyticsServiceProvider);
    std::exception_ptr failure;
    try {
        // Sent before the start, so a start that fails leaves both launch events as well as the
        // failure report.
        reportLaunch(analytics, game);
        // A missing tracker takes the same path as a failed start: this exception goes to the log
        // and the failure report, while the caller gets the general message.
        if (!_playtimeTracker)
            throw Exception(QStringLiteral("Nenhum PlaytimeTracker para iniciar o jogo."));
        QCoro::Task<> starting = _playtimeTracker->startSession(game, folder);
        co_await starting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        debugPrint(QStringLiteral("Failed to launch game: %1").arg(errorText(failure)));
        reportFailure(analytics, failure,
                      {{QStringLiteral("context"), QStringLiteral("game_launch_failed")},
                       {QStringLiteral("game_id"), game.id()},
                       {QStringLiteral("path"), executable}});
        throw Exception(QStringLiteral("Could not launch the game."));
    }
}

// Goes from package to family to AUMID, then lets the shell open it. A failure in any of these
// lookups throws before reportLaunch, so no launch event is sent; once explorer.exe is asked to
// run, a CommandError is only logged and the task ends normally.
QCoro::Task<> GameInstallationService::launchStoreApp(Game game) {
    const QString package = game.windowsStorePackage().value_or(QString());
    if (package.isEmpty())
        throw Exception(
            QStringLiteral("Jogo sem windowsStorePackage nao pode ser aberto como app da Store: %1")
                .arg(game.id()));

    QCoro::Task<std::optional<QString>> lookingUp = _findStorePackageFamily(package);
    const std::optional<QString> family = co_await lookingUp;
    if (!family)
        throw Exception(QStringLiteral("App da Microsoft Store não instalado: %1").arg(package));

    QCoro::Task<QString> resolving = resolveStoreAumid(*family, package);
    const QString aumid = co_await resolving;

    const std::shared_ptr<AnalyticsService> analytics = _ref.read(analyticsServiceProvider);
    reportLaunch(analytics, game);

    // The AUMID holds only the family's checked characters, "!" and the manifest's id, which
    // cannot hold a double quote (it is read up to one).
    const QString target = QStringLiteral("shell:AppsFolder\\") + aumid;
    // For the family "Demo_x1" and the id "App" this gives explorer.exe
    // "shell:AppsFolder\Demo_x1!App"; the quotes keep the target one argument even if the id holds
    // a space.
    const QString commandLine = QStringLiteral("explorer.exe \"%1\"").arg(target);
    try {
        const std::optional<QString> noWorkingDirectory;
        QCoro::Task<QList<CommandResult>> running =
            _operations._runCommandLine(commandLine, noWorkingDirectory);
        const QList<CommandResult> results = co_await running;
        for (const CommandResult& result : results) {
            if (result.exitCode != 0)
                debugPrint(QStringLiteral("explorer.exe saiu com exitCode=%1 para %2 (codigo de handoff, "
                                          "nao de falha): stderr=%3")
                               .arg(QString::number(result.exitCode), target, result.stderrText.trimmed()));
        }
    } catch (const CommandError& error) {
        // The runner's own error: a program that ran and ended with a non-zero code (the usual
        // hand-off), or one that could not be started at all.
        if (error.exitCode())
            debugPrint(QStringLiteral("explorer.exe saiu com %1 para %2: %3")
                           .arg(error.message(), aumid, error.toString()));
        else
            debugPrint(QStringLiteral("explorer.exe não pôde ser executado para %1: %2")
                           .arg(aumid, error.toString()));
    }
}

// The Start menu's answer wins, and the manifest is read only when it gives none. An exception
// from the first lookup ends the method without trying the second; two empty answers end in the
// exception below.
QCoro::Task<QString> GameInstallationService::resolveStoreAumid(QString family, QString package) {
    QCoro::Task<std::optional<QString>> fromStartMenu = _aumidFromStartApps(family);
    const std::optional<QString> listed = co_await fromStartMenu;
    if (listed)
        co_return *listed;
    QCoro::Task<std::optional<QString>> fromManifest = _aumidFromManifest(family, package);
    const std::optional<QString> declared = co_await fromManifest;
    if (declared)
        co_return *declared;
    throw Exception(QStringLiteral("Nao foi possivel descobrir o AUMID de %1 (familia %2): Get-StartApps e o "
                                   "AppxManifest.xml nao responderam.")
                        .arg(package, family));
}

QCoro::Task<std::optional<QString>> GameInstallationService::_aumidFromStartApps(QString family) {
    const QString commandLine =
        QStringLiteral("powershell -NoProfile -Command \"Get-StartApps | Where-Object { "
                       "$_.AppID -like '%1*' } | Select-Object -First 1 -ExpandProperty "
                       "AppID\"")
            .arg(family);
    const std::optional<QString> noWorkingDirectory;
    QCoro::Task<QList<CommandResult>> running = _operations._runCommandLine(commandLine, noWorkingDirectory);
    const QList<CommandResult> results = co_await running;
    const std::optional<QString> line = _firstOutputLine(results);
    // -like with a closing * matches by prefix and ignores case, so "Demo_x1*" also lets
    // "Demo_x12!App" through. Requiring the exact family followed by "!" drops such a neighbour,
    // and the caller turns to the manifest.
    if (line && line->startsWith(family + u'!'))
        co_return line;
    co_return std::nullopt;
}

// Asks PowerShell for the package's install folder, reads AppxManifest.xml there and picks an
// application id. No folder, an unreadable manifest and no usable tag each give nullopt, which
// resolveStoreAumid turns into its exception.
QCoro::Task<std::optional<QString>> GameInstallationService::_aumidFromManifest(QString family,
                                                                                QString package) {
    const QString commandLine =
        QStringLiteral("powershell -NoProfile -Command \"Get-AppxPackage -Name '%1' | Select-Object "
                       "-ExpandProperty InstallLocation\"")
            .arg(package);
    const std::optional<QString> noWorkingDirectory;
    QCoro::Task<QList<CommandResult>> running = _operations._runCommandLine(commandLine, noWorkingDirectory);
    const QList<CommandResult> results = co_await running;
    const std::optional<QString> installFolder = _firstOutputLine(results);
    if (!installFolder)
        co_return std::nullopt;

    const QString manifestPath = QDir(*installFolder).filePath(QStringLiteral("AppxManifest.xml"));
    QString manifest;
    try {
        QCoro::Task<QString> reading = _operations._readFileAsString(manifestPath);
        manifest = co_await reading;
    } catch (...) {
        debugPrint(QStringLiteral("Nao foi possivel ler %1: %2")
                       .arg(manifestPath, errorText(std::current_exception())));
        co_return std::nullopt;
    }

    // The \b keeps the enclosing Applications element from matching, and [^>]* also crosses line
    // ends, so a tag spread over several lines is taken whole.
    static const QRegularExpression applicationTag(QStringLiteral("<Application\\b[^>]*>"),
                                                   QRegularExpression::CaseInsensitiveOption);
    // The \b leaves out names that merely end in Id: in AppId="x" no word boundary comes before
    // the I. An empty id does not match, so its tag is skipped.
    static const QRegularExpression idAttribute(QStringLiteral("\\bId\\s*=\\s*\"([^\"]+)\""),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression executableAttribute(QStringLiteral("\\bExecutable\\s*="),
                                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression entryPointAttribute(QStringLiteral("\\bEntryPoint\\s*=\\s*\"([^\"]*)\""),
                                                        QRegularExpression::CaseInsensitiveOption);
    // preferred keeps the first id whose entry point is absent, empty or
    // Windows.FullTrustApplication; first keeps the first usable id of all. With A having the
    // entry point Demo.App and B having none, first is A, preferred is B, and the result is the
    // family followed by "!B".
    std::optional<QString> preferred;
    std::optional<QString> first;
    QRegularExpressionMatchIterator tags = applicationTag.globalMatch(manifest);
    while (tags.hasNext()) {
        const QString tag = tags.next().captured(0);
        const QRegularExpressionMatch id = idAttribute.match(tag);
        if (!id.hasMatch())
            continue;
        if (!executableAttribute.match(tag).hasMatch())
            continue;
        const QRegularExpressionMatch entryPoint = entryPointAttribute.match(tag);
        const QString entry = entryPoint.hasMatch() ? entryPoint.captured(1) : QString();
        if ((entry.isEmpty() || entry == QStringLiteral("Windows.FullTrustApplication")) && !preferred)
            preferred = id.captured(1);
        if (!first)
            first = id.captured(1);
    }
    const std::optional<QString> chosen = preferred ? preferred : first;
    if (!chosen)
        co_return std::nullopt;
    co_return family + u'!' + *chosen;
}

// Goes through the results in order and their lines in order. Trimming also takes off the carriage
// return before a line feed: "\r\n Demo!App\r\n" gives "Demo!App". Output of blanks alone gives
// nullopt.
std::optional<QString> GameInstallationService::_firstOutputLine(const QList<CommandResult>& results) {
    for (const CommandResult& result : results) {
        for (const QString& piece : result.stdoutText.split(u'\n')) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return std::nullopt;
}

// Recovery runs before the existence check because it can move the old folder back into place or
// finish a swap; checking first could miss a folder that recovery then brings back.
QCoro::Task<> GameInstallationService::uninstallGame(Game game) {
    if (hasStorePackage(game))
        throw Exception(QStringLiteral("App da Microsoft Store: desinstale pelo Windows (Configurações > "
                                       "Aplicativos > Tolvane) ou pela própria Store."));
    QCoro::Task<QString> resolving = _getGameInstallPath(game);
    const QString folder = co_await resolving;
    // A folder name that is empty, "." or ".." would be the games folder itself or its parent.
    if (!isInstallableFolderName(sanitizeFolderName(game.id())))
        co_return;
    // What an interrupted installation left beside the folder goes too, after it was put right.
    QCoro::Task<> recovering = _recoverInterruptedInstall(folder);
    co_await recovering;
    // A folder that is a link is removed as the link: the place it points to is the player's.
    if (!LinkSafeFolders::exists(folder))
        co_return;
    // Large folders are removed off the event loop; what was removed before a failure stays removed.
    m_busyFolders.insert(folder);
    // Takes the mark off when the coroutine ends, also when the removal throws; it holds its own
    // copy of the folder name.
    const auto release = qScopeGuard([this, folder] { m_busyFolders.remove(folder); });
    QCoro::Task<> removing = _operations._removePath(folder);
    co_await removing;
}

QCoro::Task<> GameInstallationService::openGameFolder(Game game) {
    if (game.isStoreManaged())
        throw Exception(QStringLiteral("App da Microsoft Store não tem pasta local; use Configurações do "
                                       "Windows ou a Store para gerenciar o app."));
    QCoro::Task<QString> resolving = _getGameInstallPath(game);
    const QString folder = co_await resolving;
    // cleanPath drops a closing slash except on a root, so exactly one is there afterwards:
    // "C:/Games/a" and "C:/Games/a/" both become "C:/Games/a/", and the file address names a
    // folder.
    QString asFolder = QDir::cleanPath(folder);
    if (!asFolder.endsWith(u'/'))
        asFolder += u'/';
    const QUrl address = QUrl::fromLocalFile(asFolder);
    QCoro::Task<bool> asking = _operations._canOpenUri(address);
    const bool openable = co_await asking;
    if (!openable)
        throw Exception(QStringLiteral("Could not open folder: %1").arg(folder));
    QCoro::Task<bool> opening = _operations._openUri(address);
    // Without a file manager nothing would open: the caller tells the player.
    if (!co_await opening)
        throw Exception(QStringLiteral("Could not open folder: %1").arg(folder));
}
