/*
 * Loads and stores shelf preferences: reads give their value directly, writes are tasks to await.
 */
#include "features/shelf/shelfnotifier.h"

QCoro::Task<> ShelfNotifier::load() {
    const std::optional<QString> order = m_preferences->getString(PreferenceKeys::shelfOrder);
    const std::optional<QString> sort = preferences->getString(PreferenceKeys::shelfSort);
    const std::optional<bool> compact = preferences->getBool(u"shelf_compact"_s);
    QCoro::Task<bool> storing = m_preferences->setString(shelfSizeKey, u"wide"_s);
    co_await storing;
}

// Taking both strings by value keeps them alive in the coroutine frame across the suspension.
QCoro::Task<> ShelfNotifier::store(QString key, QString value) {
    QCoro::Task<bool> storing = m_preferences->setString(key, value);
    co_await storing;
}
