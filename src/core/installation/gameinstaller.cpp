#include "core/installation/gameinstaller.h"

#include "archive/extractionworker.h"
#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/catalogue/gamefoldername.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/deltaupdate.h"
#include "core/installation/entryfetcher.h"
#include "core/installation/installedfolder.h"
#include "core/installation/installmanifest.h"
#include "core/installation/installspacecheck.h"
#include "core/installation/installverifier.h"
#include "core/installation/linksafefolders.h"
#include "core/installation/repairedfiles.h"
#include "core/installation/streamingunpack.h"
#include "core/installation/workertask.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

// The problem, if any; run on a worker, since committing flushes the file to disk and that waits
// for everything the extraction wrote before it.
std::optional<QString> writeMarkerFile(const QString& path, const QString& etag) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return u"Falha ao salvar a ETag em %1: %2"_s.arg(path, file.errorString());
    const QByteArray bytes = etag.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return u"Falha ao salvar a ETag em %1: %2"_s.arg(path, file.errorString());
    return std::nullopt;
}

QCoro::Task<> writeMarker(QString path, QString etag) {
    QFuture<std::optional<QString>> writing =
        QtConcurrent::run([path, etag] { return writeMarkerFile(path, etag); });
    const std::optional<QString> problem = co_await writing;
    if (problem)
        throw Exception(*problem);
}

// Ends the installation with the cancel message once the player asked for it; a step that finished
// meanwhile counts for nothing.
void throwIfCancelled(const std::atomic<bool>& cancelled) {
    if (cancelled.load())
        throw Exception(GameInstaller::cancelledMessage);
}

} // namespace

GameInstaller::GameInstaller(const InstallationOperations& operations, GameFolders& folders,
                             ArchiveDownloader& downloader, AnalyticsSource analytics)
    : m_operations(operations)
    , m_folders(folders)
    , m_downloader(downloader)
    , m_analytics(std::move(analytics))
    , m_entryFetcher(std::make_shared<EntryFetcher>(operations.downloadStallTimeout))
    , m_spaceCheck(operations, folders, downloader, m_entryFetcher, m_analytics) {}

QCoro::Task<bool> GameInstaller::checkDiskSpaceForGame(Game game) {
    return m_spaceCheck.check(std::move(game));
}

// --- Download and installation --------------------------------------------------------------------

