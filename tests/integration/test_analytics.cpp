/*
 * Drives AnalyticsService end to end against a scripted HTTP server on this machine and a fake
 * password store, then compares the received requests and the printed console lines with exact
 * expected text. Environment variables carry the project key and the capture address to the
 * service, so they are set before a service is built. For each test or data row, init() supplies a
 * fresh server and store. Most tests then take a service from initialisedService(), await one of
 * its sending calls and read what the server recorded. The store outlives a single service, which
 * lets one test play two starts of the launcher in a row.
 */
#include "asynctest.h"
#include "fakesecurestore.h"
#include "loopback.h"
#include "scriptedhttpserver.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/analytics/analyticsservice.h"
#include "core/services/securestorageservice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>

using namespace Qt::StringLiterals;

using namespace std::chrono;

namespace {

// Placed in the environment by initTestCase() and expected back as "api_key" in the body; the
// header check also searches for it.
const QString projectKey = u"phc_TestKey0123456789abcdefghijklmnopqrstuvwxyzA"_s;
// Already has the form isVersion4Uuid() accepts, so a test expecting this id compares for equality
// instead of checking only the form.
const QString storedId = u"5f0c2b5e-9d1a-4c3b-8e7f-0a1b2c3d4e5f"_s;
// Must stay in step with fixedNow(): 17:05:09 plus 123 ms and 456 µs gives ".123456".
const QString fixedTimestamp = u"2024-03-01T17:05:09.123456Z"_s;
#if defined(Q_OS_WIN)
// The "platform" value expected in the body, chosen when the test is compiled; a system that is
// neither Windows nor macOS expects "linux".
const QString thisPlatform = u"windows"_s;
#elif defined(Q_OS_MACOS)
const QString thisPlatform = u"macos"_s;
#else
const QString thisPlatform = u"linux"_s;
#endif

// QTime stops at milliseconds, so the finer parts are added afterwards as durations. The cast to
// the clock's own tick is needed because that tick differs between standard libraries; where it is
// coarser than a nanosecond, part of the nanosecond argument is already lost here.
system_clock::time_point utcTime(int year, int month, int day, int hour, int minute, int second,
                                 int millisecond, int microsecond = 0, int nanosecond = 0) {
    // Qt::UTC keeps the São Paulo time zone set in initTestCase() out of the expected values.
    const QDateTime utc(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::UTC);
    return system_clock::time_point(duration_cast<system_clock::duration>(
        milliseconds(utc.toMSecsSinceEpoch()) + microseconds(microsecond) + nanoseconds(nanosecond)));
}

// Handed to the service as its clock, so that a whole body, time stamp included, can be compared
// byte for byte.
system_clock::time_point fixedNow() {
    return utcTime(2024, 3, 1, 17, 5, 9, 123, 456);
}

// The whole request body as the capture endpoint must receive it, members in this order.
QByteArray expectedBody(const QString& event, const QString& properties,
                        const QString& timestamp = fixedTimestamp) {
    // One arg() call with four texts fills the places in a single pass, so a "%1" inside an event
    // name or a property is not taken for a place. The event is quoted here, while the properties
    // must arrive as finished JSON text. Spacing and member order count, because the result is
    // compared as bytes.
    return (u"{\"api_key\":\"%1\",\"event\":%2,\"properties\":%3,\"timestamp\":\"%4\"}"_s.arg(
                projectKey, QString::fromUtf8(Json::quote(event)), properties, timestamp))
        .toUtf8();
}

// The three members every event starts with, for the stored id and version "2.5.0".
QString standardProperties(const QString& rest = {}) {
    // The argument holds JSON members without braces or a leading comma: "game_id":"x" ends up
    // right after the platform member.
    QString text = u"{\"distinct_id\":\"%1\",\"app_version\":\"2.5.0\",\"platform\":\"%2\""_s.arg(
        storedId, thisPlatform);
    // Without this check an event that has no properties of its own would be expected with a comma
    // before the closing brace.
    if (!rest.isEmpty())
        text += QLatin1Char(',') + rest;
    return text + QLatin1Char('}');
}

// Accepts lower case only. The third group must start with the version digit 4 and the fourth with
// 8, 9, a or b, the variant bits of a random UUID.
bool isVersion4Uuid(const QString& text) {
    static const QRegularExpression form(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    return form.match(text).hasMatch();
}

// Keeps a missing member (Undefined) apart from one sent as null (Null), so a test expecting null
// fails when the member is left out. Text comes back as text, and other values as their serialized
// JSON: the number 3 gives the string "3", which this function cannot tell from a sent "3".
QJsonValue sentProperty(const QByteArray& body, const char* key) {
    const Json::Document document = Json::parse(body);
    const Json::Value* properties = Json::member(document, "properties");
    const Json::Value* value = properties ? Json::member(*properties, key) : nullptr;
    if (!value)
        return QJsonValue(QJsonValue::Undefined);
    if (value->IsNull())
        return QJsonValue(QJsonValue::Null);
    return value->IsString() ? QJsonValue(Json::toString(*value))
                             : QJsonValue(QString::fromUtf8(Json::serialize(*value)));
}

} // namespace

// Lets the type be a column of a data table and be read back with QFETCH; it has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(AnalyticsProperties)

class AnalyticsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so what it sets holds for the whole process.
    // A test that changes one of these values must put it back.
    void initTestCase() {
        // Local time far from UTC, so that a time stamp in local time would show.
        qputenv("TZ", "America/Sao_Paulo");
        // Makes the C library take over the time zone just put in the environment.
        tzset();
        qputenv("PAVLORA_ANALYTICS_KEY", projectKey.toUtf8());
        QCoreApplication::setApplicationVersion(u"2.5.0"_s);
    }

