#include "core/di/servicelocator.h"

#include "core/analytics/analyticsservice.h"
#include "core/catalogue/apiservice.h"
#include "core/services/securestorageservice.h"
#include "platform/keychainsecurestore.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <boost/core/demangle.hpp>

using namespace Qt::StringLiterals;

void ServiceLocator::clear() {
    // Moved out first, so that a service's destructor that looks something up finds an empty
    // registry rather than one being torn down.
    auto entries = std::move(m_entries);
    m_entries.clear();
    entries.clear();
}

QString ServiceLocator::typeName(const std::type_info& type) {
    return QString::fromStdString(boost::core::demangle(type.name()));
}

std::shared_ptr<void> ServiceLocator::instance(const std::type_info& typeInfo) {
    const std::type_index type(typeInfo);
    auto it = m_entries.find(type);
    if (it == m_entries.end())
        throw Exception(u"%1 is not registered"_s.arg(typeName(typeInfo)));
    if (it->second.instance)
        return it->second.instance;
    if (it->second.creating)
        throw Exception(u"%1 depends on itself"_s.arg(typeName(typeInfo)));

    it->second.creating = true;
    std::shared_ptr<void> created;
    try {
        created = it->second.factory();
    } catch (...) {
        // A failed factory can be tried again by a later lookup.
        it = m_entries.find(type);
        if (it != m_entries.end())
            it->second.creating = false;
        throw;
    }
    // The factory may have registered or looked up other services meanwhile.
    it = m_entries.find(type);
    if (it == m_entries.end())
        return created;
    it->second.creating = false;
    it->second.instance = created;
    return created;
}

namespace {
void releaseServices() {
    serviceLocator().clear();
}
} // namespace

ServiceLocator& serviceLocator() {
    static ServiceLocator* const locator = [] {
        // Never destroyed by static destruction: the application object empties it (a post
        // routine runs inside ~QCoreApplication), which is the one moment its services may go.
        auto* created = new ServiceLocator;
        qAddPostRoutine(releaseServices);
        return created;
    }();
    return *locator;
}

void setupServiceLocator(ServiceLocator& locator) {
    locator.registerLazySingleton<ApiService>([] {
        return std::make_shared<ApiService>(std::make_unique<QNetworkAccessManager>(), openSharedPreferences);
    });
    locator.registerLazySingleton<SecureStorageService>(
        [] { return std::make_shared<SecureStorageService>(std::make_shared<KeychainSecureStore>()); });
    locator.registerLazySingleton<AnalyticsService>([&locator] {
        return std::make_shared<AnalyticsService>(QString(), std::make_unique<QNetworkAccessManager>(),
                                                  locator.get<SecureStorageService>());
    });
}
