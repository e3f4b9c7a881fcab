#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QNetworkDiskCache;

// The images the window keeps on disk (CachingNetworkAccessManagerFactory's folder): their size
// and their removal. Both walk the folder on a worker thread, never on the window's.
class ImageCache {
public:
    // The bytes of every file below the folder; 0 when there is none.
    static QCoro::Task<qint64> size(QString folder = cacheFolder());
    // Empties every disk cache the engines opened (each on its own thread, so none serves an entry
    // it still remembers) and removes whatever else lies in the folder. Yields the size left.
    static QCoro::Task<qint64> clear(QString folder = cacheFolder());

    // Called by the factory for each disk cache it makes, so clear() reaches it.
    static void track(QNetworkDiskCache* cache);

    static QString cacheFolder();
};