    // Qt Test calls this before each test function and again for each data row. The request count
    // therefore starts at zero and no stored id or scripted failure carries over from the row
    // before.
    void init() {
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        pointAt(m_server->url(u"/capture"_s));
        m_store = std::make_shared<FakeSecureStore>();
    }

    // The time travels as a count of nanoseconds because qint64 is already known to the meta type
    // system, unlike a time_point.
    void formatsTimestamp_data() {
        QTest::addColumn<qint64>("nanosecondsSinceEpoch");
        QTest::addColumn<QString>("expected");

        const auto row = [](const char* name, system_clock::time_point time, const char* expected) {
            QTest::newRow(name) << static_cast<qint64>(
                                       duration_cast<nanoseconds>(time.time_since_epoch()).count())
                                << QString::fromLatin1(expected);
        };
        row("microseconds", utcTime(2024, 3, 1, 17, 5, 9, 123, 456), "2024-03-01T17:05:09.123456Z");
        // With no microseconds the fraction has three digits, otherwise six.
        row("no microseconds", utcTime(2024, 3, 1, 17, 5, 9, 123), "2024-03-01T17:05:09.123Z");
        row("whole second", utcTime(2024, 3, 1, 17, 5, 9, 0), "2024-03-01T17:05:09.000Z");
        // Zero milliseconds do not shorten the fraction: 7 µs must be padded to ".000007".
        row("microseconds only", utcTime(2024, 12, 31, 23, 59, 59, 0, 7), "2024-12-31T23:59:59.000007Z");
        // Cut, not rounded: 123456.789 µs would round up to 123457.
        row("nanoseconds dropped", utcTime(2024, 3, 1, 17, 5, 9, 123, 456, 789),
            "2024-03-01T17:05:09.123456Z");
        // 999 ns leave zero whole microseconds, so the three-digit form applies.
        row("below a microsecond", utcTime(2024, 3, 1, 17, 5, 9, 123, 0, 999), "2024-03-01T17:05:09.123Z");
        // Half a millisecond before the epoch belongs to the last second of 1969. Rounding toward
        // zero would pick second 0 of 1970 and leave a negative fraction.
        row("before 1970",
            system_clock::time_point(duration_cast<system_clock::duration>(microseconds(-500))),
            "1969-12-31T23:59:59.999500Z");
    }

    void formatsTimestamp() {
        QFETCH(qint64, nanosecondsSinceEpoch);
        QFETCH(QString, expected);
        const system_clock::time_point time(
            duration_cast<system_clock::duration>(nanoseconds(nanosecondsSinceEpoch)));
        QCOMPARE(AnalyticsService::formatTimestamp(time), expected);
    }

    void sendsOneRequestPerEvent_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<AnalyticsProperties>("properties");
        QTest::addColumn<QString>("expectedProperties");

