/*
 * Builds the new version of an installed game in a staging folder, from files the old installation
 * already holds and from entries fetched out of the server's archive. run decides whether this can
 * be tried, repeats attempt while the archive keeps changing, and turns other failures into a full
 * installation or an error. attempt reads the archive's directory, proves the old files with
 * holdsEntry, fetches what is missing, brings the proven files over with take and writes the
 * records. Failures travel as exceptions whose type run reads, so throwing another type changes
 * what the player gets.
 */
#include "core/installation/deltaupdate.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "core/analytics/analyticsevents.h"
#include "core/analytics/analyticsservice.h"
#include "core/analytics/backgroundreports.h"
#include "core/installation/archivedownloader.h"
#include "core/installation/entryfetcher.h"
#include "core/installation/gamefolders.h"
#include "core/installation/installedfolder.h"
#include "core/installation/installmanifest.h"
#include "core/installation/installverifier.h"
#include "core/installation/linksafefolders.h"
#include "core/installation/updateplan.h"
#include "core/installation/workertask.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include <filesystem>

using namespace Qt::StringLiterals;

// The update cannot be made in parts; the caller installs in full.
class DeltaUpdate::Unavailable : public Exception {
public:
    using Exception::Exception;
};

namespace {

// Gives std::filesystem the same file name that Qt uses: wide characters on Windows, elsewhere the
// bytes of QFile's own name encoding.
std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Throws a plain Exception and not Unavailable, so that run passes a cancel on as a failure and
// does not answer it with a full download.
void throwIfCancelled(const std::atomic<bool>& cancelled) {
    if (cancelled.load())
        throw Exception(EntryFetcher::cancelledMessage);
}

} // namespace

DeltaUpdate::DeltaUpdate(std::shared_ptr<EntryFetcher> fetcher, const InstallationOperations& operations,
                         std::shared_ptr<AnalyticsService> analytics,
                         std::shared_ptr<const std::atomic<bool>> cancelled)
    : m_fetcher(std::move(fetcher))
    , m_operations(operations)
    , m_analytics(std::move(analytics))
    , m_cancelled(std::move(cancelled)) {}

// Goes from the cheap checks to the costly one: folders, file type, size, then the CRC-32 over the
// whole file. A file that is missing or unreadable counts as a no, which makes attempt fetch that
// entry and does not stop the update.
bool DeltaUpdate::holdsEntry(const QString& installPath, const ZipCentralDirectory::Entry& entry,
                             const std::atomic<bool>& cancelled) {
    // Nothing is read through a link: each folder on the way must be a real one.
    const QStringList parts = entry.name.split(u'/');
    // The last part of the name is the file itself and is left to the check further down. For
    // bin/data/a.pak the loop looks at bin and then at bin/data; a name without a slash skips the
    // loop.
    QString folder = installPath;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder = QDir(folder).filePath(parts[i]);
        const QFileInfo info(folder);
        // isDir follows a link to the folder behind it, so isSymLink has to be asked as well.
        if (info.isSymLink() || !info.isDir())
            return false;
    }
    const QString from = QDir(installPath).filePath(entry.name);
    const std::filesystem::path source = fsPath(from);
    std::error_code error;
    // symlink_status looks at the name itself, so a link to a regular file is refused too.
    const std::filesystem::file_status status = std::filesystem::symlink_status(source, error);
    if (error || !std::filesystem::is_regular_file(status))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(source, error);
    // A different size already proves different bytes, and spares reading a large file for its
    // CRC-32.
    if (error || size != static_cast<std::uintmax_t>(entry.uncompressedSize))
        return false;
    bool readable = false;
    const quint32 crc = InstallVerifier::crcOfFile(from, {}, cancelled, readable);
    // The checksum means nothing when the file could not be read, so both must hold.
    return readable && crc == entry.crc32;
}

