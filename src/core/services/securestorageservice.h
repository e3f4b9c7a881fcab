#pragma once

#include "platform/securestore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// Keeps the anonymous installation id of analytics in the platform's secure storage. Holds no
// state of its own; the stored value never appears in a log.
class SecureStorageService {
public:
    explicit SecureStorageService(std::shared_ptr<SecureStore> store);

    // The stored distinct id, or nothing when none is stored. Fails when the storage fails.
    QCoro::Task<std::optional<QString>> getPosthogDistinctId();
    // Stores the distinct id; completes once it is stored, fails when the storage fails.
    QCoro::Task<> setPosthogDistinctId(QString id);

    static inline const QString posthogDistinctIdKey = QStringLiteral("posthog_distinct_id");

private:
    std::shared_ptr<SecureStore> m_store;
};
