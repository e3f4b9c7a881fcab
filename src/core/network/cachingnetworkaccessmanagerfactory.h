#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

class QQmlEngine;

// Gives the QML engine's network access (images above all) a disk cache in the per-user cache
// folder: "images" below QStandardPaths::CacheLocation, or below "$PAVLORA_DATA_DIR/cache" when
// that variable is set, so the tests and the demo keep their own. Requests follow HTTP caching:
// fresh entries are served from disk, stale ones are revalidated with the server; when the server
// cannot be reached at all, a cached copy is served whatever its age.
class CachingNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
public:
    // The largest size of the cache on disk; the oldest entries go first.
    static constexpr qint64 kMaximumCacheSize = 200 * 1024 * 1024;

    // Makes `engine` use the factory; call before the engine loads anything. The factory is one
    // process-wide instance that outlives every engine.
    static void install(QQmlEngine& engine);

    // The cache folder, as chosen when called.
    static QString cacheDirectory();

    QNetworkAccessManager* create(QObject* parent) override;
};