        QTest::newRow("caller properties after the standard ones")
            << u"game_selected"_s
            << AnalyticsProperties{{u"game_id"_s, u"neon-run"_s}, {u"game_title"_s, u"Neon Run"_s}}
            << standardProperties(u"\"game_id\":\"neon-run\",\"game_title\":\"Neon Run\""_s);
        // The caller names game_id first and platform second, yet platform keeps its third place
        // in the body and game_id follows it.
        QTest::newRow("platform replaced in its place")
            << u"Download Started"_s << AnalyticsProperties{{u"game_id"_s, u"x"_s}, {u"platform"_s, u"web"_s}}
            << u"{\"distinct_id\":\"%1\",\"app_version\":\"2.5.0\",\"platform\":\"web\",\"game_"
               "id\":\"x\"}"_s.arg(storedId);
        // A null from the caller counts as a value and replaces the stored id.
        QTest::newRow("distinct id replaced in its place")
            << u"InstallationPathChanged"_s
            << AnalyticsProperties{{u"path"_s, u"/g"_s}, {u"distinct_id"_s, QJsonValue(QJsonValue::Null)}}
            << u"{\"distinct_id\":null,\"app_version\":\"2.5.0\",\"platform\":\"%1\",\"path\":\"/g\"}"_s.arg(
                   thisPlatform);
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so passing it through one
        // would change the last digit. The double 2.0 is expected as "2", without a fraction.
        QTest::newRow("value types")
            << u"types"_s
            << AnalyticsProperties{{u"count"_s, 3},       {u"big"_s, qint64(9007199254740993LL)},
                                   {u"whole"_s, 2.0},     {u"ratio"_s, 0.25},
                                   {u"negative"_s, -1.5}, {u"flag"_s, true},
                                   {u"off"_s, false},     {u"nothing"_s, QJsonValue(QJsonValue::Null)}}
            << standardProperties(u"\"count\":3,\"big\":9007199254740993,\"whole\":2,\"ratio\":0.25,"
                                  "\"negative\":-1.5,\"flag\":true,\"off\":false,\"nothing\":null"_s);
        // Quotes, line breaks and backslashes are escaped, while accented letters stay as plain
        // UTF-8. The event name is checked for the same.
        QTest::newRow("text escaped")
            << u"quote \" and ação"_s << AnalyticsProperties{{u"title"_s, u"Olá \"mundo\"\n\\"_s}}
            << standardProperties(u"\"title\":\"Olá \\\"mundo\\\"\\n\\\\\""_s);
        QTest::newRow("no caller properties")
            << u"app_open"_s << AnalyticsProperties{} << standardProperties();
    }

    void sendsOneRequestPerEvent() {
        QFETCH(QString, event);
        QFETCH(AnalyticsProperties, properties);
        QFETCH(QString, expectedProperties);

        // The count of one request below also shows that init() sends nothing itself.
        auto service = initialisedService();
        AWAIT_TASK(service->trackEvent(event, properties));

        QCOMPARE(m_server->requests().size(), 1);
        const ScriptedHttpServer::Request request = m_server->requests().constFirst();
        QCOMPARE(request.method, QByteArrayLiteral("POST"));
        QCOMPARE(request.target, QByteArrayLiteral("/capture"));
        QCOMPARE(request.header("content-type"), QByteArrayLiteral("application/json"));
        QCOMPARE(request.body, expectedBody(event, expectedProperties));
        // Only the client's own standard headers besides the content type; the id and the key
        // travel only in the body.
        const QSet<QByteArray> standard{"host",       "content-type",    "content-length", "connection",
                                        "user-agent", "accept-encoding", "accept-language"};
        // Header names are compared in lower case because HTTP ignores their case. A header
        // outside the list fails the test even when its value is harmless.
        for (const auto& [name, value] : request.headers) {
            QVERIFY2(standard.contains(name.toLower()), name.constData());
            QVERIFY(!value.contains(storedId.toUtf8()));
            QVERIFY(!value.contains(projectKey.toUtf8()));
        }
    }

    void sendsViewsAndErrors() {
        auto service = initialisedService();
        AWAIT_TASK(service->trackView(u"settings"_s));
        AWAIT_TASK(
            service->captureException(u"Exception: disk full"_s, u"#0 main"_s,
                                      {{u"context"_s, u"downloadGame"_s}, {u"game_id"_s, u"neon-run"_s}}));
        // The caller's "error" comes after "context" in the argument but takes the place of the
        // standard one at the front, as in the platform row above.
        AWAIT_TASK(
            service->captureException(u"Exception: disk full"_s, u"#0 main"_s,
                                      {{u"context"_s, u"moveFolder"_s}, {u"error"_s, u"caller's text"_s}}));

        QCOMPARE(m_server->requests().size(), 3);
        QCOMPARE(m_server->requests().at(0).body,
                 expectedBody(u"settings View"_s, standardProperties(u"\"screen_name\":\"settings\""_s)));
        QCOMPARE(m_server->requests().at(1).body,
                 expectedBody(u"exception"_s,
                              standardProperties(u"\"error\":\"Exception: disk full\",\"stack_trace\":"
                                                 "\"#0 main\",\"context\":\"downloadGame\","
                                                 "\"game_id\":\"neon-run\""_s)));
        QCOMPARE(
            m_server->requests().at(2).body,
            expectedBody(u"exception"_s, standardProperties(u"\"error\":\"caller's text\",\"stack_trace\":"
                                                            "\"#0 main\",\"context\":\"moveFolder\""_s)));
    }

    // Really throws, so that there is a stack trace to send, and passes on the std::exception_ptr,
    // which keeps the exception alive after the handler ends.
    void sendsCaughtFailures() {
        auto service = initialisedService();
        std::exception_ptr caught;
        try {
            throw Exception(u"archive damaged"_s);
        } catch (...) {
            caught = std::current_exception();
        }
        AWAIT_TASK(service->captureException(caught, {{u"context"_s, u"extract"_s}}));

        QCOMPARE(m_server->requests().size(), 1);
        const QByteArray body = m_server->requests().constFirst().body;
        QCOMPARE(sentProperty(body, "error"), QJsonValue(u"Exception: archive damaged"_s));
        QCOMPARE(sentProperty(body, "stack_trace"), QJsonValue(describeError(caught).stackTrace));
        // Two empty traces would also be equal, so the comparison before this one proves nothing
        // without it.
        QVERIFY(!sentProperty(body, "stack_trace").toString().isEmpty());
        QCOMPARE(sentProperty(body, "context"), QJsonValue(u"extract"_s));
    }

    void timestampComesFromTheClock() {
        // Captured by reference in the service's clock, so changing it moves the time of the next
        // event. It is declared before the service and so outlives it.
        system_clock::time_point now = utcTime(2025, 1, 2, 3, 4, 5, 600);
        AnalyticsService service(QString(), std::make_unique<QNetworkAccessManager>(), storage(),
                                 [&now] { return now; });
        AWAIT_TASK(service.trackEvent(u"a"_s));
        now = utcTime(2025, 1, 2, 3, 4, 5, 600, 70);
        AWAIT_TASK(service.trackEvent(u"b"_s));

        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(Json::toString(Json::parse(m_server->requests().at(0).body)["timestamp"]),
                 u"2025-01-02T03:04:05.600Z"_s);
        QCOMPARE(Json::toString(Json::parse(m_server->requests().at(1).body)["timestamp"]),
                 u"2025-01-02T03:04:05.600070Z"_s);
    }

    // Only 200 is expected as "OK". Other successes are logged as "status" with code and body, 400
    // and 500 as "Error", and a request without any answer has "null" for both.
    void logsOutcome_data() {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QByteArray>("responseBody");
        QTest::addColumn<QString>("expectedLine");

        QTest::newRow("200") << 200 << QByteArrayLiteral("{\"status\": 1}")
                             << u"[Analytics] PostHog OK [game_selected]"_s;
        QTest::newRow("204") << 204 << QByteArray()
                             << u"[Analytics] PostHog status [game_selected]: 204 - "_s;
        QTest::newRow("201 with a body") << 201 << QByteArrayLiteral("{\"queued\":true}")
                                         << u"[Analytics] PostHog status [game_selected]: 201 - "
                                            "{\"queued\":true}"_s;
        QTest::newRow("400 with a body")
            << 400 << QByteArrayLiteral("{\"type\":\"validation_error\",\"detail\":\"Invalid API key.\"}")
            << u"[Analytics] PostHog Error [game_selected]: 400 - "
               "{\"type\":\"validation_error\",\"detail\":\"Invalid API key.\"}"_s;
        QTest::newRow("500 without a body")
            << 500 << QByteArray() << u"[Analytics] PostHog Error [game_selected]: 500 - "_s;
        QTest::newRow("no server") << 0 << QByteArray()
                                   << u"[Analytics] PostHog Error [game_selected]: null - null"_s;
    }

    void logsOutcome() {
        QFETCH(int, status);
        QFETCH(QByteArray, responseBody);
        QFETCH(QString, expectedLine);

        // The address is changed before the service is built. For 204 the scripted answer leaves
        // out the content length, since such a response has no body.
        if (status == 0)
            pointAt(QUrl(u"http://127.0.0.1:%1/capture"_s.arg(Loopback::closedPort())));
        else
            m_server->setResponse({.status = status,
                                   .headers = {{"Content-Type", "application/json"}},
                                   .body = responseBody,
                                   .contentLength = status != 204});
        auto service = initialisedService();
        DebugConsole::Capture console;
        AWAIT_TASK(service->trackEvent(u"game_selected"_s));
        QCOMPARE(console.lines(), QStringList{expectedLine});
        QCOMPARE(m_server->requests().size(), status == 0 ? 0 : 1);
    }

    // JSON has no way to write NaN, so the failure arises while the body is built: one console
    // line names the property and nothing reaches the server.
    void requestThatCannotBeBuiltIsDropped() {
        auto service = initialisedService();
        DebugConsole::Capture console;
        AWAIT_TASK(
            service->trackEvent(u"broken"_s, {{u"ratio"_s, std::numeric_limits<double>::quiet_NaN()}}));
        QCOMPARE(console.lines(), QStringList{u"[Analytics] PostHog Unknown Error [broken]: Exception: The "
                                              "property ratio is not a finite number"_s});
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The task is destroyed at the end of its block without being awaited, and the event must
    // still be sent and its outcome logged.
    void eventGoesOutWhenNobodyWaits() {
        auto service = initialisedService();
        DebugConsole::Capture console;
        { auto dropped = service->trackEvent(u"game_selected"_s); }
        QVERIFY(AsyncTest::waitUntil([&] { return m_server->requests().size() == 1; }));
        // Waited for separately, because the server has the request before the service has handled
        // the answer.
        QVERIFY(AsyncTest::waitUntil([&] { return !console.lines().isEmpty(); }));
        QCOMPARE(console.lines(), QStringList{u"[Analytics] PostHog OK [game_selected]"_s});
    }

    void initLoadsOrCreatesDistinctId_data() {
        QTest::addColumn<QVariant>("stored"); // a null QVariant: nothing stored
        QTest::addColumn<QString>("readFailure");
        QTest::addColumn<QString>("writeFailure");
        QTest::addColumn<QString>("expectedId"); // "new": a fresh version-4 UUID
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<bool>("storedAfterwards"); // the sent id is the stored one
        QTest::addColumn<bool>("sameOnNextStart");

        // The place is filled with the failure's message by each row that expects this line.
        const QString failed = u"[Analytics] Error reading/writing distinct_id: Exception: %1. Using "
                               "temporary ID."_s;
        QTest::newRow("first start") << QVariant() << QString() << QString() << u"new"_s << QStringList()
                                     << true << true;
        QTest::newRow("stored id") << QVariant(storedId) << QString() << QString() << storedId
                                   << QStringList() << true << true;
        // An empty text is still a stored id: it is used as it stands and no new one is written,
        // unlike the null QVariant of the first start.
        QTest::newRow("stored empty id")
            << QVariant(u""_s) << QString() << QString() << QString() << QStringList() << true << true;
        // The stored id exists but cannot be read. The service must work with a temporary one and
        // leave the entry untouched, with no write attempted.
        QTest::newRow("storage unreadable")
            << QVariant(storedId) << u"The name org.freedesktop.secrets was not provided"_s << QString()
            << u"new"_s << QStringList{failed.arg(u"The name org.freedesktop.secrets was not provided"_s)}
            << false << false;
        // Reading finds nothing, so an id is made and one write is attempted. When that fails the
        // id serves this start only.
        QTest::newRow("storage unwritable") << QVariant() << QString() << u"Access denied"_s << u"new"_s
                                            << QStringList{failed.arg(u"Access denied"_s)} << false << false;
    }

    void initLoadsOrCreatesDistinctId() {
        QFETCH(QVariant, stored);
        QFETCH(QString, readFailure);
        QFETCH(QString, writeFailure);
        QFETCH(QString, expectedId);
        QFETCH(QStringList, expectedLines);
        QFETCH(bool, storedAfterwards);
        QFETCH(bool, sameOnNextStart);

        const QString key = u"posthog_distinct_id"_s;
        if (stored.isValid())
            m_store->values.insert(key, stored.toString());
        if (!readFailure.isEmpty())
            m_store->readFailure = readFailure;
        if (!writeFailure.isEmpty())
            m_store->writeFailure = writeFailure;

        AnalyticsService service(QString(), std::make_unique<QNetworkAccessManager>(), storage(), fixedNow);
        // Before init: no id yet and no version.
        AWAIT_TASK(service.trackEvent(u"early"_s));
        QCOMPARE(m_server->requests().size(), 1);
        // Before init the member is present and null, and the version is present and empty;
        // neither is left out.
        QCOMPARE(sentProperty(m_server->requests().at(0).body, "distinct_id"), QJsonValue(QJsonValue::Null));
        QCOMPARE(sentProperty(m_server->requests().at(0).body, "app_version"), QJsonValue(QString()));

        // Begins after the early event, so the lines compared are those printed by init().
        DebugConsole::Capture console;
        AWAIT_TASK(service.init());
        QCOMPARE(console.lines(), expectedLines);
        QVERIFY(service.distinctId().has_value());
        const QString id = *service.distinctId();
        if (expectedId == u"new"_s)
            QVERIFY2(isVersion4Uuid(id), qPrintable(id));
        else
            QCOMPARE(id, expectedId);
        // After a failure the store must be as it was: still the old id in the unreadable row, and
        // nothing in the unwritable one, where both sides are empty texts.
        if (storedAfterwards)
            QCOMPARE(m_store->values.value(key), id);
        else
            QCOMPARE(m_store->values.value(key), stored.toString());
        // The condition is the whole "&&" expression. The unwritable row expects 1 as well, so the
        // count covers attempts, not successes.
        QCOMPARE(m_store->writes, !stored.isValid() && readFailure.isEmpty() ? 1 : 0);

        AWAIT_TASK(service.trackEvent(u"after"_s));
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(sentProperty(m_server->requests().at(1).body, "distinct_id"), QJsonValue(id));
        QCOMPARE(sentProperty(m_server->requests().at(1).body, "app_version"), QJsonValue(u"2.5.0"_s));

        // Shares the store with the first service, as a second launch would. Scripted failures are
        // still in force, so those rows end with a different temporary id.
        AnalyticsService nextStart(QString(), std::make_unique<QNetworkAccessManager>(), storage(), fixedNow);
        AWAIT_TASK(nextStart.init());
        QCOMPARE(nextStart.distinctId() == std::optional<QString>(id), sameOnNextStart);
    }

    void initKeepsVersionEmptyWhenUnknown() {
        QCoreApplication::setApplicationVersion(QString());
        // The version given to the constructor does not survive init(): the application's own
        // version replaces it even when that is empty.
        AnalyticsService service(u"9.9.9"_s, std::make_unique<QNetworkAccessManager>(), storage());
        AWAIT_TASK(service.init());
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once
        // and later tests expect "2.5.0".
        QCoreApplication::setApplicationVersion(u"2.5.0"_s);
        QCOMPARE(service.applicationVersion(), QString());
    }

private:
    void pointAt(const QUrl& url) { qputenv("PAVLORA_ANALYTICS_URL", url.toString().toUtf8()); }

    // A new wrapper on each call around the same fake store, so services built one after another
    // see the same entries.
    std::shared_ptr<SecureStorageService> storage() const {
        return std::make_shared<SecureStorageService>(m_store);
    }

    // A service whose init found the stored id, with the fixed clock.
    std::unique_ptr<AnalyticsService> initialisedService() {
        // Seeded before init(), which otherwise would create a random id and make the fixed bodies
        // wrong.
        m_store->values.insert(u"posthog_distinct_id"_s, storedId);
        auto service = std::make_unique<AnalyticsService>(
            QString(), std::make_unique<QNetworkAccessManager>(), storage(), fixedNow);
        AWAIT_TASK(service->init());
        return service;
    }

    std::unique_ptr<ScriptedHttpServer> m_server;
    // Shared with the services under test; the test keeps its own hold to plant entries and
    // failures and to look at the result.
    std::shared_ptr<FakeSecureStore> m_store;
};

// Provides a QCoreApplication, whose event loop the network code needs, without requiring a
// display. The moc include after it is needed because the class is declared in a source file.
QTEST_GUILESS_MAIN(AnalyticsTest)
#include "test_analytics.moc"
