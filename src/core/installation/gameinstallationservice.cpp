/*
 * Forwards each request about a game's installation to the part that handles it: downloader,
 * archive sizes, Store packages, folders, installer, folder actions or launcher. The constructor
 * builds these parts around one set of operations, and several share the same folders and
 * downloader objects, so state kept there, such as which folders are busy, is common to them. Most
 * methods only pass the parts' tasks on. The work done here is merging the installer's separate
 * progress callbacks into one state value, and filtering out games that have no archive or folder
 * of their own before asking about them.
 */
#include "core/installation/gameinstallationservice.h"

#include "core/catalogue/gamefoldername.h"

#include <QCoro/QCoroFuture>

namespace {

// What starting a game asks of the installation's parts, handed to the launcher as values.
GameLauncher::Sources launchSources(const InstallationOperations& operations, GameFolders& folders,
                                    StorePackages& storePackages) {
    // The lambdas hold references to `folders` and `storePackages`, so both objects must outlive
    // the launcher that receives this value.
    return {
        .gameFolder = [&folders](Game game) { return folders.getGameInstallPath(std::move(game)); },
        .fileExists = operations.fileExists,
        .storePackageFamily =
            [&storePackages](QString package) {
                return storePackages.findStorePackageFamily(std::move(package));
            },
        .storeAppId =
            [&storePackages](QString family, QString package) {
                return storePackages.resolveStoreAumid(std::move(family), std::move(package));
            },
        .runCommandLine = operations.runCommandLine,
    };
}

} // namespace

// Members are initialized in the order the class declares them, whatever the order written here.
// The parts take m_operations because the `operations` parameter has been moved from, and
// `analytics` is copied for the folders and the installer and moved only into the launcher, which
// must therefore stay the last to use it.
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
    , m_launcher(launchSources(m_operations, m_folders, m_storePackages), std::move(playtimeTracker),
                 std::move(analytics)) {}

GameInstallationService::~GameInstallationService() = default;

// --- Folders and status -----------------------------------------------------------------------------

QCoro::Task<GameStatus> GameInstallationService::getInstallationStatus(Game game) {
    return m_folders.getInstallationStatus(std::move(game));
}

// Later calls for the same games folder wait on the first run's future instead of scanning again.
// A status check of a game with a folder goes through the same recovery by itself.
QCoro::Task<> GameInstallationService::recoverGamesFolder() {
    return m_folders.recoverGamesFolder();
}

// --- Download and installation --------------------------------------------------------------------

QCoro::Task<bool> GameInstallationService::checkDiskSpaceForGame(Game game) {
    return m_installer.checkDiskSpaceForGame(std::move(game));
}

QCoro::Task<>
GameInstallationService::downloadAndInstallGame(Game game,
                                                std::function<void(const InstallationState&)> onProgress) {
    // Calling an empty std::function throws, so without a listener the installer gets empty
    // callbacks rather than wrappers around one.
    if (!onProgress)
        return m_installer.downloadAndInstallGame(std::move(game), {}, {}, {});
    // The installer tells bytes and fractions apart; a chunk's bytes come right before its fraction
    // when the total is known, so the two leave here as one value.
    const auto latest =
        std::make_shared<InstallationState>(InstallationState{InstallStage::downloading, 0.0, 0, 0});
    // Both download callbacks share `latest` through a shared_ptr, since their copies go on being
    // used after this function has returned its task.
    const auto onDownloadBytes = [latest, onProgress](qint64 received, qint64 total) {
        latest->receivedBytes = received;
        latest->totalBytes = total;
        // With 50 of 200 bytes the numbers are only stored, and the fraction 0.25 that follows
        // reports them once. With a total of 0 the bytes are reported right here, with the
        // progress as it last stood.
        if (total <= 0)
            onProgress(*latest);
    };
    const auto onDownloadFraction = [latest, onProgress](double fraction) {
        latest->progress = fraction;
        onProgress(*latest);
    };
    const auto onExtractFraction = [onProgress](double fraction) {
        onProgress({InstallStage::extracting, fraction, 0, 0});
    };
    // The first two callbacks have the same signature, so swapping them would still compile.
    return m_installer.downloadAndInstallGame(std::move(game), onDownloadFraction, onExtractFraction,
                                              onDownloadBytes);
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
    // getGameInstallPath does not check the folder name itself, so the check comes before a path
    // is built from it.
    if (game.isStoreManaged() || !GameFolderName::isInstallable(GameFolderName::of(game.id())))
        co_return InstalledFolder::Facts{};
    // Resolving the path also creates the default games folder, and a failure of that reaches the
    // caller. No recovery is awaited, so the folder is read as it stands.
    QCoro::Task<QString> resolving = m_folders.getGameInstallPath(game);
    const QString folder = co_await resolving;
    QFuture<InstalledFolder::Facts> reading = InstalledFolder::read(folder);
    co_return co_await reading;
}

bool GameInstallationService::pauseInstallation(const QString& gameId) {
    return m_installer.pauseInstallation(gameId);
}

// Called on the class, not on m_installer, so the list does not depend on this object's state.
QCoro::Task<QList<PausedDownloads::Entry>> GameInstallationService::pausedDownloads() {
    return GameInstaller::pausedDownloads();
}

QCoro::Task<> GameInstallationService::discardPausedDownload(QString gameId) {
    return GameInstaller::discardPausedDownload(std::move(gameId));
}

void GameInstallationService::setDownloadSpeedLimit(qint64 bytesPerSecond) {
    m_downloader.setSpeedLimit(bytesPerSecond);
}

// --- Games on the machine -------------------------------------------------------------------------

QCoro::Task<> GameInstallationService::launchGame(Game game) {
    return m_launcher.launchGame(std::move(game));
}

QCoro::Task<> GameInstallationService::launchStoreApp(Game game) {
    return m_launcher.launchStoreApp(std::move(game));
}

QCoro::Task<> GameInstallationService::uninstallGame(Game game) {
    return m_actions.uninstallGame(std::move(game));
}

QCoro::Task<> GameInstallationService::openGameFolder(Game game) {
    return m_actions.openGameFolder(std::move(game));
}
