#include "core/catalogue/isodatetime.h"

using namespace Qt::StringLiterals;

namespace {

// Walks the characters of one value; Char is char16_t for UTF-16 text and unsigned char for UTF-8.
template <typename Char> class Reader {
public:
    Reader(const Char* data, qsizetype size)
        : m_data(data)
        , m_size(size) {}

    bool atEnd() const { return m_pos == m_size; }
    bool atDigit() const {
        return m_pos < m_size && m_data[m_pos] >= Char('0') && m_data[m_pos] <= Char('9');
    }

    // Consumes `c` when it comes next.
    bool skip(char c) {
        if (m_pos < m_size && m_data[m_pos] == Char(c)) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Reads exactly `count` ASCII digits.
    bool number(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (!atDigit())
                return false;
            value = value * 10 + digit();
        }
        return true;
    }

    // The next digit's value; only after atDigit().
    int digit() { return static_cast<int>(m_data[m_pos++] - Char('0')); }

private:
    const Char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// A wall-clock time in the local zone. A time that the zone skips (the hour lost when daylight
// saving starts) is moved forward by the length of the gap, as clocks do.
QDateTime localDateTime(QDate date, QTime time) {
    QDateTime local(date, time);
    if (local.isValid())
        return local;
    const QDateTime dayBefore(date.addDays(-1), time);
    if (!dayBefore.isValid())
        return local;
    const qint64 wallClock = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(wallClock - qint64(dayBefore.offsetFromUtc()) * 1000);
}

template <typename Char> std::optional<QDateTime> parseIso(const Char* data, qsizetype size) {
    Reader<Char> reader(data, size);

    int year = 0;
    int month = 0;
    int day = 0;
    if (!reader.number(4, year))
        return std::nullopt;
    if (reader.skip('-')) {
        if (!reader.number(2, month) || !reader.skip('-') || !reader.number(2, day))
            return std::nullopt;
    } else if (!reader.number(2, month) || !reader.number(2, day)) {
        return std::nullopt;
    }
    // QDate counts years without a year 0: ISO year 0000 is 1 BC, QDate's year -1.
    const QDate date(year == 0 ? -1 : year, month, day);
    if (!date.isValid())
        return std::nullopt;
    if (reader.atEnd())
        return date.startOfDay();

    if (!reader.skip('T') && !reader.skip('t') && !reader.skip(' '))
        return std::nullopt;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    bool hasSeconds = false;
    if (!reader.number(2, hour))
        return std::nullopt;
    if (reader.skip(':')) {
        if (!reader.number(2, minute))
            return std::nullopt;
        if (reader.skip(':')) {
            if (!reader.number(2, second))
                return std::nullopt;
            hasSeconds = true;
        }
    } else if (reader.atDigit()) {
        if (!reader.number(2, minute))
            return std::nullopt;
        if (reader.atDigit()) {
            if (!reader.number(2, second))
                return std::nullopt;
            hasSeconds = true;
        }
    }
    if (hasSeconds && (reader.skip('.') || reader.skip(','))) {
        if (!reader.atDigit())
            return std::nullopt;
        // Milliseconds are what a QDateTime holds; further digits are dropped.
        for (int scale = 100; reader.atDigit(); scale /= 10)
            msec += reader.digit() * scale;
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QTime time(hour, minute, second, msec);
    if (reader.atEnd()) {
        QDateTime local = localDateTime(date, time);
        if (!local.isValid())
            return std::nullopt;
        return local;
    }

    int offsetSeconds = 0;
    if (!reader.skip('Z') && !reader.skip('z')) {
        int sign = 1;
        if (reader.skip('-'))
            sign = -1;
        else if (!reader.skip('+'))
            return std::nullopt;
        int offsetHours = 0;
        int offsetMinutes = 0;
        if (!reader.number(2, offsetHours))
            return std::nullopt;
        if (reader.skip(':') || reader.atDigit()) {
            if (!reader.number(2, offsetMinutes))
                return std::nullopt;
        }
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    }
    if (!reader.atEnd())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace

std::optional<QDateTime> IsoDateTime::parse(QStringView text) {
    return parseIso(text.utf16(), text.size());
}

std::optional<QDateTime> IsoDateTime::parse(QUtf8StringView text) {
    return parseIso(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

QString IsoDateTime::formatLocal(std::chrono::system_clock::time_point moment) {
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
    // Floor division, so a moment before 1970 still has a positive fraction.
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const qint64 extraMicros = micros - millis * 1000;
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s);
    if (extraMicros != 0)
        text += u"%1"_s.arg(extraMicros, 3, 10, QLatin1Char('0'));
    return text;
}
