#pragma once

#include "base/json.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

// What the launcher knows of the time a game was played: whole seconds of every completed
// session, how many sessions there were and when the last one ended (local time).
class PlaytimeRecord {
public:
    // A century of play: no count goes beyond it, so sums of counts cannot overflow.
    static constexpr qint64 maxCount = qint64(100) * 366 * 24 * 3600;

    PlaytimeRecord() = default;
    // Counts below 0 or above maxCount are taken as 0 or maxCount.
    PlaytimeRecord(qint64 totalSeconds, qint64 sessionCount, std::optional<QDateTime> lastPlayed)
        : m_totalSeconds(std::clamp<qint64>(totalSeconds, 0, maxCount))
        , m_sessionCount(std::clamp<qint64>(sessionCount, 0, maxCount))
        , m_lastPlayed(std::move(lastPlayed)) {}

    qint64 totalSeconds() const { return m_totalSeconds; }
    qint64 sessionCount() const { return m_sessionCount; }
    const std::optional<QDateTime>& lastPlayed() const { return m_lastPlayed; }

    // Reads a stored record: "totalSeconds" and "sessionCount" integers or absent (0), "lastPlayed"
    // an ISO 8601 text when present (local time without a zone). Fails with an Exception on
    // anything else. Counts are clamped as by the constructor, and a last play after `now` or
    // before 1970 is taken as `now` or the start of 1970.
    static PlaytimeRecord fromJson(const Json::Value& object,
                                   const QDateTime& now = QDateTime::currentDateTime());
    // The stored form: the two counts, and "lastPlayed" only when there is one, as local time
    // "yyyy-MM-ddTHH:mm:ss.zzz" (three more digits of microseconds never occur: the clock counts
    // milliseconds).
    QByteArray toJson() const;

    // 0 → "0m"; otherwise "{h}h {m}m", "{h}h", "{m}m {s}s", "{m}m" or "{s}s": seconds only under
    // an hour.
    static QString formatDuration(qint64 seconds);
    // "today", "yesterday" or "n days ago" by calendar days in local time, or `noneText`.
    static QString formatLastPlayed(const std::optional<QDateTime>& lastPlayed,
                                    const std::function<QString(qint64 days)>& daysAgo,
                                    const QString& noneText, const QString& todayText,
                                    const QString& yesterdayText,
                                    const QDateTime& now = QDateTime::currentDateTime());

    friend bool operator==(const PlaytimeRecord& a, const PlaytimeRecord& b) {
        return a.m_totalSeconds == b.m_totalSeconds && a.m_sessionCount == b.m_sessionCount &&
               a.m_lastPlayed == b.m_lastPlayed;
    }

private:
    qint64 m_totalSeconds = 0;
    qint64 m_sessionCount = 0;
    std::optional<QDateTime> m_lastPlayed;
};
