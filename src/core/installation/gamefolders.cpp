#include "core/installation/gamefolders.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/gamefoldername.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/linksafefolders.h"
#include "core/installation/movejournal.h"
#include "core/installation/storepackages.h"
#include "platform/apppaths.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {} // namespace

GameFolders::GameFolders(const InstallationOperations& operations, ConfiguredDirectory configuredDirectory,
                         AnalyticsSource analytics, ArchiveDownloader& downloader,
                         StorePackages& storePackages)
    : m_operations(operations)
    , m_configuredDirectory(std::move(configuredDirectory))
    , m_analytics(std::move(analytics))
    , m_downloader(downloader)
    , m_storePackages(storePackages) {}

// --- Locations --------------------------------------------------------------------------------------

QCoro::Task<QString> GameFolders::gamesDirectory() {
    QCoro::Task<QString> readingSetting = m_configuredDirectory();
    const QString configured = co_await readingSetting;
    QCoro::Task<QString> resolvingDefault = defaultGamesDirectory();
    const QString defaultDirectory = co_await resolvingDefault;
    if (!configured.isEmpty() && configured != defaultDirectory)
        co_return configured;
    co_return defaultDirectory;
}

QCoro::Task<QString> GameFolders::defaultGamesDirectory() {
    QCoro::Task<QString> resolvingAppData = m_operations.appDataDirectory();
    const QString appData = co_await resolvingAppData;
    const QString games = AppPaths::gamesDirIn(appData);
    QCoro::Task<> creating = m_operations.createDirectory(games, true);
    co_await creating;
    co_return games;
}

QCoro::Task<QString> GameFolders::getGameInstallPath(Game game) {
    QCoro::Task<QString> resolving = gamesDirectory();
    const QString games = co_await resolving;
    co_return QDir::toNativeSeparators(QDir(games).filePath(GameFolderName::of(game.id())));
}

QString GameFolders::stagingPath(const QString& installPath) {
    return QDir::cleanPath(installPath) + GameFolderName::stagingSuffix;
}

QString GameFolders::retiredPath(const QString& installPath) {
    return QDir::cleanPath(installPath) + GameFolderName::retiredSuffix;
}

QString GameFolders::removalPath(const QString& installPath) {
    return QDir::cleanPath(installPath) + GameFolderName::removalSuffix;
}

QString GameFolders::gamesFolderOf(const QString& installPath) {
    return QFileInfo(QDir::cleanPath(installPath)).path();
}

QString GameFolders::temporaryArchivePath(const Game& game) {
    return QDir(QDir::tempPath()).filePath(GameFolderName::of(game.id()) + u".zip"_s);
}

// --- Folders in use -------------------------------------------------------------------------------

void GameFolders::markBusy(const QString& installPath) {
    ++m_busyFolders[installPath];
}

void GameFolders::markIdle(const QString& installPath) {
    const auto holder = m_busyFolders.find(installPath);
    if (holder == m_busyFolders.end())
        return;
    if (--holder.value() <= 0)
        m_busyFolders.erase(holder);
}

// --- Status -------------------------------------------------------------------------------------------

