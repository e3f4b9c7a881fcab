/*
 * Decides whether a download may start by comparing an estimate of the bytes to be written with
 * the free space of the volume. The archive's size comes from a HEAD request, the unpacked size
 * from its central directory where the server offers ranges, and twice the archive's size stands
 * in otherwise. A false result comes only from a completed comparison; missing figures and
 * failures in getting them are logged and answered with true.
 */
#include "core/installation/installspacecheck.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/installation/entryfetcher.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// freeSpaceMiB answers in MiB while the sizes here are in bytes, so the requirement is divided by
// this before the two are compared.
constexpr double bytesPerMiB = 1048576.0;

} // namespace

InstallSpaceCheck::InstallSpaceCheck(const InstallationOperations& operations, GameFolders& folders,
                                     ArchiveDownloader& downloader,
                                     std::shared_ptr<EntryFetcher> entryFetcher, AnalyticsSource analytics)
    : m_operations(operations)
    , m_folders(folders)
    , m_downloader(downloader)
    , m_entryFetcher(std::move(entryFetcher))
    , m_analytics(std::move(analytics)) {}

// The game is taken by value because the coroutine suspends several times, and a reference could
// outlive the caller's object.
QCoro::Task<bool> InstallSpaceCheck::check(Game game) {
    if (!game.downloadUrl() || game.downloadUrl()->isEmpty())
        co_return true;
    const QString id = game.id();
    try {
        const QUrl address(*game.downloadUrl());
        QCoro::Task<ArchiveDownloader::HeadResponse> asking = m_downloader.head(address);
        const ArchiveDownloader::HeadResponse response = co_await asking;
        if (!response.contentLength) {
            debugPrint(u"Warning: Content-Length header not found for %1. Space check skipped."_s.arg(id));
            co_return true;
        }
        bool parsed = false;
        const qint64 size = response.contentLength->trimmed().toLongLong(&parsed);
        // Zero and negative lengths count as unknown: a requirement of 0 would pass on a full disk
        // and say nothing.
        if (!parsed || size <= 0) {
            debugPrint(u"Warning: Invalid content length for %1. Space check skipped."_s.arg(id));
            co_return true;
        }

        QCoro::Task<QString> resolving = m_folders.getGameInstallPath(game);
        const QString folder = co_await resolving;
        // The parent is measured because the game's own folder may not exist before a first
        // installation.
        const QString parent = QFileInfo(folder).path();
        QCoro::Task<std::optional<double>> measuring = m_operations.freeSpaceMiB(parent);
        const std::optional<double> freeMiB = co_await measuring;
        if (!freeMiB) {
            debugPrint(u"Warning: Could not get free disk space for %1. Space check skipped."_s.arg(parent));
            co_return true;
        }

        // What will be written: the archive, kept whole while it downloads, and the files it
        // unpacks to, which the server's central directory tells with one Range request; a server
        // that does not say it answers Range (a slow one would hold the download back) gets twice
        // the archive's size asked for, as its files are unknown.
        qint64 requiredBytes = size * 2;
        // Case and surrounding spaces are ignored, so " Bytes" counts; an absent header or "none"
        // leaves the doubled estimate in place.
        const bool ranges = response.acceptRanges && response.acceptRanges->trimmed().toLower() == "bytes";
        // This inner try keeps a failed directory read from reaching the outer catch, which would
        // let the download go ahead without comparing anything.
        try {
            if (ranges) {
                QCoro::Task<EntryFetcher::Directory> fetching = m_entryFetcher->fetchDirectory(address, {});
                const EntryFetcher::Directory directory = co_await fetching;
                // A directory from an archive of another size does not describe the one the HEAD
                // request measured, so its figures are ignored and the doubled estimate stays.
                if (directory.archiveSize == size) {
                    qint64 unpacked = 0;
                    for (const ZipCentralDirectory::Entry& entry : directory.entries)
                        unpacked += entry.folder ? 0 : entry.uncompressedSize;
                    // A 300 MiB archive that unpacks to 900 MiB needs 1200 MiB here, where the
                    // doubled estimate would have asked for just 600.
                    requiredBytes = size + unpacked;
                }
            }
        } catch (...) {
            // Twice the archive, then.
        }
        const double requiredMiB = static_cast<double>(requiredBytes) / bytesPerMiB;
        // An exact fit is enough.
        const bool enough = *freeMiB >= requiredMiB;
        const auto twoDecimals = [](double value) { return QString::number(value, 'f', 2); };
        debugPrint(u"Space check for %1: Required: %2 MiB (%3 GiB), Available: %4 MiB (%5 GiB). "
                   "Enough space: %6"_s.arg(id, twoDecimals(requiredMiB), twoDecimals(requiredMiB / 1024),
                                            twoDecimals(*freeMiB), twoDecimals(*freeMiB / 1024),
                                            enough ? u"true"_s : u"false"_s));
        if (!enough) {
            // The service is asked for only now, when there is an event to send, rather than kept
            // from construction.
            const std::shared_ptr<AnalyticsService> analytics = m_analytics();
            sendEvent(analytics, AnalyticsEvents::diskSpaceCheckFailed,
                      {{AnalyticsKeys::gameId, id},
                       {AnalyticsKeys::requiredMiB, requiredMiB},
                       {AnalyticsKeys::freeMiB, *freeMiB}});
        }
        co_return enough;
    } catch (...) {
        // A failed HEAD request, folder lookup or free-space query ends here and goes on to the
        // final co_return.
        debugPrint(u"Error checking disk space for %1: %2. Allowing download as precaution."_s.arg(
            id, errorText(std::current_exception())));
    }
    // Reached only after the catch above, since each path through the try that does not throw
    // returns by itself.
    co_return true;
}