// Expects an entry that holdsEntry has accepted, a parent folder that exists in staging and a
// target that does not: neither the link nor the copy replaces an existing file, and no folder is
// made here.
void DeltaUpdate::take(const QString& installPath, const QString& staging,
                       const ZipCentralDirectory::Entry& entry) {
    const QString from = QDir(installPath).filePath(entry.name);
    const QString to = QDir(staging).filePath(entry.name);
    const std::filesystem::path source = fsPath(from);
    const std::filesystem::path target = fsPath(to);
    std::error_code error;
#ifdef Q_OS_UNIX
    const std::filesystem::file_status status = std::filesystem::symlink_status(source, error);
    const auto wanted = entry.executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644);
    // A mode set on a hard link would be set on the old installation's file as well.
    const bool sameMode = !error && (status.permissions() & std::filesystem::perms::mask) == wanted;
#else
    const bool sameMode = true;
#endif
    if (sameMode) {
        // A failed link is not a fault. The error is dropped and the copy below is tried.
        std::filesystem::create_hard_link(source, target, error);
        if (!error)
            return;
    }
    // Another volume, a file system without hard links, or a mode to change: a copy of its own.
    error.clear();
    std::filesystem::copy_file(source, target, error);
    if (error)
        throw Exception(u"Não foi possível copiar %1 para %2: %3"_s.arg(
            from, to, QString::fromStdString(error.message())));
#ifdef Q_OS_UNIX
    // Sets exactly the wanted mode in place of whatever the copy came with, so that an executable
    // entry ends as 0755 and any other as 0644.
    std::filesystem::permissions(target, wanted, std::filesystem::perm_options::replace, error);
    if (error)
        throw Exception(
            u"Não foi possível ajustar %1: %2"_s.arg(to, QString::fromStdString(error.message())));
#endif
}

// Each entry weighs its size plus one. Empty files then still move the progress, and the total is
// above zero whenever there is an entry to divide for: sizes 0 and 99 give a total of 101, and the
// last report is 101/101.
QCoro::Task<QStringList> DeltaUpdate::inBatches(QList<ZipCentralDirectory::Entry> entries,
                                                std::function<bool(const ZipCentralDirectory::Entry&)> work,
                                                std::function<void(double)> onProgress) {
    const std::shared_ptr<const std::atomic<bool>> cancelled = m_cancelled;
    qint64 total = 0;
    for (const ZipCentralDirectory::Entry& entry : entries)
        total += entry.uncompressedSize + 1;
    qint64 done = 0;
    QStringList refused;
    for (qsizetype next = 0; next < entries.size();) {
        QList<ZipCentralDirectory::Entry> batch;
        qint64 batchBytes = 0;
        // The limits are tested before an entry is added, so a batch takes at least one and the
        // outer loop moves on. An entry larger than carryBatchBytes is taken whole and closes its
        // batch; after it batchBytes is past the limit.
        while (next < entries.size() && batch.size() < carryBatchFiles && batchBytes < carryBatchBytes) {
            batch.append(entries[next]);
            batchBytes += entries[next].uncompressedSize + 1;
            ++next;
        }
        // The batch, the work and the flag are captured by value, so the worker holds its own
        // copies and shares just the atomic with this coroutine.
        QCoro::Task<QStringList> working = onWorker<QStringList>([batch, work, cancelled] {
            QStringList names;
            for (const ZipCentralDirectory::Entry& entry : batch) {
                throwIfCancelled(*cancelled);
                if (!work(entry))
                    names.append(entry.name);
            }
            return names;
        });
        refused += co_await working;
        // Catches a cancel that came after the worker's last check, before progress is reported or
        // another batch starts.
        throwIfCancelled(*cancelled);
        done += batchBytes;
        if (onProgress)
            onProgress(static_cast<double>(done) / total);
    }
    // With no entries the loop reports nothing, so the end is reported here.
    if (entries.isEmpty() && onProgress)
        onProgress(1.0);
    co_return refused;
}

// Does nothing when there is no staging folder, so it can be called before a try as well as after
// a failed one.
QCoro::Task<> DeltaUpdate::clearStaging(QString installPath) {
    const QString staging = GameFolders::stagingPath(installPath);
    if (!LinkSafeFolders::exists(staging))
        co_return;
    QCoro::Task<> removing = m_operations.removePath(GameFolders::gamesFolderOf(installPath), staging);
    co_await removing;
}

