#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

// The properties of one analytics event: JSON values (strings, numbers, booleans, null) by key,
// kept in the order in which they were given, since the request carries them in that order.
// Inserting a key that is already present replaces its value where it stands.
class AnalyticsProperties {
public:
    using Entry = std::pair<QString, QJsonValue>;

    AnalyticsProperties() = default;
    AnalyticsProperties(std::initializer_list<Entry> entries);

    void insert(const QString& key, const QJsonValue& value);
    // Inserts every entry of `other`, in its order.
    void insert(const AnalyticsProperties& other);

    bool contains(const QString& key) const;
    // The value of `key`, or an undefined value when there is none.
    QJsonValue value(const QString& key) const;

    const QList<Entry>& entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    friend bool operator==(const AnalyticsProperties&, const AnalyticsProperties&) = default;

private:
    QList<Entry> m_entries;
};