QCoro::Task<> GameInstaller::downloadAndInstallGame(Game game, std::function<void(double)> onDownloadProgress,
                                                    std::function<void(double)> onExtractProgress,
                                                    std::function<void(qint64, qint64)> onDownloadBytes) {
    refuseUninstallable(game);
    QCoro::Task<QString> resolving = m_folders.getGameInstallPath(game);
    const QString installPath = co_await resolving;
    const QString zipPath = GameFolders::temporaryArchivePath(game);
    const std::shared_ptr<AnalyticsService> analytics = m_analytics();
    const QString id = game.id();

    // Leftovers of an installation cut off earlier are put right before this one begins, and the
    // folder is this task's until it ends.
    QCoro::Task<> recoveringAll = m_folders.recoverGamesFolder();
    co_await recoveringAll;
    QCoro::Task<> recovering = m_folders.recoverInterruptedInstall(installPath);
    co_await recovering;
    m_folders.markBusy(installPath);
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancelFlags.insert(id, cancelled);
    m_pausing.remove(id);
    const auto releaseFolder = qScopeGuard([this, installPath, id] {
        m_folders.markIdle(installPath);
        m_cancelFlags.remove(id);
        m_pausing.remove(id);
    });
    // The announced size, for the record of a pause.
    const auto announced = std::make_shared<qint64>(0);
    const std::function<void(qint64, qint64)> countingBytes = [announced, onDownloadBytes](qint64 received,
                                                                                           qint64 total) {
        *announced = total;
        if (onDownloadBytes)
            onDownloadBytes(received, total);
    };

    // Every failure from here on is settled below, so that the temporary archive goes on every path.
    std::exception_ptr failure;
    try {
        // An installed game is updated in parts where the server allows it: only what changed
        // comes over the wire.
        DeltaUpdate delta(m_entryFetcher, m_operations, analytics, cancelled);
        QCoro::Task<std::optional<QString>> updating =
            delta.run(game, installPath, {onDownloadProgress, onExtractProgress, countingBytes});
        const std::optional<QString> updatedTag = co_await updating;
        if (!updatedTag) {
            // The new version is put together beside the old one, which stays whole until the new one
            // is complete and marked.
            QCoro::Task<> staging = downloadIntoStaging(game, zipPath, installPath, analytics, cancelled,
                                                        onDownloadProgress, countingBytes, onExtractProgress);
            co_await staging;
        }
        throwIfCancelled(*cancelled);
        QCoro::Task<> swapping = swapIn(installPath, analytics);
        co_await swapping;
        reportInstalled(analytics, game);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && m_pausing.contains(id) && !cancelled->load()) {
        // Paused as the player asked: no failure to report, and what arrived stays for later.
        debugPrint(u"Download de %1 pausado."_s.arg(id));
        const qint64 total = *announced;
        QFuture<bool> recording =
            QtConcurrent::run([zipPath, id, total] { return PausedDownloads::write(zipPath, id, total); });
        co_await recording;
        throw Exception(pausedMessage);
    }
    if (failure)
        failure = settleFailure(failure, cancelled->load(), id, zipPath, analytics);
    if (!failure || cancelled->load()) {
        QFuture<void> forgetting = QtConcurrent::run([zipPath] { PausedDownloads::remove(zipPath); });
        co_await forgetting;
    }
    QCoro::Task<> removing = removeTemporaryArchive(zipPath);
    co_await removing;
    if (failure)
        std::rethrow_exception(failure);
}

bool GameInstaller::pauseInstallation(const QString& gameId) {
    if (!m_cancelFlags.contains(gameId))
        return false;
    // The abort may end the task before it returns: the pause is known before.
    m_pausing.insert(gameId);
    if (m_downloader.pauseDownload(GameFolders::temporaryArchivePath(Game(Game::Data{.id = gameId}))))
        return true;
    m_pausing.remove(gameId);
    return false;
}

QCoro::Task<QList<PausedDownloads::Entry>> GameInstaller::pausedDownloads() {
    QFuture<QList<PausedDownloads::Entry>> finding = QtConcurrent::run(&PausedDownloads::findAll);
    co_return co_await finding;
}

QCoro::Task<> GameInstaller::discardPausedDownload(QString gameId) {
    const QString zipPath = GameFolders::temporaryArchivePath(Game(Game::Data{.id = gameId}));
    QFuture<void> removing = QtConcurrent::run([zipPath] {
        ArchiveDownloader::removePartialArchives(zipPath);
        PausedDownloads::remove(zipPath);
    });
    co_await removing;
}

void GameInstaller::refuseUninstallable(const Game& game) {
    // Nothing can be done without an address.
    if (!game.downloadUrl() || game.downloadUrl()->isEmpty())
        throw Exception(u"URL de download não encontrada para %1"_s.arg(game.title()));
    // An id that names no folder of its own would put the games folder or its parent in the place
    // of the game's folder, to be deleted and refilled: refused before anything touches the disk.
    if (!GameFolderName::isInstallable(GameFolderName::of(game.id())))
        throw Exception(u"O jogo %1 não pode ser instalado: o id '%2' não forma um nome de pasta"_s.arg(
            game.title(), game.id()));
}

