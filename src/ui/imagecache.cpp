#include "ui/imagecache.h"

#include "ui/cachingnetworkaccessmanagerfactory.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::milliseconds forgetDeadline{2000};

QMutex trackedMutex;
std::vector<QPointer<QNetworkDiskCache>> tracked;

qint64 folderSize(const QString& folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // A link inside the folder counts as itself, never as what it points at.
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            total += info.size();
    }
    return total;
}

void removeContents(const QString& folder) {
    const QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

QString ImageCache::cacheFolder() {
    return CachingNetworkAccessManagerFactory::cacheDirectory();
}

void ImageCache::track(QNetworkDiskCache* cache) {
    const QMutexLocker lock(&trackedMutex);
    std::erase_if(tracked, [](const QPointer<QNetworkDiskCache>& known) { return known.isNull(); });
    tracked.emplace_back(cache);
}

QCoro::Task<qint64> ImageCache::size(QString folder) {
    QFuture<qint64> counting = QtConcurrent::run([folder]() { return folderSize(folder); });
    const qint64 bytes = co_await counting;
    co_return bytes;
}

QCoro::Task<qint64> ImageCache::clear(QString folder) {
    std::vector<QPointer<QNetworkDiskCache>> caches;
    {
        const QMutexLocker lock(&trackedMutex);
        caches = tracked;
    }
    // Each cache forgets its entries on the thread it serves, before the folder is swept.
    std::vector<QFuture<void>> forgetting;
    for (const QPointer<QNetworkDiskCache>& cache : caches) {
        if (!cache)
            continue;
        auto promise = std::make_shared<QPromise<void>>();
        forgetting.push_back(promise->future());
        promise->start();
        const bool posted = QMetaObject::invokeMethod(
            cache.data(),
            [cache, promise]() {
                if (cache)
                    cache->clear();
                promise->finish();
            },
            Qt::QueuedConnection);
        // A thread that no longer turns its event loop must not hold the clearing up for ever.
        if (!posted || !cache->thread()->isRunning())
            promise->finish();
        else
            QTimer::singleShot(forgetDeadline, [promise]() { promise->finish(); });
    }
    for (QFuture<void>& future : forgetting) {
        QFuture<void> waiting = future;
        co_await waiting;
    }
    QFuture<qint64> sweeping = QtConcurrent::run([folder]() {
        removeContents(folder);
        return folderSize(folder);
    });
    const qint64 left = co_await sweeping;
    co_return left;
}
