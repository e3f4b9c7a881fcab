#include "features/settings/providers/gamefoldercopy.h"

#include "base/exception.h"
#include "core/installation/gamefolders.h"
#include "core/installation/linksafefolders.h"
#include "features/settings/providers/moveprogress.h"
#include "features/settings/providers/moveproviders.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QScopeGuard>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <memory>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

enum class EntryKind { file, folder, link, other };

struct FolderEntry {
    QString path;
    QString name;
    EntryKind kind = EntryKind::other;
};

// The entries directly inside a folder, or what went wrong.
struct FolderListing {
    QList<FolderEntry> entries;
    QString error;
};

// What a running copy has done so far, written by the worker and read on the event loop.
struct CopyCounters {
    // Stays -1 until the worker has measured the source, which tells an unmeasured file from an
    // empty one (0).
    std::atomic<qint64> size{-1};
    std::atomic<qint64> copied{0};
};

// Creates the destination and lists the source, whole, before anything is copied. Runs on a worker.
FolderListing prepareFolder(const QString& source, const QString& destination) {
    FolderListing listing;
    if (!QDir().mkpath(destination)) {
        listing.error = u"Não foi possível criar a pasta %1"_s.arg(destination);
        return listing;
    }
    // A folder that cannot be read would list as empty, and be deleted as if it had been copied.
    const QFileInfo folder(source);
    if (!folder.isDir() || !folder.isReadable()) {
        listing.error = u"Não foi possível listar a pasta %1"_s.arg(source);
        return listing;
    }
    QDirIterator entries(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        // A link is copied as the link: followed, a link to its own folder would be copied without
        // end, and one to a folder elsewhere would be copied in as the player's files.
        const EntryKind kind = info.isSymLink() || info.isJunction() ? EntryKind::link
                               : info.isDir()                        ? EntryKind::folder
                               : info.isFile()                       ? EntryKind::file
                                                                     : EntryKind::other;
        listing.entries.append({info.filePath(), info.fileName(), kind});
    }
    // The marker goes last, so that a copy cut off anywhere is not taken for an installed game.
    std::stable_partition(listing.entries.begin(), listing.entries.end(),
                          [](const FolderEntry& entry) { return entry.name != GameFolders::markerFileName; });
    return listing;
}

#ifdef Q_OS_LINUX

// The caller passes errno as an argument, which fixes its value before the string work here can
// change it.
QString readError(const QString& path, int error) {
    return u"Não foi possível ler %1: %2"_s.arg(path, qt_error_string(error));
}

QString writeError(const QString& path, int error) {
    return u"Não foi possível escrever %1: %2"_s.arg(path, qt_error_string(error));
}