QCoro::Task<GameStatus> GameFolders::getInstallationStatus(Game game) {
    // Store titles: whatever Windows reports for their package.
    if (game.windowsStorePackage() && !game.windowsStorePackage()->isEmpty()) {
        QCoro::Task<std::optional<QString>> lookingUp =
            m_storePackages.findStorePackageFamily(*game.windowsStorePackage());
        const std::optional<QString> family = co_await lookingUp;
        co_return family ? GameStatus::installed : GameStatus::notInstalled;
    }

    // An id that names no folder of its own is never installed.
    if (!GameFolderName::isInstallable(GameFolderName::of(game.id())))
        co_return GameStatus::notInstalled;

    // The folder and its marker: failures here reach the caller.
    QCoro::Task<> recoveringAll = recoverGamesFolder();
    co_await recoveringAll;
    QCoro::Task<QString> resolving = getGameInstallPath(game);
    const QString folder = co_await resolving;
    // An installation cut off by the end of the process is finished or rolled back first, so the
    // status describes a complete version.
    QCoro::Task<> recovering = recoverInterruptedInstall(folder);
    co_await recovering;
    const QString markerPath = QDir(folder).filePath(markerFileName);
    QCoro::Task<bool> checkingFolder = m_operations.directoryExists(folder);
    const bool folderExists = co_await checkingFolder;
    if (!folderExists)
        co_return GameStatus::notInstalled;
    QCoro::Task<bool> checkingMarker = m_operations.fileExists(markerPath);
    const bool markerExists = co_await checkingMarker;
    if (!markerExists)
        co_return GameStatus::notInstalled;
    if (!game.downloadUrl() || game.downloadUrl()->isEmpty())
        co_return GameStatus::installed;

    // The marker against the server's tag: a failure here is reported and counts as installed, since
    // a player offline still has the game.
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> reading = m_operations.readFileAsString(markerPath);
        const QString stored = co_await reading;
        const QString localTag = cleanEtag(stored);
        const QUrl address(getDownloadUrlWithBypass(*game.downloadUrl()));
        QCoro::Task<ArchiveDownloader::HeadResponse> asking = m_downloader.head(address);
        const ArchiveDownloader::HeadResponse response = co_await asking;
        const QString remoteTag = cleanEtag(headerText(response.etag));
        if (remoteTag.isEmpty() || localTag.isEmpty())
            co_return GameStatus::installed;
        co_return remoteTag == localTag ? GameStatus::installed : GameStatus::needsUpdate;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::shared_ptr<AnalyticsService> analytics = m_analytics();
    reportFailure(analytics, failure,
                  {{AnalyticsKeys::context, u"check_installation_status_failed"_s},
                   {AnalyticsKeys::gameId, game.id()}});
    co_return GameStatus::installed;
}

// --- Recovery -----------------------------------------------------------------------------------------

namespace {

// Where a game's temporary archive is, by its folder name.
QString archiveOf(const QString& folderName) {
    return QDir(QDir::tempPath()).filePath(folderName + u".zip"_s);
}

// Removes the files of the temporary folder that no installation will continue from: a complete
// archive (a download always starts a new one) and a partial one not tied to an entity tag.
void removeTemporaryLeftovers(const QString& folderName) {
    const QString archive = archiveOf(folderName);
    for (const QString& leftover : {archive, archive + u".part"_s}) {
        if (!LinkSafeFolders::exists(leftover))
            continue;
        debugPrint(u"Removing what an interrupted installation left: %1"_s.arg(leftover));
        if (const std::optional<QString> problem = LinkSafeFolders::removeFile(leftover))
            debugPrint(u"WARNING: could not remove %1: %2"_s.arg(leftover, *problem));
    }
}

} // namespace

QCoro::Task<> GameFolders::recoverInterruptedInstall(QString installPath) {
    // A recovery of the folder under way is waited for; a task that holds it has recovered it.
    if (const auto running = m_recoveries.constFind(installPath); running != m_recoveries.constEnd()) {
        QFuture<void> waiting = running.value();
        co_await waiting;
        co_return;
    }
    if (m_busyFolders.contains(installPath))
        co_return;
    const QString folderName = QFileInfo(QDir::cleanPath(installPath)).fileName();
    if (!GameFolderName::isInstallable(folderName))
        co_return;
    const QString staging = stagingPath(installPath);
    const QString retired = retiredPath(installPath);
    const QString removal = removalPath(installPath);
    if (!LinkSafeFolders::exists(staging) && !LinkSafeFolders::exists(retired) &&
        !LinkSafeFolders::exists(removal)) {
        removeTemporaryLeftovers(folderName);
        co_return;
    }
    const auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_recoveries.insert(installPath, promise->future());
    markBusy(installPath);
    const auto release = qScopeGuard([this, installPath, promise] {
        markIdle(installPath);
        m_recoveries.remove(installPath);
        promise->finish();
    });

    if (!LinkSafeFolders::exists(installPath)) {
        // Cut off between the two renames of a swap (or before the only one of a first install):
        // a staging folder with its marker is complete and takes the place; otherwise the old
        // version returns.
        const bool stagingComplete = LinkSafeFolders::isRealFolder(staging) &&
                                     QFileInfo(QDir(staging).filePath(markerFileName)).isFile();
        const QString source = stagingComplete ? staging : retired;
        if (LinkSafeFolders::exists(source)) {
            debugPrint(u"Recovering an interrupted installation: %1 -> %2"_s.arg(source, installPath));
            QCoro::Task<> renaming = m_operations.renamePath(source, installPath);
            co_await renaming;
        }
    }
    // The archive of the interrupted installation was complete; only a partial download is kept,
    // to be continued.
    const QString games = gamesFolderOf(installPath);
    for (const QString& leftover : {staging, retired, removal}) {
        if (!LinkSafeFolders::exists(leftover))
            continue;
        debugPrint(u"Removing what an interrupted installation left: %1"_s.arg(leftover));
        QCoro::Task<> removing = m_operations.removePath(games, leftover);
        co_await removing;
    }
    removeTemporaryLeftovers(folderName);
}

