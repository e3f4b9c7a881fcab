/*
 * Converts one game's play record to and from its stored JSON, and words its figures for display.
 * Reading checks the fields in turn and throws at the first wrong type; the constructor then
 * clamps the counts, so a loaded record is in range whatever the text held. The two formatters are
 * static and work only on the values passed in.
 */
#include "core/launch/playtimerecord.h"

#include "base/exception.h"
#include "core/catalogue/isodatetime.h"

using namespace Qt::StringLiterals;

namespace {

// Absent and null both read as 0. A fraction, a text or an integer too large for 64 signed bits
// throws, while a negative one passes through for the constructor to clamp.
qint64 countMember(const Json::Value& object, const char* key) {
    const Json::Value* value = Json::member(object, key);
    if (!value || value->IsNull())
        return 0;
    if (!value->IsInt64())
        throw Exception(
            u"\"%1\" deveria ser um inteiro, mas é %2"_s.arg(QLatin1StringView(key), Json::typeName(*value)));
    return value->GetInt64();
}

} // namespace

PlaytimeRecord PlaytimeRecord::fromJson(const Json::Value& object, const QDateTime& now) {
    if (!object.IsObject())
        throw Exception(
            u"um registro de tempo de jogo deveria ser um objeto, mas é %1"_s.arg(Json::typeName(object)));
    const qint64 total = countMember(object, "totalSeconds");
    const qint64 sessions = countMember(object, "sessionCount");
    std::optional<QDateTime> lastPlayed;
    if (const Json::Value* value = Json::member(object, "lastPlayed"); value && !value->IsNull()) {
        if (!value->IsString())
            throw Exception(u"\"lastPlayed\" deveria ser um texto, mas é %1"_s.arg(Json::typeName(*value)));
        // The length goes along because a JSON text may hold an escaped NUL, which would otherwise
        // cut it short.
        lastPlayed = IsoDateTime::parse(
            QUtf8StringView(value->GetString(), static_cast<qsizetype>(value->GetStringLength())));
        if (!lastPlayed)
            throw Exception(u"\"lastPlayed\" não é uma data: %1"_s.arg(Json::toString(*value)));
        // A time the clock has not reached, or one before any launcher, would show as a count of
        // days that means nothing.
        const QDateTime earliest = QDateTime::fromMSecsSinceEpoch(0);
        *lastPlayed = std::clamp(*lastPlayed, earliest, std::max(earliest, now)).toLocalTime();
    }
    return PlaytimeRecord(total, sessions, std::move(lastPlayed));
}

QByteArray PlaytimeRecord::toJson() const {
    QByteArray text = "{\"totalSeconds\":" + QByteArray::number(m_totalSeconds) +
                      ",\"sessionCount\":" + QByteArray::number(m_sessionCount);
    if (m_lastPlayed) {
        // The constructor keeps a time as it was given, so it is made local here, before the text
        // drops the zone.
        const QDateTime local = m_lastPlayed->toLocalTime();
        text += ",\"lastPlayed\":" + Json::quote(local.toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s));
    }
    text += '}';
    return text;
}

QString PlaytimeRecord::formatDuration(qint64 seconds) {
    if (seconds == 0)
        return u"0m"_s;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 rest = seconds % 60;
    // 3725 seconds split into 1, 2 and 5 and give "1h 2m"; 3605 give "1h", the odd seconds
    // dropped.
    if (hours > 0 && minutes > 0)
        return u"%1h %2m"_s.arg(hours).arg(minutes);
    if (hours > 0)
        return u"%1h"_s.arg(hours);
    if (minutes > 0 && rest > 0)
        return u"%1m %2s"_s.arg(minutes).arg(rest);
    if (minutes > 0)
        return u"%1m"_s.arg(minutes);
    return u"%1s"_s.arg(seconds);
}

QString PlaytimeRecord::formatLastPlayed(const std::optional<QDateTime>& lastPlayed,
                                         const std::function<QString(qint64 days)>& daysAgo,
                                         const QString& noneText, const QString& todayText,
                                         const QString& yesterdayText, const QDateTime& now) {
    if (!lastPlayed)
        return noneText;
    // Calendar days in local time: the day a clock change makes 23 or 25 hours long still counts as
    // one day.
    const qint64 days = lastPlayed->toLocalTime().date().daysTo(now.toLocalTime().date());
    // Dates are compared, not elapsed time: played at 23:59 and viewed at 00:01 is already
    // yesterday.
    if (days == 0)
        return todayText;
    if (days == 1)
        return yesterdayText;
    return daysAgo(days);
}
