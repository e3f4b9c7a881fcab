#pragma once

#include "core/catalogue/game.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/gamefolders.h"
#include "core/installation/installationoperations.h"
#include "core/installation/installmanifest.h"
#include "core/installation/installspacecheck.h"
#include "core/installation/pauseddownloads.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class AnalyticsService;
class EntryFetcher;

// The download and installation of a game's archive: the free-space check before it, the download
// into the temporary folder, the extraction into a staging folder beside the game's folder and the
// swap of that folder into place, and the cancel of an installation under way.
class GameInstaller {
public:
    // `operations`, `folders` and `downloader` must outlive the object. Sends nothing yet.
    GameInstaller(const InstallationOperations& operations, GameFolders& folders,
                  ArchiveDownloader& downloader, AnalyticsSource analytics);

    // Whether the download may go ahead (InstallSpaceCheck::check).
    QCoro::Task<bool> checkDiskSpaceForGame(Game game);

    // Downloads the game's archive (http or https only) into the temporary folder, extracts it on a
    // worker thread into a staging folder beside the game's folder, writes the ".etag" marker there
    // and swaps the staging folder in by renames; the old folder goes only after the swap. At every
    // instant the game's folder is the complete old version, the complete new one, or absent. The
    // callbacks get fractions from 0 to 1 on the event loop. Fails with the error that stopped it,
    // after reporting it; the temporary archive is removed on every path.
    // `onDownloadBytes`, when given, gets the bytes received so far and the announced total (0 when
    // none) with each download report. A task cancelled through cancelInstallation() fails with
    // cancelledMessage, leaves the old installation as it was and removes its partial files; it
    // reports no failure.
    QCoro::Task<> downloadAndInstallGame(Game game, std::function<void(double)> onDownloadProgress,
                                         std::function<void(double)> onExtractProgress,
                                         std::function<void(qint64, qint64)> onDownloadBytes = {});

    // Ends the running installation of the game at once (the download is aborted, the extraction
    // stops at its next chunk); nothing when none runs. The swap itself, a matter of renames, is
    // not interrupted.
    void cancelInstallation(const QString& gameId);

    // What a verification found and did.
    struct VerifyResult {
        enum class Outcome {
            intact,          // every listed file as installed
            repaired,        // damaged files fetched again and put in place
            changedOnServer, // the server has another archive now: a full installation is due
            cannotCheck,     // no manifest, and the server does not answer Range to make one
        };
        Outcome outcome = Outcome::intact;
        int checkedFiles = 0;
        int repairedFiles = 0;
        qint64 fetchedBytes = 0;
    };
    // Checks an installed game's files against its install manifest on a worker thread (sizes,
    // then CRC-32; a manifest missing from an older installation is made from the archive's
    // central directory first) and repairs what is missing or altered: just those entries are
    // fetched into the staging folder and each renamed over its place. Files the manifest does not
    // list are never touched. `onCheckProgress` gets fractions of the check, `onRepairBytes` bytes
    // fetched and to fetch. Cancelled through cancelInstallation(), it fails with the cancel
    // message and leaves every file as it was or repaired, with no staging folder left behind.
    QCoro::Task<VerifyResult> verifyGame(Game game, std::function<void(double)> onCheckProgress,
                                         std::function<void(qint64, qint64)> onRepairBytes);
    static inline const QString cancelledMessage = QStringLiteral("Instalação cancelada.");

    // Ends the game's running download as paused: the task fails with pausedMessage, what arrived
    // is kept with a record of the pause, and the next installation of the game continues it.
    // False (nothing changes) when the game's task is not downloading.
    bool pauseInstallation(const QString& gameId);
    static inline const QString& pausedMessage = ArchiveDownloader::pausedMessage;
    // Every download paused earlier whose partial file is still there.
    static QCoro::Task<QList<PausedDownloads::Entry>> pausedDownloads();
    // Drops what a paused download kept, and its record.
    static QCoro::Task<> discardPausedDownload(QString gameId);

private:
    // Fails, before anything touches the disk, for a game without an address or whose id names no
    // folder of its own.
    static void refuseUninstallable(const Game& game);
    // Downloads the archive to `zipPath` and yields its entity tag, cleaned for the marker.
    QCoro::Task<QString> downloadArchive(Game game, QString zipPath,
                                         std::shared_ptr<AnalyticsService> analytics,
                                         std::shared_ptr<const std::atomic<bool>> cancelled,
                                         std::function<void(double)> onDownloadProgress,
                                         std::function<void(qint64, qint64)> onDownloadBytes,
                                         ArchiveDownloader::StoredCallback onStored = {});
    // Downloads the archive while a worker extracts it into an empty staging folder, then checks
    // and marks the folder; falls back to extracting the downloaded file where the archive cannot
    // be read in order. Removes the staging folder on failure.
    QCoro::Task<> downloadIntoStaging(Game game, QString zipPath, QString installPath,
                                      std::shared_ptr<AnalyticsService> analytics,
                                      std::shared_ptr<const std::atomic<bool>> cancelled,
                                      std::function<void(double)> onDownloadProgress,
                                      std::function<void(qint64, qint64)> onDownloadBytes,
                                      std::function<void(double)> onExtractProgress);
    // The staging folder beside the game's folder, empty.
    QCoro::Task<> prepareStaging(QString installPath);
    // Removes a folder the installation left beside the game's folder; a failure is only logged,
    // since the recovery at the next start removes it then.
    QCoro::Task<> removeLeftover(QString installPath, QString path);
    // Extracts the archive into an empty staging folder (unless `extracted` says the folder holds
    // it already, with that manifest), records the catalogue's version (when it names one) and
    // marks the folder complete; removes it on failure.
    QCoro::Task<> installIntoStaging(QString id, QString zipPath, QString installPath, QString etag,
                                     std::optional<QString> version,
                                     std::function<void(double)> onExtractProgress,
                                     std::shared_ptr<AnalyticsService> analytics,
                                     std::shared_ptr<const std::atomic<bool>> cancelled,
                                     std::optional<InstallManifest> extracted = std::nullopt);
    // Puts the staging folder in the game folder's place; the old version comes back on failure.
    QCoro::Task<> swapIn(QString installPath, std::shared_ptr<AnalyticsService> analytics);
    static void reportInstalled(const std::shared_ptr<AnalyticsService>& analytics, const Game& game);
    // The failure the installation ends with: a cancel becomes the cancel message and drops the
    // partial download; anything else is reported as it is.
    static std::exception_ptr settleFailure(std::exception_ptr failure, bool cancelled, const QString& id,
                                            const QString& zipPath,
                                            const std::shared_ptr<AnalyticsService>& analytics);
    // Off the event loop: unlinking an archive of a few GiB takes its time.
    static QCoro::Task<> removeTemporaryArchive(QString zipPath);

    const InstallationOperations& m_operations;
    GameFolders& m_folders;
    ArchiveDownloader& m_downloader;
    AnalyticsSource m_analytics;
    // The cancel flag of each running installation, by game id.
    QHash<QString, std::shared_ptr<std::atomic<bool>>> m_cancelFlags;
    std::shared_ptr<EntryFetcher> m_entryFetcher;
    InstallSpaceCheck m_spaceCheck;
    // The games whose running download was paused.
    QSet<QString> m_pausing;
};