// Ends in one of three ways: the cleaned tag with the staging folder ready for the swap, none when
// the caller should install in full, or an exception for a cancel or another failure. On the last
// two, whatever attempt had staged is cleared first.
QCoro::Task<std::optional<QString>> DeltaUpdate::run(Game game, QString installPath, Callbacks callbacks) {
    const QString id = game.id();
    const QString markerPath = QDir(installPath).filePath(GameFolders::markerFileName);
    // Only a complete installation in a real folder has files to take; a folder that is a link
    // is never read through.
    if (!game.downloadUrl() || !ArchiveDownloader::isWebAddress(QUrl(*game.downloadUrl())) ||
        !LinkSafeFolders::isRealFolder(installPath) || !QFileInfo(markerPath).isFile())
        co_return std::nullopt;
    // A download the player paused or that was cut off goes on where it stopped.
    const QFileInfo archive(GameFolders::temporaryArchivePath(game));
    // The wildcard stands for whatever lies between the archive's name and .part. Hidden and
    // system files are listed too, or such a part would be overlooked and its download given up
    // for an update in parts.
    const QStringList partials =
        QDir(archive.path())
            .entryList({archive.fileName() + u".*.part"_s}, QDir::Files | QDir::Hidden | QDir::System);
    if (!partials.isEmpty())
        co_return std::nullopt;
    const QString staging = GameFolders::stagingPath(installPath);
    const QUrl address(getDownloadUrlWithBypass(*game.downloadUrl()));

    for (int attemptNumber = 1; attemptNumber <= maxAttempts; ++attemptNumber) {
        // C++ does not allow co_await inside a catch handler, so the handlers just record the
        // outcome and the exception, and the clearing is awaited after them. Starting at failed
        // lets the last handler keep the exception alone.
        enum class Ending { done, changed, unavailable, failed } ending = Ending::failed;
        std::exception_ptr failure;
        QString etag;
        try {
            QCoro::Task<QString> attempting = attempt(game, installPath, staging, address, callbacks);
            etag = co_await attempting;
            ending = Ending::done;
        } catch (const EntryFetcher::Refused& refused) {
            failure = std::current_exception();
            // A changed archive is worth another try with a fresh directory; any other refusal
            // would come back the same, so it ends the update in parts.
            ending = refused.reason() == EntryFetcher::Refused::Reason::changed ? Ending::changed
                                                                                : Ending::unavailable;
        } catch (const Unavailable&) {
            failure = std::current_exception();
            ending = Ending::unavailable;
        } catch (...) {
            failure = std::current_exception();
        }
        if (ending == Ending::done)
            co_return etag;
        // Clears before the outcome is acted on, so that a retry, a full installation and an error
        // alike start from no staging folder.
        QCoro::Task<> clearing = clearStaging(installPath);
        co_await clearing;
        // The cancel flag is asked first, because a cancel may surface as any of the endings and
        // must not lead to a full download or a new try.
        if (m_cancelled->load() || ending == Ending::failed)
            std::rethrow_exception(failure);
        // A change on the last try is handled as unavailable. With maxAttempts at 3, changes on
        // tries 1 and 2 start over and one on try 3 returns none.
        if (ending == Ending::unavailable || attemptNumber == maxAttempts) {
            m_analytics->log(
                u"Atualização em partes de %1 indisponível (%2); baixando o arquivo inteiro."_s.arg(
                    id, errorText(failure)));
            co_return std::nullopt;
        }
        m_analytics->log(u"O arquivo de %1 mudou no servidor durante a atualização; recomeçando."_s.arg(id));
    }
    co_return std::nullopt;
}