QCoro::Task<> GameFolders::settleInterruptedMove() {
    if (m_moveSettlement) {
        QFuture<void> waiting = *m_moveSettlement;
        co_await waiting;
        co_return;
    }
    const auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_moveSettlement = promise->future();
    const auto finish = qScopeGuard([promise] { promise->finish(); });

    QCoro::Task<QString> resolvingAppData = m_operations.appDataDirectory();
    const QString appData = co_await resolvingAppData;
    const std::optional<MoveJournal::Entry> move = MoveJournal::read(appData);
    if (!move)
        co_return;
    // The setting is stored only once every game was copied whole, and the old folders go only
    // after that: the setting alone tells which side is complete.
    QCoro::Task<QString> readingSetting = m_configuredDirectory();
    const QString configured = co_await readingSetting;
    const bool finished = !configured.isEmpty() && QDir::cleanPath(QDir::fromNativeSeparators(configured)) ==
                                                       QDir::cleanPath(QDir::fromNativeSeparators(move->to));
    const QString side = finished ? move->from : move->to;
    debugPrint(
        finished
            ? u"Finishing the interrupted move of the games folder from %1 to %2"_s.arg(move->from, move->to)
            : u"Undoing the interrupted move of the games folder from %1 to %2"_s.arg(move->from, move->to));
    bool complete = true;
    for (const QString& name : finished ? move->folders : move->created) {
        if (!GameFolderName::isInstallable(name))
            continue;
        try {
            QCoro::Task<> removing =
                m_operations.removePath(side, QDir::toNativeSeparators(QDir(side).filePath(name)));
            co_await removing;
        } catch (...) {
            complete = false;
            debugPrint(u"AVISO: %1"_s.arg(errorText(std::current_exception())));
        }
    }
    // What could not be removed now is tried again at the next start.
    if (complete)
        MoveJournal::remove(appData);
}

QCoro::Task<> GameFolders::recoverGamesFolder() {
    QCoro::Task<> settlingMove = settleInterruptedMove();
    co_await settlingMove;
    QCoro::Task<QString> resolving = gamesDirectory();
    const QString games = co_await resolving;
    if (const auto known = m_folderRecoveries.constFind(games); known != m_folderRecoveries.constEnd()) {
        QFuture<void> waiting = known.value();
        co_await waiting;
        co_return;
    }
    const auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_folderRecoveries.insert(games, promise->future());
    const auto finish = qScopeGuard([promise] { promise->finish(); });

    // Every game folder and every leftover names a game whose folder is put right; the names are
    // taken whole before anything changes.
    QStringList folderNames;
    const QStringList entries =
        QDir(games).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        QString name = entry;
        for (const QString& suffix :
             {GameFolderName::stagingSuffix, GameFolderName::retiredSuffix, GameFolderName::removalSuffix})
            if (name.endsWith(suffix, Qt::CaseInsensitive))
                name.chop(suffix.size());
        if (GameFolderName::isInstallable(name) && !folderNames.contains(name))
            folderNames.append(name);
    }
    for (const QString& name : std::as_const(folderNames)) {
        try {
            QCoro::Task<> recovering =
                recoverInterruptedInstall(QDir::toNativeSeparators(QDir(games).filePath(name)));
            co_await recovering;
        } catch (...) {
            debugPrint(u"AVISO: %1"_s.arg(errorText(std::current_exception())));
        }
    }
}
