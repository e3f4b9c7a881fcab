#include "ui/imagecache.h"

#include "core/network/cachingnetworkaccessmanagerfactory.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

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

QCoro::Task<qint64> ImageCache::size(QString folder) {
    QFuture<qint64> counting = QtConcurrent::run([folder]() { return folderSize(folder); });
    const qint64 bytes = co_await counting;
    co_return bytes;
}

QCoro::Task<qint64> ImageCache::clear(QString folder) {
    // The engines' disk caches read an entry's file each time they serve it, so a swept folder is
    // all it takes for every image to be fetched again.
    QFuture<qint64> sweeping = QtConcurrent::run([folder]() {
        removeContents(folder);
        return folderSize(folder);
    });
    const qint64 left = co_await sweeping;
    co_return left;
}
