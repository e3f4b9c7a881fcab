#include "core/installation/gamefolders.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/storepackages.h"
#include "core/services/backgroundreports.h"
#include "core/services/linksafefolders.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

const QString stagingSuffix = u".pavlora-staging"_s;
const QString retiredSuffix = u".pavlora-old"_s;

} // namespace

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
    // In the platform's separators: the path is shown, logged and reported as a person reads it.
    const QString games = QDir::toNativeSeparators(QDir(appData).filePath(u"Games"_s));
    QCoro::Task<> creating = m_operations.createDirectory(games, true);
    co_await creating;
    co_return games;
}

QCoro::Task<QString> GameFolders::getGameInstallPath(Game game) {
    QCoro::Task<QString> resolving = gamesDirectory();
    const QString games = co_await resolving;
    co_return QDir::toNativeSeparators(QDir(games).filePath(sanitizeFolderName(game.id())));
}

const QRegularExpression& GameFolders::invalidCharsRegex() {
    static const QRegularExpression pattern(u"[<>:\"/\\\\|?*]"_s);
    return pattern;
}

QString GameFolders::sanitizeFolderName(const QString& name) {
    QString folderName = name;
    folderName.replace(invalidCharsRegex(), u"_"_s);
    return folderName;
}

bool GameFolders::isInstallableFolderName(const QString& folderName) {
    // A name ending like a staging or old folder would be taken for another game's leftover.
    return !folderName.isEmpty() && folderName != u"." && folderName != u".." &&
           !folderName.endsWith(stagingSuffix, Qt::CaseInsensitive) &&
           !folderName.endsWith(retiredSuffix, Qt::CaseInsensitive);
}

QString GameFolders::stagingPath(const QString& installPath) {
    return QDir::cleanPath(installPath) + stagingSuffix;
}

QString GameFolders::retiredPath(const QString& installPath) {
    return QDir::cleanPath(installPath) + retiredSuffix;
}

QString GameFolders::temporaryArchivePath(const Game& game) {
    return QDir(QDir::tempPath()).filePath(sanitizeFolderName(game.id()) + u".zip"_s);
}

// --- Folders in use -------------------------------------------------------------------------------

void GameFolders::markBusy(const QString& installPath) {
    m_busyFolders.insert(installPath);
}

void GameFolders::markIdle(const QString& installPath) {
    m_busyFolders.remove(installPath);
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
    if (!isInstallableFolderName(sanitizeFolderName(game.id())))
        co_return GameStatus::notInstalled;

    // The folder and its marker: failures here reach the caller.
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
                  {{u"context"_s, u"check_installation_status_failed"_s}, {u"game_id"_s, game.id()}});
    co_return GameStatus::installed;
}

// --- Recovery -----------------------------------------------------------------------------------------

QCoro::Task<> GameFolders::recoverInterruptedInstall(QString installPath) {
    if (m_busyFolders.contains(installPath))
        co_return;
    const QString staging = stagingPath(installPath);
    const QString retired = retiredPath(installPath);
    if (!LinkSafeFolders::exists(staging) && !LinkSafeFolders::exists(retired))
        co_return;
    m_busyFolders.insert(installPath);
    const auto release = qScopeGuard([this, installPath] { m_busyFolders.remove(installPath); });

    if (!LinkSafeFolders::exists(installPath)) {
        // Cut off between the two renames of a swap (or before the only one of a first install):
        // a staging folder with its marker is complete and takes the place; otherwise the old
        // version returns.
        const bool stagingComplete = LinkSafeFolders::isRealFolder(staging) &&
                                     QFileInfo(QDir(staging).filePath(markerFileName)).isFile();
        const QString source = stagingComplete ? staging : retired;
        if (LinkSafeFolders::exists(source)) {
            debugPrint(u"Recuperando instalação interrompida: %1 -> %2"_s.arg(source, installPath));
            QCoro::Task<> renaming = m_operations.renamePath(source, installPath);
            co_await renaming;
        }
    }
    // The archive of the interrupted installation was complete; only a partial download is kept,
    // to be continued.
    const QString archive = QDir(QDir::tempPath()).filePath(QFileInfo(installPath).fileName() + u".zip"_s);
    for (const QString& leftover : {staging, retired, archive}) {
        if (!LinkSafeFolders::exists(leftover))
            continue;
        debugPrint(u"Removendo restos de uma instalação interrompida: %1"_s.arg(leftover));
        QCoro::Task<> removing = m_operations.removePath(leftover);
        co_await removing;
    }
}
