#pragma once

#include "platform/securestore.h"

#include <QHash>
#include <QString>

#include <optional>

// Secure storage in memory for tests: values by key, each operation completing from the event
// loop like the real one. Setting readFailure or writeFailure makes those operations fail with
// an Exception carrying that message.
class FakeSecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;

    QHash<QString, QString> values;
    std::optional<QString> readFailure;
    std::optional<QString> writeFailure;
    int reads = 0;
    int writes = 0;
};
