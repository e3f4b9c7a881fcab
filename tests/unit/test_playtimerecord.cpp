// Playtime records: their stored form and the two texts the screens show.

#include "base/exception.h"
#include "base/json.h"
#include "core/launch/launcharguments.h"
#include "core/launch/playtimerecord.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Table-driven tests of PlaytimeRecord and of the launch arguments chosen by a game's type. Where
// a result depends on the present, the tests for clamping and for the last-played text pass in a
// fixed time, so their outcome does not change with the day they run.
class PlaytimeRecordTest : public QObject {
    Q_OBJECT

    // When the clamping tests read their records.
    static QDateTime readingTime() { return QDateTime(QDate(2026, 3, 10), QTime(12, 0)); }

private Q_SLOTS:
    // Seconds are shown only below one hour, and smaller units are cut off, not rounded: 3700 is
    // 1h 1m 40s and reads "1h 1m", while 3601 reads "1h". Units that are zero are left out, except
    // that 0 itself reads "0m". Hours do not roll over into days, so 90061 reads "25h 1m".
    void formatDuration_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        const std::pair<qint64, const char16_t*> rows[] = {
            {0, u"0m"},       {45, u"45s"},     {59, u"59s"},  {60, u"1m"},
            {61, u"1m 1s"},   {90, u"1m 30s"},  {3600, u"1h"}, {3601, u"1h"},
            {3660, u"1h 1m"}, {3700, u"1h 1m"}, {7200, u"2h"}, {90061, u"25h 1m"}};
        // Names each row after its seconds; the cast makes the argument match "%lld".
        for (const auto& [seconds, text] : rows)
            QTest::addRow("%lld", static_cast<long long>(seconds)) << seconds << QString::fromUtf16(text);
    }
    void formatDuration() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlaytimeRecord::formatDuration(seconds), text);
    }

    // The text depends on the difference in dates, not on elapsed hours.
    void formatLastPlayed_data() {
        QTest::addColumn<std::optional<QDateTime>>("lastPlayed");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        // One minute past midnight, where dates and elapsed time differ most.
        const QDateTime now(QDate(2026, 3, 10), QTime(0, 1));
        QTest::newRow("never") << std::optional<QDateTime>() << now << u"none"_s;
        QTest::newRow("earlier today")
            << std::optional(QDateTime(QDate(2026, 3, 10), QTime(0, 0, 30))) << now << u"today"_s;
        // Only two minutes apart, yet the date has changed.
        QTest::newRow("yesterday 23:59 seen at 00:01")
            << std::optional(QDateTime(QDate(2026, 3, 9), QTime(23, 59))) << now << u"yesterday"_s;
        // 49 hours and one minute have passed, which is two full days, but the dates are three
        // apart.
        QTest::newRow("three calendar days back")
            << std::optional(QDateTime(QDate(2026, 3, 7), QTime(23, 0))) << now << u"3 days"_s;
        // Whatever the local zone does to the length of a day, calendar days count.
        QTest::newRow("across a month") << std::optional(QDateTime(QDate(2026, 2, 28), QTime(12, 0)))
                                        << QDateTime(QDate(2026, 4, 1), QTime(8, 0)) << u"32 days"_s;
    }
    void formatLastPlayed() {
        QFETCH(std::optional<QDateTime>, lastPlayed);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        // The caller supplies all wording: a function for counted days and fixed texts for never,
        // today and yesterday. A different text for each shows which case was taken.
        QCOMPARE(PlaytimeRecord::formatLastPlayed(
                     lastPlayed, [](qint64 days) { return u"%1 days"_s.arg(days); }, u"none"_s, u"today"_s,
                     u"yesterday"_s, now),
                 text);
    }

    // Each row gives stored JSON, the record it must be read as and the JSON that record is
    // written back to. The last two are separate because writing normalises: the output can differ
    // from the input.
    void jsonForm_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<PlaytimeRecord>("record");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("full") << QByteArray("{\"totalSeconds\":3700,\"sessionCount\":2,\"lastPlayed\":"
                                            "\"2026-03-01T17:05:09.250\"}")
                              << PlaytimeRecord(3700, 2, QDateTime(QDate(2026, 3, 1), QTime(17, 5, 9, 250)))
                              << QByteArray("{\"totalSeconds\":3700,\"sessionCount\":2,\"lastPlayed\":"
                                            "\"2026-03-01T17:05:09.250\"}");
        // QDateTime keeps milliseconds, so .250123 is read as .250 and the rest is lost on
        // writing.
        QTest::newRow("microseconds, no fraction written back")
            << QByteArray(
                   "{\"totalSeconds\":1,\"sessionCount\":1,\"lastPlayed\":\"2026-03-01T17:05:09.250123\"}")
            << PlaytimeRecord(1, 1, QDateTime(QDate(2026, 3, 1), QTime(17, 5, 9, 250)))
            << QByteArray(
                   "{\"totalSeconds\":1,\"sessionCount\":1,\"lastPlayed\":\"2026-03-01T17:05:09.250\"}");
        // A missing time stays missing: the key is left out, not written as null.
        QTest::newRow("without last played")
            << QByteArray("{\"totalSeconds\":5,\"sessionCount\":1}") << PlaytimeRecord(5, 1, std::nullopt)
            << QByteArray("{\"totalSeconds\":5,\"sessionCount\":1}");
        // Missing counts are read as 0 but written out, so an empty object gains both keys.
        QTest::newRow("absent counts")
            << QByteArray("{}") << PlaytimeRecord() << QByteArray("{\"totalSeconds\":0,\"sessionCount\":0}");
        // The trailing Z must be read as UTC. The expected text comes from toJson() itself, so
        // this row checks the time that was read and not how a zoned time is spelled.
        QTest::newRow("zoned time")
            << QByteArray("{\"lastPlayed\":\"2026-03-01T17:05:09Z\"}")
            << PlaytimeRecord(0, 0, QDateTime(QDate(2026, 3, 1), QTime(17, 5, 9), Qt::UTC))
            << PlaytimeRecord(0, 0, QDateTime(QDate(2026, 3, 1), QTime(17, 5, 9), Qt::UTC)).toJson();
    }
    void jsonForm() {
        QFETCH(QByteArray, json);
        QFETCH(PlaytimeRecord, record);
        QFETCH(QByteArray, written);
        const Json::Document document = Json::parse(json);
        const PlaytimeRecord read = PlaytimeRecord::fromJson(document);
        QCOMPARE(read, record);
        QCOMPARE(read.toJson(), written);
    }

    // Values no run can have stored are read as the nearest that can be.
    void outOfRangeValuesAreClampedWhenRead_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<PlaytimeRecord>("record");
        // Must be the same time that the test passes to fromJson(), since future dates are
        // expected to become exactly this value.
        const QDateTime now = readingTime();
        // The largest signed 64-bit number, which still parses as an integer and is lowered to
        // maxCount.
        QTest::newRow("largest seconds") << QByteArray("{\"totalSeconds\":9223372036854775807}")
                                         << PlaytimeRecord(PlaytimeRecord::maxCount, 0, std::nullopt);
        QTest::newRow("negative counts")
            << QByteArray("{\"totalSeconds\":-1,\"sessionCount\":-9223372036854775807}")
            << PlaytimeRecord(0, 0, std::nullopt);
        // One day after the reading time, so it is pulled back to the reading time.
        QTest::newRow("last played tomorrow")
            << QByteArray("{\"lastPlayed\":\"2026-03-11T12:00:00.000\"}") << PlaytimeRecord(0, 0, now);
        QTest::newRow("last played in year 9999")
            << QByteArray("{\"lastPlayed\":\"9999-12-31T23:59:59Z\"}") << PlaytimeRecord(0, 0, now);
        // One second before the epoch is raised to the epoch. QDateTime compares points in time,
        // so the expected value being in local time does not matter.
        QTest::newRow("last played before 1970") << QByteArray("{\"lastPlayed\":\"1969-12-31T23:59:59Z\"}")
                                                 << PlaytimeRecord(0, 0, QDateTime::fromMSecsSinceEpoch(0));
        // One second before the reading time is within range and must come back unchanged.
        QTest::newRow("last played a moment ago")
            << QByteArray("{\"lastPlayed\":\"2026-03-10T11:59:59.000\"}")
            << PlaytimeRecord(0, 0, QDateTime(QDate(2026, 3, 10), QTime(11, 59, 59)));
    }
    void outOfRangeValuesAreClampedWhenRead() {
        QFETCH(QByteArray, json);
        QFETCH(PlaytimeRecord, record);
        const Json::Document document = Json::parse(json);
        QCOMPARE(PlaytimeRecord::fromJson(document, readingTime()), record);
    }

    // Values of the wrong kind throw, unlike numbers and dates that are merely out of range, which
    // are clamped.
    void unreadableRecordsFail_data() {
        QTest::addColumn<QByteArray>("json");
        // A fraction is refused, not rounded to 1 or 2.
        QTest::newRow("fraction") << QByteArray("{\"totalSeconds\":1.5}");
        QTest::newRow("count as text") << QByteArray("{\"sessionCount\":\"1\"}");
        QTest::newRow("not a date") << QByteArray("{\"lastPlayed\":\"soon\"}");
        // The digits look like a date, but only text is accepted.
        QTest::newRow("date as number") << QByteArray("{\"lastPlayed\":20260301}");
        QTest::newRow("not an object") << QByteArray("[1]");
    }
    void unreadableRecordsFail() {
        QFETCH(QByteArray, json);
        // Parsed outside the check, so the exception must come from fromJson(): each row is valid
        // JSON with unsuitable content.
        const Json::Document document = Json::parse(json);
        QVERIFY_THROWS_EXCEPTION(Exception, PlaytimeRecord::fromJson(document));
    }

    // Only the exact type "app" goes without the diagnostic argument. The comparison is
    // case-sensitive, so "App" gets it, as does a game with no type at all.
    void launchArguments_data() {
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<QStringList>("arguments");
        const QStringList diagnostic{u"-diag-job-temp-memory-leak-validation"_s};
        QTest::newRow("app") << std::optional(u"app"_s) << QStringList();
        QTest::newRow("game") << std::optional(u"game"_s) << diagnostic;
        QTest::newRow("App in capitals") << std::optional(u"App"_s) << diagnostic;
        QTest::newRow("no type") << std::optional<QString>() << diagnostic;
    }
    void launchArguments() {
        QFETCH(std::optional<QString>, type);
        QFETCH(QStringList, arguments);
        // The game has just an id, a title and the type, and only the type varies between rows.
        QCOMPARE(launchArgumentsFor(Game(Game::Data{.id = u"g"_s, .title = u"G"_s, .type = type})),
                 arguments);
    }
};

QTEST_GUILESS_MAIN(PlaytimeRecordTest)
#include "test_playtimerecord.moc"