QCoro::Task<> GameInstaller::downloadIntoStaging(Game game, QString zipPath, QString installPath,
                                                 std::shared_ptr<AnalyticsService> analytics,
                                                 std::shared_ptr<const std::atomic<bool>> cancelled,
                                                 std::function<void(double)> onDownloadProgress,
                                                 std::function<void(qint64, qint64)> onDownloadBytes,
                                                 std::function<void(double)> onExtractProgress) {
    QCoro::Task<> preparing = prepareStaging(installPath);
    co_await preparing;
    const QString staging = GameFolders::stagingPath(installPath);
    // The archive is extracted as it arrives; the download still keeps it whole, so that a pause or
    // a cut continues where the bytes stopped and an archive that cannot be read in order is
    // extracted from the file afterwards.
    auto unpack =
        std::make_unique<StreamingUnpack>(staging, GameFolders::markerFileName, cancelled, onExtractProgress);
    std::exception_ptr failure;
    QString etag;
    StreamingZipExtractor::Result streamed;
    try {
        QCoro::Task<QString> downloading =
            downloadArchive(game, zipPath, analytics, cancelled, onDownloadProgress, onDownloadBytes,
                            unpack->storedCallback());
        etag = co_await downloading;
        unpack->downloadEnded(true, zipPath);
        QCoro::Task<StreamingZipExtractor::Result> extracting = unpack->result();
        streamed = co_await extracting;
        throwIfCancelled(*cancelled);
    } catch (...) {
        failure = std::current_exception();
    }
    unpack.reset();
    if (failure) {
        QCoro::Task<> removing = removeLeftover(installPath, staging);
        co_await removing;
        std::rethrow_exception(failure);
    }
    std::optional<InstallManifest> extracted;
    if (streamed.fallbackReason.isEmpty()) {
        extracted = InstallManifest::fromDirectory(streamed.entries, etag, streamed.archiveSize);
        // Of no use any more: removed before the marker is flushed, its bytes are never written back.
        QCoro::Task<> removing = removeTemporaryArchive(zipPath);
        co_await removing;
    } else
        analytics->log(
            u"Extração durante o download não foi possível (%1); extraindo o arquivo baixado."_s.arg(
                streamed.fallbackReason));
    QCoro::Task<> finishing = installIntoStaging(game.id(), zipPath, installPath, etag, game.latestVersion(),
                                                 onExtractProgress, analytics, cancelled, extracted);
    co_await finishing;
}

QCoro::Task<> GameInstaller::removeLeftover(QString installPath, QString path) {
    try {
        QCoro::Task<> removing = m_operations.removePath(GameFolders::gamesFolderOf(installPath), path);
        co_await removing;
    } catch (...) {
        debugPrint(errorText(std::current_exception()));
    }
}

QCoro::Task<> GameInstaller::prepareStaging(QString installPath) {
    const QString staging = GameFolders::stagingPath(installPath);
    // The games folder may not exist yet (a configured one); the staging folder starts empty.
    if (!QDir().mkpath(QFileInfo(installPath).path()))
        throw Exception(u"Não foi possível criar a pasta %1"_s.arg(QFileInfo(installPath).path()));
    QCoro::Task<> clearing = m_operations.removePath(GameFolders::gamesFolderOf(installPath), staging);
    co_await clearing;
    if (!QDir().mkdir(staging))
        throw Exception(u"Não foi possível criar a pasta %1"_s.arg(staging));
}

