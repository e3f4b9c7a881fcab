#include "core/services/securestorageservice.h"

SecureStorageService::SecureStorageService(std::shared_ptr<SecureStore> store)
    : m_store(std::move(store)) {}

QCoro::Task<std::optional<QString>> SecureStorageService::getPosthogDistinctId() {
    // The store is kept alive by this call, whatever happens to the service meanwhile.
    const std::shared_ptr<SecureStore> store = m_store;
    QCoro::Task<std::optional<QString>> reading = store->read(posthogDistinctIdKey);
    std::optional<QString> id = co_await reading;
    co_return id;
}

QCoro::Task<> SecureStorageService::setPosthogDistinctId(QString id) {
    const std::shared_ptr<SecureStore> store = m_store;
    QCoro::Task<> writing = store->write(posthogDistinctIdKey, std::move(id));
    co_await writing;
}
