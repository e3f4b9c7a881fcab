#include "core/network/cachingnetworkaccessmanagerfactory.h"

#include "core/network/cachefallbacknetworkaccessmanager.h"

#include <QNetworkDiskCache>
#include <QQmlEngine>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

void CachingNetworkAccessManagerFactory::install(QQmlEngine& engine) {
    // The engine does not own its factory; this one lives until the process ends.
    static CachingNetworkAccessManagerFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

QString CachingNetworkAccessManagerFactory::cacheDirectory() {
    const QString dataDir = qEnvironmentVariable("PAVLORA_DATA_DIR");
    const QString base = dataDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                           : dataDir + u"/cache"_s;
    return base + u"/images"_s;
}

QNetworkAccessManager* CachingNetworkAccessManagerFactory::create(QObject* parent) {
    // Called from the engine's threads (the image loader has its own); shares no state.
    auto* manager = new CacheFallbackNetworkAccessManager(parent);
    auto* cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(cacheDirectory());
    cache->setMaximumCacheSize(kMaximumCacheSize);
    manager->setCache(cache);
    return manager;
}