// Writes all of `size` bytes; false with errno set when the file refuses them.
bool writeAll(int out, const char* data, ssize_t size) {
    ssize_t done = 0;
    while (done < size) {
        // write may take fewer bytes than offered, so each round resumes at the first unwritten
        // byte: after 300 of 1000, the next call offers 700 from offset 300.
        const ssize_t written = ::write(out, data + done, static_cast<size_t>(size - done));
        if (written < 0) {
            // A signal that arrives before a byte is written is no failure; the same range is
            // offered again.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

// The kernel copies between the files in pieces (no trip through this process); where it cannot,
// a read and write loop takes over before anything was copied.
QString copyContents(const QString& source, const QString& destination, qint64 size, CopyCounters& counters) {
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return readError(source, errno);
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    int out =
        ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        return writeError(destination, errno);
    const auto closeOut = qScopeGuard([&out] {
        if (out >= 0)
            ::close(out);
    });
    // Progress counts from here: a copy that cannot open its files reports none.
    counters.size.store(size);

    qint64 copied = 0;
    bool inKernel = true;
    std::unique_ptr<char[]> buffer;
    while (true) {
        ssize_t count = 0;
        if (inKernel) {
            count = ::copy_file_range(in, nullptr, out, nullptr,
                                      static_cast<size_t>(GameFolderCopy::chunkSize), 0);
            if (count < 0) {
                const int error = errno;
                if (error == EINTR)
                    continue;
                if (copied == 0 &&
                    (error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL)) {
                    inKernel = false;
                    continue;
                }
                return u"Não foi possível copiar %1 para %2: %3"_s.arg(source, destination,
                                                                       qt_error_string(error));
            }
        } else {
            if (!buffer)
                buffer = std::make_unique<char[]>(static_cast<size_t>(GameFolderCopy::bufferSize));
            count = ::read(in, buffer.get(), static_cast<size_t>(GameFolderCopy::bufferSize));
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return readError(source, errno);
            }
            if (count > 0 && !writeAll(out, buffer.get(), count))
                return writeError(destination, errno);
        }
        if (count == 0)
            break;
        copied += count;
        counters.copied.store(copied, std::memory_order_relaxed);
    }
    const int closing = ::close(out);
    out = -1;
    if (closing != 0)
        return writeError(destination, errno);
    return QString();
}

#else

QString copyContents(const QString& source, const QString& destination, qint64 size, CopyCounters& counters) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return u"Não foi possível ler %1: %2"_s.arg(source, in.errorString());
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return u"Não foi possível escrever %1: %2"_s.arg(destination, out.errorString());
    // Progress counts from here: a copy that cannot open its files reports none.
    counters.size.store(size);
    QByteArray buffer(GameFolderCopy::bufferSize, Qt::Uninitialized);
    qint64 copied = 0;
    while (true) {
        const qint64 count = in.read(buffer.data(), buffer.size());
        if (count < 0)
            return u"Não foi possível ler %1: %2"_s.arg(source, in.errorString());
        if (count == 0)
            break;
        if (out.write(buffer.constData(), count) != count)
            return u"Não foi possível escrever %1: %2"_s.arg(destination, out.errorString());
        copied += count;
        counters.copied.store(copied, std::memory_order_relaxed);
    }
    if (!out.flush())
        return u"Não foi possível escrever %1: %2"_s.arg(destination, out.errorString());
    out.close();
    return QString();
}

#endif

// Times and attributes are not carried over, but a program stays a program: without its execute
// permission a game moved on Unix could no longer be started.
QString keepExecutable(const QFileInfo& source, const QString& destination) {
#ifdef Q_OS_UNIX
    constexpr QFileDevice::Permissions executable =
        QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // One execute bit on the source, whoever it is for, gives the copy all three on top of its own
    // permissions: with a source of 0700, a copy created as 0644 ends as 0755.
    if (source.permissions() & executable) {
        const QFileDevice::Permissions current = QFile::permissions(destination);
        if (!QFile::setPermissions(destination, current | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                    QFileDevice::ExeOther))
            return u"Não foi possível tornar %1 executável"_s.arg(destination);
    }
#else
    Q_UNUSED(source);
    Q_UNUSED(destination);
#endif
    return QString();
}

// Copies one file; "" when it worked, else what failed. Runs on a worker.
QString copyFile(const QString& source, const QString& destination, std::shared_ptr<CopyCounters> counters) {
    const QFileInfo info(source);
    if (!info.exists())
        return u"Não foi possível ler %1: o arquivo não existe"_s.arg(source);
    const qint64 size = info.size();
    // An existing destination is emptied as well, so that the copy is exactly the source.
    if (size == 0) {
        const QString parent = QFileInfo(destination).path();
        if (!QDir().mkpath(parent))
            return u"Não foi possível criar a pasta %1"_s.arg(parent);
        QFile file(destination);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return u"Não foi possível escrever %1: %2"_s.arg(destination, file.errorString());
        file.close();
        counters->size.store(size);
        return keepExecutable(info, destination);
    }
    const QString failure = copyContents(source, destination, size, *counters);
    if (!failure.isEmpty())
        return failure;
    return keepExecutable(info, destination);
}

// An empty file counts as done and an unmeasured one as not begun, which also keeps zero out of
// the division. 3 MiB copied of 12 MiB gives 0.25. The size is the one measured at the start, so a
// file that grows meanwhile can pass 1.0.
double fractionOf(const CopyCounters& counters) {
    const qint64 size = counters.size.load();
    if (size == 0)
        return 1.0;
    if (size < 0)
        return 0.0;
    return static_cast<double>(counters.copied.load(std::memory_order_relaxed)) / static_cast<double>(size);
}

} // namespace

