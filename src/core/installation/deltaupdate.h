#pragma once

#include "archive/zipcentraldirectory.h"
#include "core/catalogue/game.h"
#include "core/installation/installationoperations.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsService;
class EntryFetcher;

// An update in parts: the new version of an installed game put together in its staging folder
// from the new archive's central directory, the old installation's unchanged files (hard links on
// the same volume, copies otherwise) and the server's bytes of just the changed and new entries,
// then the manifest, the version and, last, the marker, as a full installation writes them. The
// swap is the caller's. A file taken by a hard link shares its bytes with the old installation,
// so nothing here or after ever writes into one: every file written is a new one, renamed or put
// beside the old, and a file whose mode must change is copied.
class DeltaUpdate {
public:
    struct Callbacks {
        std::function<void(double)> onDownloadProgress;
        // The share of the old installation's files taken so far.
        std::function<void(double)> onCarryProgress;
        std::function<void(qint64, qint64)> onDownloadBytes;
    };

    // `fetcher` and `operations` must outlive the object.
    DeltaUpdate(std::shared_ptr<EntryFetcher> fetcher, const InstallationOperations& operations,
                std::shared_ptr<AnalyticsService> analytics,
                std::shared_ptr<const std::atomic<bool>> cancelled);

    // Puts the game's new version together in the staging folder beside `installPath` and yields its
    // entity tag, cleaned. None when the update cannot be made in parts (no installed version to
    // take from, a server without Range or a strong tag, a directory or answers that cannot be
    // trusted, an archive that changed again at every try): the staging folder is gone then and
    // the caller installs in full. Fails, with no staging folder left, on a cancel or a fault of
    // this machine's disk.
    QCoro::Task<std::optional<QString>> run(Game game, QString installPath, Callbacks callbacks);

    // Whether the old installation's file holds exactly the entry's bytes, in a regular file reached
    // through real folders. Blocking.
    static bool holdsEntry(const QString& installPath, const ZipCentralDirectory::Entry& entry,
                           const std::atomic<bool>& cancelled);
    // Takes one proven file of the old installation into the staging folder: a hard link when its
    // mode is already the entry's, a copy otherwise. Throws when the staging folder cannot be
    // written. Blocking.
    static void take(const QString& installPath, const QString& staging,
                     const ZipCentralDirectory::Entry& entry);

    // How many tries an archive that changes while it is fetched gets before the full installation.
    static constexpr int maxAttempts = 3;
    // Files proven or taken from the old folder between two progress reports and cancel checks.
    static constexpr int carryBatchFiles = 32;
    static constexpr qint64 carryBatchBytes = 64LL * 1024 * 1024;

private:
    class Unavailable;
    QCoro::Task<QString> attempt(Game game, QString installPath, QString staging, QUrl address,
                                 Callbacks callbacks);
    QCoro::Task<> clearStaging(QString installPath);
    // Runs `work` on a worker over the entries in batches, checking for a cancel between them;
    // yields the entries' paths it refused.
    QCoro::Task<QStringList> inBatches(QList<ZipCentralDirectory::Entry> entries,
                                       std::function<bool(const ZipCentralDirectory::Entry&)> work,
                                       std::function<void(double)> onProgress);

    std::shared_ptr<EntryFetcher> m_fetcher;
    const InstallationOperations& m_operations;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::shared_ptr<const std::atomic<bool>> m_cancelled;
};