// Does one whole try and yields the cleaned tag. It leaves its staging folder behind when it
// throws, for run to clear. The order matters: proving comes before fetching, because a disproved
// file joins the list to fetch, and the records come after the files they describe.
QCoro::Task<QString> DeltaUpdate::attempt(Game game, QString installPath, QString staging, QUrl address,
                                          Callbacks callbacks) {
    const QString id = game.id();
    const std::shared_ptr<const std::atomic<bool>> cancelled = m_cancelled;

    // What the old version holds, by its manifest; without a readable one, its files are
    // proven by their bytes alone.
    const QString manifestPath = QDir(installPath).filePath(InstallManifest::fileName);
    QCoro::Task<std::optional<InstallManifest>> readingManifest =
        onWorker<std::optional<InstallManifest>>([manifestPath]() -> std::optional<InstallManifest> {
            try {
                return InstallManifest::read(manifestPath);
            } catch (const Exception& error) {
                debugPrint(u"AVISO: %1"_s.arg(error.message()));
                return std::nullopt;
            }
        });
    const std::optional<InstallManifest> installed = co_await readingManifest;

    // The new archive's directory: refused or untrustworthy, the update is made in full.
    EntryFetcher::Directory directory;
    std::optional<QString> directoryProblem;
    try {
        // The empty tag accepts whatever version the server has now. The tag that comes back is
        // the one fetchEntries then holds the server to.
        QCoro::Task<EntryFetcher::Directory> fetching = m_fetcher->fetchDirectory(address, {});
        directory = co_await fetching;
    } catch (const EntryFetcher::Refused&) {
        // Passed on unchanged, since run needs its reason to choose between a new try and the full
        // installation.
        throw;
    } catch (const Exception& error) {
        directoryProblem = error.message();
    }
    if (directoryProblem)
        throw Unavailable(*directoryProblem);
    // fetchDirectory is not given the cancel flag, so a cancel during it is noticed here.
    throwIfCancelled(*cancelled);
    // The cleaned tag is for the records and the return value; the requests go on using the raw
    // one in directory.
    const QString etag = cleanEtag(headerText(directory.etag));
    const UpdatePlan plan = UpdatePlan::make(directory.entries, installed);
    if (!plan.fetchable)
        throw Unavailable(u"o arquivo tem entradas que só a extração completa lê"_s);

    // The old files the plan would take, proven by their bytes before anything is fetched: one
    // that is not what its manifest says is fetched with the changed ones.
    QCoro::Task<QStringList> proving =
        inBatches(plan.carried,
                  [installPath, cancelled](const ZipCentralDirectory::Entry& entry) {
                      return holdsEntry(installPath, entry, *cancelled);
                  },
                  {});
    const QStringList disproved = co_await proving;
    QList<ZipCentralDirectory::Entry> taken;
    for (const ZipCentralDirectory::Entry& entry : plan.carried) {
        if (!disproved.contains(entry.name))
            taken.append(entry);
    }
    // Each carried entry ends up in exactly one list. If a, b and c are carried and b is
    // disproved, a and c are taken and b is fetched along with the plan's own entries.
    const QStringList wanted = plan.fetched + disproved;
    debugPrint(
        u"Atualização em partes de %1: %2 arquivos a baixar, %3 a aproveitar da versão instalada"_s.arg(id)
            .arg(wanted.size())
            .arg(taken.size()));

    // A staging folder of its own, with the archive's folders.
    if (!QDir().mkpath(QFileInfo(installPath).path()))
        throw Exception(u"Não foi possível criar a pasta %1"_s.arg(QFileInfo(installPath).path()));
    // run clears just after a failed try, so a folder left by an earlier run is removed here.
    QCoro::Task<> clearing = clearStaging(installPath);
    co_await clearing;
    const QStringList folders = plan.folders;
    QCoro::Task<bool> creating = onWorker<bool>([staging, folders] {
        // mkdir fails on a folder that already exists, which makes sure that the staging folder
        // starts empty.
        if (!QDir().mkdir(staging))
            throw Exception(u"Não foi possível criar a pasta %1"_s.arg(staging));
        for (const QString& folder : folders) {
            if (!QDir(staging).mkpath(folder))
                throw Exception(u"Não foi possível criar a pasta %1"_s.arg(QDir(staging).filePath(folder)));
        }
        return true;
    });
    co_await creating;

    // The changed and new entries; a server that answers otherwise than asked leaves the full
    // installation, an archive that changed meanwhile a new try.
    const auto onBytes = [callbacks](qint64 received, qint64 total) {
        if (callbacks.onDownloadBytes)
            callbacks.onDownloadBytes(received, total);
        // With nothing to fetch the total is 0, and the progress goes straight to 1.0 instead of
        // dividing by it.
        if (callbacks.onDownloadProgress)
            callbacks.onDownloadProgress(total > 0 ? static_cast<double>(received) / total : 1.0);
    };
    std::optional<QString> fetchProblem;
    qint64 fetchedBytes = 0;
    try {
        QCoro::Task<qint64> fetching =
            m_fetcher->fetchEntries(address, directory, wanted, staging, cancelled, onBytes);
        fetchedBytes = co_await fetching;
    } catch (const EntryFetcher::Refused&) {
        throw;
    } catch (const Exception& error) {
        // A cancel keeps its own exception; other faults, a damaged entry included, become
        // Unavailable below.
        if (cancelled->load())
            throw;
        fetchProblem = error.message();
    }
    if (fetchProblem)
        throw Unavailable(*fetchProblem);
    throwIfCancelled(*cancelled);
    // Said only now, so that an update that falls back to the full download reports one download.
    m_analytics->log(u"Iniciando download de: %1"_s.arg(address.toString()));
    sendEvent(m_analytics, AnalyticsEvents::downloadStarted,
              {{AnalyticsKeys::gameId, id}, {AnalyticsKeys::url, address.toString()}});
    debugPrint(u"Atualização em partes de %1: %2 bytes recebidos"_s.arg(id).arg(fetchedBytes));
    m_analytics->log(u"Download concluído. ETag recebida (limpa): '%1'"_s.arg(etag));
    sendEvent(m_analytics, AnalyticsEvents::downloadSuccess,
              {{AnalyticsKeys::gameId, id}, {AnalyticsKeys::etag, etag}});

    // The unchanged files, in batches on a worker.
    QCoro::Task<QStringList> taking = inBatches(
        taken,
        [installPath, staging](const ZipCentralDirectory::Entry& entry) {
            // A fault in take is thrown, so nothing is refused and the list that inBatches yields
            // can be dropped.
            take(installPath, staging, entry);
            return true;
        },
        callbacks.onCarryProgress);
    co_await taking;
    m_analytics->log(u"Extração concluída com sucesso."_s);
    sendEvent(m_analytics, AnalyticsEvents::extractionSuccess, {{AnalyticsKeys::gameId, id}});

    // The records, as a full installation writes them; the marker last.
    const InstallManifest manifest =
        InstallManifest::fromDirectory(directory.entries, etag, directory.archiveSize);
    const QString stagedManifest = QDir(staging).filePath(InstallManifest::fileName);
    QCoro::Task<bool> writingManifest = onWorker<bool>([manifest, stagedManifest] {
        manifest.write(stagedManifest);
        return true;
    });
    co_await writingManifest;
    const std::optional<QString> version = game.latestVersion();
    // A blank version is treated like a missing one, and no version is written.
    if (version && !version->trimmed().isEmpty())
        InstalledFolder::writeVersion(staging, etag, *version);
    m_analytics->log(
        u"Salvando ETag '%1' em: %2"_s.arg(etag, QDir(installPath).filePath(GameFolders::markerFileName)));
    // run accepts an installed folder by this file's presence, so it is written after all the
    // rest: a staging folder that has it is complete.
    const QString stagedMarker = QDir(staging).filePath(GameFolders::markerFileName);
    QCoro::Task<bool> marking = onWorker<bool>([stagedMarker, etag] {
        // QSaveFile writes to a temporary file and renames it on commit, so the marker is there
        // whole or not at all.
        QSaveFile file(stagedMarker);
        const QByteArray bytes = etag.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw Exception(u"Falha ao salvar a ETag em %1: %2"_s.arg(stagedMarker, file.errorString()));
        return true;
    });
    co_await marking;
    co_return etag;
}
