#include "core/installation/gameinstallationservice.h"

#include <QCoro/QCoroFuture>

GameInstallationService::GameInstallationService(AnalyticsSource analytics,
                                                 ConfiguredGamesDirectory configuredGamesDirectory,
                                                 std::shared_ptr<PlaytimeTracker> playtimeTracker,
                                                 Operations operations)
    : m_operations(std::move(operations))
    , m_downloader(m_operations.downloadStallTimeout, m_operations.headTimeout)
    , m_archiveSizes(m_downloader)
    , m_storePackages(m_operations)
    , m_folders(m_operations, std::move(configuredGamesDirectory), analytics, m_downloader, m_storePackages)
    , m_installer(m_operations, m_folders, m_downloader, analytics)
    , m_actions(m_operations, m_folders)
    , m_launcher(m_operations, m_folders, m_storePackages, std::move(playtimeTracker), std::move(analytics)) {
}

GameInstallationService::~GameInstallationService() = default;

// --- Folders and status -----------------------------------------------------------------------------

QCoro::Task<QString> GameInstallationService::gamesDirectory() {
    return m_folders.gamesDirectory();
}

QCoro::Task<QString> GameInstallationService::defaultGamesDirectory() {
    return m_folders.defaultGamesDirectory();
}

QCoro::Task<QString> GameInstallationService::getGameInstallPath(Game game) {
    return m_folders.getGameInstallPath(std::move(game));
}

QString GameInstallationService::sanitizeFolderName(const QString& name) {
    return GameFolders::sanitizeFolderName(name);
}

bool GameInstallationService::isInstallableFolderName(const QString& folderName) {
    return GameFolders::isInstallableFolderName(folderName);
}

const QRegularExpression& GameInstallationService::invalidCharsRegex() {
    return GameFolders::invalidCharsRegex();
}

QCoro::Task<std::optional<QString>> GameInstallationService::findStorePackageFamily(QString packageName) {
    return m_storePackages.findStorePackageFamily(std::move(packageName));
}

QCoro::Task<GameStatus> GameInstallationService::getInstallationStatus(Game game) {
    return m_folders.getInstallationStatus(std::move(game));
}

QCoro::Task<> GameInstallationService::recoverInterruptedInstall(QString installPath) {
    return m_folders.recoverInterruptedInstall(std::move(installPath));
}

QString GameInstallationService::stagingPath(const QString& installPath) {
    return GameFolders::stagingPath(installPath);
}

QString GameInstallationService::retiredPath(const QString& installPath) {
    return GameFolders::retiredPath(installPath);
}

QCoro::Task<> GameInstallationService::recoverGamesFolder() {
    return m_folders.recoverGamesFolder();
}

QString GameInstallationService::temporaryArchivePath(const Game& game) {
    return GameFolders::temporaryArchivePath(game);
}

// --- Download and installation --------------------------------------------------------------------

QCoro::Task<bool> GameInstallationService::checkDiskSpaceForGame(Game game) {
    return m_installer.checkDiskSpaceForGame(std::move(game));
}

QCoro::Task<>
GameInstallationService::downloadAndInstallGame(Game game, std::function<void(double)> onDownloadProgress,
                                                std::function<void(double)> onExtractProgress,
                                                std::function<void(qint64, qint64)> onDownloadBytes) {
    return m_installer.downloadAndInstallGame(std::move(game), std::move(onDownloadProgress),
                                              std::move(onExtractProgress), std::move(onDownloadBytes));
}

QCoro::Task<GameInstallationService::VerifyResult>
GameInstallationService::verifyGame(Game game, std::function<void(double)> onCheckProgress,
                                    std::function<void(qint64, qint64)> onRepairBytes) {
    return m_installer.verifyGame(std::move(game), std::move(onCheckProgress), std::move(onRepairBytes));
}

void GameInstallationService::cancelInstallation(const QString& gameId) {
    m_installer.cancelInstallation(gameId);
}

QCoro::Task<std::optional<qint64>> GameInstallationService::downloadSize(Game game) {
    if (game.isStoreManaged() || !game.downloadUrl() || game.downloadUrl()->isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<qint64>> asking = m_archiveSizes.sizeOf(game.id(), QUrl(*game.downloadUrl()));
    co_return co_await asking;
}

void GameInstallationService::forgetDownloadSize(const QString& gameId) {
    m_archiveSizes.forget(gameId);
}

QCoro::Task<InstalledFolder::Facts> GameInstallationService::installedFolderFacts(Game game) {
    if (game.isStoreManaged() || !isInstallableFolderName(sanitizeFolderName(game.id())))
        co_return InstalledFolder::Facts{};
    QCoro::Task<QString> resolving = m_folders.getGameInstallPath(game);
    const QString folder = co_await resolving;
    QFuture<InstalledFolder::Facts> reading = InstalledFolder::read(folder);
    co_return co_await reading;
}

bool GameInstallationService::pauseInstallation(const QString& gameId) {
    return m_installer.pauseInstallation(gameId);
}

QCoro::Task<QList<PausedDownloads::Entry>> GameInstallationService::pausedDownloads() {
    return GameInstaller::pausedDownloads();
}

QCoro::Task<> GameInstallationService::discardPausedDownload(QString gameId) {
    return GameInstaller::discardPausedDownload(std::move(gameId));
}

void GameInstallationService::setDownloadSpeedLimit(qint64 bytesPerSecond) {
    m_downloader.setSpeedLimit(bytesPerSecond);
}

QCoro::Task<GameInstallationService::HeadResponse> GameInstallationService::head(QUrl url) {
    return m_downloader.head(std::move(url));
}

QCoro::Task<std::optional<QByteArray>>
GameInstallationService::downloadToFile(QUrl url, QString path, std::function<void(double)> onProgress,
                                        std::function<void(qint64, qint64)> onBytes) {
    return m_downloader.downloadToFile(std::move(url), std::move(path), std::move(onProgress),
                                       std::move(onBytes));
}

// --- Games on the machine -------------------------------------------------------------------------

QCoro::Task<> GameInstallationService::launchGame(Game game) {
    return m_launcher.launchGame(std::move(game));
}

QCoro::Task<> GameInstallationService::launchStoreApp(Game game) {
    return m_launcher.launchStoreApp(std::move(game));
}

QCoro::Task<QString> GameInstallationService::resolveStoreAumid(QString family, QString package) {
    return m_storePackages.resolveStoreAumid(std::move(family), std::move(package));
}

QCoro::Task<std::optional<QString>> GameInstallationService::aumidFromStartApps(QString family) {
    return m_storePackages.aumidFromStartApps(std::move(family));
}

QCoro::Task<std::optional<QString>> GameInstallationService::aumidFromManifest(QString family,
                                                                               QString package) {
    return m_storePackages.aumidFromManifest(std::move(family), std::move(package));
}

std::optional<QString> GameInstallationService::firstOutputLine(const QList<CommandResult>& results) {
    return StorePackages::firstOutputLine(results);
}

QCoro::Task<> GameInstallationService::uninstallGame(Game game) {
    return m_actions.uninstallGame(std::move(game));
}

QCoro::Task<> GameInstallationService::openGameFolder(Game game) {
    return m_actions.openGameFolder(std::move(game));
}