QCoro::Task<QString> GameInstaller::downloadArchive(Game game, QString zipPath,
                                                    std::shared_ptr<AnalyticsService> analytics,
                                                    std::shared_ptr<const std::atomic<bool>> cancelled,
                                                    std::function<void(double)> onDownloadProgress,
                                                    std::function<void(qint64, qint64)> onDownloadBytes,
                                                    ArchiveDownloader::StoredCallback onStored) {
    const QString id = game.id();
    // Only the web: a file, data or other address would install whatever it names.
    if (!ArchiveDownloader::isWebAddress(QUrl(*game.downloadUrl())))
        throw Exception(
            u"Endereço de download não suportado (apenas http e https): %1"_s.arg(*game.downloadUrl()));

    // A fresh address each time, so that no cache on the way answers with an older archive.
    const QString url = getDownloadUrlWithBypass(*game.downloadUrl());
    analytics->log(u"Iniciando download de: %1"_s.arg(url));
    sendEvent(analytics, AnalyticsEvents::downloadStarted,
              {{AnalyticsKeys::gameId, id}, {AnalyticsKeys::url, url}});

    // The body, streamed to the temporary archive.
    const QUrl address(url);
    QCoro::Task<std::optional<QByteArray>> downloading =
        m_downloader.downloadToFile(address, zipPath, onDownloadProgress, onDownloadBytes, onStored);
    const std::optional<QByteArray> receivedTag = co_await downloading;
    throwIfCancelled(*cancelled);

    // The tag goes into the marker, which later tells whether the server has a newer archive.
    const QString etag = cleanEtag(headerText(receivedTag));
    analytics->log(u"Download concluído. ETag recebida (limpa): '%1'"_s.arg(etag));
    sendEvent(analytics, AnalyticsEvents::downloadSuccess,
              {{AnalyticsKeys::gameId, id}, {AnalyticsKeys::etag, etag}});
    co_return etag;
}

void GameInstaller::reportInstalled(const std::shared_ptr<AnalyticsService>& analytics, const Game& game) {
    const QString id = game.id();
    sendEvent(analytics, AnalyticsEvents::downloadSuccessTitled,
              {{AnalyticsKeys::gameIdTitled, id}, {AnalyticsKeys::gameTitleTitled, game.title()}});
    sendEvent(analytics, AnalyticsEvents::installationCompleted, {{AnalyticsKeys::gameId, id}});
}

std::exception_ptr GameInstaller::settleFailure(std::exception_ptr failure, bool cancelled, const QString& id,
                                                const QString& zipPath,
                                                const std::shared_ptr<AnalyticsService>& analytics) {
    if (cancelled) {
        // The player asked for it: no failure to report, and nothing kept to continue later.
        failure = std::make_exception_ptr(Exception(cancelledMessage));
        debugPrint(u"Installation of %1 cancelled."_s.arg(id));
        ArchiveDownloader::removePartialArchives(zipPath);
        return failure;
    }
    const QString error = errorText(failure);
    analytics->log(u"Erro catastrófico na instalação de %1: %2"_s.arg(id, error));
    reportFailure(analytics, failure,
                  {{AnalyticsKeys::context, u"installation_failed"_s}, {AnalyticsKeys::gameId, id}});
    sendEvent(analytics, AnalyticsEvents::downloadFailureTitled,
              {{AnalyticsKeys::gameIdTitled, id}, {AnalyticsKeys::error, error}});
    return failure;
}

QCoro::Task<> GameInstaller::removeTemporaryArchive(QString zipPath) {
    // After success and failure alike; a failed deletion changes nothing.
    const QFileInfo archive(zipPath);
    if (!archive.exists() && !archive.isSymLink())
        co_return;
    QFuture<QString> removing = QtConcurrent::run([zipPath] {
        QFile file(zipPath);
        return file.remove() ? QString() : file.errorString();
    });
    const QString problem = co_await removing;
    if (problem.isEmpty())
        debugPrint(u"Arquivo temporário %1 deletado com sucesso."_s.arg(zipPath));
    else
        debugPrint(u"AVISO: Falha ao deletar arquivo temporário %1. O sistema operacional deve "
                   "limpá-lo depois. Erro: %2"_s.arg(zipPath, problem));
}

