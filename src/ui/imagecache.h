#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The images the window keeps on disk (CachingNetworkAccessManagerFactory's folder): their size
// and their removal. Both walk the folder on a worker thread, never on the window's.
class ImageCache {
public:
    // The bytes of every file below the folder; 0 when there is none.
    static QCoro::Task<qint64> size(QString folder = cacheFolder());
    // Removes everything in the folder; yields the size left (0 unless something could not go).
    static QCoro::Task<qint64> clear(QString folder = cacheFolder());

    static QString cacheFolder();
};
