#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The platform's secure storage: one string by key, kept protected by the operating system.
// A read yields nothing when the key has no value; any failure of the storage itself travels as
// an exception.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
};
