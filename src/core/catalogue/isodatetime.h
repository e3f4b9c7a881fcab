#pragma once

#include <QDateTime>
#include <QStringView>
#include <QUtf8StringView>

#include <chrono>

#include <optional>

// Reads ISO 8601 date-times as the catalogue writes them: a calendar date, optionally followed
// (after "T" or a blank) by a time of day with optional fractions of a second and a zone ("Z",
// ±HH, ±HHMM or ±HH:MM). Extended (2024-03-01T17:05:09) and basic (20240301T170509) forms are
// both read. A value with a zone comes back in UTC; one without a zone is local time, and a date
// alone is the start of that day in local time. Anything else gives no value; nothing throws.
class IsoDateTime {
public:
    IsoDateTime() = delete;

    static std::optional<QDateTime> parse(QStringView text);
    // The same rules on UTF-8 text, for values read straight from a JSON document.
    static std::optional<QDateTime> parse(QUtf8StringView text);

    // A moment as local time without a zone, with milliseconds and, where they are not zero, the
    // microseconds too: 2024-03-01T14:05:09.123 or 2024-03-01T14:05:09.123456.
    static QString formatLocal(std::chrono::system_clock::time_point moment);
};