QCoro::Task<> GameInstaller::installIntoStaging(QString id, QString zipPath, QString installPath,
                                                QString etag, std::optional<QString> version,
                                                std::function<void(double)> onExtractProgress,
                                                std::shared_ptr<AnalyticsService> analytics,
                                                std::shared_ptr<const std::atomic<bool>> cancelled,
                                                std::optional<InstallManifest> extracted) {
    const QString staging = GameFolders::stagingPath(installPath);
    if (!extracted) {
        QCoro::Task<> preparing = prepareStaging(installPath);
        co_await preparing;
    }

    std::exception_ptr failure;
    try {
        if (!extracted) {
            // The worker checks the whole archive before it writes its first entry; its
            // failure arrives with its own stack trace.
            QCoro::Task<> extracting = ExtractionWorker::extract(zipPath, staging, onExtractProgress, {},
                                                                 GameFolders::markerFileName, cancelled);
            co_await extracting;
        }

        // Said once the files are all there, before the marker that makes them count.
        analytics->log(u"Extração concluída com sucesso."_s);
        sendEvent(analytics, AnalyticsEvents::extractionSuccess, {{AnalyticsKeys::gameId, id}});

        // The manifest, read from the archive's directory on a worker, lets the files be checked
        // later; an installation without one gets it from the server when it is verified.
        // Without a tag there is no marker either, and nothing to verify later.
        const QString manifestPath = QDir(staging).filePath(InstallManifest::fileName);
        QFuture<QString> manifesting =
            QtConcurrent::run([zipPath, etag, manifestPath, extracted]() -> QString {
                if (etag.isEmpty())
                    return {};
                try {
                    (extracted ? *extracted : InstallManifest::fromArchiveFile(zipPath, etag))
                        .write(manifestPath);
                    return {};
                } catch (const Exception& error) {
                    return error.message();
                }
            });
        const QString manifestProblem = co_await manifesting;
        if (!manifestProblem.isEmpty())
            debugPrint(u"WARNING: installation manifest not saved: %1"_s.arg(manifestProblem));

        // The marker is the last thing written: a staging folder that holds it is complete,
        // which is what a restart goes by if the swap below is cut off.
        const QString markerPath = QDir(installPath).filePath(GameFolders::markerFileName);
        if (!etag.isEmpty()) {
            // The version goes with the tag it was installed under, before the marker.
            if (version && !version->trimmed().isEmpty())
                InstalledFolder::writeVersion(staging, etag, *version);
            analytics->log(u"Salvando ETag '%1' em: %2"_s.arg(etag, markerPath));
            QCoro::Task<> marking = writeMarker(QDir(staging).filePath(GameFolders::markerFileName), etag);
            co_await marking;
        } else {
            analytics->log(u"AVISO: Nenhuma ETag encontrada no download para salvar."_s);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Partial files go at once, not at the next start; a failure here only leaves a leftover
        // for the recovery.
        QCoro::Task<> removing = removeLeftover(installPath, staging);
        co_await removing;
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> GameInstaller::swapIn(QString installPath, std::shared_ptr<AnalyticsService> analytics) {
    const QString staging = GameFolders::stagingPath(installPath);
    const QString retired = GameFolders::retiredPath(installPath);
    // A folder that is a link is moved aside as the link; its target is never touched.
    const bool hadOld = LinkSafeFolders::exists(installPath);
    if (hadOld) {
        analytics->log(u"Deletando pasta antiga: %1"_s.arg(installPath));
        if (LinkSafeFolders::exists(retired)) {
            QCoro::Task<> clearing =
                m_operations.removePath(GameFolders::gamesFolderOf(installPath), retired);
            co_await clearing;
        }
        std::exception_ptr refused;
        try {
            QCoro::Task<> retiring = m_operations.renamePath(installPath, retired);
            co_await retiring;
        } catch (...) {
            refused = std::current_exception();
        }
        if (refused) {
            // The old version was not touched (a file in use refuses the rename whole); the new one
            // goes now rather than waiting beside it for the next start.
            QCoro::Task<> removing = removeLeftover(installPath, staging);
            co_await removing;
            std::rethrow_exception(refused);
        }
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<> swapping = m_operations.renamePath(staging, installPath);
        co_await swapping;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The old version goes back where it was.
        if (hadOld) {
            try {
                QCoro::Task<> restoring = m_operations.renamePath(retired, installPath);
                co_await restoring;
            } catch (...) {
                debugPrint(errorText(std::current_exception()));
            }
        }
        std::rethrow_exception(failure);
    }
    if (!hadOld)
        co_return;
    // The new version is in place; an old folder that cannot be removed now (a file in use) is
    // only a leftover, removed by the next recovery.
    try {
        QCoro::Task<> removing = m_operations.removePath(GameFolders::gamesFolderOf(installPath), retired);
        co_await removing;
    } catch (...) {
        debugPrint(u"AVISO: %1"_s.arg(errorText(std::current_exception())));
    }
}

void GameInstaller::cancelInstallation(const QString& gameId) {
    const std::shared_ptr<std::atomic<bool>> flag = m_cancelFlags.value(gameId);
    if (!flag)
        return;
    flag->store(true);
    m_downloader.abortDownload(GameFolders::temporaryArchivePath(Game(Game::Data{.id = gameId})));
}

// --- Verify and repair ----------------------------------------------------------------------------

QCoro::Task<GameInstaller::VerifyResult>
GameInstaller::verifyGame(Game game, std::function<void(double)> onCheckProgress,
                          std::function<void(qint64, qint64)> onRepairBytes) {
    refuseUninstallable(game);
    QCoro::Task<QString> resolving = m_folders.getGameInstallPath(game);
    const QString installPath = co_await resolving;
    const std::shared_ptr<AnalyticsService> analytics = m_analytics();
    const std::shared_ptr<EntryFetcher> fetcher = m_entryFetcher;
    const QString id = game.id();
    QCoro::Task<> recoveringAll = m_folders.recoverGamesFolder();
    co_await recoveringAll;
    QCoro::Task<> recovering = m_folders.recoverInterruptedInstall(installPath);
    co_await recovering;
    m_folders.markBusy(installPath);
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancelFlags.insert(id, cancelled);
    const auto releaseFolder = qScopeGuard([this, installPath, id] {
        m_folders.markIdle(installPath);
        m_cancelFlags.remove(id);
    });
    sendEvent(analytics, AnalyticsEvents::verifyStarted, {{AnalyticsKeys::gameIdTitled, id}});
    const QString staging = GameFolders::stagingPath(installPath);

    VerifyResult result;
    std::exception_ptr failure;
    try {
        const QString manifestPath = QDir(installPath).filePath(InstallManifest::fileName);
        const QString markerPath = QDir(installPath).filePath(GameFolders::markerFileName);
        if (!QFileInfo(markerPath).isFile())
            throw Exception(u"O jogo %1 não está instalado"_s.arg(game.title()));
        QCoro::Task<std::optional<InstallManifest>> reading = onWorker<std::optional<InstallManifest>>(
            [manifestPath] { return InstallManifest::read(manifestPath); });
        std::optional<InstallManifest> manifest = co_await reading;
        QCoro::Task<QString> readingMarker = m_operations.readFileAsString(markerPath);
        const QString markerTag = cleanEtag(co_await readingMarker);
        const QUrl address(getDownloadUrlWithBypass(*game.downloadUrl()));

        // The server's directory, fetched once and only when needed.
        std::optional<EntryFetcher::Directory> remote;
        std::optional<VerifyResult::Outcome> refused;
        const auto fetchDirectory = [&](QString tag) -> QCoro::Task<> {
            try {
                QCoro::Task<EntryFetcher::Directory> fetching = fetcher->fetchDirectory(address, tag);
                remote = co_await fetching;
                result.fetchedBytes += remote->fetchedBytes;
            } catch (const EntryFetcher::Refused& error) {
                analytics->log(u"Verificação de %1: %2"_s.arg(id, error.message()));
                refused = error.reason() == EntryFetcher::Refused::Reason::changed
                              ? VerifyResult::Outcome::changedOnServer
                              : VerifyResult::Outcome::cannotCheck;
            }
        };
        if (!manifest) {
            QCoro::Task<> fetching = fetchDirectory(markerTag);
            co_await fetching;
            if (remote) {
                manifest = InstallManifest::fromDirectory(remote->entries, markerTag, remote->archiveSize);
                const InstallManifest made = *manifest;
                QCoro::Task<bool> writing = onWorker<bool>([made, manifestPath] {
                    made.write(manifestPath);
                    return true;
                });
                co_await writing;
            }
        }
        throwIfCancelled(*cancelled);
        if (refused) {
            result.outcome = *refused;
        } else {
            result.checkedFiles = static_cast<int>(manifest->files.size());
            const InstallManifest checked = *manifest;
            const std::shared_ptr<std::atomic<bool>> flag = cancelled;
            // Reports still queued when the check ends are dropped; the last one is given here.
            const auto checkEnded = std::make_shared<std::atomic<bool>>(false);
            const auto report = [onCheckProgress, checkEnded](double fraction) {
                if (onCheckProgress && !checkEnded->load())
                    onCheckProgress(fraction);
            };
            QCoro::Task<QStringList> checking = onWorker<QStringList>([installPath, checked, flag, report] {
                qint64 reported = -1;
                return InstallVerifier::findDamaged(
                    installPath, checked,
                    [&reported, report](qint64 done, qint64 total) {
                        // Whole per-mille steps only, so the window gets a few hundred reports.
                        const qint64 step = total > 0 ? done * 1000 / total : 1000;
                        if (step == reported)
                            return;
                        reported = step;
                        QMetaObject::invokeMethod(
                            qApp, [report, step] { report(static_cast<double>(step) / 1000); },
                            Qt::QueuedConnection);
                    },
                    *flag);
            });
            std::exception_ptr checkFailure;
            QStringList damaged;
            try {
                damaged = co_await checking;
            } catch (...) {
                checkFailure = std::current_exception();
            }
            checkEnded->store(true);
            if (checkFailure)
                std::rethrow_exception(checkFailure);
            if (onCheckProgress)
                onCheckProgress(1.0);
            throwIfCancelled(*cancelled);
            analytics->log(u"Verificação de %1: %2 de %3 arquivos danificados"_s.arg(id)
                               .arg(damaged.size())
                               .arg(result.checkedFiles));
            if (!damaged.isEmpty()) {
                if (!remote) {
                    QCoro::Task<> fetching = fetchDirectory(manifest->etag);
                    co_await fetching;
                }
                if (refused) {
                    result.outcome = *refused;
                } else {
                    QCoro::Task<> preparing = prepareStaging(installPath);
                    co_await preparing;
                    QCoro::Task<qint64> repairing =
                        fetcher->fetchEntries(address, *remote, damaged, staging, cancelled, onRepairBytes);
                    result.fetchedBytes += co_await repairing;
                    throwIfCancelled(*cancelled);
                    QCoro::Task<QString> moving = onWorker<QString>([staging, installPath, damaged] {
                        return RepairedFiles::moveIntoPlace(staging, installPath, damaged);
                    });
                    const QString problem = co_await moving;
                    if (!problem.isEmpty())
                        throw Exception(problem);
                    result.repairedFiles = static_cast<int>(damaged.size());
                    result.outcome = VerifyResult::Outcome::repaired;
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (LinkSafeFolders::exists(staging)) {
        QCoro::Task<> removing = removeLeftover(installPath, staging);
        co_await removing;
    }
    sendEvent(analytics, AnalyticsEvents::verifyFinished,
              {{AnalyticsKeys::gameIdTitled, id},
               {AnalyticsKeys::checkedFiles, result.checkedFiles},
               {AnalyticsKeys::repairedFiles, result.repairedFiles},
               {AnalyticsKeys::fetchedBytes, result.fetchedBytes}});
    if (failure) {
        if (cancelled->load())
            throw Exception(cancelledMessage);
        std::rethrow_exception(failure);
    }
    co_return result;
}
