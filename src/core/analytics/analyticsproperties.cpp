/*
 * Keeps an event's properties in a plain list searched from the front. The constructor and the
 * merging insert both go through the two-argument insert, which keeps keys unique.
 */
#include "core/analytics/analyticsproperties.h"

#include <algorithm>

AnalyticsProperties::AnalyticsProperties(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries)
        insert(entry.first, entry.second);
}

void AnalyticsProperties::insert(const QString& key, const QJsonValue& value) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&key](const Entry& entry) { return entry.first == key; });
    // Inserting a=1, b=2, a=3 leaves a=3, b=2.
    if (it != m_entries.end())
        it->second = value;
    else
        m_entries.append({key, value});
}

void AnalyticsProperties::insert(const AnalyticsProperties& other) {
    for (const Entry& entry : other.m_entries)
        insert(entry.first, entry.second);
}

bool AnalyticsProperties::contains(const QString& key) const {
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&key](const Entry& entry) { return entry.first == key; });
}

QJsonValue AnalyticsProperties::value(const QString& key) const {
    for (const Entry& entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    // Undefined tells a missing key from one stored as JSON null, which value returns as Null.
    return QJsonValue(QJsonValue::Undefined);
}
