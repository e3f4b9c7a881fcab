#pragma once

#include "platform/sharedpreferences.h"

#include <QHash>

// Stands in for the preference store while it is still opening: booleans are kept in memory
// only; string writes and removals do nothing and report failure.
class InMemorySharedPreferences : public SharedPreferences {
public:
    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    QCoro::Task<bool> setString(const QString& key, const QString& value) override;
    QCoro::Task<bool> setBool(const QString& key, bool value) override;
    QCoro::Task<bool> remove(const QString& key) override;

private:
    QHash<QString, bool> m_values;
};
