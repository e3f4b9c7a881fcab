/*
 * Keeps booleans in a hash and answers each string read with nullopt.
 */
#include "platform/inmemorysharedpreferences.h"

std::optional<QString> InMemorySharedPreferences::getString(const QString&) const {
    return std::nullopt;
}

std::optional<bool> InMemorySharedPreferences::getBool(const QString& key) const {
    // A key that was never set reads as false, not nullopt, so callers cannot tell the two apart.
    return m_values.value(key, false);
}

QCoro::Task<bool> InMemorySharedPreferences::setString(const QString&, const QString&) {
    co_return false;
}

QCoro::Task<bool> InMemorySharedPreferences::setBool(const QString& key, bool value) {
    m_values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> InMemorySharedPreferences::remove(const QString&) {
    co_return false;
}
