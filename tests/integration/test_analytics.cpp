#include "asynctest.h"
#include "fakesecurestore.h"
#include "loopback.h"
#include "scriptedhttpserver.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/services/analyticsservice.h"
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

using namespace std::chrono;

namespace {

const QString projectKey = QStringLiteral("phc_TestKey0123456789abcdefghijklmnopqrstuvwxyzA");
const QString storedId = QStringLiteral("5f0c2b5e-9d1a-4c3b-8e7f-0a1b2c3d4e5f");
const QString fixedTimestamp = QStringLiteral("2024-03-01T17:05:09.123456Z");
#if defined(Q_OS_WIN)
const QString thisPlatform = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
const QString thisPlatform = QStringLiteral("macos");
#else
const QString thisPlatform = QStringLiteral("linux");
#endif

system_clock::time_point utcTime(int year, int month, int day, int hour, int minute, int second,
                                 int millisecond, int microsecond = 0, int nanosecond = 0) {
    const QDateTime utc(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::UTC);
    return system_clock::time_point(duration_cast<system_clock::duration>(
        milliseconds(utc.toMSecsSinceEpoch()) + microseconds(microsecond) + nanoseconds(nanosecond)));
}

system_clock::time_point fixedNow() {
    return utcTime(2024, 3, 1, 17, 5, 9, 123, 456);
}

// The whole request body as the capture endpoint must receive it, members in this order.
QByteArray expectedBody(const QString& event, const QString& properties,
                        const QString& timestamp = fixedTimestamp) {
    return (QStringLiteral("{\"api_key\":\"%1\",\"event\":%2,\"properties\":%3,\"timestamp\":\"%4\"}")
                .arg(projectKey, QString::fromUtf8(Json::quote(event)), properties, timestamp))
        .toUtf8();
}

// The three members every event starts with, for the stored id and version "2.5.0".
QString standardProperties(const QString& rest = {}) {
    QString text = QStringLiteral("{\"distinct_id\":\"%1\",\"app_version\":\"2.5.0\",\"platform\":\"%2\"")
                       .arg(storedId, thisPlatform);
    if (!rest.isEmpty())
        text += QLatin1Char(',') + rest;
    return text + QLatin1Char('}');
}

bool isVersion4Uuid(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return form.match(text).hasMatch();
}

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

Q_DECLARE_METATYPE(AnalyticsProperties)

class AnalyticsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Local time far from UTC, so that a time stamp in local time would show.
        qputenv("TZ", "America/Sao_Paulo");
        tzset();
        qputenv("PAVLORA_ANALYTICS_KEY", projectKey.toUtf8());
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0"));
    }

    void init() {
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->listen());
        pointAt(m_server->url(QStringLiteral("/capture")));
        m_store = std::make_shared<FakeSecureStore>();
    }

    void formatsTimestamp_data() {
        QTest::addColumn<qint64>("nanosecondsSinceEpoch");
        QTest::addColumn<QString>("expected");

        const auto row = [](const char* name, system_clock::time_point time, const char* expected) {
            QTest::newRow(name) << static_cast<qint64>(
                                       duration_cast<nanoseconds>(time.time_since_epoch()).count())
                                << QString::fromLatin1(expected);
        };
        row("microseconds", utcTime(2024, 3, 1, 17, 5, 9, 123, 456), "2024-03-01T17:05:09.123456Z");
        row("no microseconds", utcTime(2024, 3, 1, 17, 5, 9, 123), "2024-03-01T17:05:09.123Z");
        row("whole second", utcTime(2024, 3, 1, 17, 5, 9, 0), "2024-03-01T17:05:09.000Z");
        row("microseconds only", utcTime(2024, 12, 31, 23, 59, 59, 0, 7), "2024-12-31T23:59:59.000007Z");
        row("nanoseconds dropped", utcTime(2024, 3, 1, 17, 5, 9, 123, 456, 789),
            "2024-03-01T17:05:09.123456Z");
        row("below a microsecond", utcTime(2024, 3, 1, 17, 5, 9, 123, 0, 999), "2024-03-01T17:05:09.123Z");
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
            << QStringLiteral("game_selected")
            << AnalyticsProperties{{QStringLiteral("game_id"), QStringLiteral("neon-run")},
                                   {QStringLiteral("game_title"), QStringLiteral("Neon Run")}}
            << standardProperties(QStringLiteral("\"game_id\":\"neon-run\",\"game_title\":\"Neon Run\""));
        QTest::newRow("platform replaced in its place")
            << QStringLiteral("Download Started")
            << AnalyticsProperties{{QStringLiteral("game_id"), QStringLiteral("x")},
                                   {QStringLiteral("platform"), QStringLiteral("web")}}
            << QStringLiteral("{\"distinct_id\":\"%1\",\"app_version\":\"2.5.0\",\"platform\":\"web\",\"game_"
                              "id\":\"x\"}")
                   .arg(storedId);
        QTest::newRow("distinct id replaced in its place")
            << QStringLiteral("InstallationPathChanged")
            << AnalyticsProperties{{QStringLiteral("path"), QStringLiteral("/g")},
                                   {QStringLiteral("distinct_id"), QJsonValue(QJsonValue::Null)}}
            << QStringLiteral(
                   "{\"distinct_id\":null,\"app_version\":\"2.5.0\",\"platform\":\"%1\",\"path\":\"/g\"}")
                   .arg(thisPlatform);
        QTest::newRow("value types")
            << QStringLiteral("types")
            << AnalyticsProperties{{QStringLiteral("count"), 3},
                                   {QStringLiteral("big"), qint64(9007199254740993LL)},
                                   {QStringLiteral("whole"), 2.0},
                                   {QStringLiteral("ratio"), 0.25},
                                   {QStringLiteral("negative"), -1.5},
                                   {QStringLiteral("flag"), true},
                                   {QStringLiteral("off"), false},
                                   {QStringLiteral("nothing"), QJsonValue(QJsonValue::Null)}}
            << standardProperties(
                   QStringLiteral("\"count\":3,\"big\":9007199254740993,\"whole\":2,\"ratio\":0.25,"
                                  "\"negative\":-1.5,\"flag\":true,\"off\":false,\"nothing\":null"));
        QTest::newRow("text escaped")
            << QStringLiteral("quote \" and ação")
            << AnalyticsProperties{{QStringLiteral("title"), QStringLiteral("Olá \"mundo\"\n\\")}}
            << standardProperties(QStringLiteral("\"title\":\"Olá \\\"mundo\\\"\\n\\\\\""));
        QTest::newRow("no caller properties")
            << QStringLiteral("app_open") << AnalyticsProperties{} << standardProperties();
    }

    void sendsOneRequestPerEvent() {
        QFETCH(QString, event);
        QFETCH(AnalyticsProperties, properties);
        QFETCH(QString, expectedProperties);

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
        for (const auto& [name, value] : request.headers) {
            QVERIFY2(standard.contains(name.toLower()), name.constData());
            QVERIFY(!value.contains(storedId.toUtf8()));
            QVERIFY(!value.contains(projectKey.toUtf8()));
        }
    }

    void sendsViewsAndErrors() {
        auto service = initialisedService();
        AWAIT_TASK(service->trackView(QStringLiteral("settings")));
        AWAIT_TASK(service->captureException(QStringLiteral("Exception: disk full"),
                                             QStringLiteral("#0 main"),
                                             {{QStringLiteral("context"), QStringLiteral("downloadGame")},
                                              {QStringLiteral("game_id"), QStringLiteral("neon-run")}}));
        AWAIT_TASK(service->captureException(QStringLiteral("Exception: disk full"),
                                             QStringLiteral("#0 main"),
                                             {{QStringLiteral("context"), QStringLiteral("moveFolder")},
                                              {QStringLiteral("error"), QStringLiteral("caller's text")}}));

        QCOMPARE(m_server->requests().size(), 3);
        QCOMPARE(m_server->requests().at(0).body,
                 expectedBody(QStringLiteral("settings View"),
                              standardProperties(QStringLiteral("\"screen_name\":\"settings\""))));
        QCOMPARE(m_server->requests().at(1).body,
                 expectedBody(
                     QStringLiteral("exception"),
                     standardProperties(QStringLiteral("\"error\":\"Exception: disk full\",\"stack_trace\":"
                                                       "\"#0 main\",\"context\":\"downloadGame\","
                                                       "\"game_id\":\"neon-run\""))));
        QCOMPARE(m_server->requests().at(2).body,
                 expectedBody(QStringLiteral("exception"),
                              standardProperties(QStringLiteral("\"error\":\"caller's text\",\"stack_trace\":"
                                                                "\"#0 main\",\"context\":\"moveFolder\""))));
    }

    void sendsCaughtFailures() {
        auto service = initialisedService();
        std::exception_ptr caught;
        try {
            throw Exception(QStringLiteral("archive damaged"));
        } catch (...) {
            caught = std::current_exception();
        }
        AWAIT_TASK(
            service->captureException(caught, {{QStringLiteral("context"), QStringLiteral("extract")}}));

        QCOMPARE(m_server->requests().size(), 1);
        const QByteArray body = m_server->requests().constFirst().body;
        QCOMPARE(sentProperty(body, "error"), QJsonValue(QStringLiteral("Exception: archive damaged")));
        QCOMPARE(sentProperty(body, "stack_trace"), QJsonValue(describeError(caught).stackTrace));
        QVERIFY(!sentProperty(body, "stack_trace").toString().isEmpty());
        QCOMPARE(sentProperty(body, "context"), QJsonValue(QStringLiteral("extract")));
    }

    void timestampComesFromTheClock() {
        system_clock::time_point now = utcTime(2025, 1, 2, 3, 4, 5, 600);
        AnalyticsService service(QString(), std::make_unique<QNetworkAccessManager>(), storage(),
                                 [&now] { return now; });
        AWAIT_TASK(service.trackEvent(QStringLiteral("a")));
        now = utcTime(2025, 1, 2, 3, 4, 5, 600, 70);
        AWAIT_TASK(service.trackEvent(QStringLiteral("b")));

        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(Json::toString(Json::parse(m_server->requests().at(0).body)["timestamp"]),
                 QStringLiteral("2025-01-02T03:04:05.600Z"));
        QCOMPARE(Json::toString(Json::parse(m_server->requests().at(1).body)["timestamp"]),
                 QStringLiteral("2025-01-02T03:04:05.600070Z"));
    }

    void logsOutcome_data() {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QByteArray>("responseBody");
        QTest::addColumn<QString>("expectedLine");

        QTest::newRow("200") << 200 << QByteArrayLiteral("{\"status\": 1}")
                             << QStringLiteral("[Analytics] PostHog OK [game_selected]");
        QTest::newRow("204") << 204 << QByteArray()
                             << QStringLiteral("[Analytics] PostHog status [game_selected]: 204 - ");
        QTest::newRow("201 with a body")
            << 201 << QByteArrayLiteral("{\"queued\":true}")
            << QStringLiteral("[Analytics] PostHog status [game_selected]: 201 - "
                              "{\"queued\":true}");
        QTest::newRow("400 with a body")
            << 400 << QByteArrayLiteral("{\"type\":\"validation_error\",\"detail\":\"Invalid API key.\"}")
            << QStringLiteral("[Analytics] PostHog Error [game_selected]: 400 - "
                              "{\"type\":\"validation_error\",\"detail\":\"Invalid API key.\"}");
        QTest::newRow("500 without a body")
            << 500 << QByteArray() << QStringLiteral("[Analytics] PostHog Error [game_selected]: 500 - ");
        QTest::newRow("no server") << 0 << QByteArray()
                                   << QStringLiteral(
                                          "[Analytics] PostHog Error [game_selected]: null - null");
    }

    void logsOutcome() {
        QFETCH(int, status);
        QFETCH(QByteArray, responseBody);
        QFETCH(QString, expectedLine);

        if (status == 0)
            pointAt(QUrl(QStringLiteral("http://127.0.0.1:%1/capture").arg(Loopback::closedPort())));
        else
            m_server->setResponse({.status = status,
                                   .headers = {{"Content-Type", "application/json"}},
                                   .body = responseBody,
                                   .contentLength = status != 204});
        auto service = initialisedService();
        DebugConsole::Capture console;
        AWAIT_TASK(service->trackEvent(QStringLiteral("game_selected")));
        QCOMPARE(console.lines(), QStringList{expectedLine});
        QCOMPARE(m_server->requests().size(), status == 0 ? 0 : 1);
    }

    void requestThatCannotBeBuiltIsDropped() {
        auto service = initialisedService();
        DebugConsole::Capture console;
        AWAIT_TASK(service->trackEvent(
            QStringLiteral("broken"), {{QStringLiteral("ratio"), std::numeric_limits<double>::quiet_NaN()}}));
        QCOMPARE(console.lines(),
                 QStringList{QStringLiteral("[Analytics] PostHog Unknown Error [broken]: Exception: The "
                                            "property ratio is not a finite number")});
        QCOMPARE(m_server->requests().size(), 0);
    }

    void eventGoesOutWhenNobodyWaits() {
        auto service = initialisedService();
        DebugConsole::Capture console;
        { auto dropped = service->trackEvent(QStringLiteral("game_selected")); }
        QVERIFY(AsyncTest::waitUntil([&] { return m_server->requests().size() == 1; }));
        QVERIFY(AsyncTest::waitUntil([&] { return !console.lines().isEmpty(); }));
        QCOMPARE(console.lines(), QStringList{QStringLiteral("[Analytics] PostHog OK [game_selected]")});
    }

    void initLoadsOrCreatesDistinctId_data() {
        QTest::addColumn<QVariant>("stored"); // a null QVariant: nothing stored
        QTest::addColumn<QString>("readFailure");
        QTest::addColumn<QString>("writeFailure");
        QTest::addColumn<QString>("expectedId"); // "new": a fresh version-4 UUID
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<bool>("storedAfterwards"); // the sent id is the stored one
        QTest::addColumn<bool>("sameOnNextStart");

        const QString failed =
            QStringLiteral("[Analytics] Error reading/writing distinct_id: Exception: %1. Using "
                           "temporary ID.");
        QTest::newRow("first start") << QVariant() << QString() << QString() << QStringLiteral("new")
                                     << QStringList() << true << true;
        QTest::newRow("stored id") << QVariant(storedId) << QString() << QString() << storedId
                                   << QStringList() << true << true;
        QTest::newRow("stored empty id") << QVariant(QStringLiteral("")) << QString() << QString()
                                         << QString() << QStringList() << true << true;
        QTest::newRow("storage unreadable")
            << QVariant(storedId) << QStringLiteral("The name org.freedesktop.secrets was not provided")
            << QString() << QStringLiteral("new")
            << QStringList{failed.arg(QStringLiteral("The name org.freedesktop.secrets was not provided"))}
            << false << false;
        QTest::newRow("storage unwritable")
            << QVariant() << QString() << QStringLiteral("Access denied") << QStringLiteral("new")
            << QStringList{failed.arg(QStringLiteral("Access denied"))} << false << false;
    }

    void initLoadsOrCreatesDistinctId() {
        QFETCH(QVariant, stored);
        QFETCH(QString, readFailure);
        QFETCH(QString, writeFailure);
        QFETCH(QString, expectedId);
        QFETCH(QStringList, expectedLines);
        QFETCH(bool, storedAfterwards);
        QFETCH(bool, sameOnNextStart);

        const QString key = QStringLiteral("posthog_distinct_id");
        if (stored.isValid())
            m_store->values.insert(key, stored.toString());
        if (!readFailure.isEmpty())
            m_store->readFailure = readFailure;
        if (!writeFailure.isEmpty())
            m_store->writeFailure = writeFailure;

        AnalyticsService service(QString(), std::make_unique<QNetworkAccessManager>(), storage(), fixedNow);
        // Before init: no id yet and no version.
        AWAIT_TASK(service.trackEvent(QStringLiteral("early")));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(sentProperty(m_server->requests().at(0).body, "distinct_id"), QJsonValue(QJsonValue::Null));
        QCOMPARE(sentProperty(m_server->requests().at(0).body, "app_version"), QJsonValue(QString()));

        DebugConsole::Capture console;
        AWAIT_TASK(service.init());
        QCOMPARE(console.lines(), expectedLines);
        QVERIFY(service.distinctId().has_value());
        const QString id = *service.distinctId();
        if (expectedId == QStringLiteral("new"))
            QVERIFY2(isVersion4Uuid(id), qPrintable(id));
        else
            QCOMPARE(id, expectedId);
        if (storedAfterwards)
            QCOMPARE(m_store->values.value(key), id);
        else
            QCOMPARE(m_store->values.value(key), stored.toString());
        QCOMPARE(m_store->writes, !stored.isValid() && readFailure.isEmpty() ? 1 : 0);

        AWAIT_TASK(service.trackEvent(QStringLiteral("after")));
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(sentProperty(m_server->requests().at(1).body, "distinct_id"), QJsonValue(id));
        QCOMPARE(sentProperty(m_server->requests().at(1).body, "app_version"),
                 QJsonValue(QStringLiteral("2.5.0")));

        AnalyticsService nextStart(QString(), std::make_unique<QNetworkAccessManager>(), storage(), fixedNow);
        AWAIT_TASK(nextStart.init());
        QCOMPARE(nextStart.distinctId() == std::optional<QString>(id), sameOnNextStart);
    }

    void initKeepsVersionEmptyWhenUnknown() {
        QCoreApplication::setApplicationVersion(QString());
        AnalyticsService service(QStringLiteral("9.9.9"), std::make_unique<QNetworkAccessManager>(),
                                 storage());
        AWAIT_TASK(service.init());
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0"));
        QCOMPARE(service.applicationVersion(), QString());
    }

private:
    void pointAt(const QUrl& url) { qputenv("PAVLORA_ANALYTICS_URL", url.toString().toUtf8()); }

    std::shared_ptr<SecureStorageService> storage() const {
        return std::make_shared<SecureStorageService>(m_store);
    }

    // A service whose init found the stored id, with the fixed clock.
    std::unique_ptr<AnalyticsService> initialisedService() {
        m_store->values.insert(QStringLiteral("posthog_distinct_id"), storedId);
        auto service = std::make_unique<AnalyticsService>(
            QString(), std::make_unique<QNetworkAccessManager>(), storage(), fixedNow);
        AWAIT_TASK(service->init());
        return service;
    }

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::shared_ptr<FakeSecureStore> m_store;
};

QTEST_GUILESS_MAIN(AnalyticsTest)
#include "test_analytics.moc"
