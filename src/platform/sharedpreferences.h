#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The platform's preference store: string and boolean values by key. Reads answer at once (from
// memory, or for a long text from the store's file); a write completes once the value is stored
// (true) or could not be (false).
class SharedPreferences {
public:
    virtual ~SharedPreferences() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    // The same as getString, without holding up the calling thread where a long text has to be
    // read from the store's file.
    virtual QCoro::Task<std::optional<QString>> readString(QString key) const { co_return getString(key); }
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual QCoro::Task<bool> setString(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<bool> setBool(const QString& key, bool value) = 0;
    virtual QCoro::Task<bool> remove(const QString& key) = 0;
};

// How a service opens the preference store; tests hand in their own.
using OpenSharedPreferences = std::function<QCoro::Task<std::shared_ptr<SharedPreferences>>()>;