// Arguments are taken by value because the coroutine is suspended while the worker runs, and a
// reference to a caller's temporary could dangle by then.
QCoro::Task<> GameFolderCopy::copyFileWithProgress(QString source, QString destination,
                                                   std::function<void(double)> onProgress) {
    // The worker holds its own share of the counters, so they stay valid for it even if this
    // coroutine is destroyed first.
    const auto counters = std::make_shared<CopyCounters>();
    QFuture<QString> copying = QtConcurrent::run(&copyFile, source, destination, counters);

    // While the worker copies, its progress is sampled here on the event loop: at most one report
    // per interval, however small the pieces.
    qint64 reported = -1;
    QTimer sampler;
    sampler.setInterval(progressInterval);
    // The captured locals are declared before the timer and so outlive it.
    QObject::connect(&sampler, &QTimer::timeout, [&counters, &reported, &onProgress]() {
        const qint64 copied = counters->copied.load(std::memory_order_relaxed);
        // Nothing is reported while the size is unknown or zero, nor when no byte was added since
        // the last report.
        if (counters->size.load() <= 0 || copied == reported)
            return;
        reported = copied;
        onProgress(fractionOf(*counters));
    });
    sampler.start();
    const QString problem = co_await copying;
    // Stopped before the result is examined, so that no sample can follow the final report or a
    // failure.
    sampler.stop();
    if (!problem.isEmpty())
        throw Exception(problem);
    // The last fraction is always reported.
    onProgress(fractionOf(*counters));
}

QCoro::Task<> GameFolderCopy::copyDirectory(QString source, QString destination, int gameNumber,
                                            QString gameTitle, state::Ref ref, int totalGames) {
    QFuture<FolderListing> preparing = QtConcurrent::run(&prepareFolder, source, destination);
    const FolderListing listing = co_await preparing;
    if (!listing.error.isEmpty())
        throw Exception(listing.error);

    // One entry after another, each finished before the next.
    const QDir target(destination);
    for (const FolderEntry& entry : listing.entries) {
        const QString targetPath = target.filePath(entry.name);
        if (entry.kind == EntryKind::file) {
            setMoveProgress(ref, MoveProgress{gameTitle, gameNumber, totalGames, entry.name, 0.0});
            const auto onProgress = [ref, gameTitle, gameNumber, totalGames,
                                     name = entry.name](double fraction) {
                setMoveProgress(ref, MoveProgress{gameTitle, gameNumber, totalGames, name, fraction});
            };
            QCoro::Task<> copying = copyFileWithProgress(entry.path, targetPath, onProgress);
            co_await copying;
            setMoveProgress(ref, MoveProgress{gameTitle, gameNumber, totalGames, entry.name, 1.0});
        } else if (entry.kind == EntryKind::link) {
            QFuture<std::optional<QString>> linking = QtConcurrent::run(
                [from = entry.path, to = targetPath] { return LinkSafeFolders::copyLink(from, to); });
            const std::optional<QString> problem = co_await linking;
            if (problem)
                throw Exception(u"Não foi possível copiar o link %1: %2"_s.arg(entry.path, *problem));
        } else if (entry.kind == EntryKind::folder) {
            QCoro::Task<> nested =
                copyDirectory(entry.path, targetPath, gameNumber, gameTitle, ref, totalGames);
            co_await nested;
        }
    }
}

QCoro::Task<> GameFolderCopy::deleteDirectory(QString gamesFolder, QString path) {
    QFuture<std::optional<QString>> removing =
        QtConcurrent::run([gamesFolder, path]() { return LinkSafeFolders::removeTree(gamesFolder, path); });
    const std::optional<QString> problem = co_await removing;
    if (problem)
        throw Exception(u"Não foi possível apagar a pasta %1 por completo: %2"_s.arg(path, *problem));
}
